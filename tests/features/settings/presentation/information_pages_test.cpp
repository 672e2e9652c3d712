// The manual, the information page with its feedback entry and settings reset, the licences
// pages and the web site row, over a real application state with fake playback.
#include "features/settings/presentation/information_page.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/desktop_resource_bundle.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "features/feedback/presentation/feedback_page.h"
#include "features/settings/presentation/complete_license_page.h"
#include "features/settings/presentation/copyright_licenses_page.h"
#include "features/settings/presentation/legal_licenses.h"
#include "features/settings/presentation/manual_page.h"
#include "features/settings/presentation/page_parts.h"
#include "features/settings/presentation/reset_settings_tile.h"
#include "features/settings/presentation/website_info_tile.h"
#include "reelvane_test_paths.h"
#include "support/memory_bundle.h"
#include "support/page_fixture.h"
#include "support/state/state_fakes.h"

namespace reelvane::settings {
namespace {

using state::testing::RecordingPreferenceStore;
using state::testing::waitFor;

// Locale names in the form QLocale parses. Tests that loop over them install one after another, so
// Korean is the language left in force when such a loop ends.
const char* const kLanguages[] = {"zh_CN", "en", "zh_TW", "ja", "ko"};

/// The object names of `parent`'s direct and nested widgets among `keys`, top to bottom.
QStringList orderOf(const QWidget* parent, const QStringList& keys) {
    // A key with no widget is skipped, so a missing row shortens the result and the caller's
    // comparison of whole lists fails on it.
    std::vector<std::pair<int, QString>> found;
    for (const QString& key : keys) {
        if (const auto* widget = parent->findChild<QWidget*>(key)) {
            // The rows may sit in different containers, where their own y() values would not
            // compare. Mapping each origin to the window puts them on one scale.
            found.emplace_back(widget->mapTo(parent->window(), QPoint(0, 0)).y(), key);
        }
    }
    // Only the vertical position is compared, and the sort is stable: widgets at the same height
    // stay in the order in which the caller listed their keys.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList order;
    for (const auto& [y, key] : found) order.append(key);
    return order;
}

// Holds one page at a time in the fixture's window and reads what that page causes elsewhere:
// routes on the stack, notices in the host, writes in the store. A test shows a page, acts on it,
// then looks there.
class InformationPagesTest : public reelvane::testing::PageFixture {
protected:
    // Runs once before the suite's first test and installs the texts from the checkout for the
    // whole process, so the expected strings in these tests are the shipped ones.
    static void SetUpTestSuite() {
        platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
        l10n::TextTables::install(l10n::TextTables::load(checkout));
    }
    // The host shares the harness's time source. Until this hook has run, notices is null and
    // noticeText() must not be called.
    void prepareWindow() override { notices = widgets::NoticeHost::install(&window, &harness.time); }
    // The order matters: the routes go first, then the page, which holds a reference to the
    // application state, and last what the base fixture owns. Deleting is harmless when the page
    // has already gone, because the QPointer is then null.
    void TearDown() override {
        stack->closeAll();
        delete page.data();
        PageFixture::TearDown();
    }

    // Call this before building the page under test. It replaces the installed language and puts
    // the light theme back, and it does not undo itself afterwards.
    static void useLanguage(const char* name) {
        const QLocale locale{QString::fromLatin1(name)};
        l10n::AppLocalizations::install(l10n::AppLocalizations(locale));
        theme::AppTheme::install(theme::AppTheme::light());
    }
    template <class Page>
    Page& show(Page* shown) {
        // Showing a page destroys the one before it, so references and child pointers taken from
        // the earlier page are dead after this call.
        delete page.data();
        page = shown;
        window.layout()->addWidget(shown);
        // Lets the layout and the events posted during construction run, so geometry and child
        // widgets can be read as soon as show() returns.
        QCoreApplication::processEvents();
        return *shown;
    }
    InformationPage& information(InformationOpeners openers = {}) {
        // Only a caller that gave no package info gets the fixed version 1.0.4, build 270. The
        // other openers stay as they were passed.
        if (!openers.packageInfo) {
            openers.packageInfo = [] {
                return concurrency::readyFuture(
                    platform::PackageInfo{QStringLiteral("1.0.4"), QStringLiteral("270")});
            };
        }
        auto& shown = show(new InformationPage(*harness.state, std::move(openers)));
        // The version comes through a future, so the event loop gets 20 ms to deliver it before a
        // test reads the version line.
        QTest::qWait(20);
        return shown;
    }
    // Gives an empty string when no notice is up, so a test can check for silence and for a text
    // through the same call.
    QString noticeText() const {
        QCoreApplication::processEvents();
        return notices->currentText().value_or(QString());
    }
    /// The top route's widget named `key`.
    template <class T>
    T* onTop(const QString& key) const {
        // Pending events run first, since the route may only just have been pushed. The search
        // stays within the top route: a widget of that name on the page below is not found, and an
        // empty stack gives null.
        QCoreApplication::processEvents();
        widgets::Route* top = stack->top();
        return top == nullptr ? nullptr : top->findChild<T*>(key);
    }

    widgets::NoticeHost* notices = nullptr;
    QPointer<QWidget> page;
};

TEST_F(InformationPagesTest, TheManualShowsItsIntroductionAndSectionsInEveryLanguage) {
    // Fourteen is repeated below for titles and bodies, and the first and last keys are pinned, so
    // adding, dropping or moving an end section needs a change here.
    ASSERT_EQ(ManualPage::sections().size(), 14u);
    EXPECT_EQ(ManualPage::sections().front().bodyKey, QStringLiteral("说明书·Session 与 Set"));
    EXPECT_EQ(ManualPage::sections().back().bodyKey, QStringLiteral("说明书·信息与重置"));
    for (const char* language : kLanguages) {
        useLanguage(language);
        ManualPage& manual = show(new ManualPage);
        ASSERT_NE(manual.findChild<QTextBrowser*>(QStringLiteral("built-in-manual")), nullptr);
        const QStringList intro = manual.partTexts(QStringLiteral("manual-intro"));
        const QStringList titles = manual.partTexts(QStringLiteral("manual-section-title"));
        const QStringList bodies = manual.partTexts(QStringLiteral("manual-section-body"));
        // These sizes are asserted, not just expected: the loop below indexes titles and bodies by
        // section number and would read past the end of a shorter list.
        ASSERT_EQ(intro.size(), 1) << language;
        ASSERT_EQ(titles.size(), 14) << language;
        ASSERT_EQ(bodies.size(), 14) << language;
        EXPECT_EQ(intro.front(), l10n::tr(ManualPage::kIntroductionKey)) << language;
        for (std::size_t i = 0; i < ManualPage::sections().size(); ++i) {
            const ManualSection& section = ManualPage::sections()[i];
            EXPECT_EQ(titles[int(i)], l10n::tr(section.title)) << language << " " << i;
            EXPECT_EQ(bodies[int(i)], l10n::tr(section.bodyKey)) << language << " " << i;
        }
        for (const QString& text : intro + titles + bodies) {
            EXPECT_FALSE(text.isEmpty()) << language;
            // The section keys checked above begin with this prefix, so a text that still contains
            // it is a bare key that the lookup did not translate.
            EXPECT_FALSE(text.contains(QStringLiteral("说明书·"))) << language;
        }
    }
    // The lookup answers the reader's language, not the source text.
    useLanguage("en");
    EXPECT_TRUE(show(new ManualPage).partTexts(QStringLiteral("manual-section-title"))
                    .contains(QStringLiteral("Library")));
}

TEST_F(InformationPagesTest, TheManualScrollsFromTheKeyboard) {
    // A small window makes the manual longer than its view. Without overflow the bar would have no
    // range and the keys nothing to move.
    window.resize(600, 500);
    ManualPage& manual = show(new ManualPage);
    auto* text = manual.findChild<QTextBrowser*>(QStringLiteral("built-in-manual"));
    ASSERT_NE(text, nullptr);
    QScrollBar* bar = text->verticalScrollBar();
    // The range stays at zero until the document is laid out, so the key presses must wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }));
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Down);
    // The distance of one line depends on the font, so later steps are compared with this value
    // rather than with a fixed number of pixels.
    const int afterLine = bar->value();
    EXPECT_GT(afterLine, 0);
    QTest::keyClick(text, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), afterLine);
    QTest::keyClick(text, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(text, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(InformationPagesTest, TheInformationRowsAreInOrderWithTheFullVersionLine) {
    InformationOpeners openers;
    // The update row comes from an opener, so a plain label with the expected object name is
    // enough to test where the page places it.
    openers.checkForUpdatesTile = [](state::AppState&) {
        auto* tile = new QLabel(QStringLiteral("updates"));
        tile->setObjectName(QStringLiteral("check-for-updates"));
        return tile;
    };
    InformationPage& shown = information(std::move(openers));
    // The keys are passed in a different order from the expected one, so the result can match only
    // if the positions on screen sort them that way.
    EXPECT_EQ(orderOf(&shown, {QStringLiteral("reset-settings"), QStringLiteral("website-info"),
                               QStringLiteral("send-feedback-setting"),
                               QStringLiteral("tune-source-notice"),
                               QStringLiteral("check-for-updates"),
                               QStringLiteral("app-version-info")}),
              (QStringList{QStringLiteral("app-version-info"), QStringLiteral("check-for-updates"),
                           QStringLiteral("tune-source-notice"), QStringLiteral("website-info"),
                           QStringLiteral("send-feedback-setting"),
                           QStringLiteral("reset-settings")}));
    // The pattern around the numbers belongs to the language: Chinese puts a v before the version,
    // the Japanese line further down does not.
    EXPECT_EQ(shown.versionText(), QStringLiteral("v1.0.4 · 构建 270"));
    const auto* feedbackRow =
        shown.findChild<widgets::SettingsListTile*>(QStringLiteral("send-feedback-setting"));
    EXPECT_EQ(feedbackRow->titleLabel()->text(), QStringLiteral("发送反馈"));

    useLanguage("ja");
    // information() replaces the page, so shown and feedbackRow must not be used from here on.
    EXPECT_EQ(information().versionText(), QStringLiteral("1.0.4 · ビルド 270"));
}

TEST_F(InformationPagesTest, TheFeedbackRowOpensTheFeedbackPage) {
    information();
    auto* row = page->findChild<widgets::SettingsListTile*>(QStringLiteral("send-feedback-setting"));
    row->setFocus();
    // The row is worked with Return instead of a click, which also shows that it takes the focus
    // and can be used without a pointer.
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_NE(onTop<feedback::FeedbackPage>(QStringLiteral("feedback-page")), nullptr);
}

TEST_F(InformationPagesTest, TheFeedbackInputsComeFromThePlayingTuneAndTheLinkedProfile) {
    state::SettingsState& settings = harness.state->settings();
    set_builder::TradSet::Changes changes;
    // The link is the id alone: the defaults carry p1, and the profile list needs an entry with
    // the same id for its name to be found.
    changes.profileId = QStringLiteral("p1");
    set_builder::TradSet linked = settings.defaults.copyWith(changes);
    settings.defaults = linked;
    settings.accompanimentProfiles.push_back(set_builder::AccompanimentProfile(
        QStringLiteral("p1"), QStringLiteral("My band"), QStringLiteral("reel"), linked));

    // Idle: no tune, no tempo, but the profile's name.
    FeedbackInputs idle = feedbackInputs(*harness.state);
    EXPECT_FALSE(idle.context.has_value());
    ASSERT_TRUE(idle.settings.has_value());
    EXPECT_EQ(idle.settings->bpm, std::nullopt);
    EXPECT_EQ(idle.settings->instrumentation, QStringLiteral("My band"));

    library::Tune::Fields fields;
    // The two numbers differ on purpose. The expected context takes the source id 182 before the
    // reference number 7, so swapping them would fail the comparison.
    fields.title = QStringLiteral("The Silver Spear");
    fields.referenceNumber = QStringLiteral("7");
    fields.sourceTuneId = QStringLiteral("182");
    harness.playback->tune = library::Tune(fields);
    harness.playback->playbackStatus = playback::PlaybackStatus::playing;
    harness.playback->scoreBar = 5;
    playback::PlaybackTempoSnapshot tempo;
    // The tempo is rounded to a whole number: 111.6 must come out as 112, where cutting off the
    // fraction would give 111.
    tempo.effectivePulseBpm = 111.6;
    harness.playback->tempo = tempo;
    FeedbackInputs playing = feedbackInputs(*harness.state);
    ASSERT_TRUE(playing.context.has_value());
    EXPECT_EQ(*playing.context,
              feedback::FeedbackContext(QStringLiteral("The Silver Spear"), QStringLiteral("182"),
                                        QStringLiteral("7"), 5));
    EXPECT_EQ(playing.settings->bpm, 112);
}

TEST_F(InformationPagesTest, CancellingTheResetChangesNothing) {
    information();
    auto* tile = page->findChild<ResetSettingsTile*>();
    // The first round cancels with the button, the second with Escape. Both must finish the future
    // that confirm() returned, or waitFor fails.
    for (int way = 0; way < 2; ++way) {
        QFuture<void> done = tile->confirm();
        auto* dialog = qobject_cast<widgets::Route*>(stack->top());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), QStringLiteral("reset-settings-dialog"));
        if (way == 0) {
            dialog->findChild<QPushButton*>(QStringLiteral("cancel-reset-settings"))->click();
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        ASSERT_TRUE(waitFor(done));
    }
    // Two rounds have passed by now, so an empty write list covers both ways out, and the row must
    // be ready for another attempt.
    EXPECT_TRUE(store->writes.empty());
    EXPECT_TRUE(tile->row()->isEnabled());
}

TEST_F(InformationPagesTest, AConfirmedResetWritesTheFactoryValuesAndClosesEverySheet) {
    // Dark differs from the factory value, so the light appearance found at the end can only come
    // from the reset.
    harness.state->settings().appAppearance = state::AppAppearance::dark;
    information();
    // The page as the settings sheet shows it: on a sheet of its own.
    openInformationPage(&window, *harness.state);
    // The page shown first still has a tile of its own. Looking on the top route picks the one on
    // the sheet, which is the one whose surroundings must close.
    auto* tile = onTop<ResetSettingsTile>(QStringLiteral("reset-settings-tile"));
    ASSERT_NE(tile, nullptr);
    QFuture<void> done = tile->confirm();
    onTop<QPushButton>(QStringLiteral("confirm-reset-settings"))->click();
    ASSERT_TRUE(waitFor(done));
    // The reset and the queued writes are waited for separately, since the store is read straight
    // afterwards.
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    EXPECT_EQ(store->getString(QStringLiteral("settings.appearance.v1")), QStringLiteral("light"));
    const auto jig = store->get(QStringLiteral("settings.jig_reference_bpm.v5"));
    ASSERT_TRUE(jig.has_value());
    // The value must have been stored as a double; std::get throws if the variant holds another
    // type.
    EXPECT_EQ(std::get<double>(*jig), 110.0);
    // An empty stack means that the confirmation dialog and the sheet beneath it have both gone.
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(noticeText(), QStringLiteral("设置已重置"));
    EXPECT_EQ(harness.state->settings().appAppearance, state::AppAppearance::light);
}

TEST_F(InformationPagesTest, AFailedResetKeepsTheSettingsAndEnablesTheRowAgain) {
    harness.state->settings().appAppearance = state::AppAppearance::dark;
    // Refusing a single key is enough to make the reset fail. The appearance in memory must then
    // still be dark, the value from before the attempt.
    store->refusedKeys.insert(QStringLiteral("settings.appearance.v1"));
    information();
    auto* tile = page->findChild<ResetSettingsTile*>();
    QFuture<void> done = tile->confirm();
    onTop<QPushButton>(QStringLiteral("confirm-reset-settings"))->click();
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(noticeText(), QStringLiteral("重置失败，请重试"));
    EXPECT_EQ(harness.state->settings().appAppearance, state::AppAppearance::dark);
    EXPECT_FALSE(tile->busy());
    EXPECT_TRUE(tile->row()->isEnabled());

    // The flag is set by hand, with no reset begun from this tile: the row must follow the state
    // it is told about and not only its own busy flag.
    harness.state->settings().resettingSettings = true;
    harness.state->notifyListeners();
    EXPECT_FALSE(tile->row()->isEnabled());
    harness.state->settings().resettingSettings = false;
}

TEST_F(InformationPagesTest, TheLicencesPageListsEveryLicenceInOrderInEveryLanguage) {
    testing::MemoryBundle bundle;
    QStringList expected;
    // The expected names are built from legalLicenses() itself, so a licence added there is
    // covered without touching this test.
    for (const LegalLicense& license : legalLicenses()) {
        expected.append(QStringLiteral("license-") + license.id);
    }
    for (const char* language : kLanguages) {
        useLanguage(language);
        CopyrightLicensesPage& licenses = show(new CopyrightLicensesPage(&bundle));
        EXPECT_EQ(orderOf(&licenses, expected), expected) << language;
        // Japanese and Korean readers get the English notice above the summary; the other three
        // languages start with the summary.
        const bool english = QLatin1String(language) == QLatin1String("ja") ||
                             QLatin1String(language) == QLatin1String("ko");
        const QString first = english ? QStringLiteral("copyright-english")
                                      : QStringLiteral("copyright-summary");
        // value(0) gives an empty string when neither block is found, so that case fails the
        // comparison instead of reading outside the list.
        EXPECT_EQ(orderOf(&licenses, {QStringLiteral("copyright-summary"),
                                      QStringLiteral("copyright-english")})
                      .value(0),
                  first)
            << language;
        const QString summary =
            licenses.findChild<QLabel*>(QStringLiteral("copyright-summary"))->text();
        EXPECT_NE(summary, QStringLiteral("版权摘要")) << language;
    }
}

TEST_F(InformationPagesTest, ADigestBreaksToFitANarrowColumnAndStaysWhole) {
    // Sixteen characters four times make 64 without a space, so wrapping between words alone could
    // not fit them into the 220 pixel column.
    const QString digest = QString(QStringLiteral("0123456789abcdef")).repeated(4);
    const QString text = QStringLiteral("The SHA-256 digest of this version's database is ") +
                         digest + QStringLiteral("; the same collections give the same database.");
    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    QWidget* shown = detail::breakingText(text, QStringLiteral("digest"));
    rows->addWidget(shown);
    // The stretch takes the spare height, so the browser keeps the height its text asks for and
    // the checks below measure that.
    rows->addStretch(1);
    column->setFixedWidth(220);
    show(column);
    auto* browser = qobject_cast<QTextBrowser*>(shown);
    ASSERT_NE(browser, nullptr);
    // More than three lines' height shows that the text has wrapped. The height follows the
    // layout, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->height() > 3 * browser->fontMetrics().height(); }));
    EXPECT_LE(shown->width(), 220);
    // No line runs past the column, the whole text is shown, and selecting it copies the
    // digest as it is.
    EXPECT_LE(browser->document()->idealWidth(), browser->viewport()->width() + 0.5);
    EXPECT_GE(browser->height(), int(browser->document()->size().height()));
    // Break characters slipped into the digest to make it wrap would show up as a difference here.
    EXPECT_EQ(browser->toPlainText(), text);
    browser->selectAll();
    browser->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    reelvane::testing::MemoryBundle bundle;
    // This deletes the narrow column together with shown and browser. The check then moves to the
    // digest as the real page builds it.
    CopyrightLicensesPage& licenses = show(new CopyrightLicensesPage(&bundle));
    const auto* catalogue =
        licenses.findChild<QTextBrowser*>(QStringLiteral("copyright-catalogue-digest"));
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(catalogue->toPlainText(), l10n::tr(u"曲库固定版本说明"));
}

TEST_F(InformationPagesTest, CopyingALinkOrTheFullTextPutsItOnTheClipboard) {
    testing::MemoryBundle bundle;
    const LegalLicense& license = legalLicenses().front();
    // The text ends with a line break, and the clipboard must hold it too, so trimming on the way
    // would be noticed.
    bundle.assets.insert(license.assetKey, QByteArray("The licence text.\n"));
    show(new CopyrightLicensesPage(&bundle));
    const QString address = librarySourceLinks().front();
    page->findChild<QPushButton*>(QStringLiteral("copy-") + address)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    EXPECT_EQ(noticeText(), QStringLiteral("链接已复制"));
    // The first notice is taken down so that the last check reads the one raised by copying the
    // full text.
    notices->hideCurrent();

    auto& complete = show(new CompleteLicensePage(license, &bundle));
    // Waiting for either outcome ends the wait at once when loading fails; the next assertion then
    // tells which it was.
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.loaded() || complete.failed(); }, 5000));
    ASSERT_TRUE(complete.loaded());
    complete.findChild<QPushButton*>(QStringLiteral("copy-license-text"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("The licence text.\n"));
    EXPECT_EQ(noticeText(), QStringLiteral("全文已复制"));
}

TEST_F(InformationPagesTest, ALicenceMissingFromTheBundleShowsTheFailureAndNoCopyButton) {
    testing::MemoryBundle bundle;
    // The bundle was given no assets, so loading this licence has to end in failure.
    auto& complete = show(new CompleteLicensePage(legalLicenses().back(), &bundle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.loaded() || complete.failed(); }, 5000));
    EXPECT_TRUE(complete.failed());
    const auto* failure = complete.findChild<QLabel*>(QStringLiteral("complete-license-failed"));
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), l10n::tr(u"许可证加载失败"));
    // The button is built in any case and only hidden, which is why it is looked up and asked for
    // its visibility rather than expected to be null.
    EXPECT_FALSE(complete.findChild<QPushButton*>(QStringLiteral("copy-license-text"))->isVisible());
}

TEST_F(InformationPagesTest, EveryLicenceIsPackedInTheArchiveUnderTheComponentsName) {
    // A build without the archive skips the test, since there is nothing to look into.
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE))) {
        GTEST_SKIP() << "this build packed no resource archive";
    }
    // The second bundle reads an empty folder, so a licence absent from the archive cannot be
    // supplied from the checkout and go unnoticed.
    QTemporaryDir empty;
    app::DesktopResourceBundle archive(
        QStringLiteral(REELVANE_BUILT_ARCHIVE),
        std::make_shared<platform::FileAssetBundle>(empty.path()));
    for (const LegalLicense& license : legalLicenses()) {
        // The title names the component, not the package file its text was taken from.
        EXPECT_FALSE(license.title.contains(u'_') ||
                     license.title.contains(QLatin1String("copyright"), Qt::CaseInsensitive) ||
                     license.title.endsWith(QLatin1String("LICENCE")))
            << license.title.toStdString();
        QFuture<QString> text = archive.loadString(license.assetKey);
        ASSERT_TRUE(QTest::qWaitFor([&] { return text.isFinished(); }, 5000));
        // result() rethrows what the load failed with. Catching it here names the licence and lets
        // the loop go on to the others.
        try {
            EXPECT_FALSE(text.result().isEmpty()) << license.id.toStdString();
        } catch (const std::exception& error) {
            ADD_FAILURE() << license.id.toStdString() << ": " << error.what();
        }
    }
}

TEST_F(InformationPagesTest, TheWebsiteRowOpensTheSiteOnlyAfterConfirmation) {
    std::vector<QUrl> opened;
    bool answer = true;
    // Both variables are captured by reference, so changing answer later in the test changes what
    // this same tile is told.
    auto& tile = show(new WebsiteInfoTile([&](const QUrl& url) {
        opened.push_back(url);
        return answer;
    }));

    QFuture<void> cancelled = tile.open();
    onTop<QPushButton>(QStringLiteral("cancel-open-official-website"))->click();
    ASSERT_TRUE(waitFor(cancelled));
    EXPECT_TRUE(opened.empty());

    QFuture<void> confirmed = tile.open();
    onTop<QPushButton>(QStringLiteral("confirm-open-official-website"))->click();
    ASSERT_TRUE(waitFor(confirmed));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), WebsiteInfoTile::website());
    // Success is silent: a notice appears only when the opener reports failure, as in the last
    // part of the test.
    EXPECT_TRUE(noticeText().isEmpty());

    // From here the opener still records the address but reports that nothing opened, which the
    // tile has to tell the user.
    answer = false;
    QFuture<void> failed = tile.open();
    onTop<QPushButton>(QStringLiteral("confirm-open-official-website"))->click();
    ASSERT_TRUE(waitFor(failed));
    EXPECT_EQ(noticeText(), QStringLiteral("无法打开浏览器"));
}

}  // namespace
}  // namespace reelvane::settings
