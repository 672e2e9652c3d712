/*
 * Follows a practice session from loading a queue to ending it: which set plays, where it starts,
 * how many bars are counted in and what gets stored. Tests act on `practice` and read the takes,
 * tempos and loops that the playback double records. Starts, switches and endings may finish
 * later, so settle() or waitFor comes between an action and the check of its deferred part. The
 * SavedPractice tests add stored sets and lists, some of them unplayable, to cover starting from a
 * collection and locking what is being practised.
 */
#include "core/state/practice/practice_session.h"

#include <gtest/gtest.h>

#include <QPromise>

#include "core/config/preference_keys.h"
#include "support/state/practice_harness.h"

namespace reelvane::state::practice_session_tests {

namespace keys = config::keys;
namespace {

using playback::PlaybackStatus;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using testing::PracticeHarness;
using testing::waitFor;

class Practice : public ::testing::Test, protected PracticeHarness {
protected:
    // Work left over from the last action runs here, while the session it belongs to still exists.
    ~Practice() override { settle(); }
};

// A requested start and the count-in bars expected when two are configured; an empty optional
// leaves that part of the start open.
struct CountInCase {
    std::optional<double> startQuarter;
    std::optional<double> startProgress;
    int bars;
};

// Takes the parameter through WithParamInterface because Practice already derives from Test;
// TestWithParam would bring in a second Test base.
class CountInRule : public Practice, public ::testing::WithParamInterface<CountInCase> {};

TEST_P(CountInRule, PlaysOnlyFromTheVeryStartOfASet) {
    harness.state->settings().practiceCountInBars = 2;
    loadSets({"A"});
    const CountInCase& given = GetParam();
    practice.playCurrentSet(
        {.countIn = true, .startProgress = given.startProgress, .startQuarter = given.startQuarter});
    ASSERT_EQ(playback.practicePlays.size(), 1U);
    EXPECT_EQ(playback.practicePlays[0].countInBars, given.bars);
    // The start quarter is handed on as given, even when absent, while an absent progress arrives
    // as 0.0.
    EXPECT_EQ(playback.practicePlays[0].startQuarter, given.startQuarter);
    EXPECT_EQ(playback.practicePlays[0].startProgress, given.startProgress.value_or(0.0));
}

// The values bracket the tolerance around the start: 0.0005 still counts as the beginning and gets
// 2 bars, 0.001 does not. A quarter of -0.001 gets none either, so the distance from zero matters,
// not the sign.
INSTANTIATE_TEST_SUITE_P(
    Starts, CountInRule,
    ::testing::Values(CountInCase{std::nullopt, std::nullopt, 2}, CountInCase{0.0005, std::nullopt, 2},
                      CountInCase{0.001, std::nullopt, 0}, CountInCase{-0.001, std::nullopt, 0},
                      CountInCase{std::nullopt, 0.0005, 2}, CountInCase{std::nullopt, 0.001, 0}));

TEST_F(Practice, ALoadedQueueIsPractisedFromItsFirstSetAndWritten) {
    // Starts from player mode, so the mode checks below prove that loading a queue brings practice
    // back and stores it.
    harness.state->scene().setMainMode(MainMode::player);
    settle();
    // One source id is given for two sets; the missing one is filled with nullopt, which keeps the
    // ids parallel to the queue.
    practice.loadPracticeQueue({setOf({0}, "A"), setOf({1}, "B")}, PracticeKind::list,
                               QStringLiteral("Evening"), {QStringLiteral("a")},
                               QStringLiteral("list"));
    EXPECT_EQ(practice.mainMode, MainMode::practice);
    EXPECT_EQ(store->getString(QString::fromLatin1(keys::mainMode)), "practice");
    ASSERT_EQ(practice.practiceQueue.size(), 2U);
    EXPECT_EQ(practice.practiceSourceIds,
              (std::vector<std::optional<QString>>{QStringLiteral("a"), std::nullopt}));
    EXPECT_EQ(practice.practiceSet.storedName(), "A");
    EXPECT_EQ(practice.practiceName, "Evening");
    EXPECT_EQ(practice.practiceSessionRevision, 1);
    EXPECT_TRUE(playback.practicePlays.empty()) << "loading does not play";
    EXPECT_TRUE(waitFor(harness.state->flushPersistence()));
    // Loading changes mode, queue, name and ids, yet the flush ends with a single workspace write.
    EXPECT_EQ(workspaceWrites, 1);

    practice.loadPracticeQueue({}, PracticeKind::set, QStringLiteral("Nothing"));
    EXPECT_EQ(practice.practiceName, "Evening") << "an empty queue changes nothing";
}

TEST_F(Practice, PlayingResumesWhereTheSetStoppedOnceAndPrefetchesTheNextSet) {
    loadSets({"A", "B"});
    // The call names no start of its own, so the take begins at this stored quarter. That is not
    // the start of the set, so the requested count-in is dropped.
    practice.practiceResumeQuarter = 12.0;
    practice.playCurrentSet({.countIn = true});
    settle();
    ASSERT_EQ(playback.practicePlays.size(), 1U);
    EXPECT_EQ(playback.practicePlays[0].startQuarter, 12.0);
    EXPECT_EQ(playback.practicePlays[0].countInBars, 0);
    EXPECT_FALSE(practice.practiceResumeQuarter) << "consumed";
    EXPECT_TRUE(practice.practiceFullscreenArmed);
    // With "A" playing, the set after it in the queue is prepared: one prefetch, for "B".
    ASSERT_EQ(playback.prefetches.size(), 1U);
    EXPECT_EQ(playback.prefetches[0].storedName(), "B");
}

TEST_F(Practice, EmptySetsAreSkippedUpToTheLastQueueItem) {
    practice.loadPracticeQueue({setOf({}, "Empty"), setOf({}, "Empty too"), setOf({2}, "C")},
                               PracticeKind::list, QStringLiteral("Session"));
    practice.playCurrentSet();
    // One call moves the index from 0 past both empty sets to 2, the last place it could go.
    EXPECT_EQ(practice.practiceIndex, 2);
    EXPECT_EQ(playedNames(), QStringList{"C"});
}

TEST_F(Practice, ASetWhoseTunesAllLackTheirScoresWarnsAndPlaysNothing) {
    TradSet::Fields fields;
    // The set has an entry, so it is not empty like the sets skipped above; its tune merely has no
    // score version. That earns a warning instead of a silent skip.
    fields.entries.push_back(
        SavedCollections::newSetEntry(library::Tune::missingVersionId(QStringLiteral("x"))));
    practice.loadPracticeQueue({TradSet(fields)}, PracticeKind::set, QStringLiteral("Lost"));
    const int before = harness.notifications;
    practice.playCurrentSet();
    EXPECT_TRUE(playback.practicePlays.empty());
    EXPECT_EQ(harness.state->health().warnings().back(),
              PracticeSession::missingScoresWarning.toString());
    EXPECT_EQ(harness.notifications, before + 1);
    EXPECT_EQ(practice.practiceQueue.size(), 1U) << "the session stays";
}

TEST_F(Practice, SwitchingSetsWhilePlayingGoesOnWithoutCountIn) {
    // With two bars configured, the 0 expected for "C" shows that a switch during play leaves the
    // count-in out.
    harness.state->settings().practiceCountInBars = 2;
    loadSets({"A", "B", "C"});
    practice.selectPracticeSet(1);
    settle();
    EXPECT_TRUE(playback.practicePlays.empty()) << "selecting while stopped does not play";

    // The earlier selection moved to index 1 without playing, so the first take is "B" and the
    // switch below goes on to "C".
    practice.playCurrentSet({.countIn = true});
    practice.selectPracticeSet(2);
    EXPECT_EQ(practice.practiceSet.storedName(), "C");
    settle();
    EXPECT_EQ(playedNames(), (QStringList{"B", "C"}));
    EXPECT_EQ(playback.practicePlays.back().countInBars, 0);
    EXPECT_FALSE(practice.practiceSwitchKeepsPlaying);
}

TEST_F(Practice, ASecondSwitchDuringTheFirstOnesStopStillPlays) {
    loadSets({"A", "B", "C"});
    practice.playCurrentSet();
    // Holds the stop open, so that the second switch falls between the end of the take and the
    // completion of the stop.
    QPromise<void> stopping;
    stopping.start();
    // The double is idle as soon as this returns, so the second switch can no longer see a playing
    // take. practiceSwitchKeepsPlaying carries that knowledge over until the stop completes.
    playback.onStop = [&] {
        playback.endByUser();  // idle at once, the stop's future later
        return stopping.future();
    };
    practice.selectPracticeSet(1);
    practice.selectPracticeSet(2);
    EXPECT_TRUE(practice.practiceSwitchKeepsPlaying);
    // Completing the stop releases the waiting switches; just the latest selection may play, so
    // "B" is absent from the names.
    stopping.finish();
    settle();
    EXPECT_EQ(playedNames(), (QStringList{"A", "C"})) << "the overtaken switch plays nothing";
    EXPECT_FALSE(practice.practiceSwitchKeepsPlaying);
}

TEST_F(Practice, TempoRoundsToAWholeBpmAndReachesAPlayingTake) {
    loadSets({"A"});
    practice.playCurrentSet();
    // 121.5 rounds up to 122, and the same value must show in the current set, in its copy in the
    // queue and in the take that is playing.
    practice.setBpm(121.5);
    EXPECT_EQ(practice.practiceSet.displayBpm(), 122);
    EXPECT_EQ(practice.practiceQueue[0].displayBpm(), 122) << "written back into the queue";
    ASSERT_EQ(playback.liveTempos.size(), 1U);
    EXPECT_EQ(playback.liveTempos[0].displayBpm(), 122);

    playback.endByUser();
    // The change has no take to go to, so the count of live tempos stays at 1.
    practice.setBpm(100);
    EXPECT_EQ(playback.liveTempos.size(), 1U) << "nothing plays";
}

TEST_F(Practice, TheLoopIsSetOnlyWhileNothingPlays) {
    loadSets({"A"});
    const std::vector<score::ScoreLoopMeasure> measures{{0, 4, 4, false}, {4, 8, 4, false}};
    const score::ScoreLoopSelection selection(0, 1);
    practice.setPracticeLoopSelection(selection, measures);
    EXPECT_EQ(practice.practiceLoopSelection, selection);
    ASSERT_TRUE(playback.practiceLoops.back());

    practice.playCurrentSet();
    // A different selection on purpose: if it were accepted during play, the comparison with the
    // first one would fail.
    practice.setPracticeLoopSelection(score::ScoreLoopSelection(0, std::nullopt), measures);
    EXPECT_EQ(practice.practiceLoopSelection, selection) << "ignored while playing";

    // Set 0 is already current, but selecting it is not without effect: the selection goes back to
    // empty and playback is handed an absent loop.
    practice.selectPracticeSet(0);
    EXPECT_EQ(practice.practiceLoopSelection, score::ScoreLoopSelection::empty);
    EXPECT_FALSE(playback.practiceLoops.back()) << "a new revision clears the loop";
}

class SavedPractice : public Practice {
protected:
    // Safe to bind here because the harness is a base of the fixture and is complete before this
    // member is initialised.
    SavedCollections& collections = harness.state->collections();

    SavedPractice() {
        TradSet::Fields lost;
        lost.storedName = QStringLiteral("Lost");
        lost.entries.push_back(
            SavedCollections::newSetEntry(library::Tune::missingVersionId(QStringLiteral("x"))));
        // "lost" is stored and can be looked up, but its one tune has no score version. The list
        // below names four ids, of which "gone" matches no set and "lost" cannot play, so s1 and
        // s3 remain.
        collections.savedSets = {
            SavedTradSet(QStringLiteral("s1"), setOf({0}, "One")),
            SavedTradSet(QStringLiteral("lost"), TradSet(lost)),
            SavedTradSet(QStringLiteral("s3"), setOf({2, 3}, "Three")),
        };
        collections.savedLists = {SavedTradList(QStringLiteral("l1"), QStringLiteral("Night"),
                                                {"s1", "gone", "lost", "s3"})};
    }
};

TEST_F(SavedPractice, AListPractisesItsPlayableSetsWithTheirIdsBesideThem) {
    // result() blocks until the future has a value, so these calls rely on the answer being there
    // without another turn of the event loop.
    EXPECT_TRUE(practice.practiceSavedList(QStringLiteral("l1")).result());
    EXPECT_EQ(practice.practiceKind, PracticeKind::list);
    EXPECT_EQ(practice.practiceName, "Night");
    EXPECT_EQ(practice.practiceSourceIds,
              (std::vector<std::optional<QString>>{QStringLiteral("s1"), QStringLiteral("s3")}));
    EXPECT_EQ(practice.practiceSourceListId, "l1");
    EXPECT_EQ(playedNames(), QStringList{"One"});

    // An unknown list and a set without any score are both refused with false rather than started.
    EXPECT_FALSE(practice.practiceSavedList(QStringLiteral("none")).result());
    EXPECT_FALSE(practice.practiceSavedSet(QStringLiteral("lost")).result());
    EXPECT_TRUE(practice.practiceSavedSet(QStringLiteral("s3")).result());
    EXPECT_EQ(practice.practiceKind, PracticeKind::set);
    EXPECT_TRUE(practice.isPracticeSetSelected(QStringLiteral("s3")));
    // Practising s3 as a set of its own drops the link to the list, although s3 is also a member
    // of l1.
    EXPECT_FALSE(practice.isPracticeListSelected(QStringLiteral("l1")));
}

TEST_F(SavedPractice, ATuneIsPractisedAloneWithCountIn) {
    harness.state->settings().practiceCountInBars = 1;
    EXPECT_TRUE(waitFor(practice.practiceTune(tunes[4])));
    EXPECT_EQ(practice.practiceKind, PracticeKind::single);
    EXPECT_EQ(practice.practiceName, tunes[4].title());
    ASSERT_EQ(practice.practiceSet.entries().size(), 1U);
    // A tune practised alone is wrapped in a set with one entry that repeats twice.
    EXPECT_EQ(practice.practiceSet.entries()[0].repeats(), 2);
    EXPECT_TRUE(practice.isPracticeTuneSelected(tunes[4]));
    ASSERT_EQ(playback.practicePlays.size(), 1U);
    EXPECT_EQ(playback.practicePlays[0].countInBars, 1);
}

TEST_F(SavedPractice, ASetOrListOfTheRunningPracticeIsLockedInPracticeModeOnly) {
    ASSERT_TRUE(practice.practiceSavedList(QStringLiteral("l1")).result());
    // s3 waits in the queue of the running list, so the deletion leaves all three sets in place
    // and adds a warning.
    collections.deleteSavedSet(QStringLiteral("s3"));
    EXPECT_EQ(collections.savedSets.size(), 3U);
    EXPECT_EQ(harness.state->health().warnings().back(), PracticeSession::lockedWarning.toString());
    EXPECT_TRUE(practice.isPracticeListLocked(QStringLiteral("l1")));
    // l1 names "lost", but it was left out of the queue for lack of scores and so is not locked.
    EXPECT_FALSE(practice.isPracticeSetLocked(QStringLiteral("lost")));

    // Outside practice mode the same deletion goes through, taking the sets from 3 to 2.
    ASSERT_TRUE(waitFor(harness.state->scene().setMainMode(MainMode::player)));
    collections.deleteSavedSet(QStringLiteral("s3"));
    EXPECT_EQ(collections.savedSets.size(), 2U);
}

TEST_F(SavedPractice, EndingThePracticeForEditingClearsTheSession) {
    ASSERT_TRUE(practice.practiceSavedSet(QStringLiteral("s1")).result());
    EXPECT_TRUE(practice.endPracticeForCollectionEditing(QStringLiteral("s3"), std::nullopt).result())
        << "nothing locks s3";
    EXPECT_EQ(practice.practiceQueue.size(), 1U);

    // s1 is being practised, so the session has to end first and the answer is read after
    // settle(). The session then falls back to an empty queue and the default name.
    QFuture<bool> ended = practice.endPracticeForCollectionEditing(QStringLiteral("s1"), std::nullopt);
    settle();
    ASSERT_TRUE(ended.isFinished());
    EXPECT_TRUE(ended.result());
    EXPECT_TRUE(practice.practiceQueue.empty());
    EXPECT_EQ(practice.practiceName, PracticeSession::defaultPracticeName.toString());
    EXPECT_TRUE(practice.practiceSet.entries().empty());
    EXPECT_FALSE(practice.isPracticeSetLocked(QStringLiteral("s1")));
}

TEST_F(Practice, TheIntroductionIsPresentedOnceAtATimeUntilAcknowledged) {
    // Keeps one promise for each time the presenter is called, so its size counts the
    // presentations.
    std::vector<std::shared_ptr<QPromise<bool>>> shown;
    practice.practiceIntroductionPresenter = [&] {
        shown.push_back(std::make_shared<QPromise<bool>>());
        shown.back()->start();
        return shown.back()->future();
    };
    QFuture<void> first = practice.introducePracticeOnEntry();
    practice.introducePracticeOnEntry();
    ASSERT_EQ(shown.size(), 1U) << "a second entry joins the presentation";
    // False means shown but not acknowledged: the seen flag stays off and the next entry presents
    // the introduction again.
    shown[0]->addResult(false);
    shown[0]->finish();
    settle();
    EXPECT_FALSE(harness.state->settings().onboarding.practiceIntroductionSeen);

    QFuture<void> second = practice.introducePracticeOnEntry();
    ASSERT_EQ(shown.size(), 2U) << "presented again until acknowledged";
    shown[1]->addResult(true);
    shown[1]->finish();
    EXPECT_TRUE(waitFor(second));
    EXPECT_TRUE(harness.state->settings().onboarding.practiceIntroductionSeen);
    EXPECT_EQ(store->getInt(QString::fromLatin1(keys::practiceIntroductionRevision)), 1);
    // Once acknowledged, an entry finishes immediately and the number of presentations stays at 2.
    EXPECT_TRUE(practice.introducePracticeOnEntry().isFinished());
    EXPECT_EQ(shown.size(), 2U);
}

}  // namespace
}  // namespace reelvane::state::practice_session_tests
