/*
 * Drives a recording playback double through its states and checks what the relay passes on to the
 * practice session, the player and the listeners. Tests write fields of `playback` and then call
 * notifyListeners, or use a helper such as completeTake, and read the outcome from `practice`, the
 * harness counters or a hook recorder. What the relay defers to a microtask shows after settle(),
 * so checks on both sides of that call pin the order. The Scene tests add the guarded and the
 * direct switch between practice and player, which treat the practice position differently.
 */
#include "core/state/practice/playback_relay.h"

#include <gtest/gtest.h>

#include <QPromise>

#include "core/config/preference_keys.h"
#include "support/state/practice_harness.h"

namespace reelvane::state::playback_relay_tests {

namespace keys = config::keys;
namespace {

using playback::PlaybackStatus;
using testing::PracticeHarness;
using testing::waitFor;

class Relay : public ::testing::Test, protected PracticeHarness {
protected:
    // Deferred work runs here because a derived destructor's body comes before the destruction of
    // its bases, so queued callbacks still find the harness alive.
    ~Relay() override { settle(); }

    /// A practice take of the first set playing at `quarter` of it.
    void playAt(double quarter, double progress = 0.25) {
        practice.playCurrentSet();
        playback.enterSegment(0);
        // These are plain assignments; the relay learns of them through notifyListeners below,
        // with all three already in place.
        playback.scoreQuarter = quarter;
        playback.position = 4000;
        playback.takeProgress = progress;
        playback.notifyListeners();
    }

    // Returns a running total, so tests compare it with a count taken earlier rather than with an
    // absolute number.
    int writesAfterFlush() {
        EXPECT_TRUE(waitFor(harness.state->flushPersistence()));
        return workspaceWrites;
    }
};

TEST_F(Relay, PositionChangesAloneUpdateThePracticeButNotifyNobody) {
    loadSets({"A"});
    playAt(8.0);
    // Taken after playAt, so notifications caused by starting the take do not count.
    const int before = harness.notifications;
    playback.scoreQuarter = 9.5;
    playback.takeProgress = 0.3;
    playback.notifyListeners();
    EXPECT_EQ(harness.notifications, before);
    EXPECT_EQ(practice.practicePositionQuarter, 9.5);
    EXPECT_EQ(practice.practiceResumeQuarter, 9.5);
    EXPECT_EQ(practice.practiceResumeProgress, 0.3);

    playback.notice = QStringLiteral("device changed");
    playback.notifyListeners();
    EXPECT_EQ(harness.notifications, before + 1) << "a message notifies";
}

// A failure is held for the pages from the moment the controller reports it until a take plays
// (a start that is only loading keeps it), or until the player closes it; the same text failing
// again is a new failure. Each change notifies.
TEST_F(Relay, AFailureIsHeldUntilATakePlaysOrItIsClosed) {
    loadSets({"A"});
    // Sets status and error before one notification, so the relay sees them change together;
    // nullopt stands for a controller without an error.
    const auto report = [&](PlaybackStatus status, std::optional<QString> error) {
        playback.playbackStatus = status;
        playback.error = std::move(error);
        playback.notifyListeners();
    };
    const QString lost = QStringLiteral("lost");
    playAt(8.0);
    EXPECT_FALSE(harness.state->playbackFailure());

    int before = harness.notifications;
    report(PlaybackStatus::error, lost);
    EXPECT_EQ(harness.state->playbackFailure(), lost);
    EXPECT_GT(harness.notifications, before);
    // ▶ again: loading clears the controller's error, not the page's.
    report(PlaybackStatus::loading, std::nullopt);
    // Neither loading nor a pause without an error ends the hold; the playing report below does.
    report(PlaybackStatus::paused, std::nullopt);
    EXPECT_EQ(harness.state->playbackFailure(), lost);
    before = harness.notifications;
    report(PlaybackStatus::playing, std::nullopt);
    EXPECT_FALSE(harness.state->playbackFailure());
    EXPECT_GT(harness.notifications, before);

    // A count-in that fails leaves the take paused with its error: held as well.
    report(PlaybackStatus::paused, QStringLiteral("count-in"));
    EXPECT_EQ(harness.state->playbackFailure(), QStringLiteral("count-in"));

    // Closed, it stays closed while the controller still reports the same error ...
    before = harness.notifications;
    harness.state->dismissPlaybackFailure();
    EXPECT_FALSE(harness.state->playbackFailure());
    EXPECT_EQ(harness.notifications, before + 1);
    // The same text with no error-free report in between is still the failure that was closed. The
    // loading report further down, which carries no error, is what makes the next one new.
    report(PlaybackStatus::paused, QStringLiteral("count-in"));
    EXPECT_FALSE(harness.state->playbackFailure());
    harness.state->dismissPlaybackFailure();
    EXPECT_EQ(harness.notifications, before + 1) << "closing nothing notifies nobody";
    // ... and a start that fails again with the same text is told again.
    report(PlaybackStatus::loading, std::nullopt);
    report(PlaybackStatus::error, QStringLiteral("count-in"));
    EXPECT_EQ(harness.state->playbackFailure(), QStringLiteral("count-in"));
    // An empty error is none.
    report(PlaybackStatus::playing, std::nullopt);
    // An engaged optional around an empty string, which is a different input from nullopt but must
    // also leave no failure to show.
    report(PlaybackStatus::error, QString());
    EXPECT_FALSE(harness.state->playbackFailure());
}

TEST_F(Relay, AStopResetsThePositionAndWritesAtOnceWhileAPauseKeepsIt) {
    loadSets({"A"});
    playAt(8.0);
    // Flushing first puts the writes of the start into the baseline, so the pause accounts for
    // exactly one more and the stop for the second.
    const int written = writesAfterFlush();
    playback.pause();
    EXPECT_EQ(practice.practicePositionQuarter, 8.0);
    EXPECT_EQ(writesAfterFlush(), written + 1);

    // The segment is cleared before the stop is announced, so the relay finds no current segment
    // when it handles the end of the take.
    playback.segment.reset();
    playback.endByUser();
    EXPECT_EQ(practice.practicePositionQuarter, 0.0);
    EXPECT_FALSE(practice.practiceResumeQuarter);
    EXPECT_EQ(writesAfterFlush(), written + 2);
}

TEST_F(Relay, ACompletedSetAdvancesAndPlaysTheNextWithoutCountInInAMicrotask) {
    // Two bars are configured so that the 0 expected for the second take proves the count-in was
    // left out, not switched off.
    harness.state->settings().practiceCountInBars = 2;
    loadSets({"A", "B"});
    playAt(8.0);
    playback.segment.reset();
    playback.completeTake();
    // Index and position move inside completeTake itself; just the start of the next take is
    // deferred.
    EXPECT_EQ(practice.practiceIndex, 1);
    EXPECT_EQ(practice.practicePositionQuarter, 0.0);
    EXPECT_EQ(playedNames(), QStringList{"A"}) << "the next take waits for the microtask";
    settle();
    EXPECT_EQ(playedNames(), (QStringList{"A", "B"}));
    EXPECT_EQ(playback.practicePlays.back().countInBars, 0);

    playback.completeTake();
    settle();
    EXPECT_EQ(practice.practiceIndex, 1) << "the last set stays current";
    EXPECT_EQ(playedNames().size(), 2);
}

TEST_F(Relay, ATakeStartedBeforeTheMicrotaskWins) {
    loadSets({"A", "B"});
    playAt(8.0);
    playback.completeTake();
    // This settle belongs to the playback double and sets its status; the call without an object
    // below drains deferred work. The queued start then finds a take playing and gives way, though
    // the index has already advanced to 1.
    playback.settle(PlaybackStatus::playing);
    settle();
    EXPECT_EQ(playedNames(), QStringList{"A"});
    EXPECT_EQ(practice.practiceIndex, 1);
}

TEST_F(Relay, SettingsChangedWhileLoadingReachTheTakeOnceItPlays) {
    playback.playbackStatus = PlaybackStatus::loading;
    // While the take is loading the change is held back as pending, which the assertion below
    // makes sure of before the status moves on.
    harness.state->settings().scheduleLiveGlobalSettings();
    ASSERT_TRUE(harness.state->settings().liveSettingsPending());
    playback.settle(PlaybackStatus::playing);
    EXPECT_FALSE(harness.state->settings().liveSettingsPending());
    EXPECT_TRUE(playback.liveAccompaniments.empty()) << "sent a microtask later";
    settle();
    EXPECT_EQ(playback.liveAccompaniments.size(), 1U);
}

TEST_F(Relay, ThePlayerKeepsItsPlaceAndHearsOfACompletionThatStillStands) {
    testing::PlayerHookRecorder recorder;
    // Attaches the relay again with the recorder's hooks, so calls meant for the player can be
    // counted; the two callbacks at the end stay empty.
    practice.relay().attach(PlaybackRelay::Links{
        .owner = *harness.state,
        .context = harness.state->context(),
        .playback = playback,
        .settings = harness.state->settings(),
        .practice = practice,
        .scene = scene,
        .previews = harness.state->previews(),
        .player = harness.state->player(),
        .playerHooks = recorder.hooks(),
        .syncAmbience = {},
        .resettingSettings = {},
    });
    // Marks the player as the active side. The main mode is not changed here, so this flag is the
    // setting that differs from the practice tests above.
    harness.state->player().playerActive = true;
    playback.enterSegment(2);
    playback.takeProgress = 0.5;
    playback.settle(PlaybackStatus::playing);
    ASSERT_FALSE(recorder.places.empty());
    // The place pairs the take's progress with the index of the entered segment: 0.5 within
    // segment 2.
    EXPECT_EQ(recorder.places.back(), (std::pair<double, std::optional<int>>{0.5, 2}));
    EXPECT_EQ(recorder.stateWrites, 0);

    playback.completeTake();
    EXPECT_EQ(recorder.stateWrites, 1) << "written when it went idle";
    EXPECT_EQ(recorder.completions, 0) << "handed on a microtask later";
    settle();
    EXPECT_EQ(recorder.completions, 1);
    // The completion is queued and then a take plays before settle(), so the hook count stays at 1
    // instead of reaching 2.
    playback.completeTake();
    playback.settle(PlaybackStatus::playing);
    settle();
    EXPECT_EQ(recorder.completions, 1) << "a take started in between wins";
    EXPECT_EQ(practice.practicePositionQuarter, 0.0) << "practice is left alone";
}

class Scene : public Relay {
protected:
    // Belongs to the latest request and is replaced whenever the confirmer is asked again; null
    // until then.
    std::shared_ptr<QPromise<bool>> answer;
    int asked = 0;

    void registerConfirmer() {
        // Hands out a started but unfinished future, which keeps the switch waiting until
        // answerWith is called.
        scene.playbackSceneConfirmer = [this](MainMode) {
            ++asked;
            answer = std::make_shared<QPromise<bool>>();
            answer->start();
            return answer->future();
        };
    }
    // Needs a request that reached the confirmer, as `answer` is null before. The result goes in
    // ahead of finish(), since a finished future takes no more results, and settle() lets the
    // waiting switch go on.
    void answerWith(bool confirmed) {
        answer->addResult(confirmed);
        answer->finish();
        settle();
    }
};

TEST_F(Scene, WithoutAConfirmerARequestIsGrantedAndChangesNothing) {
    QFuture<bool> granted = scene.requestPlaybackScene(MainMode::player);
    ASSERT_TRUE(granted.isFinished());
    EXPECT_TRUE(granted.result());
    EXPECT_EQ(practice.mainMode, MainMode::practice);
    EXPECT_EQ(playback.stops, 0);
}

TEST_F(Scene, ABusySwitchAsksOnceAndARefusalChangesNothing) {
    loadSets({"A"});
    playAt(8.0);
    registerConfirmer();
    QFuture<bool> first = scene.requestPlaybackScene(MainMode::player);
    // Refused at once with false, without waiting for the answer to the first request; `asked`
    // stays at 1.
    QFuture<bool> second = scene.requestPlaybackScene(MainMode::player);
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.result()) << "a switch already runs";
    answerWith(false);
    ASSERT_TRUE(first.isFinished());
    EXPECT_FALSE(first.result());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(practice.mainMode, MainMode::practice);
    EXPECT_EQ(playback.stops, 0);
    EXPECT_FALSE(scene.switchingPlaybackScene());
}

TEST_F(Scene, LeavingThroughTheGuardedSwitchKeepsWherePracticeResumes) {
    loadSets({"A"});
    // 0.4 differs from the default progress of 0.25, so the parked value below can be traced to
    // this take.
    playAt(8.0, 0.4);
    registerConfirmer();
    QFuture<bool> switched = scene.requestPlaybackScene(MainMode::player);
    answerWith(true);
    ASSERT_TRUE(switched.isFinished());
    EXPECT_TRUE(switched.result());
    EXPECT_EQ(practice.mainMode, MainMode::player);
    EXPECT_EQ(store->getString(QString::fromLatin1(keys::mainMode)), "player");
    EXPECT_EQ(playback.stops, 1);
    EXPECT_EQ(practice.practicePositionQuarter, 8.0) << "the relay ignored the stop";
    EXPECT_EQ(practice.practiceResumeQuarter, 8.0);
    EXPECT_EQ(practice.practiceParkedProgress, 0.4);
    EXPECT_FALSE(scene.switchingPlaybackScene());
}

TEST_F(Scene, LeavingThroughTheDirectSwitchLetsTheRelayResetThePosition) {
    loadSets({"A"});
    playAt(8.0);
    playback.segment.reset();
    // The direct switch asks nobody and does not shield the position: the stop resets it from 8.0
    // to 0.0, whereas the guarded switch above keeps 8.0.
    EXPECT_TRUE(waitFor(scene.setMainMode(MainMode::player)));
    EXPECT_EQ(practice.mainMode, MainMode::player);
    EXPECT_EQ(practice.practicePositionQuarter, 0.0);
    EXPECT_FALSE(practice.practiceResumeQuarter);
}

TEST_F(Scene, LeavingThePlayerKeepsItsPlaceAndForgetsWhatWasPublished) {
    ASSERT_TRUE(waitFor(scene.setMainMode(MainMode::player)));
    player::PlayerState& player = harness.state->player();
    player.playerActive = true;
    player.nowPlayingTitle = QStringLiteral("Reel");
    playback.enterSegment(3);
    playback.takeProgress = 1.0;
    EXPECT_TRUE(waitFor(scene.setMainMode(MainMode::practice)));
    // A take at its very end, progress 1.0, is kept as maxPosition; the tune index comes from the
    // entered segment 3.
    EXPECT_EQ(player.playerPosition(), player::PlayerState::maxPosition);
    EXPECT_EQ(player.playerTuneIndex, 3);
    EXPECT_FALSE(player.playerActive);
    EXPECT_FALSE(player.nowPlayingTitle);
    EXPECT_EQ(practice.mainMode, MainMode::practice);
}

TEST_F(Scene, TheFocusViewIsArmedByAUserStartAndLeftByPausingOrStoppingACountIn) {
    loadSets({"A"});
    EXPECT_FALSE(scene.practiceFullscreenAllowed());
    // An automatic start must not open the focus view. The call without options further down does
    // arm it, so a start counts as the user's by default.
    practice.playCurrentSet({.userInitiated = false});
    EXPECT_FALSE(scene.practiceFullscreenAllowed());
    practice.playCurrentSet();
    EXPECT_TRUE(scene.practiceFullscreenAllowed());
    EXPECT_TRUE(waitFor(scene.exitPracticeFullscreen()));
    EXPECT_FALSE(scene.practiceFullscreenAllowed());
    EXPECT_EQ(playback.pauses, 1);

    playback.countingIn = true;
    // Leaving the view above disarmed it, so it is armed again before the reset is counted.
    scene.armPracticeFullscreen();
    const int before = harness.notifications;
    scene.resetDesktopPracticeFullscreen();
    EXPECT_EQ(harness.notifications, before + 1);
    EXPECT_TRUE(waitFor(scene.exitPracticeFullscreen()));
    EXPECT_EQ(playback.stops, 1) << "a count-in is stopped, not paused";
}

}  // namespace
}  // namespace reelvane::state::playback_relay_tests
