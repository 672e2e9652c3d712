/*
 * Checks how a running practice session is saved as one JSON record and rebuilt from it. Going
 * out, a moving take leads to delayed checkpoints, while a direct call writes at once, and the
 * record lands in the preference store under a single key. Coming back, a parsed record is put in
 * the session's pending slot and the restore turns it into queue, index, name and resume point.
 * Saved sets are looked up by id, so they have to be in place before the restore runs. Time passes
 * only when a test advances the harness clock, which makes the delays exact.
 */
#include "core/state/practice/practice_workspace.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/foundation/json.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/practice_workspace_record.h"
#include "support/state/library_tunes.h"
#include "support/state/practice_harness.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::practice_workspace_tests {

namespace keys = config::keys;
namespace {

using json::Json;
using library::Tune;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;
using namespace std::chrono_literals;

const QString workspaceKey = QString::fromLatin1(keys::practiceWorkspace);

/// A state over the numbered catalogue, with its practice session and workspace at hand.
class Workspace : public ::testing::Test {
protected:
    // Declared first because the practice and workspace references below bind into its state, and
    // members are initialised in declaration order.
    StateHarness harness;
    std::vector<Tune> tunes = testing::numberedCatalogue(6);
    PracticeSession& practice = harness.state->practice();
    PracticeWorkspace& workspace = practice.workspace;

    Workspace() {
        harness.state->library().setTunes(tunes);
        harness.state->library().invalidateTuneCatalogCaches();
    }

    // The indexes go into the six-tune catalogue unchecked, so they must stay within 0 to 5.
    TradSet setOf(std::initializer_list<int> indexes, const QString& name = {}) const {
        TradSet::Fields fields;
        fields.storedName = name;
        for (int i : indexes) fields.entries.emplace_back(tunes[std::size_t(i)]);
        return TradSet(fields);
    }

    // Fills the session's fields directly, so a test decides itself when a save is triggered. At
    // least one set is needed because front() is read. Missing ids are padded with nullopt, which
    // marks a set without a saved source; such a set is written into the record whole, as
    // inline_set.
    void practise(std::vector<TradSet> sets, std::vector<std::optional<QString>> ids = {}) {
        ids.resize(sets.size());
        // Copied before the queue takes the vector by move; in the other order front() would read
        // a moved-from vector.
        practice.practiceSet = sets.front();
        practice.practiceQueue = std::move(sets);
        practice.practiceSourceIds = std::move(ids);
        practice.practiceName = QStringLiteral("Evening");
    }

    // Hands the record over through the pending slot, without a store read, so any JSON text can
    // be tried. The text must parse, and it is needed only during the call, which lets callers
    // pass c_str() of a temporary.
    void restoreFrom(const char* record) {
        practice.pendingWorkspace = std::make_shared<const Json>(json::parse(record));
        workspace.restorePracticeWorkspace();
    }

    bool warned(const char16_t* text) const {
        return harness.state->health().warnings().contains(QString::fromUtf16(text));
    }
};

/// The same over a recording store.
class WorkspaceWrites : public Workspace {
protected:
    // Installed after the base constructor has filled the library, so the tests start with the
    // tunes in place and this store receiving the writes.
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());

    int workspaceWrites() const {
        // The key list holds one entry per write, so counting the key gives the number of
        // workspace writes and not just whether there was one.
        return int(store->writtenKeys().count(workspaceKey));
    }
    // Dereferences the optional, so a record must already be stored when this is called.
    Json stored() const { return json::parse(*store->getString(workspaceKey)); }
};

TEST(WorkspaceCheckpoints, AMovingTakeWritesOncePerCheckpointDelayNeverStacked) {
    testing::PracticeHarness h;
    h.loadSets({"A"});
    h.practice.playCurrentSet();
    h.playback.enterSegment(0);
    ASSERT_TRUE(waitFor(h.harness.state->flushPersistence()));
    // Taken after a flush, so writes caused by starting the take are not counted below.
    const int before = h.workspaceWrites;
    // The controller reports every 50 ms for 25 s; each report restarts nothing.
    for (int tick = 1; tick <= 500; ++tick) {
        h.playback.scoreQuarter = tick * 0.1;
        h.playback.position = tick * 50.0;
        h.playback.takeProgress = tick / 1000.0;
        h.playback.notifyListeners();
        h.harness.time.advanceBy(50ms);
        ASSERT_TRUE(waitFor(h.harness.state->flushPersistence()));
        // Tick 199 is 199 x 50 ms = 9.95 s, the last report before the 10 s delay can run out.
        if (tick == 199) {
            EXPECT_EQ(h.workspaceWrites, before) << "before the first 10 s passed";
        }
    }
    // 25 s hold two full delays, ending at 10 s and 20 s; a third would end at 30 s. If each
    // report restarted the delay there would be no write, and if each one added its own there
    // would be hundreds.
    EXPECT_EQ(h.workspaceWrites, before + 2);
    testing::PracticeHarness::settle();
}

TEST_F(WorkspaceWrites, ACheckpointWritesAtOnceAndCancelsThePendingOne) {
    practise({setOf({0})});
    workspace.scheduleWorkspaceCheckpoint();
    // 3 s into the delay, so about 7 s are still open when the direct write comes.
    harness.time.advanceBy(3s);
    ASSERT_TRUE(waitFor(workspace.checkpointWorkspace()));
    EXPECT_EQ(workspaceWrites(), 1);
    EXPECT_FALSE(workspace.checkpointPending());
    // Far beyond the 7 s that were left: a checkpoint that had not been cancelled would show up as
    // a second write.
    harness.time.advanceBy(20s);
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    EXPECT_EQ(workspaceWrites(), 1);
}

// With no sets queued there is no session to come back to, so persisting deletes the stored record
// instead of leaving a stale one that the next load would restore. The removal counts as a success
// and sets no save error.
TEST_F(WorkspaceWrites, AnEmptyQueueSchedulesNothingAndRemovesTheRecord) {
    store->set(workspaceKey, QStringLiteral(R"({"schema":2})"));
    workspace.scheduleWorkspaceCheckpoint();
    EXPECT_FALSE(workspace.checkpointPending());
    ASSERT_TRUE(waitFor(practice.persistWorkspace()));
    EXPECT_FALSE(store->contains(workspaceKey));
    EXPECT_FALSE(harness.state->health().saveError);
}

TEST_F(WorkspaceWrites, TheFullWriteEndsWithTheWorkspace) {
    practise({setOf({0, 1}, "Kept")});
    ASSERT_TRUE(waitFor(harness.state->persist()));
    ASSERT_FALSE(harness.state->health().saveError);
    // The last key written shows the order: the workspace follows the other preferences of a full
    // save.
    EXPECT_EQ(store->writtenKeys().last(), workspaceKey);
    EXPECT_EQ(stored()["items"][0]["inline_set"]["name"], "Kept");
}

// Uses a real file store with a replaceable writer, so the refusal happens at the point where
// bytes would reach the disk. The save's future still finishes normally; the failure is reported
// through saveError.
TEST_F(Workspace, ARefusedWriteSetsTheSaveErrorAndKeepsThePreviousRecordReadable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reelvane_preferences.json"));
    bool refuse = false;
    harness.useStore(std::make_shared<config::JsonPreferenceStore>(
        path, [&](const QString& file, const QByteArray& bytes, QString& error) {
            if (refuse) {
                error = QStringLiteral("disk full");
                return false;
            }
            return config::JsonPreferenceStore::atomicFileWriter()(file, bytes, error);
        }));
    practise({setOf({0})});
    ASSERT_TRUE(waitFor(practice.persistWorkspace()));
    // A fresh store on the same path reads what is in the file, not what the first store holds in
    // memory.
    const std::optional<QString> before = config::JsonPreferenceStore(path).getString(workspaceKey);
    ASSERT_TRUE(before);

    refuse = true;
    practise({setOf({1}), setOf({2})});
    ASSERT_TRUE(waitFor(practice.persistWorkspace()));
    EXPECT_EQ(harness.state->health().saveError, QString("Could not save practice.workspace.v1."));
    EXPECT_EQ(config::JsonPreferenceStore(path).getString(workspaceKey), before);
    const TradSet reread = TradSet::fromJson(json::parse(*before)["items"][0]["inline_set"], {});
    EXPECT_EQ(reread.entries().size(), 1u);
}

// The old form has no schema or kind and keeps its sets under "sets", where an element is either
// an object with set and source_id or the bare set itself. Both shapes are mixed here. With two
// sets and no kind given, the session becomes a list.
TEST_F(WorkspaceWrites, AnOlderRecordOfTwoSetsRestoresAsAListAndIsWrittenAgainInTheCurrentForm) {
    Json legacy = Json::object();
    legacy["name"] = "Old session";
    legacy["index"] = 1;
    legacy["sets"] = Json::array({Json{{"set", setOf({0}).toJson()}, {"source_id", nullptr}},
                                  setOf({1, 2}).toJson()});
    restoreFrom(json::dumpCompact(legacy).c_str());

    EXPECT_EQ(practice.practiceKind, PracticeKind::list);
    ASSERT_EQ(practice.practiceQueue.size(), 2u);
    EXPECT_EQ(practice.practiceIndex, 1);
    // Index 1 picks the second set, the one built from tunes 1 and 2, hence two entries.
    EXPECT_EQ(practice.practiceSet.entries().size(), 2u);
    EXPECT_EQ(practice.practiceName, "Old session");
    EXPECT_FALSE(practice.pendingWorkspace);

    // The restore itself leads to this write; the test asks for no save beyond flushing what is
    // outstanding.
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    const Json rewritten = stored();
    EXPECT_EQ(rewritten["schema"], 2);
    EXPECT_EQ(rewritten["kind"], "list");
    EXPECT_EQ(rewritten["items"].size(), 2u);
}

TEST_F(WorkspaceWrites, ACurrentRecordIsNotWrittenAgainAndABrokenOneRestoresNothing) {
    // Here entries is a number where a list belongs, so the only item cannot be read and the
    // session keeps its empty queue and default name.
    restoreFrom(R"({"schema":2,"items":[{"inline_set":{"entries":3}}]})");
    EXPECT_TRUE(practice.practiceQueue.empty());
    EXPECT_EQ(practice.practiceName, PracticeSession::defaultPracticeName);
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    EXPECT_EQ(workspaceWrites(), 0);
}

// The stored index 1 pointed at "b", which no longer exists. Dropping it turns a, b, c into a, c,
// so index 1 now lands on "c", the next set that is left. The user is told through a health
// warning.
TEST_F(Workspace, ADeletedSavedSetIsSkippedAndTheNextSurvivorIsCurrent) {
    harness.state->collections().savedSets = {SavedTradSet("a", setOf({0}, "A")),
                                              SavedTradSet("c", setOf({2, 3}, "C"))};
    restoreFrom(R"({"schema":2,"name":"Evening","kind":"list","source_list_id":"L","index":1,)"
                R"("current_set_id":"b","items":[{"source_id":"a"},{"source_id":"b"},)"
                R"({"source_id":"c"}]})");
    EXPECT_TRUE(warned(deletedWorkspaceSet));
    EXPECT_EQ(practice.practiceSourceIds,
              (std::vector<std::optional<QString>>{QString("a"), QString("c")}));
    EXPECT_EQ(practice.practiceIndex, 1);
    EXPECT_EQ(practice.practiceSet.name(), "C");
    EXPECT_EQ(practice.practiceSourceListId, QString("L"));
    EXPECT_EQ(practice.practiceKind, PracticeKind::list);
}

// One stored resume point and what the session should make of it; nullopt means that the field
// stays unset.
struct ResumeCase {
    const char* name;
    const char* position;  ///< JSON
    const char* progress;  ///< JSON
    double expectedPosition;
    std::optional<double> expectedQuarter;
    std::optional<double> expectedProgress;
};

class ResumingTheSession : public Workspace, public ::testing::WithParamInterface<ResumeCase> {};

// A quarter above zero decides alone and discards the progress. At zero or below the position
// becomes 0, and the progress is used if it lies inside the take.
TEST_P(ResumingTheSession, TakesTheQuarterFirstThenAProgressInsideTheTake) {
    const ResumeCase& c = GetParam();
    Json record = Json::object();
    record["schema"] = 2;
    record["position_quarter"] = Json::parse(c.position);
    record["resume_progress"] = Json::parse(c.progress);
    record["items"] = Json::array({Json{{"inline_set", setOf({0}).toJson()}}});
    restoreFrom(json::dumpCompact(record).c_str());
    ASSERT_EQ(practice.practiceQueue.size(), 1u);
    EXPECT_EQ(practice.practicePositionQuarter, c.expectedPosition);
    EXPECT_EQ(practice.practiceResumeQuarter, c.expectedQuarter);
    EXPECT_EQ(practice.practiceResumeProgress, c.expectedProgress);
}

// Quarter 12 with progress 0.4 gives 12 and no progress; quarter -3 with 0.4 gives position 0 and
// keeps 0.4. Progress 1.0 is the end of the take, where nothing is left to resume. The case names
// become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Workspace, ResumingTheSession,
    ::testing::Values(ResumeCase{"StartWithAProgress", "0", "0.4", 0.0, std::nullopt, 0.4},
                      ResumeCase{"QuarterWinsOverProgress", "12", "0.4", 12.0, 12.0, std::nullopt},
                      ResumeCase{"NegativeQuarterCountsAsStart", "-3", "0.4", 0.0, std::nullopt, 0.4},
                      ResumeCase{"ProgressAtTheEndIsDropped", "0", "1.0", 0.0, std::nullopt,
                                 std::nullopt},
                      ResumeCase{"NoProgress", "0", "null", 0.0, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes the whole way through loadLibrary instead of filling the pending slot by hand. Catalogue
// and store must be handed to the fakes before the load, which fetches both.
TEST(WorkspaceLoad, TheLibraryLoadRestoresTheStoredSession) {
    StateHarness harness;
    const std::vector<Tune> tunes = testing::numberedCatalogue(3);
    harness.catalogue->tunes = tunes;
    auto store = std::make_shared<RecordingPreferenceStore>();
    harness.storeOpener->store = store;
    TradSet::Fields fields;
    fields.entries.emplace_back(tunes[1]);
    Json record = Json::object();
    record["schema"] = 2;
    record["name"] = "Tune 1";
    record["items"] = Json::array({Json{{"inline_set", TradSet(fields).toJson()}}});
    store->set(workspaceKey, QString::fromStdString(json::dumpCompact(record)));

    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    ASSERT_FALSE(harness.state->health().loadError);
    const PracticeSession& practice = harness.state->practice();
    ASSERT_EQ(practice.practiceQueue.size(), 1u);
    // The record names no kind; one item is enough to make it a single set.
    EXPECT_EQ(practice.practiceKind, PracticeKind::single);
    // The entry is tied to a tune of the loaded catalogue, which shows that the tunes were
    // available when the session was restored.
    EXPECT_FALSE(practice.practiceSet.entries().front().tune().isMissing());
}

}  // namespace
}  // namespace reelvane::state::practice_workspace_tests
