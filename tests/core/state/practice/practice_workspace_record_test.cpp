/*
 * Checks how a practice session is written as JSON and read back, and which damaged or older
 * records still restore. Sessions go out through encodeWorkspace with a lookup of saved sets and
 * return through decodeWorkspace with a context that resolves tunes, finds saved sets and collects
 * warnings. `saved` backs both directions, so leaving a set out of it plays the part of a deleted
 * one. An unchanged saved set is written as a reference, a changed one adds settings, and a set
 * without a source is written whole. Parameter tables cover the choice of the current set, odd
 * members, tempo rules and the inferred kind.
 */
#include "core/state/practice/practice_workspace_record.h"

#include <gtest/gtest.h>

#include <map>

#include "core/audio/dance_tempo_profiles.h"
#include "core/audio/tempo_policy.h"
#include "core/foundation/json.h"
#include "support/state/library_tunes.h"

namespace reelvane::state::practice_workspace_record_tests {
namespace {

using json::Json;
using library::Tune;
using set_builder::SetEntry;
using set_builder::TradSet;

/// Saved sets, tunes and warnings of one restore.
class WorkspaceRecord : public ::testing::Test {
protected:
    // Titles follow the index, so tunes[3] is "Tune 3"; the tests use them to tell which tune came
    // back.
    std::vector<Tune> tunes = testing::numberedCatalogue(6);
    // A std::map keeps its elements in place when others are added, so pointers handed out by
    // lookup() stay valid until their own entry is removed.
    std::map<QString, TradSet> saved;
    QStringList warnings;

    /// A practice set of the given library tunes under the current dance tempo.
    TradSet setOf(std::initializer_list<int> indexes, const QString& name = {}) const {
        TradSet::Fields fields;
        fields.storedName = name;
        for (int i : indexes) fields.entries.emplace_back(tunes[std::size_t(i)]);
        return TradSet(fields)
            .copyWith({.tempoPolicyVersion = audio::TempoPolicy::jigReferencePolicy.toString(),
                       .danceProfileVersion = audio::DanceTempoProfiles::currentProfile.toString(),
                       .tempoScale = 1.0})
            .forPractice();
    }

    // Returns a pointer into `saved`, which keeps ownership; null is the answer for an unknown id
    // and is how a deleted set looks to the code under test. The function holds `this`, so it must
    // not outlive the fixture.
    SavedSetLookup lookup() const {
        return [this](const QString& id) -> const TradSet* {
            auto found = saved.find(id);
            return found == saved.end() ? nullptr : &found->second;
        };
    }

    WorkspaceReadContext context() {
        // Matches by asset path alone and ignores the other two arguments. The return type is
        // spelled out because the two returns, a Tune and nullopt, would otherwise deduce
        // different types.
        return {.resolveTune = [this](const QString& path, int, const QString&) -> std::optional<Tune> {
                    for (const Tune& tune : tunes) {
                        if (tune.assetPath() == path) return tune;
                    }
                    return std::nullopt;
                },
                .savedSet = lookup(),
                .warn = [this](const QString& warning) { warnings.append(warning); }};
    }

    // Parses the encoded text, so tests can look at single members without depending on their
    // order.
    Json record(const WorkspaceSession& session) const {
        return json::parse(encodeWorkspace(session, lookup()));
    }

    // Writes and reads against the same `saved`, as when nothing happens to the collections in
    // between.
    std::optional<RestoredWorkspace> roundTrip(const WorkspaceSession& session) {
        return decodeWorkspace(record(session), context());
    }
};

TEST_F(WorkspaceRecord, UnchangedSavedSetsAreBareReferences) {
    saved.emplace("a", setOf({0, 1}, "A"));
    saved.emplace("b", setOf({2}, "B"));
    const WorkspaceSession session{.name = "Evening",
                                   .kind = PracticeKind::list,
                                   .sourceListId = QString("L"),
                                   .index = 1,
                                   .queue = {saved.at("a"), saved.at("b")},
                                   .sourceIds = {QString("a"), QString("b")},
                                   .positionQuarter = 12.5,
                                   .resumeProgress = 0.25};
    // Compares the exact text, which fixes the order of the members and the absence of spaces. The
    // current id "b" is the source id at index 1.
    EXPECT_EQ(encodeWorkspace(session, lookup()),
              R"({"schema":2,"name":"Evening","kind":"list","source_list_id":"L","index":1,)"
              R"("current_set_id":"b","position_quarter":12.5,"resume_progress":0.25,)"
              R"("items":[{"source_id":"a"},{"source_id":"b"}]})");
}

TEST_F(WorkspaceRecord, ATempoChangeStoresSettingsWithoutEntriesAndRestores) {
    saved.emplace("a", setOf({0, 1}, "A"));
    const TradSet faster = saved.at("a").withFirstDisplayBpm(100);
    // Both checks guard the setup: if the saved set already showed 100, nothing would differ and
    // no settings would be written.
    ASSERT_EQ(faster.displayBpm(), 100);
    ASSERT_NE(saved.at("a").displayBpm(), 100);
    const WorkspaceSession session{.name = "A", .queue = {faster}, .sourceIds = {QString("a")}};

    const Json item = record(session)["items"][0];
    ASSERT_TRUE(item.contains("settings"));
    // The entries still match the saved set, so they are left out and the reader takes them from
    // there; that is where the two entries checked below come from.
    EXPECT_FALSE(item["settings"].contains("entries"));
    EXPECT_TRUE(item["settings"].contains("profile_id"));

    const std::optional<RestoredWorkspace> restored = roundTrip(session);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->queue.at(0).displayBpm(), 100);
    EXPECT_EQ(restored->queue.at(0).entries().size(), 2u);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(WorkspaceRecord, ChangedEntriesTravelInsideTheSettings) {
    saved.emplace("a", setOf({0, 1}, "A"));
    // Swaps the first two tunes and adds a third, so order and length both differ from the saved
    // set. The restored set has three entries, which shows that stored entries win over the two
    // saved ones.
    const TradSet reordered = setOf({1, 0, 3}, "A");
    const WorkspaceSession session{.name = "A", .queue = {reordered}, .sourceIds = {QString("a")}};

    EXPECT_TRUE(record(session)["items"][0]["settings"].contains("entries"));
    const std::optional<RestoredWorkspace> restored = roundTrip(session);
    ASSERT_TRUE(restored);
    const TradSet& set = restored->queue.at(0);
    ASSERT_EQ(set.entries().size(), 3u);
    EXPECT_EQ(set.entries()[0].tune().title(), "Tune 1");
    EXPECT_EQ(set.entries()[2].tune().title(), "Tune 3");
}

TEST_F(WorkspaceRecord, ASavedSetGoneAtWritingStoresSettingsWithoutEntries) {
    // `saved` is empty here, so the lookup answers null for "gone" while the session is being
    // written. The id and the settings are kept, but the tunes are not.
    const WorkspaceSession session{.name = "A", .queue = {setOf({0})}, .sourceIds = {QString("gone")}};
    const Json item = record(session)["items"][0];
    EXPECT_EQ(item["source_id"], "gone");
    ASSERT_TRUE(item.contains("settings"));
    EXPECT_FALSE(item["settings"].contains("entries"));
}

TEST_F(WorkspaceRecord, SetsWithoutSourceTravelWholeAndComeBackEqual) {
    const TradSet tuneSet = setOf({4}, "Tune 4");
    // No source ids are given although the queue has one set; the missing id counts as no source,
    // and the reader returns one nullopt for it.
    const WorkspaceSession session{.name = "Tune 4", .kind = PracticeKind::single, .queue = {tuneSet}};
    const Json written = record(session);
    EXPECT_TRUE(written["items"][0].contains("inline_set"));
    EXPECT_TRUE(written["current_set_id"].is_null());

    const std::optional<RestoredWorkspace> restored = roundTrip(session);
    ASSERT_TRUE(restored);
    EXPECT_FALSE(restored->legacy);
    // Compares the serialised forms, so a difference in any member that toJson writes would show.
    EXPECT_EQ(json::dumpCompact(restored->queue.at(0).toJson()), json::dumpCompact(tuneSet.toJson()));
    EXPECT_EQ(restored->sourceIds, std::vector<std::optional<QString>>{std::nullopt});
    EXPECT_EQ(restored->kind, PracticeKind::single);
    EXPECT_EQ(restored->name, QString("Tune 4"));
}

TEST_F(WorkspaceRecord, TheOlderFormReadsWrappedAndBareSets) {
    saved.emplace("a", setOf({0}, "A"));
    Json legacy = Json::object();
    // The first element wraps its set together with a source id, the second is the set itself. The
    // record carries no schema and names its list "sets", which is enough to be read as the older
    // form.
    legacy["sets"] = Json::array({Json{{"set", setOf({0}, "A").toJson()}, {"source_id", "a"}},
                                  setOf({1, 2}, "B").toJson()});
    legacy["index"] = 5;
    const std::optional<RestoredWorkspace> restored = decodeWorkspace(legacy, context());
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->legacy);
    ASSERT_EQ(restored->queue.size(), 2u);
    EXPECT_EQ(restored->sourceIds, (std::vector<std::optional<QString>>{QString("a"), std::nullopt}));
    // The stored index of 5 lies beyond two sets and is brought down to the last one, 1.
    EXPECT_EQ(restored->index, 1);
    EXPECT_FALSE(restored->kind);
    // The older record holds no kind, so it has to be derived from the queue; two sets make a
    // list.
    EXPECT_EQ(inferPracticeKind(restored->queue, restored->sourceIds, "Session",
                                restored->queue[1]),
              PracticeKind::list);
}

TEST_F(WorkspaceRecord, AnOlderSetWhoseSavedSetIsGoneStaysThroughTheNextStart) {
    saved.emplace("b", setOf({2}, "B"));
    Json legacy = Json::object();
    // The older form holds the whole set, so "Old" can be kept although its source no longer
    // exists. Its id is dropped on reading: kept, it would make the next write store a reference
    // with settings but no tunes, and the set would be lost at the following start.
    legacy["sets"] = Json::array({Json{{"set", setOf({0}, "Old").toJson()}, {"source_id", "gone"}},
                                  Json{{"set", setOf({2}, "B").toJson()}, {"source_id", "b"}},
                                  setOf({1}, "Bare").toJson()});
    legacy["index"] = 2;
    const std::optional<RestoredWorkspace> restored = decodeWorkspace(legacy, context());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->sourceIds,
              (std::vector<std::optional<QString>>{std::nullopt, QString("b"), std::nullopt}));

    // Builds the next session from what was just restored, as a later save would.
    const WorkspaceSession session{.name = "Old",
                                   .index = restored->index,
                                   .queue = restored->queue,
                                   .sourceIds = restored->sourceIds};
    const Json written = record(session);
    EXPECT_TRUE(written["items"][0].contains("inline_set"));
    const std::optional<RestoredWorkspace> again = decodeWorkspace(written, context());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->queue.size(), 3u);
    // No set was dropped on the way, so index 2 still points at "Bare".
    EXPECT_EQ(again->index, 2);
    EXPECT_EQ(again->queue[0].entries()[0].tune().title(), "Tune 0");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(WorkspaceRecord, BrokenElementsAreSkippedWithTheirWarning) {
    // Three broken elements, a number, a null set and entries that are no list, followed by a good
    // set. The good one must survive and each broken one must leave its own warning.
    Json legacy = Json::parse(R"({"schema":1,"sets":[5,{"set":null},{"entries":3}]})");
    legacy["sets"].push_back(setOf({0}).toJson());
    const std::optional<RestoredWorkspace> fromLegacy = decodeWorkspace(legacy, context());
    ASSERT_TRUE(fromLegacy);
    EXPECT_EQ(fromLegacy->queue.size(), 1u);
    ASSERT_EQ(warnings.size(), 3);
    // Checks just the beginning, which leaves room for details after the fixed text.
    for (const QString& w : warnings) EXPECT_TRUE(w.startsWith(QString::fromUtf16(brokenLegacyWorkspaceSet)));

    warnings.clear();
    Json current = Json::parse(
        R"({"schema":2,"items":[7,{},{"inline_set":{"entries":3}},{"source_id":4},)"
        R"({"inline_set":"x"}]})");
    // The sound item comes last, so it is reached only if the broken ones before it do not end the
    // reading.
    current["items"].push_back(Json{{"inline_set", setOf({1}).toJson()}});
    const std::optional<RestoredWorkspace> fromCurrent = decodeWorkspace(current, context());
    ASSERT_TRUE(fromCurrent);
    EXPECT_EQ(fromCurrent->queue.size(), 1u);
    // Each of the five, "{}" and an "inline_set" that is no set among them.
    ASSERT_EQ(warnings.size(), 5);
    for (const QString& w : warnings) EXPECT_TRUE(w.startsWith(QString::fromUtf16(brokenWorkspaceItem)));

    warnings.clear();
    // With its single item broken the record restores nothing at all, rather than a session with
    // an empty queue; the warning is still given.
    EXPECT_FALSE(decodeWorkspace(Json::parse(R"({"schema":2,"items":[{"inline_set":{"entries":3}}]})"),
                                 context()));
    EXPECT_EQ(warnings.size(), 1);
}

struct CurrentCase {
    const char* name;
    int index;
    // Null leaves current_set_id out of the record altogether.
    const char* currentSetId;
    QString expectedTitle;  ///< of the current set's first tune
};

class ChoosingTheCurrentSet : public WorkspaceRecord,
                              public ::testing::WithParamInterface<CurrentCase> {};

// Items: "a" (Tune 0), deleted "gone", "b" (Tune 2), deleted "gone".
TEST_P(ChoosingTheCurrentSet, FollowsTheStoredPositionThenTheIdThenTheNextSurvivor) {
    saved.emplace("a", setOf({0}));
    saved.emplace("b", setOf({2}));
    Json stored = Json::parse(R"({"schema":2,"items":[{"source_id":"a"},{"source_id":"gone"},)"
                              R"({"source_id":"b"},{"source_id":"gone"}]})");
    stored["index"] = GetParam().index;
    if (GetParam().currentSetId) stored["current_set_id"] = GetParam().currentSetId;
    const std::optional<RestoredWorkspace> restored = decodeWorkspace(stored, context());
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->queue.size(), 2u);
    // Looks at the tune title because positions shift once the deleted items are gone: "b" is
    // stored as item 2 but sits at 1 in the restored queue.
    EXPECT_EQ(restored->queue.at(std::size_t(restored->index)).entries()[0].tune().title(),
              GetParam().expectedTitle);
    const QString deleted = QString::fromUtf16(deletedWorkspaceSet);
    // Both references to "gone" warn, one warning for each item, whichever set ends up current.
    EXPECT_EQ(warnings, (QStringList{deleted, deleted}));
}

// Index 2 points at "b" and beats the id "a". Index 1 is deleted, so the id decides if there is
// one; otherwise the next surviving item, "b", is taken. Nothing follows index 3, which leaves the
// last survivor. Out of range, 99 becomes 3 and ends at "b" as well, while -4 becomes 0 and gives
// "a".
INSTANTIATE_TEST_SUITE_P(
    WorkspaceRecord, ChoosingTheCurrentSet,
    ::testing::Values(CurrentCase{"StoredPosition", 2, "a", "Tune 2"},
                      CurrentCase{"DeletedPositionFallsToTheId", 1, "a", "Tune 0"},
                      CurrentCase{"DeletedPositionFallsToTheNextSurvivor", 1, nullptr, "Tune 2"},
                      CurrentCase{"NothingAfterFallsToTheLast", 3, nullptr, "Tune 2"},
                      CurrentCase{"IndexClampedIntoTheItems", 99, nullptr, "Tune 2"},
                      CurrentCase{"NegativeIndexClampedToTheFirst", -4, nullptr, "Tune 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names one member of an otherwise sound record and the JSON that replaces it.
struct OddMemberCase {
    const char* name;
    const char* member;
    const char* value;  ///< JSON text
};

class OddTopLevelMember : public WorkspaceRecord,
                          public ::testing::WithParamInterface<OddMemberCase> {};

TEST_P(OddTopLevelMember, ReadsAsAbsentAndTheSessionStillRestores) {
    saved.emplace("a", setOf({0}, "A"));
    saved.emplace("b", setOf({1}, "B"));
    // Gives the members values that differ from their fallbacks, so a member read as absent can be
    // told from one that was kept.
    Json stored = record({.name = "Evening",
                          .kind = PracticeKind::list,
                          .sourceListId = QString("L"),
                          .index = 1,
                          .queue = {saved.at("a"), saved.at("b")},
                          .sourceIds = {QString("a"), QString("b")},
                          .positionQuarter = 8.0,
                          .resumeProgress = 0.5});
    // Overwrites the member, or adds it in the case of "extra", and leaves the others as encoded.
    stored[GetParam().member] = Json::parse(GetParam().value);
    const std::optional<RestoredWorkspace> restored = decodeWorkspace(stored, context());
    ASSERT_TRUE(restored);
    const std::string member = GetParam().member;
    EXPECT_EQ(restored->queue.size(), 2u);
    // An unreadable index counts as 0. Item 0 still exists, so it is chosen before the stored id
    // "b" is considered.
    EXPECT_EQ(restored->index, member == "index" ? 0 : 1);
    EXPECT_EQ(restored->name, member == "name" ? std::nullopt : std::optional<QString>("Evening"));
    EXPECT_EQ(restored->kind, member == "kind" ? std::nullopt : std::optional(PracticeKind::list));
    EXPECT_EQ(restored->sourceListId,
              member == "source_list_id" ? std::nullopt : std::optional<QString>("L"));
    // The position falls back to 0.0, whereas name, kind, list id and progress come back empty.
    EXPECT_EQ(restored->positionQuarter, member == "position_quarter" ? 0.0 : 8.0);
    EXPECT_EQ(restored->resumeProgress,
              member == "resume_progress" ? std::nullopt : std::optional(0.5));
    // A member of the wrong type is passed over silently; warnings are kept for sets that are
    // lost.
    EXPECT_TRUE(warnings.isEmpty());
}

// A schema of 2.7 still reads as the current form. An odd current id and an unknown member change
// nothing in the checks, because the index alone already finds the set.
INSTANTIATE_TEST_SUITE_P(
    WorkspaceRecord, OddTopLevelMember,
    ::testing::Values(OddMemberCase{"IndexAsText", "index", R"("1")"},
                      OddMemberCase{"NameAsNumber", "name", "5"},
                      OddMemberCase{"KindUnknown", "kind", R"("medley")"},
                      OddMemberCase{"KindAsList", "kind", "[]"},
                      OddMemberCase{"ListIdAsNumber", "source_list_id", "7"},
                      OddMemberCase{"CurrentIdAsObject", "current_set_id", "{}"},
                      OddMemberCase{"PositionAsText", "position_quarter", R"("x")"},
                      OddMemberCase{"ProgressAsBoolean", "resume_progress", "true"},
                      OddMemberCase{"SchemaAsReal", "schema", "2.7"},
                      OddMemberCase{"UnknownMember", "extra", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceRecord, MissingOrOddListsRestoreNothing) {
    // Covers a list of the wrong type, a missing list, an empty one and roots that are not
    // objects. Reading must answer with nothing instead of throwing.
    for (const char* text : {R"({"schema":2,"items":{}})", R"({"schema":2})", R"({"sets":"x"})",
                             R"({"schema":"2","items":[]})", "[]", "3"}) {
        EXPECT_FALSE(decodeWorkspace(Json::parse(text), context())) << text;
    }
}

struct SettingsCase {
    const char* name;
    const char* settings;
    // The two expectations are the tempo policy and the quarter rate after the settings have been
    // laid over the saved set.
    QString expectedPolicy;
    double expectedQuarterBpm;
};

class LayingSettingsOver : public WorkspaceRecord,
                           public ::testing::WithParamInterface<SettingsCase> {};

// The saved set keeps one quarter rate of 150 (the oldest tempo form).
TEST_P(LayingSettingsOver, FollowsTheTempoRules) {
    TradSet::Fields fields;
    fields.entries.emplace_back(tunes[0]);
    const TradSet quarterRate(fields);
    // Secures the starting rate, since the last case expects 150 to come through untouched.
    ASSERT_EQ(quarterRate.baseQuarterBpm(), 150.0);
    // Calls the overlay directly, without a record around it, so the tempo rules are tested apart
    // from reading items.
    const TradSet laid = applyWorkspaceSettings(quarterRate, Json::parse(GetParam().settings), context());
    EXPECT_EQ(laid.tempoPolicyVersion(), GetParam().expectedPolicy);
    EXPECT_DOUBLE_EQ(laid.baseQuarterBpm(), GetParam().expectedQuarterBpm);
}

// A bpm of 96 alone becomes the quarter rate, but a stored legacy rate of 88 wins over it. Under
// model 2 the session pulse of 50 decides and gives 100, not 96. Under model 4 the master pulse of
// 70 is passed over and 96 applies. Settings without a tempo leave the rate at 150.
INSTANTIATE_TEST_SUITE_P(
    WorkspaceRecord, LayingSettingsOver,
    ::testing::Values(
        SettingsCase{"BpmAloneReplacesTheQuarterRate", R"({"bpm":96})", "legacy_quarter_v3", 96},
        SettingsCase{"BpmKeepsAStoredLegacyRate", R"({"bpm":96,"legacy_base_quarter_bpm":88})",
                     "legacy_quarter_v3", 88},
        SettingsCase{"BpmUnderModelTwoDropsNoSessionPulse",
                     R"({"bpm":96,"tempo_model_version":2,"session_pulse_bpm":50})",
                     "legacy_quarter_v3", 100},
        SettingsCase{"BpmTurnsOtherModelsIntoTheFirst",
                     R"({"bpm":96,"tempo_model_version":4,"master_pulse_bpm":70})",
                     "legacy_quarter_v3", 96},
        SettingsCase{"OtherKeysAreIgnored", R"({"name":"X","version":1,"tempo_unit":"x"})",
                     "legacy_quarter_v3", 150}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceRecord, LaidSettingsReplaceTheInstrumentsButNotTheName) {
    const TradSet base = setOf({0, 1}, "Kept");
    // The name is among the settings on purpose: the instruments and the profile are taken over,
    // but the set must stay "Kept".
    const TradSet laid = applyWorkspaceSettings(
        base, Json::parse(R"({"lead_instrument_program":110,"accompaniment_programs":[0],)"
                          R"("profile_id":"p1","name":"Other"})"),
        context());
    EXPECT_EQ(laid.leadInstrumentProgram(), 110);
    EXPECT_EQ(laid.accompanimentPrograms(), std::vector<int>{0});
    EXPECT_EQ(laid.profileId(), QString("p1"));
    EXPECT_EQ(laid.name(), "Kept");
}

// Describes a queue by its shape: how many sets, how many tunes in each, whether they have a
// source id, and the session's name.
struct KindCase {
    const char* name;
    int sets;
    int entries;
    bool sourced;
    const char* sessionName;
    PracticeKind expected;
};

class InferringTheKind : public WorkspaceRecord, public ::testing::WithParamInterface<KindCase> {};

TEST_P(InferringTheKind, ReadsTheShapeOfTheQueue) {
    const KindCase& c = GetParam();
    std::vector<TradSet> queue;
    std::vector<std::optional<QString>> ids;
    for (int i = 0; i < c.sets; ++i) {
        // One entry gives a single tune; any other number gives two. The sets are called "Named",
        // which the session names in the table either match or miss.
        queue.push_back(c.entries == 1 ? setOf({0}, "Named") : setOf({0, 1}, "Named"));
        ids.push_back(c.sourced ? std::optional<QString>("s") : std::nullopt);
    }
    // The first set serves as the current one, so a case needs at least one set.
    EXPECT_EQ(inferPracticeKind(queue, ids, c.sessionName, queue.front()), c.expected);
}

// A lone tune without a source counts as single when the session bears its title, "Tune 0". With a
// source id the same name gives a list. One set is a set if the session is called "Named" like it
// and a list if it is called "Other"; two sets are a list even when the name matches.
INSTANTIATE_TEST_SUITE_P(
    WorkspaceRecord, InferringTheKind,
    ::testing::Values(KindCase{"OneTuneNamedAfterIt", 1, 1, false, "Tune 0", PracticeKind::single},
                      KindCase{"OneTuneFromASavedSet", 1, 1, true, "Tune 0", PracticeKind::list},
                      KindCase{"OneSetNamedAsItShows", 1, 2, true, "Named", PracticeKind::set},
                      KindCase{"OneSetNamedOtherwise", 1, 2, true, "Other", PracticeKind::list},
                      KindCase{"TwoSets", 2, 2, true, "Named", PracticeKind::list}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelvane::state::practice_workspace_record_tests
