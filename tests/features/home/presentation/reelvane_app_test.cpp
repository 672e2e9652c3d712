// The root: the first screen follows the load and the tutorial flag, the display is kept awake
// around playback, and only a change between foreground and background acts.
#include "features/home/presentation/reelvane_app.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/app_lifecycle.h"
#include "features/home/presentation/startup_page.h"
#include "support/state/state_fakes.h"

namespace reelvane::home {
namespace {

using namespace std::chrono_literals;

class ReelVaneAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        keptLocalizations_ = l10n::AppLocalizations::current();
        keptTheme_ = theme::AppTheme::current();
        keptScale_ = theme::TextScale::factor();
    }
    void TearDown() override {
        root_.reset();
        l10n::AppLocalizations::install(keptLocalizations_);
        theme::AppTheme::install(keptTheme_);
        theme::TextScale::set(keptScale_);
        ReelVaneApp::setTutorialSlot({});
        QLocale::setDefault(QLocale::c());
    }

    ReelVaneApp& start() {
        ReelVaneApp::Options options;
        options.keepAwake = [this](bool awake) {
            awakeCalls.push_back(awake);
            return QtFuture::makeReadyFuture();
        };
        options.timers = &harness.time;
        options.systemLocale = [] { return std::optional<QLocale>(QLocale(QStringLiteral("fr_FR"))); };
        root_ = std::make_unique<ReelVaneApp>(*harness.state, std::move(options));
        return *root_;
    }
    void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    void setPlaying(bool playing) {
        harness.playback->playbackStatus =
            playing ? playback::PlaybackStatus::playing : playback::PlaybackStatus::idle;
        harness.playback->notifyListeners();
    }
    bool awake() const { return !awakeCalls.empty() && awakeCalls.back(); }

    state::testing::StateHarness harness;
    std::vector<bool> awakeCalls;
    std::unique_ptr<ReelVaneApp> root_;
    l10n::AppLocalizations keptLocalizations_ = l10n::AppLocalizations::fallback();
    theme::AppTheme keptTheme_ = theme::AppTheme::light();
    double keptScale_ = 1.4;
};

TEST_F(ReelVaneAppTest, LifeCycleMapsFocusLossToResumed) {
    EXPECT_TRUE(widgets::appResumed(Qt::ApplicationActive));
    EXPECT_TRUE(widgets::appResumed(Qt::ApplicationInactive));
    EXPECT_FALSE(widgets::appResumed(Qt::ApplicationHidden));
    EXPECT_FALSE(widgets::appResumed(Qt::ApplicationSuspended));
}

TEST_F(ReelVaneAppTest, StartsOnTheStartUpPageThenFallsThroughToTheHomeSlot) {
    harness.catalogue->failure = QStringLiteral("no catalogue");
    ReelVaneApp& root = start();
    EXPECT_EQ(root.screen(), ReelVaneApp::Screen::startup);
    settle();
    ASSERT_TRUE(harness.state->health().loadError.has_value());
    EXPECT_EQ(root.screen(), ReelVaneApp::Screen::startup);
    EXPECT_NE(qobject_cast<StartupPage*>(root.screenWidget()), nullptr);

    // A successful Retry with the tutorial pending leads to the tutorial.
    harness.catalogue->failure.reset();
    int tutorials = 0;
    ReelVaneApp::setTutorialSlot([&tutorials](state::AppState&, QWidget* parent) {
        ++tutorials;
        auto* page = new QWidget(parent);
        page->setObjectName(QStringLiteral("tutorial"));
        return page;
    });
    harness.state->settings().onboarding.firstRunTutorialPending = true;
    QPointer<QWidget> startup = root.screenWidget();
    harness.state->loadLibrary();
    settle();
    ASSERT_FALSE(harness.state->health().loading);
    ASSERT_FALSE(harness.state->health().loadError.has_value());
    EXPECT_EQ(root.screen(), ReelVaneApp::Screen::tutorial);
    EXPECT_EQ(root.screenWidget()->objectName(), QStringLiteral("tutorial"));
    EXPECT_TRUE(startup.isNull());

    // Without the tutorial pending, the home slot (an empty frame for now).
    harness.state->settings().onboarding.firstRunTutorialPending = false;
    emit harness.state->changed();
    EXPECT_EQ(root.screen(), ReelVaneApp::Screen::home);
    EXPECT_EQ(tutorials, 1);
}

TEST_F(ReelVaneAppTest, LanguageThemeAndTextScaleFollowTheSettings) {
    ReelVaneApp& root = start();
    settle();
    harness.state->settings().appLanguage = state::AppLanguage::korean;
    harness.state->settings().appAppearance = state::AppAppearance::dark;
    emit harness.state->changed();
    EXPECT_EQ(root.appLocale().language(), QLocale::Korean);
    EXPECT_EQ(l10n::AppLocalizations::current().locale().language(), QLocale::Korean);
    EXPECT_TRUE(root.darkTheme());
    EXPECT_EQ(theme::AppTheme::current().brightness(), theme::Brightness::dark);
    EXPECT_DOUBLE_EQ(theme::TextScale::factor(), 1.4);

    // `system` follows the desktop's choice, also when it changes later; French reads English.
    harness.state->settings().appLanguage = state::AppLanguage::system;
    harness.state->settings().appAppearance = state::AppAppearance::system;
    emit harness.state->changed();
    EXPECT_EQ(root.appLocale().language(), QLocale::English);
    EXPECT_FALSE(root.darkTheme());
    root.setSystemDark(true);
    EXPECT_TRUE(root.darkTheme());
    root.setSystemDark(false);
    EXPECT_FALSE(root.darkTheme());
}

TEST_F(ReelVaneAppTest, KeepsTheDisplayAwakeAroundPlaybackAndActsOnlyBetweenForegroundAndBackground) {
    ReelVaneApp& root = start();
    settle();
    ASSERT_DOUBLE_EQ(harness.state->health().loadProgress, 1.0);
    setPlaying(true);
    EXPECT_TRUE(awake());
    setPlaying(false);
    harness.time.advanceBy(299s);
    EXPECT_TRUE(awake());
    harness.time.advanceBy(1s);
    EXPECT_FALSE(awake());

    setPlaying(true);
    ASSERT_TRUE(awake());
    // Focus lost and regained: nothing happens.
    const std::size_t calls = awakeCalls.size();
    root.applicationStateChanged(Qt::ApplicationInactive);
    root.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(awakeCalls.size(), calls);

    // Minimised while playing: released at once.
    root.applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_FALSE(awake());
    // Back: the focus view withdrawn, awake again.
    harness.state->scene().armPracticeFullscreen();
    const int before = harness.notifications;
    root.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(harness.notifications, before + 1);
    EXPECT_TRUE(awake());

    root.applicationStateChanged(Qt::ApplicationSuspended);
    EXPECT_FALSE(awake());
}

}  // namespace
}  // namespace reelvane::home
