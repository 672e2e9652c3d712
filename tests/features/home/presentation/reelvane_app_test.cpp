// The root: the first screen follows the load and the tutorial flag, the display is kept awake
// around playback, and only a change between foreground and background acts.
#include "features/home/presentation/reelvane_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/state/collections/saved_collections.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/app_lifecycle.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/preview/preview_sheet.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/startup_page.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::home {
namespace {

using namespace std::chrono_literals;

// Shared by every test here: a fake-backed state and at most one root built over it. Language,
// theme and text scale are held process-wide, so the fixture copies them before a test and puts
// them back after it; otherwise one test's Korean or dark setting would leak into the next.
class ReelVaneAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        keptLocalizations_ = l10n::AppLocalizations::current();
        keptTheme_ = theme::AppTheme::current();
        keptScale_ = theme::TextScale::factor();
    }
    void TearDown() override {
        // The root goes first, while the state is still there and before the process-wide values
        // change under it.
        root_.reset();
        l10n::AppLocalizations::install(keptLocalizations_);
        theme::AppTheme::install(keptTheme_);
        theme::TextScale::set(keptScale_);
        // The slot is static and outlives the test. Some tests install a lambda that holds
        // references to their own locals, which would dangle if a later root called it.
        ReelVaneApp::setTutorialSlot({});
        QLocale::setDefault(QLocale::c());
    }

    // Builds the root over the harness with everything from outside replaced: display requests are
    // recorded, timers run on the harness's clock and the desktop speaks French. The reference is
    // good until `root_` is reset. What a test wants the first load to see must be set before this
    // call.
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
    // Runs the program until it is quiet: first the load, then pending writes, then queued events,
    // then deferred deletions. Passing the five-second deadline is not reported here, so a test
    // that depends on the load asserts on `health()` itself.
    void settle() {
        // The load reads the user database on the state's write thread.
        QDeadlineTimer deadline(5000);
        while (harness.state->health().loading && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state::testing::waitFor(harness.state->flushPersistence());
        // Several rounds, because handling one queued event may post another.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        // `processEvents` does not deliver deferred deletions, so without this line a widget
        // released with `deleteLater` would still be alive when a test checks that it has gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The status is written before the listeners are told, since a listener that reads it during
    // the notification must find the new value.
    void setPlaying(bool playing) {
        harness.playback->playbackStatus =
            playing ? playback::PlaybackStatus::playing : playback::PlaybackStatus::idle;
        harness.playback->notifyListeners();
    }
    // The last request decides; with no request yet the display counts as not kept awake.
    bool awake() const { return !awakeCalls.empty() && awakeCalls.back(); }

    // Declared before `root_`, so it is destroyed after it; the root refers to this state and its
    // clock. `awakeCalls` also comes before `root_`, because the callback given to the root writes
    // to it.
    state::testing::StateHarness harness;
    std::vector<bool> awakeCalls;
    std::unique_ptr<ReelVaneApp> root_;
    l10n::AppLocalizations keptLocalizations_ = l10n::AppLocalizations::fallback();
    theme::AppTheme keptTheme_ = theme::AppTheme::light();
    double keptScale_ = 1.4;
};

TEST_F(ReelVaneAppTest, LifeCycleMapsFocusLossToResumed) {
    // Losing the focus leaves the window on screen, so `ApplicationInactive` counts as foreground;
    // only hidden and suspended do not.
    EXPECT_TRUE(widgets::appResumed(Qt::ApplicationActive));
    EXPECT_TRUE(widgets::appResumed(Qt::ApplicationInactive));
    EXPECT_FALSE(widgets::appResumed(Qt::ApplicationHidden));
    EXPECT_FALSE(widgets::appResumed(Qt::ApplicationSuspended));
}

TEST_F(ReelVaneAppTest, StartsOnTheStartUpPageThenFallsThroughToTheHomeSlot) {
    harness.catalogue->failure = QStringLiteral("no catalogue");
    ReelVaneApp& root = start();
    // Checked before any event runs: the start-up page is up from construction, not only once the
    // load reports.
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
    // Writing the flag notifies nobody. The root takes it into account when the reload that
    // follows reports its progress.
    harness.state->settings().onboarding.firstRunTutorialPending = true;
    // Becomes null when the page is deleted, which shows below that the replaced page was really
    // destroyed and not just covered.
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
    // The root answers within the emit, so the new screen can be checked without settling.
    emit harness.state->changed();
    EXPECT_EQ(root.screen(), ReelVaneApp::Screen::home);
    // One page was made in all: neither the notifications around the load nor the move to the home
    // screen called the slot again.
    EXPECT_EQ(tutorials, 1);
}

TEST_F(ReelVaneAppTest, AScreenReplacedFromItsOwnButtonOutlivesTheClick) {
    ReelVaneApp::setTutorialSlot([](state::AppState& state, QWidget* parent) {
        auto* page = new QWidget(parent);
        auto* done = new QPushButton(QStringLiteral("Done"), page);
        done->setObjectName(QStringLiteral("done"));
        QObject::connect(done, &QPushButton::clicked, page, [&state] {
            state.settings().onboarding.firstRunTutorialPending = false;
            // This replaces the page while its own button is still delivering the click. Deleting
            // the page on the spot would destroy the sender in the middle of its signal, so the
            // root must only hide it and delete it later.
            emit state.changed();
        });
        return page;
    });
    ReelVaneApp& root = start();
    settle();
    harness.state->settings().onboarding.firstRunTutorialPending = true;
    emit harness.state->changed();
    ASSERT_EQ(root.screen(), ReelVaneApp::Screen::tutorial);
    QPointer<QWidget> tutorial = root.screenWidget();
    auto* done = tutorial->findChild<QPushButton*>(QStringLiteral("done"));
    ASSERT_NE(done, nullptr);
    // Runs after the tutorial's own handler, on the same click.
    bool aliveAfterHandler = false;
    // Qt calls slots in the order they were connected, so this one runs second. It has no context
    // object and holds its own copy of the guarded pointer, so it can report even on a deleted
    // page.
    QObject::connect(done, &QPushButton::clicked,
                     [&aliveAfterHandler, tutorial] { aliveAfterHandler = !tutorial.isNull(); });
    done->click();
    // An assertion and not an expectation, because the pointer is dereferenced below.
    ASSERT_TRUE(aliveAfterHandler);
    EXPECT_EQ(root.screen(), ReelVaneApp::Screen::home);
    // `isVisibleTo` asks whether the page would show if the root did. The root is never shown
    // here, so `isVisible` would be false for any page and prove nothing.
    EXPECT_FALSE(tutorial->isVisibleTo(&root));
    settle();
    EXPECT_TRUE(tutorial.isNull());

    // A tutorial slot that makes nothing falls through to the home shell.
    ReelVaneApp::setTutorialSlot([](state::AppState&, QWidget*) -> QWidget* { return nullptr; });
    harness.state->settings().onboarding.firstRunTutorialPending = true;
    emit harness.state->changed();
    EXPECT_EQ(root.screen(), ReelVaneApp::Screen::home);

    // A replaced screen still waiting to go goes with the root, before the root reports its
    // end (its owner releases the state then).
    ReelVaneApp::setTutorialSlot(
        [](state::AppState&, QWidget* parent) { return new QWidget(parent); });
    // The flag is still set from the step above, so a notification alone brings the tutorial up
    // now that the slot makes a page: an earlier empty result does not rule out a later try.
    emit harness.state->changed();
    ASSERT_EQ(root.screen(), ReelVaneApp::Screen::tutorial);
    QPointer<QWidget> retired = root.screenWidget();
    harness.state->settings().onboarding.firstRunTutorialPending = false;
    emit harness.state->changed();
    // Nothing has settled since the switch, so the page is hidden but still waiting for its
    // deletion, which is the situation wanted here.
    ASSERT_FALSE(retired.isNull());
    bool retiredAtEnd = true;
    // Qt deletes an object's children only after `destroyed` is emitted, so being a child of the
    // root is not enough: the root has to delete the page earlier in its own destructor. Starting
    // from true makes the test fail also if the signal never comes.
    QObject::connect(&root, &QObject::destroyed, [&] { retiredAtEnd = !retired.isNull(); });
    root_.reset();
    EXPECT_FALSE(retiredAtEnd);
}

TEST_F(ReelVaneAppTest, OpenSheetsLetGoOfThePlayerBeforeTheRootReportsItsEnd) {
    ReelVaneApp& root = start();
    settle();
    // Marks where the listener ids stand before the sheet opens; higher ids belong to listeners
    // added afterwards. With a mark of 3 and a sheet registered as 4, `upper_bound(3)` finds an
    // entry for as long as the sheet listens.
    const auto listenedBefore = harness.playback->lastId;
    // A tune preview over the page, observing the player, and a dialog over it.
    widgets::PreviewSheetInputs preview;
    preview.title = QStringLiteral("The Hunt");
    preview.controller = harness.playback;
    (void)widgets::showPreviewSheet(&root, std::move(preview));
    settle();
    QPointer<QWidget> sheet = root.findChild<QWidget*>(QStringLiteral("preview-sheet"));
    ASSERT_FALSE(sheet.isNull());
    // Proves that the sheet did register, without which the last check would pass for nothing.
    ASSERT_GT(harness.playback->lastId, listenedBefore);
    auto* dialog = new widgets::DialogRoute(QStringLiteral("Over the preview"), new QLabel);
    (void)widgets::RouteStack::of(&root)->push(dialog);
    QPointer<QWidget> dialogAlive = dialog;

    // The program's owner releases the state when the root reports its end.
    bool sheetsAtEnd = true;
    bool sheetListenersAtEnd = true;
    QObject::connect(&root, &QObject::destroyed, [&] {
        sheetsAtEnd = !sheet.isNull() || !dialogAlive.isNull();
        const auto& listeners = harness.playback->listeners;
        sheetListenersAtEnd = listeners.upper_bound(listenedBefore) != listeners.end();
    });
    root_.reset();
    EXPECT_FALSE(sheetsAtEnd);
    EXPECT_FALSE(sheetListenersAtEnd);
    // Events left over from the sheet and the dialog run now, with the root gone and the state
    // still alive.
    settle();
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
    // The desktop's change reaches the root directly, with no notification from the state.
    root.setSystemDark(true);
    EXPECT_TRUE(root.darkTheme());
    root.setSystemDark(false);
    EXPECT_FALSE(root.darkTheme());
}

TEST_F(ReelVaneAppTest, ThePlayingTakeKeepsTheDisplayAwakeUntilFiveMinutesAfterItStops) {
    start();
    settle();
    setPlaying(true);
    EXPECT_TRUE(awake());
    setPlaying(false);
    // 299 s and then 1 s make the 300 s of five minutes, so both sides of the limit are checked.
    // The harness's clock is moved by hand and the test does not really wait.
    harness.time.advanceBy(299s);
    EXPECT_TRUE(awake());
    harness.time.advanceBy(1s);
    EXPECT_FALSE(awake());
}

/// The program's state changes one after the other while a take plays, from the foreground
/// with the practice focus view armed; `quits` ends the program after them.
struct LifeCycleCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<Qt::ApplicationState> states;
    bool quits = false;
    // The defaults describe a change that has no effect, so a case lists only what it expects to
    // happen.
    bool awake = true;
    int workspaceWrites = 0;
    /// The armed focus view withdrawn, with its one notification.
    bool withdrawn = false;
    int audioSessionActivations = 0;
};

class ReelVaneAppLifeCycleTest : public ReelVaneAppTest,
                                 public ::testing::WithParamInterface<LifeCycleCase> {
protected:
    // Counts writes since the store was made. Preparing the test may write too, so the test
    // compares two readings.
    int workspaceWrites() const {
        return static_cast<int>(
            store->writtenKeys().count(QString::fromLatin1(config::keys::practiceWorkspace)));
    }

    std::shared_ptr<state::testing::RecordingPreferenceStore> store =
        std::make_shared<state::testing::RecordingPreferenceStore>();
};

// Brings the program to a playing take with a queue and the focus view armed, takes baselines,
// feeds in the case's states and compares what changed.
TEST_P(ReelVaneAppLifeCycleTest, OnlyLeavingOrComingBackToTheForegroundActs) {
    const LifeCycleCase& c = GetParam();
    // Put in place before the root starts the load, so that the state opens the recording store.
    harness.storeOpener->store = store;
    harness.catalogue->tunes = state::testing::numberedCatalogue(2);
    ReelVaneApp& root = start();
    settle();
    ASSERT_DOUBLE_EQ(harness.state->health().loadProgress, 1.0);
    ASSERT_FALSE(harness.state->library().tunes->empty());
    const library::Tune& tune = harness.state->library().tunes->front();
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Set");
    fields.entries.push_back(state::SavedCollections::newSetEntry(tune));
    harness.state->practice().loadPracticeQueue({set_builder::TradSet(fields)},
                                                state::PracticeKind::list,
                                                QStringLiteral("Session"));
    setPlaying(true);
    ASSERT_TRUE(awake());
    harness.state->scene().armPracticeFullscreen();
    // Writes still pending from the preparation must land before the baseline is read, or they
    // would be counted as the case's own.
    ASSERT_TRUE(state::testing::waitFor(harness.state->flushPersistence()));
    const int writesBefore = workspaceWrites();
    const int notificationsBefore = harness.notifications;

    // Called directly on the root, so the result does not depend on how the desktop reports a
    // window's state.
    for (Qt::ApplicationState now : c.states) root.applicationStateChanged(now);
    if (c.quits) root.aboutToQuit();
    ASSERT_TRUE(state::testing::waitFor(harness.state->flushPersistence()));

    EXPECT_EQ(awake(), c.awake);
    EXPECT_EQ(workspaceWrites() - writesBefore, c.workspaceWrites);
    EXPECT_EQ(!harness.state->practice().practiceFullscreenArmed, c.withdrawn);
    EXPECT_EQ(harness.notifications - notificationsBefore, c.withdrawn ? 1 : 0);
    // Compared as a total, with no baseline: the preparation must not activate the audio session
    // either.
    EXPECT_EQ(harness.playback->audioSessionActivations, c.audioSessionActivations);
}

// Leaving the foreground saves the workspace once and lets the display sleep, while the focus view
// stays armed. Coming back withdraws it, activates the audio session and asks for the display
// again, without another save. Ending while minimised still gives one write, because leaving
// already made it.
INSTANTIATE_TEST_SUITE_P(
    WhilePlaying, ReelVaneAppLifeCycleTest,
    ::testing::Values(
        LifeCycleCase{.name = "minimised",
                      .states = {Qt::ApplicationHidden},
                      .awake = false,
                      .workspaceWrites = 1},
        LifeCycleCase{.name = "suspended",
                      .states = {Qt::ApplicationSuspended},
                      .awake = false,
                      .workspaceWrites = 1},
        LifeCycleCase{.name = "active_again",
                      .states = {Qt::ApplicationHidden, Qt::ApplicationActive},
                      .awake = true,
                      .workspaceWrites = 1,
                      .withdrawn = true,
                      .audioSessionActivations = 1},
        LifeCycleCase{.name = "focus_lost_and_regained",
                      .states = {Qt::ApplicationInactive, Qt::ApplicationActive}},
        LifeCycleCase{.name = "ended", .states = {}, .quits = true, .awake = false,
                      .workspaceWrites = 1},
        LifeCycleCase{.name = "ended_while_minimised",
                      .states = {Qt::ApplicationHidden},
                      .quits = true,
                      .awake = false,
                      .workspaceWrites = 1}),
    [](const ::testing::TestParamInfo<LifeCycleCase>& info) { return std::string(info.param.name); });

TEST_F(ReelVaneAppTest, AnAppearanceChangeOnScreenCrossFadesFromTheOldLook) {
    ReelVaneApp& root = start();
    settle();
    // Before the window shows there is nothing to fade from.
    harness.state->settings().appAppearance = state::AppAppearance::dark;
    emit harness.state->changed();
    EXPECT_TRUE(root.findChildren<QPropertyAnimation*>().isEmpty());

    root.resize(640, 480);
    root.show();
    settle();
    harness.state->settings().appAppearance = state::AppAppearance::light;
    emit harness.state->changed();
    const QList<QPropertyAnimation*> fades = root.findChildren<QPropertyAnimation*>();
    // Also guards `front()` below, which needs a list that is not empty.
    ASSERT_EQ(fades.size(), 1);
    QPropertyAnimation* fade = fades.front();
    EXPECT_EQ(fade->duration(), 200);
    EXPECT_EQ(fade->startValue().toDouble(), 1.0);
    EXPECT_EQ(fade->endValue().toDouble(), 0.0);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    // The fade belongs to a label that covers the whole root and holds a picture of the old look;
    // the new theme is already in place beneath it.
    auto* old = qobject_cast<QLabel*>(fade->parent());
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->geometry(), root.rect());
    EXPECT_FALSE(old->pixmap().isNull());
    EXPECT_FALSE(root.darkTheme());

    // A language change alone does not fade; the old look goes once faded out.
    harness.state->settings().appLanguage = state::AppLanguage::japanese;
    emit harness.state->changed();
    // The test has processed no events since the fade began, so the one found is still the first;
    // a second would mean that the language change had started its own.
    EXPECT_EQ(root.findChildren<QPropertyAnimation*>().size(), 1);
    QPointer<QLabel> gone = old;
    // The animation runs on real time, not on the harness's clock, so the test waits twice its 200
    // ms. Settling then delivers the label's deletion if it was deferred.
    QTest::qWait(400);
    settle();
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(root.findChildren<QPropertyAnimation*>().isEmpty());
}

}  // namespace
}  // namespace reelvane::home
