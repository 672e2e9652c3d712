/*
 * Checks how restoreDanceTempoDefaults turns the stored tempo keys into the preset and tempo table
 * of SettingsState, and which keys it writes back. A table of cases seeds a store, runs the
 * restore once and compares the preset, the table and the exact list of written keys. The
 * migration tests rely on a fixed order of writes: the saved copy, the table, the preset, the
 * completion mark. A refusal at any of these four must leave a store from which the next run can
 * finish. The last test sends such a refusal through the library load of a whole application
 * state.
 */
#include "core/state/settings/dance_tempo_restore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/foundation/json.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::dance_tempo_restore_tests {
namespace {

using audio::DanceBpmDefaults;
using audio::DanceTempoPreset;
using config::PreferenceValue;
using testing::RecordingPreferenceStore;

constexpr const char* kPreset = "settings.dance_tempo_preset.v1";
constexpr const char* kTable = "settings.dance_default_bpms.v1";
constexpr const char* kJig = "settings.jig_reference_bpm.v5";
constexpr const char* kOriginal = "settings.dance_tempo_migration.v1.original";
constexpr const char* kComplete = "settings.dance_tempo_migration.v1.complete";

/// A stored table of the current profile holding only `families`.
QString currentTable(const nlohmann::ordered_json& families) {
    // Erasing the families from a default table, rather than building a new object, keeps its
    // other fields, so the text still reads as a table of the current profile.
    nlohmann::ordered_json table = DanceBpmDefaults().toJson();
    for (const auto& family : DanceBpmDefaults::familyLabels) {
        table.erase(family.family.toString().toStdString());
    }
    for (const auto& [family, bpm] : families.items()) table[family] = bpm;
    return QString::fromStdString(json::dumpCompact(table));
}

struct Case {
    // Becomes the last part of the test's name, so it must be unique and hold only characters
    // googletest allows there.
    const char* name;
    std::vector<std::pair<const char*, PreferenceValue>> stored;
    DanceTempoPreset preset;
    /// Families whose value is checked, with the value expected.
    std::vector<std::pair<const char*, double>> values;
    bool emptyTable;
    // Keys the restore must write, in this order; an empty list means that it must write nothing.
    QStringList written;
};

class DanceTempoRestore : public ::testing::TestWithParam<Case> {};

TEST_P(DanceTempoRestore, GivesThePresetTheTableAndTheWrites) {
    const Case& c = GetParam();
    RecordingPreferenceStore store;
    // The qualified call runs the base class's set, so seeding does not show up in writtenKeys().
    for (const auto& [name, value] : c.stored) store.InMemoryPreferenceStore::set(name, value);
    SettingsState settings;
    restoreDanceTempoDefaults(store, settings);
    EXPECT_EQ(settings.danceTempoPreset, c.preset);
    EXPECT_EQ(settings.danceBpmDefaults.values().empty(), c.emptyTable);
    for (const auto& [family, bpm] : c.values) {
        EXPECT_DOUBLE_EQ(settings.danceBpmDefaults.forFamily(QString::fromLatin1(family)), bpm)
            << family;
    }
    EXPECT_EQ(store.writtenKeys(), c.written);
}

// With no table given, the other families follow from the jig tempo alone; LegacyJigOnly takes its
// expected reel value from here instead of fixing a number.
const DanceBpmDefaults kJig124 = DanceBpmDefaults::restoreExact(nullptr, 124.0);

// A jig tempo counts as an old setting to migrate only when it is a usable number: the integer 124
// gives custom and four writes, while 0.0 or the text "124" gives standard and one write. A saved
// copy without the completion mark wins over the stored preset, so jig 130 turns standard into
// custom, and the copy is not written again. With the mark set, the same copy is ignored and
// slower stays.
INSTANTIATE_TEST_SUITE_P(
    Stores, DanceTempoRestore,
    ::testing::Values(
        Case{"Empty", {}, DanceTempoPreset::standard, {}, true, {kPreset}},
        Case{"LegacyJigOnly",
             {{kJig, std::int64_t{124}}},
             DanceTempoPreset::custom,
             {{"jig", 124.0}, {"reel", kJig124.forFamily(u"reel")}},
             false,
             {kOriginal, kTable, kPreset, kComplete}},
        Case{"LegacyJigZero", {{kJig, 0.0}}, DanceTempoPreset::standard, {}, true, {kPreset}},
        Case{"LegacyJigAsText",
             {{kJig, QStringLiteral("124")}},
             DanceTempoPreset::standard,
             {},
             true,
             {kPreset}},
        Case{"CustomIsNotClamped",
             {{kPreset, QStringLiteral("custom")}, {kTable, currentTable({{"reel", 400}})}},
             DanceTempoPreset::custom,
             {{"reel", 400.0}},
             false,
             {}},
        Case{"WrongCaseIsStandardAndKept",
             {{kPreset, QStringLiteral("Custom")}},
             DanceTempoPreset::standard,
             {},
             true,
             {}},
        Case{"MalformedTableIsMissing",
             {{kPreset, QStringLiteral("faster")}, {kTable, QStringLiteral("{not json")}},
             DanceTempoPreset::faster,
             {},
             true,
             {}},
        Case{"SavedCopyWithANumberForItsTableReadsAsNull",
             {{kOriginal, QStringLiteral(R"({"dance_bpms": 5, "jig_bpm": 130})")},
              {kPreset, QStringLiteral("standard")}},
             DanceTempoPreset::custom,
             {{"jig", 130.0}},
             false,
             {kTable, kPreset, kComplete}},
        Case{"CompleteIgnoresTheSavedCopy",
             {{kOriginal, QStringLiteral(R"({"dance_bpms": null, "jig_bpm": 130})")},
              {kComplete, true},
              {kPreset, QStringLiteral("slower")}},
             DanceTempoPreset::slower,
             {},
             true,
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(DanceTempoMigration, WritesTheCopyOfWhatItStartedFrom) {
    RecordingPreferenceStore store;
    store.InMemoryPreferenceStore::set(kJig, std::int64_t{124});
    SettingsState settings;
    restoreDanceTempoDefaults(store, settings);
    // Compared as text, so the order of the fields counts, and so does 124 staying an integer. The
    // table is null because none was stored.
    EXPECT_EQ(store.getString(kOriginal), QString(R"({"dance_bpms":null,"jig_bpm":124})"));
    EXPECT_EQ(store.getString(kTable),
              QString::fromStdString(json::dumpCompact(settings.danceBpmDefaults.toJson())));
    EXPECT_EQ(store.getBool(kComplete), true);
}

TEST(DanceTempoMigration, EveryRefusedWriteFailsAndTheNextRunStartsFromTheSavedCopy) {
    const QString families = currentTable({{"reel", 111}});
    // Each round refuses one of the four writes, so the run stops at a different point each time.
    for (const char* refused : {kOriginal, kTable, kPreset, kComplete}) {
        SCOPED_TRACE(refused);
        RecordingPreferenceStore store;
        store.InMemoryPreferenceStore::set(kJig, 118.0);
        store.InMemoryPreferenceStore::set(kTable, families);
        store.refusedKeys = {refused};
        SettingsState settings;
        try {
            restoreDanceTempoDefaults(store, settings);
            ADD_FAILURE() << "no error";
        } catch (const StateError& error) {
            EXPECT_STREQ(error.what(), "Could not save dance tempo migration.");
        }
        // The user's keys change before the retry; the copy taken first still decides.
        store.InMemoryPreferenceStore::set(kJig, 140.0);
        store.refusedKeys.clear();
        // Fresh settings stand for a new start: nothing left in memory by the failed run can help
        // the second one.
        settings = SettingsState();
        restoreDanceTempoDefaults(store, settings);
        EXPECT_EQ(settings.danceTempoPreset, DanceTempoPreset::custom);
        // If the copy itself was refused, the retry has just the live keys and takes the changed
        // 140. In the other three rounds the copy already holds 118, which wins. The reel stays
        // 111 either way, as both sources carry it.
        const bool copied = std::string(refused) != kOriginal;
        EXPECT_DOUBLE_EQ(settings.danceBpmDefaults.forFamily(u"jig"), copied ? 118.0 : 140.0);
        EXPECT_DOUBLE_EQ(settings.danceBpmDefaults.forFamily(u"reel"), 111.0);
        EXPECT_EQ(store.getBool(kComplete), true);
    }
}

TEST(DanceTempoMigration, ARefusedWriteEndsTheStartUpLoadWithItsText) {
    testing::StateHarness harness;
    auto store = std::make_shared<RecordingPreferenceStore>();
    store->InMemoryPreferenceStore::set(kJig, 124.0);
    store->refusedKeys = {kTable};
    harness.storeOpener->store = store;
    // The load finishes even though the migration fails; the failure is reported in
    // health().loadError rather than by the future.
    ASSERT_TRUE(testing::waitFor(harness.state->loadLibrary()));
    EXPECT_EQ(harness.state->health().loadError,
              QString("Could not save dance tempo migration."));
    store->refusedKeys.clear();
    // A second load on the same state must clear the earlier error and complete the migration.
    ASSERT_TRUE(testing::waitFor(harness.state->loadLibrary()));
    EXPECT_FALSE(harness.state->health().loadError.has_value());
    EXPECT_EQ(harness.state->settings().danceTempoPreset, DanceTempoPreset::custom);
    EXPECT_DOUBLE_EQ(harness.state->settings().danceBpmDefaults.forFamily(u"jig"), 124.0);
}

}  // namespace
}  // namespace reelvane::state::dance_tempo_restore_tests
