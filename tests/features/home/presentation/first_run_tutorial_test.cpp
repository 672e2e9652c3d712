// The first-run tutorial: paging by button, key and drag, finishing once, a refused store, the
// screenshots by language, and the five-language tables of the tutorial and the update dialog.
#include "features/home/presentation/first_run_tutorial.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/first_run_tutorial_text.h"
#include "features/library/presentation/library_update_dialog.h"
#include "support/memory_bundle.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

namespace reelvane::home {
namespace {

// Handling one event can post another, so a single pass is not enough for a chain of future
// continuations and deferred updates. Thirty rounds let such a chain run out. The loop doesn't
// wait for time to pass, so work on another thread or a running timer needs qWait or qWaitFor
// instead.
void settle() {
    for (int i = 0; i < 30; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Encodes a plain image of the given pixel size in memory, so that a test can put a decodable
// screenshot into the bundle without a file on disk. The buffer writes straight into bytes and has
// to be open before save.
QByteArray pngOf(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class TutorialTest : public ::testing::Test {
protected:
    // The route stack and the notice host go onto the window before a tutorial is made in it. The
    // notice host runs on the harness's clock, so a notice ends only when a test advances that
    // time. The pending flag is set so that finishing the tutorial has something to clear.
    void SetUp() override {
        testing::registerShellAssets();
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
        widgets::RouteStack::install(&window);
        notices = widgets::NoticeHost::install(&window, &h.time);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        store = h.useStore(std::make_shared<state::testing::RecordingPreferenceStore>());
        h.state->settings().onboarding.firstRunTutorialPending = true;
    }
    // The tutorial is a child of the window, and deleting it here takes it out of the window's
    // children, so it isn't deleted a second time. The animation switch and the installed
    // localizations are shared by the whole process and would otherwise leak into later tests.
    void TearDown() override {
        delete tutorial;
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    }

    // Without an argument the tutorial completes through the real settings and counts the call. A
    // test that wants to hold the store open passes its own action, which then has to count for
    // itself.
    FirstRunTutorial& start(FirstRunTutorial::CompletionAction complete = {}) {
        if (!complete) {
            complete = [this] {
                ++completions;
                return h.state->settings().completeFirstRunTutorial();
            };
        }
        tutorial = new FirstRunTutorial(std::move(complete), &bundle, &window);
        window.layout()->addWidget(tutorial);
        window.resize(420, 860);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        tutorial->setFocus();
        settle();
        return *tutorial;
    }

    state::testing::StateHarness h;
    std::shared_ptr<state::testing::RecordingPreferenceStore> store;
    reelvane::testing::MemoryBundle bundle;
    // Declared after the harness and the bundle, so it is destroyed before them and its remaining
    // child widgets never outlive what they refer to.
    QWidget window;
    widgets::NoticeHost* notices = nullptr;
    FirstRunTutorial* tutorial = nullptr;
    int completions = 0;
};

TEST_F(TutorialTest, KeysPageThroughAndReturnOnTheLastPageFinishes) {
    FirstRunTutorial& t = start();
    EXPECT_FALSE(t.backButton()->isVisible());
    EXPECT_EQ(t.nextButton()->text(), QStringLiteral("Next"));
    EXPECT_EQ(t.skipButton()->text(), QStringLiteral("Skip"));
    // Five steps from index 0 reach index 5, the last of the six pages, where the next button
    // changes its text.
    for (int i = 0; i < 5; ++i) QTest::keyClick(&t, Qt::Key_Right);
    EXPECT_EQ(t.currentIndex(), 5);
    EXPECT_TRUE(t.backButton()->isVisible());
    EXPECT_EQ(t.nextButton()->text(), QStringLiteral("Get started"));
    EXPECT_EQ(t.indicators()->current(), 5);
    QTest::keyClick(&t, Qt::Key_PageUp);
    EXPECT_EQ(t.currentIndex(), 4);
    QTest::keyClick(&t, Qt::Key_PageDown);
    QTest::keyClick(&t, Qt::Key_Right);  // stays on the last page
    EXPECT_EQ(completions, 0);

    QTest::keyClick(&t, Qt::Key_Return);
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(h.state->settings().onboarding.firstRunTutorialPending);
    // The flag in memory is already cleared at this point, but the store may only be read once the
    // queued writes are through. A key that was never written counts as false below.
    ASSERT_TRUE(state::testing::waitFor(h.state->flushPersistence()));
    EXPECT_TRUE(store->getBool(QString::fromLatin1(config::keys::firstRunTutorialCompleted))
                    .value_or(false));
}

TEST_F(TutorialTest, ADragToTheLastPageChangesTheButtonAtOnce) {
    FirstRunTutorial& t = start();
    // The wait runs in real time so that the move to page 4 is over before the drag starts; the
    // drag then has one page left to go.
    t.goToPage(4);
    QTest::qWait(300);
    TutorialPager* pager = t.pager();
    // The press lies 20 pixels inside the right edge and the pointer moves left by two thirds of
    // the width. On a pager 420 wide that is from x 400 to x 120, a drag of 280 pixels.
    const QPoint from(pager->width() - 20, pager->height() / 2);
    QTest::mousePress(pager, Qt::LeftButton, {}, from);
    QTest::mouseMove(pager, from - QPoint(pager->width() * 2 / 3, 0), 20);
    QTest::mouseRelease(pager, Qt::LeftButton, {}, from - QPoint(pager->width() * 2 / 3, 0), 20);
    // Checked straight after the release, with no settle in between: the index and the button text
    // must not wait for the page to come to rest.
    EXPECT_EQ(t.currentIndex(), 5);
    EXPECT_EQ(t.nextButton()->text(), QStringLiteral("Get started"));
}

TEST_F(TutorialTest, ASecondSkipWhileStoringDoesNothing) {
    // A promise that is started but not finished keeps the tutorial in its storing state for as
    // long as the test needs. QPromise can't be copied, so a shared pointer lets both the action
    // and the test hold it.
    auto pending = std::make_shared<QPromise<void>>();
    pending->start();
    FirstRunTutorial& t = start([this, pending] {
        ++completions;
        return pending->future();
    });
    t.skipButton()->click();
    EXPECT_TRUE(t.finishing());
    EXPECT_FALSE(t.skipButton()->isEnabled());
    EXPECT_FALSE(t.nextButton()->isEnabled());
    // Disabled buttons stop only clicks. The direct call and the Return key reach finish by other
    // ways, so they check that finish itself refuses to run twice.
    t.finish();
    QTest::keyClick(&t, Qt::Key_Return);
    EXPECT_EQ(completions, 1);
    pending->finish();
    settle();
    EXPECT_FALSE(t.finishing());
}

TEST_F(TutorialTest, ARefusedStoreAsksToTryAgainAndKeepsTheTutorial) {
    // Refusing the revision key alone is enough to make the whole completion fail: the tutorial
    // stays pending although the other keys would be accepted.
    store->refusedKeys.insert(QString::fromLatin1(config::keys::firstRunTutorialRevision));
    FirstRunTutorial& t = start();
    t.skipButton()->click();
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(notices->currentText(), std::optional<QString>(QStringLiteral("Please try again.")));
    EXPECT_TRUE(t.skipButton()->isEnabled());
    EXPECT_TRUE(t.nextButton()->isEnabled());
    EXPECT_TRUE(h.state->settings().onboarding.firstRunTutorialPending);
    // The two steps bracket the notice's lifetime: it is still there after 4900 ms and gone after
    // 5100 ms.
    h.time.advanceBy(std::chrono::milliseconds(4900));
    EXPECT_TRUE(notices->currentText().has_value());
    h.time.advanceBy(std::chrono::milliseconds(200));
    EXPECT_FALSE(notices->currentText().has_value());

    // The user can try again, and this time the store takes it.
    store->refusedKeys.clear();
    t.skipButton()->click();
    settle();
    EXPECT_FALSE(h.state->settings().onboarding.firstRunTutorialPending);
}

TEST_F(TutorialTest, IndicatorsAndScreenshotFramesAreAnnounced) {
    // Only the English picture of the last page is in the bundle, so slide 5 has something to
    // decode and slide 0 shows what happens without a picture.
    bundle.assets.insert(QStringLiteral("assets/tutorial/en-player.png"), pngOf({1206, 1125}));
    FirstRunTutorial& t = start();
    for (int i = 0; i < FirstRunTutorial::pageCount; ++i) {
        EXPECT_EQ(t.indicators()->indicator(i)->accessibleName(), QStringLiteral("%1/6").arg(i + 1));
        EXPECT_NE(t.findChild<QWidget*>(QStringLiteral("tutorial-copy-%1").arg(i)), nullptr);
    }
    TutorialScreenshot* frame = t.slide(5)->screenshot();
    // Decoded off the UI thread.
    EXPECT_TRUE(QTest::qWaitFor([frame] { return !frame->image().isNull(); }, 3000));
    EXPECT_EQ(frame->objectName(), QStringLiteral("tutorial-screenshot-frame"));
    EXPECT_EQ(frame->accessibleName(), QStringLiteral("Listen in Player mode"));
    ASSERT_FALSE(frame->image().isNull());
    // The 1206 by 1125 pixels are treated as a threefold density: 1206 / 3 = 402 and 1125 / 3 =
    // 375.
    EXPECT_EQ(frame->image().deviceIndependentSize(), QSizeF(402, 375));
    // Missing screenshots leave an empty frame.
    EXPECT_TRUE(t.slide(0)->screenshot()->image().isNull());
    // The portrait frame keeps the screenshot's aspect in its 300-high area.
    EXPECT_LE(frame->height(), 300);
    // The aspect is 1.072. Whole pixels can't hit it exactly: at a height of 300 the width would
    // be 321.6, and 321 or 322 gives 1.070 or 1.073, both within the tolerance.
    EXPECT_NEAR(static_cast<double>(frame->width()) / frame->height(), 1206.0 / 1125.0, 0.01);
}

// ---- Screenshots and text tables by locale ----

struct LocaleCase {
    // The screenshot column holds the file name only, and the test puts the folder in front. The
    // two text columns are UTF-8, unlike the locale names, which are plain Latin-1.
    const char* name;
    const char* locale;
    const char* screenshot;
    const char* skip;
    const char* exitText;
};

class LocaleTable : public ::testing::TestWithParam<LocaleCase> {};

// Three separate lookups have to agree on the same language for one locale: the screenshot of page
// 5, the tutorial's table and the update dialog's table. Hong Kong shares the Traditional column
// with Taiwan, zh without a country takes the Simplified one, and French falls back to English.
// The exit text is the same in both Chinese columns, so the other two lookups tell them apart.
TEST_P(LocaleTable, ChoosesTheColumnAndScreenshotOfTheLocale) {
    const LocaleCase& c = GetParam();
    const QLocale locale{QString::fromLatin1(c.locale)};
    EXPECT_EQ(FirstRunTutorial::screenshotKey(locale, 5),
              QStringLiteral("assets/tutorial/") + QString::fromLatin1(c.screenshot));
    EXPECT_EQ(firstRunTutorialText(locale, u"skip"), QString::fromUtf8(c.skip));
    EXPECT_EQ(library::libraryUpdateText(locale, u"exit"), QString::fromUtf8(c.exitText));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleTable,
    ::testing::Values(LocaleCase{"traditionalTaiwan", "zh_TW", "zh-Hant-player.png", "略過", "退出"},
                      LocaleCase{"traditionalHongKong", "zh_HK", "zh-Hant-player.png", "略過", "退出"},
                      LocaleCase{"simplified", "zh_CN", "zh-player.png", "跳过", "退出"},
                      LocaleCase{"chineseWithoutCountry", "zh", "zh-player.png", "跳过", "退出"},
                      LocaleCase{"japanese", "ja_JP", "ja-player.png", "スキップ", "閉じる"},
                      LocaleCase{"korean", "ko_KR", "ko-player.png", "건너뛰기", "닫기"},
                      LocaleCase{"english", "en_US", "en-player.png", "Skip", "Exit"},
                      LocaleCase{"otherLanguage", "fr_FR", "en-player.png", "Skip", "Exit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TutorialTexts, EveryKeyOfBothTablesHasFiveTexts) {
    const QLocale locales[] = {QLocale(QStringLiteral("en")), QLocale(QStringLiteral("zh_CN")),
                               QLocale(QStringLiteral("zh_TW")), QLocale(QStringLiteral("ja")),
                               QLocale(QStringLiteral("ko"))};
    const QStringList tutorialKeys = firstRunTutorialKeys();
    // Titles and bodies are looked up by a key built from the page number, so a missing title3
    // would not show up at compile time.
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(tutorialKeys.contains(QStringLiteral("title%1").arg(i)));
        EXPECT_TRUE(tutorialKeys.contains(QStringLiteral("body%1").arg(i)));
    }
    for (const QString& key : tutorialKeys) {
        QStringList texts;
        for (const QLocale& locale : locales) texts.append(firstRunTutorialText(locale, key));
        for (const QString& text : texts) EXPECT_FALSE(text.isEmpty()) << key.toStdString();
        // The first locale is English. A text equal to its own key would mean that the lookup
        // handed the key back instead of a translation.
        EXPECT_NE(texts[0], key) << key.toStdString();
    }
    for (const QString& key : library::libraryUpdateTextKeys()) {
        for (const QLocale& locale : locales) {
            EXPECT_FALSE(library::libraryUpdateText(locale, key).isEmpty()) << key.toStdString();
        }
    }
    // Pins the size of the update dialog's table, so adding or dropping a key has to be matched
    // here.
    EXPECT_EQ(library::libraryUpdateTextKeys().size(), 12);
}

}  // namespace
}  // namespace reelvane::home
