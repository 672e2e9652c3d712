// The release notes dialog, the offer of a newer release, the check-for-updates entry and both
// at start-up over the home shell.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/home_shell.h"
#include "features/updates/presentation/check_for_updates_tile.h"
#include "features/updates/presentation/download_offer_dialog.h"
#include "features/updates/presentation/startup_updates.h"
#include "features/updates/presentation/upgrade_notes_dialog.h"
#include "features/updates/services/app_updates.h"
#include "reelvane_test_paths.h"
#include "support/local_http_server.h"
#include "support/shell_specimens.h"
#include "support/state/practice_harness.h"

namespace reelvane::updates {
namespace {

using namespace std::chrono_literals;

// Newer than the 1.0.4+270 that the tests below report as installed.
const UpdateOffer kOffer{QUrl(QStringLiteral("https://www.corvan.example/download")),
                         AppRelease(1, 0, 5, 300)};

void settle() { state::testing::PracticeHarness::settle(); }

// Finds labels at any depth, hidden ones included. An empty result therefore means that no label
// of that name exists, not merely that none is showing.
QStringList texts(QWidget* root, const QString& name) {
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>(name)) out.append(label->text());
    return out;
}

class UpdatesUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::registerShellAssets();
        // Process-wide, like the theme and the localizations set below; TearDown switches
        // animations back on and puts the fallback localizations back.
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        // Under this locale the dialogs show the Chinese texts that most expectations quote.
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        stack = widgets::RouteStack::install(&window);
        // Notices run on the fake clock, so a test ends one by advancing time rather than by
        // waiting.
        notices = widgets::NoticeHost::install(&window, &time);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.resize(800, 600);
        window.show();
        // Later checks read isVisible() and the focus widget, which depend on the window really
        // being shown and active.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override {
        // Open routes go first, while the window and the localizations they were built with are
        // still in place.
        stack->closeAll();
        settle();
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    }
    widgets::Route* top() const { return stack->top(); }
    void key(int which) {
        // A failed ASSERT leaves only this helper; the calling test carries on after it.
        ASSERT_NE(top(), nullptr);
        // The key goes to whatever has the focus, as a real key press would, and to the top route
        // only when nothing has it. Tab followed by Return thus reaches the button that Tab moved
        // to.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top(),
                        static_cast<Qt::Key>(which));
        settle();
    }

    // Declared before the window and so destroyed after it, because the notice host installed on
    // the window is given this clock's address.
    concurrency::FakeTime time;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    widgets::NoticeHost* notices = nullptr;
};

// ---- Release notes ----

TEST_F(UpdatesUiTest, NotesOfOneUpgradeShowTheRangeThenBothSectionsNumbered) {
    // The future stands for the dialog's life: it finishes once the dialog is closed, which the
    // end of this test checks.
    QFuture<void> closed = showUpgradeNotes(&window, AppRelease(1, 0, 3, 220), AppRelease(1, 0, 4, 270));
    settle();
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->objectName(), QStringLiteral("upgrade-notes"));
    EXPECT_EQ(texts(top(), QStringLiteral("upgrade-notes-range")),
              QStringList{QStringLiteral("1.0.3 (220) → 1.0.4 (270)")});
    EXPECT_EQ(texts(top(), QStringLiteral("upgrade-notes-heading")),
              (QStringList{QStringLiteral("新功能"), QStringLiteral("问题修复")}));
    // Five features, then three fixes counted from 1 again. The message labels, in contrast, form
    // one run of 8.
    EXPECT_EQ(texts(top(), QStringLiteral("upgrade-notes-number")),
              (QStringList{"1.", "2.", "3.", "4.", "5.", "1.", "2.", "3."}));
    const QStringList messages = texts(top(), QStringLiteral("upgrade-notes-message"));
    ASSERT_EQ(messages.size(), 8);
    EXPECT_EQ(messages.first(), QStringLiteral("练习页新增 A–B 选段循环练习（长按小节）。"));
    EXPECT_TRUE(texts(top(), QStringLiteral("upgrade-notes-empty")).isEmpty());
    // Return closes it.
    key(Qt::Key_Return);
    EXPECT_TRUE(closed.isFinished());
    EXPECT_EQ(top(), nullptr);
}

TEST_F(UpdatesUiTest, NotesAreTranslatedAndAnOlderRangeEndsWithTheSummary) {
    // The text tables are process-wide, so the current ones are kept here and put back at the end
    // of the test.
    const auto kept = l10n::TextTables::current();
    platform::FileAssetBundle bundle(REELVANE_CHECKOUT_DIR);
    l10n::TextTables::install(l10n::TextTables::load(bundle));
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    showUpgradeNotes(&window, AppRelease(1, 0, 1, 100), AppRelease(1, 0, 2, 139));
    settle();
    ASSERT_NE(top(), nullptr);
    // A summary line has its release as the label, and the dialog shows that label as a heading
    // with no number beside the message.
    EXPECT_EQ(texts(top(), QStringLiteral("upgrade-notes-heading")),
              QStringList{QStringLiteral("1.0.2 (139)")});
    EXPECT_TRUE(texts(top(), QStringLiteral("upgrade-notes-number")).isEmpty());
    const QStringList messages = texts(top(), QStringLiteral("upgrade-notes-message"));
    ASSERT_EQ(messages.size(), 1);
    // Looks only for the Chinese wording being gone, so a change to the English translation does
    // not break the test.
    EXPECT_FALSE(messages[0].contains(QStringLiteral("改善")));
    key(Qt::Key_Escape);
    EXPECT_EQ(top(), nullptr);

    // The headings of numbered sections are translated as well, not just the messages under them.
    showUpgradeNotes(&window, AppRelease(1, 0, 3, 220), AppRelease(1, 0, 4, 270));
    settle();
    EXPECT_EQ(texts(top(), QStringLiteral("upgrade-notes-heading")),
              (QStringList{QStringLiteral("Features"), QStringLiteral("Bug Fixes")}));
    l10n::TextTables::install(kept);
}

TEST(ReleaseNoteTextsTest, EveryNoteAndHeadingHasARowInAllFourLanguages) {
    platform::FileAssetBundle bundle(REELVANE_CHECKOUT_DIR);
    const auto tables = l10n::TextTables::load(bundle);
    int checked = 0;
    // From 0.0.0 to 9.0.0 takes in the notes of all releases, so a note added later is checked
    // here without a change to the loop.
    for (const NoteLine& line : notesBetween(AppRelease(0, 0, 0, 0), AppRelease(9, 0, 0, 0))) {
        QStringList texts{line.message};
        // Only section headings need a translation. Lines after the first in a section have an
        // empty label, and a summary's label is a release number, which reads the same in all
        // languages.
        if (line.number && !line.label.isEmpty()) texts.append(line.label);
        for (const QString& text : texts) {
            // A text may have its row in either table; the release note table is asked only when
            // the manual one has none.
            const l10n::TextRow* row = tables->manualRow(text);
            if (row == nullptr) row = tables->releaseNoteRow(text);
            ASSERT_NE(row, nullptr) << text.toStdString();
            for (l10n::TextLanguage language :
                 {l10n::TextLanguage::english, l10n::TextLanguage::japanese,
                  l10n::TextLanguage::korean, l10n::TextLanguage::traditionalChinese}) {
                EXPECT_NE(row->in(language), nullptr) << text.toStdString();
            }
            ++checked;
        }
    }
    // 8, 11 and 1 messages plus two headings for each of the two releases with sections, 24 in
    // all. The count fails if the loop skips a text, and has to be raised when notes are added.
    EXPECT_EQ(checked, 8 + 11 + 1 + 4);
}

TEST_F(UpdatesUiTest, NoNotesSayTheAppWasUpgradedAndTheLongListShowsItsScrollBar) {
    // No notes lie between builds 270 and 271, so the dialog falls back to one general sentence.
    showUpgradeNotes(&window, AppRelease(1, 0, 4, 270), AppRelease(1, 0, 4, 271));
    settle();
    EXPECT_EQ(texts(top(), QStringLiteral("upgrade-notes-empty")),
              QStringList{QStringLiteral("应用已升级到新版本。")});
    // Closed before the next dialog opens, so that top() can only mean the new one.
    stack->closeAll();
    settle();

    // Small enough that the 19 notes of two releases overflow the dialog.
    window.resize(420, 400);
    showUpgradeNotes(&window, AppRelease(1, 0, 2, 139), AppRelease(1, 0, 4, 270));
    settle();
    auto* area = top()->findChild<QAbstractScrollArea*>(QStringLiteral("upgrade-notes-scroll"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(texts(top(), QStringLiteral("upgrade-notes-message")).size(), 8 + 11);
    // The notes run past the dialog: the bar says so before any scrolling, and stays.
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    area->verticalScrollBar()->setValue(40);
    // Real time, not the fake clock: long enough for a bar that hides itself soon after scrolling
    // to have gone.
    QTest::qWait(1200);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    // In a window tall enough for all of them, no bar.
    stack->closeAll();
    settle();
    window.resize(1280, 2400);
    showUpgradeNotes(&window, AppRelease(1, 0, 2, 139), AppRelease(1, 0, 4, 270));
    settle();
    // Looked up again, since the earlier area belonged to the dialog that was just closed.
    area = top()->findChild<QAbstractScrollArea*>(QStringLiteral("upgrade-notes-scroll"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
}

// ---- Offer dialog ----

TEST_F(UpdatesUiTest, TheOfferOpensTheDownloadPageOnlyWhenAsked) {
    QList<QUrl> opened;
    // Stands in for the browser: it records each address and reports success. An empty list
    // therefore shows that a way of closing the dialog opened nothing.
    const UrlLauncher launcher = [&opened](const QUrl& url) {
        opened.append(url);
        return true;
    };
    QFuture<void> later = showDownloadOffer(&window, kOffer, launcher);
    settle();
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(texts(top(), QStringLiteral("download-offer-message")),
              QStringList{QStringLiteral("1.0.5 (300)\n\n请在浏览器下载后自行安装。")});
    // Escape counts as "later": the future finishes and no page is opened.
    key(Qt::Key_Escape);
    EXPECT_TRUE(later.isFinished());
    EXPECT_TRUE(opened.isEmpty());

    showDownloadOffer(&window, kOffer, launcher);
    settle();
    top()->findChild<QPushButton*>(QStringLiteral("download-offer-later"))->click();
    settle();
    EXPECT_TRUE(opened.isEmpty());

    QFuture<void> go = showDownloadOffer(&window, kOffer, launcher);
    settle();
    // Return presses the focused button: "later" where the offer opens, then the download.
    key(Qt::Key_Return);
    EXPECT_TRUE(go.isFinished());
    EXPECT_TRUE(opened.isEmpty());
    go = showDownloadOffer(&window, kOffer, launcher);
    settle();
    // Focus starts on "later", so one Tab moves it to the download button and Return then presses
    // that.
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    EXPECT_TRUE(go.isFinished());
    EXPECT_EQ(opened, QList<QUrl>{kOffer.downloadPage});
    // A page that opened leaves no notice behind; only a failure gives one.
    EXPECT_FALSE(notices->currentText().has_value());
}

TEST_F(UpdatesUiTest, ABrowserThatCannotOpenGivesANoticeForThreeSeconds) {
    // A launcher can fail by returning false or by throwing, and the user should see the same
    // notice for both. Each round ends with the notice gone, so the second cannot pass on the
    // first one's notice.
    for (bool throws : {false, true}) {
        showDownloadOffer(&window, kOffer, [throws](const QUrl&) -> bool {
            if (throws) throw std::runtime_error("no browser");
            return false;
        });
        settle();
        key(Qt::Key_Tab);
        key(Qt::Key_Return);
        EXPECT_EQ(notices->currentText(), std::optional<QString>(QStringLiteral("无法打开下载页面")));
        // Brackets the three seconds: at 2999 ms the notice still stands, and one more
        // millisecond, 3000 in all, removes it.
        time.advanceBy(2999ms);
        settle();
        EXPECT_TRUE(notices->currentText().has_value());
        time.advanceBy(1ms);
        settle();
        EXPECT_FALSE(notices->currentText().has_value());
    }
}

// ---- Check-for-updates entry ----

class TileTest : public UpdatesUiTest {
protected:
    // Builds a tile whose check stays pending until the test calls reply() or fail(), so the state
    // in between can be looked at for as long as needed.
    CheckForUpdatesTile* make() {
        CheckForUpdatesActions actions;
        actions.check = [this] {
            ++checks;
            // A fresh promise for each check, because a finished one cannot be answered again.
            // reply() and fail() act on the latest.
            answer = std::make_shared<QPromise<std::optional<UpdateOffer>>>();
            answer->start();
            return answer->future();
        };
        actions.acknowledge = [this](const AppRelease& release) {
            // Kept in stored form so that a test can compare plain strings.
            acknowledged.append(release.storage());
            return QtFuture::makeReadyFuture();
        };
        auto* tile = new CheckForUpdatesTile(std::move(actions), &window);
        window.layout()->addWidget(tile);
        tile->show();
        tile->setFocus();
        settle();
        return tile;
    }
    // Needs a check to have been started, since answer is null until then. An empty offer means
    // that nothing newer was found.
    void reply(std::optional<UpdateOffer> offer) {
        answer->addResult(offer);
        answer->finish();
        settle();
    }
    void fail() {
        // The exception has to be set before finish(), which closes the promise to further
        // outcomes.
        answer->setException(std::make_exception_ptr(StateError("offline")));
        answer->finish();
        settle();
    }
    // Gives an empty string for a label that is hidden as well as for one that is missing. Unlike
    // texts(), it tells what the user can see.
    QString line(CheckForUpdatesTile* tile, const char* name) {
        auto* label = tile->findChild<QLabel*>(QString::fromLatin1(name));
        return label != nullptr && label->isVisible() ? label->text() : QString();
    }

    int checks = 0;
    std::shared_ptr<QPromise<std::optional<UpdateOffer>>> answer;
    QStringList acknowledged;
};

TEST_F(TileTest, WhileCheckingTheSpinnerShowsAndNothingStartsAgain) {
    CheckForUpdatesTile* tile = make();
    auto* spinner = tile->findChild<QWidget*>(QStringLiteral("check-app-updates-spinner"));
    auto* chevron = tile->findChild<QWidget*>(QStringLiteral("check-app-updates-chevron"));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(chevron->isVisible());
    QTest::keyClick(tile, Qt::Key_Space);
    settle();
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(tile->checking());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(spinner->size(), QSize(20, 20));
    EXPECT_FALSE(chevron->isVisible());
    // Neither the keyboard nor the mouse may start a second check while one is pending; the count
    // below stays at 1.
    QTest::keyClick(tile, Qt::Key_Space);
    QTest::mouseClick(tile, Qt::LeftButton);
    settle();
    EXPECT_EQ(checks, 1);

    // An answer without an offer gives a message but acknowledges nothing, as there is no release
    // to record.
    reply(std::nullopt);
    EXPECT_FALSE(tile->checking());
    EXPECT_EQ(line(tile, "check-app-updates-message"), QStringLiteral("当前已是最新版本"));
    EXPECT_TRUE(acknowledged.isEmpty());

    QTest::keyClick(tile, Qt::Key_Return);
    settle();
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(line(tile, "check-app-updates-message").isEmpty());  // cleared while checking
    fail();
    EXPECT_EQ(line(tile, "check-app-updates-message"), QStringLiteral("暂时无法检查更新"));
}

TEST_F(TileTest, AnOfferIsShownAcknowledgedAndOpenedFromTheEntry) {
    CheckForUpdatesTile* tile = make();
    QList<QUrl> opened;
    // The launcher captures this by reference, so the same tile first meets a browser that fails
    // and later one that works.
    bool opens = false;
    tile->setLauncher([&](const QUrl& url) {
        opened.append(url);
        return opens;
    });
    tile->runCheck();
    reply(kOffer);
    EXPECT_EQ(line(tile, "check-app-updates-offer"), QStringLiteral("有可用的新版本 · 1.0.5 (300)"));
    EXPECT_EQ(line(tile, "check-app-updates-hint"), QStringLiteral("请在浏览器下载后自行安装。"));
    // Showing the offer in the entry is enough to acknowledge it; the download button has not been
    // pressed yet.
    EXPECT_EQ(acknowledged, QStringList{QStringLiteral("1.0.5+300")});
    EXPECT_EQ(tile->accessibleDescription(), QStringLiteral("有可用的新版本 · 1.0.5 (300)"));

    auto* download = tile->findChild<QPushButton*>(QStringLiteral("check-app-updates-download"));
    ASSERT_TRUE(download->isVisible());
    download->click();
    settle();
    EXPECT_EQ(opened, QList<QUrl>{kOffer.downloadPage});
    EXPECT_EQ(line(tile, "check-app-updates-message"), QStringLiteral("无法打开下载页面"));
    // The offer stays usable after a failed launch, and a successful second try clears the error
    // message.
    opens = true;
    download->click();
    settle();
    EXPECT_TRUE(line(tile, "check-app-updates-message").isEmpty());
    // Pressing download reuses the offer at hand and does not ask for releases again.
    EXPECT_EQ(checks, 1);
}

TEST_F(TileTest, OverTheStateTheOfferIsRecordedSoStartUpDoesNotOfferItAgain) {
    state::testing::PracticeHarness h;
    testing::LocalHttpServer server;
    // The reply offers 1.0.5 build 300 against the installed 1.0.4 build 270 set below, so the
    // check finds a newer release.
    server.script(testing::ScriptedReply::with(
        200, R"({"schema_version":1,"platforms":{"linux":{"version":"1.0.5","build":300,)"
             R"("download_url":"https://www.corvan.example/d"}}})"));
    const quint16 port = server.port();
    AppUpdates updates(*h.store, h.harness.time,
                       [port] { return std::make_unique<testing::LocalServerManager>(port); },
                       QStringLiteral("corvan.example"));
    updates.setPackageInfo([] {
        return QtFuture::makeReadyFuture(platform::PackageInfo{QStringLiteral("1.0.4"), QStringLiteral("270")});
    });
    CheckForUpdatesActions actions;
    // Both actions capture their own copy of updates, so the tile does not depend on the local
    // variable.
    actions.check = [updates] { return updates.checkInstalled(); };
    actions.acknowledge = [updates](const AppRelease& release) {
        return updates.acknowledgeDownload(release);
    };
    auto* tile = new CheckForUpdatesTile(std::move(actions), &window);
    window.layout()->addWidget(tile);
    QFuture<void> checked = tile->runCheck();
    // The request goes over a real local socket, so the test runs the event loop until the check
    // finishes, for at most five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return checked.isFinished(); }, 5000));
    ASSERT_TRUE(tile->offer().has_value());
    // The tile's acknowledgement has reached the preference store under the key that start-up is
    // later tested against.
    EXPECT_EQ(h.store->getString(QString::fromLatin1(config::keys::seenDownload)),
              std::optional<QString>(QStringLiteral("1.0.5+300")));
    // The window belongs to the fixture and outlives this test body, while the tile's actions work
    // on the store and clock of the local h. The tile must go before h does.
    delete tile;
}

// ---- At start-up ----

class StartupUpdatesTest : public UpdatesUiTest {
protected:
    void TearDown() override {
        // The shell is a child of the base fixture's window, which is destroyed after this class's
        // own members. Deleting it here keeps it from outliving the harness, clock and server it
        // was built on.
        delete shell;
        UpdatesUiTest::TearDown();
    }
    void start() {
        // Replacing the shell plays the part of a restart: the store, the clocks and the server
        // keep their state between calls. On the first call shell is null and the delete does
        // nothing.
        delete shell;
        const quint16 port = server.port();
        config::PreferenceStore* store = h.store.get();
        concurrency::FakeTime* clock = &wall;
        home::HomeShellSeams seams;
        seams.startup.updates = startupUpdates(
            [store, clock, port] {
                // The release check runs on the wall clock, while the shell below gets the harness
                // clock, so the two can be moved apart.
                AppUpdates updates(*store, *clock,
                                   [port] { return std::make_unique<testing::LocalServerManager>(port); },
                                   QStringLiteral("corvan.example"));
                updates.setPackageInfo([] {
                    return QtFuture::makeReadyFuture(
                        platform::PackageInfo{QStringLiteral("1.0.4"), QStringLiteral("270")});
                });
                return updates;
            },
            [this](const QUrl& url) {
                opened.append(url);
                return true;
            });
        shell = new home::HomeShell(*h.harness.state, {}, std::move(seams), &window,
                                    home::HomeShell::Options{&h.harness.time});
        window.layout()->addWidget(shell);
        window.resize(1280, 800);
        settle();
    }
    bool waitForTop(const QString& name) {
        return QTest::qWaitFor(
            [&] {
                // Settles on each poll, because the dialog appears only after the check has
                // answered and the resulting work has run.
                settle();
                return top() != nullptr && top()->objectName() == name;
            },
            5000);
    }

    state::testing::PracticeHarness h;
    /// The release check's clock, far from the epoch so that a day has passed since no check.
    concurrency::FakeTime wall{QDateTime::fromMSecsSinceEpoch(1'780'000'000'000, Qt::UTC)};
    testing::LocalHttpServer server;
    home::HomeShell* shell = nullptr;
    QList<QUrl> opened;
};

TEST_F(StartupUpdatesTest, NotesThenTheOfferAndTheNextStartShowsNeither) {
    h.harness.state->health().loading = false;
    h.harness.state->settings().onboarding.firstRunTutorialCompleted = true;
    // Older than the installed 1.0.4+270. That difference is what brings up the notes and gives
    // them their range.
    h.store->set(QString::fromLatin1(config::keys::lastOpenedRelease), QStringLiteral("1.0.3+220"));
    server.script(testing::ScriptedReply::with(
        200, R"({"schema_version":1,"platforms":{"linux":{"version":"1.0.5","build":300,)"
             R"("download_url":"https://www.corvan.example/d"}}})"));
    start();
    ASSERT_TRUE(waitForTop(QStringLiteral("upgrade-notes")));
    EXPECT_EQ(texts(top(), QStringLiteral("upgrade-notes-range")),
              QStringList{QStringLiteral("1.0.3 (220) → 1.0.4 (270)")});
    // The offer waits for the notes to be closed, so the two dialogs never compete for the top.
    top()->findChild<QPushButton*>(QStringLiteral("upgrade-notes-ok"))->click();
    ASSERT_TRUE(waitForTop(QStringLiteral("download-offer")));
    // By the time the offer shows, the installed release has been stored as last opened, which
    // leaves the next start no range to show.
    EXPECT_EQ(h.store->getString(QString::fromLatin1(config::keys::lastOpenedRelease)),
              std::optional<QString>(QStringLiteral("1.0.4+270")));
    top()->findChild<QPushButton*>(QStringLiteral("download-offer-go"))->click();
    settle();
    // The acknowledgement is written after the click has been handled, so it is waited for rather
    // than read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        settle();
        return h.store->getString(QString::fromLatin1(config::keys::seenDownload)).has_value();
    }, 2000));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://www.corvan.example/d"))});
    EXPECT_EQ(h.store->getString(QString::fromLatin1(config::keys::seenDownload)),
              std::optional<QString>(QStringLiteral("1.0.5+300")));
    EXPECT_EQ(server.requests().size(), 1u);

    // The next start: notes seen, offer acknowledged within the day.
    stack->closeAll();
    start();
    // Nothing is expected to appear, so there is no event to wait for; this allows a wrongly
    // opened dialog or request some time to show up.
    QTest::qWait(200);
    settle();
    EXPECT_EQ(top(), nullptr);
    // Still the one request of the first start. The wall clock has not moved, so the day since
    // that check is not over and the server is not asked again.
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace reelvane::updates
