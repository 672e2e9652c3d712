/*
 * Checks how a preview borrows the one shared playback from practice or the player and gives it
 * back. Starting a preview notes who owned playback and where it stood, stops the old take and
 * plays the preview's set. When that take ends, fails to start or is stopped, the noted position
 * is shown again and the owner resumes if that was asked for. Stopping and starting are
 * asynchronous, so a newer request can overtake one still waiting, which must then do nothing
 * more. The tests hold those futures open or settle them to choose the moment.
 */
#include "core/state/practice/preview_state.h"

#include <gtest/gtest.h>

#include <QPromise>

#include "core/foundation/json.h"
#include "core/state/practice/practice_workspace.h"
#include "support/state/player_blocks.h"
#include "support/state/practice_harness.h"

namespace reelvane::state::preview_state_tests {
namespace {

using playback::PlaybackStatus;
using set_builder::GuitarChordMode;
using testing::PracticeHarness;
using testing::waitFor;

// Harness, practice, playback and tunes come from the PracticeHarness base, which is built before
// the members here, so the references can bind to it.
class Previews : public ::testing::Test, protected PracticeHarness {
protected:
    PreviewState& previews = harness.state->previews();
    player::PlayerState& player = harness.state->player();
    testing::PlayerHookRecorder recorder;

    Previews() {
        // Previews are wired to the fake playback and to recording hooks, so what they ask of the
        // player can be checked without a real resume.
        previews.attach(PreviewState::Links{
            .owner = *harness.state,
            .context = harness.state->context(),
            .playback = playback,
            .settings = harness.state->settings(),
            .practice = practice,
            .player = player,
            .playerHooks = recorder.hooks(),
        });
    }
    // Lets outstanding asynchronous work run while the recorder and the harness still exist, since
    // this body runs before members and bases are destroyed.
    ~Previews() override { settle(); }

    /// A practice take of one set playing at `quarter`, at `progress` of the take.
    void practiseAt(double quarter, double progress) {
        loadSets({"A"});
        practice.playCurrentSet();
        playback.enterSegment(0);
        playback.scoreQuarter = quarter;
        playback.position = 4000;
        playback.takeProgress = progress;
        // Practice learns the new quarter through this notification; setting the fake's fields
        // alone would leave its position behind, which the assertion below guards against.
        playback.notifyListeners();
        settle();
        ASSERT_EQ(practice.practicePositionQuarter, quarter);
    }

    /// The player owns a take of block "b2" (a blank tune, then two playable ones) at its third
    /// entry; "b1" comes before it.
    void playerOwns(PlaybackStatus status, double progress) {
        // "b2" sits at block index 1, and its playable tunes at entries 1 and 2, because entry 0
        // is blank.
        player.playerQueue = std::make_shared<const std::vector<player::PlayerQueueBlock>>(
            std::vector{testing::playerBlock("b1", {tunes[0], tunes[1]}),
                        testing::playerBlock("b2", {testing::blankTune("Blank"), tunes[2], tunes[3]})});
        player.selectPlayerBlock("b2");
        // Set after the block is selected, so the third entry stands whatever entry the selection
        // chose.
        player.playerTuneIndex = 2;
        practice.mainMode = MainMode::player;
        player.playerActive = true;
        playback.takeProgress = progress;
        playback.settle(status);
    }

    // The returned future may still be unfinished or hold an error after settling, so each test
    // checks it as its case requires.
    QFuture<void> preview(PreviewState::SetOptions options = {}) {
        QFuture<void> started = previews.previewSet(setOf({4}, QStringLiteral("Preview")), options);
        settle();
        return started;
    }
};

// A lone tune is wrapped in a set named after it, with one entry and one repeat. The start
// progress is passed on, and the ending is included unless the options say otherwise.
TEST_F(Previews, ATuneIsPreviewedOnceThroughWithANewSessionsDefaults) {
    QFuture<void> started = previews.previewTune(tunes[1], {.startProgress = 0.5});
    settle();
    ASSERT_TRUE(started.isFinished());
    ASSERT_EQ(playback.setPlays.size(), 1U);
    const auto& play = playback.setPlays.front();
    EXPECT_EQ(play.set.name(), tunes[1].title());
    ASSERT_EQ(play.set.entries().size(), 1U);
    EXPECT_EQ(play.set.entries().front().repeats(), 1);
    EXPECT_EQ(play.start.startProgress, 0.5);
    EXPECT_TRUE(play.start.includeEnding);
    // Looks for the stop directly before the play in the call log, so no other call may come
    // between them.
    EXPECT_EQ(playback.calls.indexOf("stop()"), playback.calls.indexOf("playSet(" + tunes[1].title() + ")") - 1)
        << "the old take stops first";
    EXPECT_TRUE(previews.previewing);
    EXPECT_FALSE(previews.previewStarting);
}

// Turning global accompaniment off puts fixed accompaniment choices on the set that is played. The
// start quarter and the ending choice still come from the options.
TEST_F(Previews, WithoutGlobalAccompanimentTheSetPlaysWithWholeTuneChordsAndTimingSwitchesOn) {
    preview({.includeEnding = false, .startQuarter = 6.0, .useGlobalAccompaniment = false});
    ASSERT_EQ(playback.setPlays.size(), 1U);
    const auto& play = playback.setPlays.front();
    EXPECT_EQ(play.set.guitarChordMode(), GuitarChordMode::wholeTuneC);
    EXPECT_TRUE(play.set.melodyBasedChordTiming());
    EXPECT_TRUE(play.set.phraseGuitarStrumming());
    EXPECT_TRUE(play.set.correlatedHumanTiming());
    EXPECT_EQ(play.start.startScoreQuarter, 6.0);
    EXPECT_FALSE(play.start.includeEnding);
}

// What is given back belongs to the time before the first preview. The second one starts while the
// first is playing, so it must replace neither the saved 0.25 with the preview's 0.6 nor the first
// request to resume practice with its own false.
TEST_F(Previews, TwoPreviewsInARowGiveBackWhatWasSavedBeforeTheFirst) {
    practiseAt(8.0, 0.25);
    preview({.restorePracticeAfterPreview = true});
    playback.takeProgress = 0.6;  // the first preview's own take
    preview({.restorePracticeAfterPreview = false});
    EXPECT_EQ(practice.practicePositionQuarter, 8.0) << "a preview leaves the practice position";
    ASSERT_EQ(playback.setPlays.size(), 2U);

    playback.completeTake();
    settle();
    EXPECT_FALSE(previews.previewing);
    EXPECT_EQ(playback.presentations, std::vector<double>{0.25});
    EXPECT_EQ(practice.practicePositionQuarter, 8.0);
    // The first practice play comes from practiseAt, the second is the resume. It starts at
    // quarter 8 without a count-in.
    ASSERT_EQ(playback.practicePlays.size(), 2U) << "practice resumes as the first preview asked";
    const auto& resumed = playback.practicePlays.back();
    EXPECT_EQ(resumed.startQuarter, 8.0);
    EXPECT_EQ(resumed.countInBars, 0);
    EXPECT_FALSE(resumed.startPaused);
}

TEST_F(Previews, APausedPlayerGetsItsBlockEntryAndProgressBackPaused) {
    playerOwns(PlaybackStatus::paused, 0.4);
    preview();
    EXPECT_FALSE(player.playerActive) << "the preview owns playback";
    EXPECT_EQ(recorder.nowPlayingSyncs, std::vector<bool>{true});
    EXPECT_EQ(previews.previewPlayerItemId, QString("b2"));

    // Moves the selection away so that the restore has to go by the remembered id "b2" and entry
    // 2, and cannot pass by finding them still selected.
    player.selectPlayerBlock("b1");  // the queue page moved meanwhile
    player.playerTuneIndex = 0;
    playback.completeTake();
    settle();
    EXPECT_EQ(player.playerQueueItemId, QString("b2"));
    EXPECT_EQ(player.playerBlockIndex, 1);
    EXPECT_EQ(player.playerTuneIndex, 2);
    EXPECT_EQ(player.playerPosition(), 0.4);
    EXPECT_EQ(playback.presentations, std::vector<double>{0.4});
    // One resume is requested, at 0.4 and with true for the player that was paused, so the preview
    // does not set it playing.
    EXPECT_EQ(recorder.resumes, (std::vector<std::pair<bool, double>>{{true, 0.4}}));
    EXPECT_EQ(recorder.stateWrites, 1);
    // The saved state is dropped once it has been given back, so that a later preview records
    // afresh.
    EXPECT_FALSE(previews.playerBeforePreview);
    EXPECT_FALSE(previews.previewPlayerItemId);
}

// With "b2" gone the saved entry and progress have no meaning. The player falls back to the
// current block "b3", skips its blank entry 0 and stands at entry 1 with progress 0. The tune-only
// plan and the loop are cleared too, and nothing resumes although the player was playing before.
TEST_F(Previews, ARemovedBlockReturnsToTheFirstPlayableTuneOfTheCurrentBlockWithoutResuming) {
    playerOwns(PlaybackStatus::playing, 0.7);
    player.playerPlanTuneOnly = true;
    player.playerLoopEntryId = QStringLiteral("loop");
    preview();
    player.playerQueue = std::make_shared<const std::vector<player::PlayerQueueBlock>>(std::vector{
        testing::playerBlock("b3", {testing::blankTune("Blank"), tunes[2]})});
    player.playerBlockIndex = 0;
    player.playerQueueItemId = QStringLiteral("b3");
    playback.completeTake();
    settle();
    EXPECT_EQ(player.playerTuneIndex, 1);
    EXPECT_EQ(player.playerPlanStartTuneIndex, 1);
    EXPECT_FALSE(player.playerPlanTuneOnly);
    EXPECT_FALSE(player.playerLoopEntryId);
    EXPECT_EQ(player.playerPosition(), 0.0);
    EXPECT_EQ(playback.presentations, std::vector<double>{0.0});
    EXPECT_TRUE(recorder.resumes.empty());
}

TEST_F(Previews, ATakeIdleRightAfterItsStartRestoresAtOnceShowingButNotResumingPractice) {
    practiseAt(8.0, 0.25);
    // The start succeeds but playback stays idle, so no later change of status would announce the
    // end. The preview has to notice this itself, or it would count as running for good.
    playback.onPlay = [] { return QtFuture::makeReadyFuture(); };  // never leaves idle
    const int before = harness.notifications;
    QFuture<void> started = preview();
    ASSERT_TRUE(started.isFinished());
    EXPECT_FALSE(previews.previewing);
    EXPECT_EQ(playback.presentations, std::vector<double>{0.25});
    EXPECT_EQ(practice.practiceResumeQuarter, 8.0);
    // The single play is the one made by practiseAt.
    EXPECT_EQ(playback.practicePlays.size(), 1U) << "not asked to resume practice";
    EXPECT_GT(harness.notifications, before);
}

// A start that fails while it is still the latest request restores the old position and passes its
// error on through the future. Once a newer preview has taken over, the same kind of failure is
// swallowed, because restoring then would take playback away from the newer one.
TEST_F(Previews, AFailedStartGivesBackAndFailsUnlessANewerRequestOvertookIt) {
    practiseAt(8.0, 0.25);
    playback.onPlay = [] {
        return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(StateError("no synth")));
    };
    QFuture<void> failed = preview({.restorePracticeAfterPreview = true});
    ASSERT_TRUE(failed.isFinished());
    EXPECT_THROW(failed.waitForFinished(), StateError);
    EXPECT_FALSE(previews.previewing);
    EXPECT_FALSE(previews.previewStarting);
    EXPECT_EQ(playback.presentations, std::vector<double>{0.25});

    QPromise<void> starting;
    starting.start();
    // Holds the first start open until the test settles the promise.
    playback.onPlay = [&] { return starting.future(); };
    QFuture<void> overtaken = preview();
    // Cleared so that the second preview starts normally while the first is still waiting.
    playback.onPlay = {};
    preview();
    starting.setException(std::make_exception_ptr(StateError("too late")));
    starting.finish();
    settle();
    ASSERT_TRUE(overtaken.isFinished());
    EXPECT_NO_THROW(overtaken.waitForFinished());
    EXPECT_TRUE(previews.previewing) << "the newer preview still plays";
}

// Contrasts two ways to end a preview: stopping it returns the old position, while a practice play
// claims playback for itself, so the saved position must not be shown over it.
TEST_F(Previews, StopPreviewGivesBackWhileAPracticePlayGivesNothingBack) {
    practiseAt(8.0, 0.25);
    preview();
    const int generation = previews.previewGeneration;
    ASSERT_TRUE(waitFor(previews.stopPreview()));
    // The raised generation is what lets a start still in flight see that it has been overtaken.
    EXPECT_GT(previews.previewGeneration, generation);
    EXPECT_FALSE(previews.previewing);
    EXPECT_EQ(playback.presentations, std::vector<double>{0.25});

    preview();
    practice.playCurrentSet();
    settle();
    EXPECT_FALSE(previews.previewing);
    EXPECT_EQ(playback.presentations.size(), 1U) << "the practice play owns playback now";
    // The end of the practice take must not set off the give-back either, so the count stays at
    // one.
    playback.completeTake();
    settle();
    EXPECT_EQ(playback.presentations.size(), 1U);
}

// While a preview runs, the workspace record must describe practice and not the take being heard.
// The progress is read when the preview starts, so 0.3 is stored and not the 0.25 reported
// earlier. The preview's own quarter 2 and progress 0.6 stay out of the record.
TEST_F(Previews, TheWorkspaceKeepsWherePracticeGetsBackNotThePreviewsTake) {
    const auto stored = [this] { return json::parse(practice.workspace.encodedWorkspace()); };
    practiseAt(8.0, 0.25);
    playback.takeProgress = 0.3;  // moved on since the controller last reported
    preview();
    playback.enterSegment(0);
    playback.scoreQuarter = 2.0;
    playback.takeProgress = 0.6;
    playback.notifyListeners();
    settle();
    EXPECT_EQ(stored()["position_quarter"], 8.0);
    EXPECT_EQ(stored()["resume_progress"], 0.3);
    playback.completeTake();
    settle();
    ASSERT_FALSE(previews.previewing);
    EXPECT_EQ(stored()["position_quarter"], 8.0);
    EXPECT_TRUE(stored()["resume_progress"].is_null()) << "practice's own position again";

    // From the player, the controller's progress is the player's: practice keeps its own.
    practice.practicePositionQuarter = 5.0;
    // The 0.7 belongs to the player's take, so it must not be stored as practice progress; the
    // record keeps quarter 5 with no progress.
    playerOwns(PlaybackStatus::playing, 0.7);
    preview();
    ASSERT_TRUE(previews.previewing);
    EXPECT_EQ(stored()["position_quarter"], 5.0);
    EXPECT_TRUE(stored()["resume_progress"].is_null());
}

// The preview first waits for the old take to stop, and the stop request arrives during that wait.
// When the wait ends, the start has to check again whether it is still wanted before playing.
TEST_F(Previews, AStopDuringTheStartAbandonsItAndNothingPlays) {
    QPromise<void> stopping;
    stopping.start();
    playback.onStop = [&] { return stopping.future(); };
    QFuture<void> started = preview();
    // Cleared so that only the preview's own stop is held back; a stop made by stopPreview can
    // finish.
    playback.onStop = {};
    QFuture<void> stopped = previews.stopPreview();
    stopping.finish();
    settle();
    // Both futures finish even though the start was abandoned, so no caller is left waiting.
    ASSERT_TRUE(started.isFinished());
    ASSERT_TRUE(stopped.isFinished());
    EXPECT_TRUE(playback.setPlays.empty()) << "the overtaken start plays nothing";
    EXPECT_FALSE(previews.previewing);
}

}  // namespace
}  // namespace reelvane::state::preview_state_tests
