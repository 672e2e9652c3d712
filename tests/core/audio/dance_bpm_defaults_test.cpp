/*
 * Checks the default rates a user can set for each dance family, and how they are stored and
 * restored. An edit through withValue is clamped to a range around the product base and returns a
 * new object, while a family that was not set falls back to its base. Restoring fills in all
 * thirteen families, and the profile version and revision in the stored object decide which table
 * fills the gaps.
 */
#include "core/audio/dance_bpm_defaults.h"

#include "core/audio/dance_tempo_profiles.h"
#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace reelvane::audio {
namespace {

using nlohmann::ordered_json;

// toJson must write exactly this text, and restoreExact uses it to tell current data from legacy
// data.
const std::string kCurrentProfile = "reelvane_dance_bpm_v78_independent_20261023";

// The legacy dance profile with 100 for "unknown", which that table lacks.
const FamilyBpmMap kLegacyFilled{
    {"jig", 120},        {"reel", 90},        {"slip_jig", 115}, {"slide", 145},   {"polka", 135},
    {"hornpipe", 90},    {"barn_dance", 100}, {"waltz", 105},    {"mazurka", 105}, {"march", 120},
    {"strathspey", 115}, {"three_two", 100},  {"unknown", 100}};

// The order of the entries matters, because the toJson test builds its expected object from this
// map and ordered_json compares keys in order.
const FamilyBpmMap kProductBases{
    {"jig", 110},        {"reel", 90},       {"slip_jig", 115}, {"slide", 120},   {"polka", 135},
    {"hornpipe", 75},    {"barn_dance", 90}, {"waltz", 150},    {"mazurka", 150}, {"march", 150},
    {"strathspey", 140}, {"three_two", 100}, {"unknown", 100}};

// For reel, 90 gives 50 to 110. Air is not a family of its own and takes the range of unknown,
// 100, hence 60 to 120.
TEST(DanceBpmDefaults, RangeIsProductBaseMinusFortyToPlusTwenty) {
    EXPECT_EQ(DanceBpmDefaults::minimum(u"reel"), 50);
    EXPECT_EQ(DanceBpmDefaults::maximum(u"reel"), 110);
    EXPECT_EQ(DanceBpmDefaults::minimum(u"waltz"), 110);
    EXPECT_EQ(DanceBpmDefaults::maximum(u"waltz"), 170);
    EXPECT_EQ(DanceBpmDefaults::minimum(u"air"), 60);
    EXPECT_EQ(DanceBpmDefaults::maximum(u"air"), 120);
}

TEST(DanceBpmDefaults, WithValueClampsIntoTheRange) {
    const DanceBpmDefaults empty;
    EXPECT_EQ(empty.withValue(u"jig", 300).forFamily(u"jig"), 130);
    EXPECT_EQ(empty.withValue(u"jig", 10).forFamily(u"jig"), 70);
    EXPECT_EQ(empty.withValue(u"jig", 115).forFamily(u"jig"), 115);
}

// An edit returns a changed copy, so start still lacks jig afterwards. Polka is not stored in
// either object; its 135 comes from the product bases.
TEST(DanceBpmDefaults, WithValueKeepsOtherFamiliesAndTheReceiver) {
    const DanceBpmDefaults start = DanceBpmDefaults().withValue(u"reel", 100);
    const DanceBpmDefaults changed = start.withValue(u"jig", 120);
    EXPECT_EQ(changed.forFamily(u"reel"), 100);
    EXPECT_FALSE(start.values().contains(u"jig"));
    EXPECT_FALSE(changed.values().contains(u"polka"));
    EXPECT_EQ(changed.forFamily(u"polka"), 135);
}

TEST(DanceBpmDefaults, WithValueRejectsUnknownFamilyAndBadRates) {
    const DanceBpmDefaults empty;
    // Validity is checked before clamping: infinity is refused, not cut to 130. Air is refused as
    // well, although minimum and maximum answer for it.
    for (const auto& [family, bpm] : std::vector<std::pair<QString, double>>{
             {"air", 100},
             {"jig", 0},
             {"jig", -1},
             {"jig", std::numeric_limits<double>::infinity()},
             {"jig", std::numeric_limits<double>::quiet_NaN()}}) {
        try {
            empty.withValue(family, bpm);
            ADD_FAILURE() << family.toStdString() << " " << bpm << " accepted";
        } catch (const FormatException& error) {
            EXPECT_STREQ(error.what(), "Invalid dance default BPM.");
        }
    }
}

TEST(DanceBpmDefaults, ToJsonOfEmptyCarriesAllThirteenProductBases) {
    const ordered_json json = DanceBpmDefaults().toJson();
    ordered_json expected = {{"_profile_version", kCurrentProfile},
                             {"_product_defaults_revision", 2}};
    for (const auto& [family, bpm] : kProductBases) expected[family.toStdString()] = bpm;
    EXPECT_EQ(json, expected);
    // The comparison above treats 110 and 110.0 as equal, so the stored kind needs its own check.
    // Keys with a leading underscore describe the format and hold no rate.
    for (const auto& [key, value] : json.items()) {
        if (key.front() != '_') {
            EXPECT_TRUE(value.is_number_float()) << key;
        }
    }
}

TEST(DanceBpmDefaults, ToJsonRoundTripsThroughRestoreExact) {
    const DanceBpmDefaults edited =
        DanceBpmDefaults().withValue(u"jig", 125).withValue(u"waltz", 112.5);
    const DanceBpmDefaults restored = DanceBpmDefaults::restoreExact(edited.toJson());
    // The objects themselves would differ here, since edited holds two entries and restored all
    // thirteen, so the rates are compared by family. After a second round trip both are complete
    // and can be compared whole.
    for (const auto& entry : DanceBpmDefaults::familyLabels) {
        EXPECT_EQ(restored.forFamily(entry.family), edited.forFamily(entry.family))
            << entry.family.toString().toStdString();
    }
    EXPECT_EQ(DanceBpmDefaults::restoreExact(restored.toJson()), restored);
}

// legacyJig is a separately kept jig rate, used only when the stored object has no usable jig and
// the rate itself is valid.
struct RestoreCase {
    std::string name;
    ordered_json json;
    std::optional<double> legacyJig;
    FamilyBpmMap expected;
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

class DanceBpmRestoreExactTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(DanceBpmRestoreExactTest, FillsEveryFamily) {
    const auto& c = GetParam();
    EXPECT_EQ(DanceBpmDefaults::restoreExact(c.json, c.legacyJig).values(), c.expected);
}

// The bases that apply when the current profile is stored without revision 2. They are built from
// kProductBases during static initialization, so that map must stay defined above this one.
const FamilyBpmMap kRevisionOne = kProductBases.with(u"reel", 85)
                                      .with(u"slip_jig", 110)
                                      .with(u"barn_dance", 100)
                                      .with(u"march", 140)
                                      .with(u"mazurka", 140)
                                      .with(u"waltz", 140);

// Without a profile version the gaps come from the legacy table; with the current one they come
// from revision one, or from the product bases if the revision is the number 2. 2.0 counts as that
// number, the text "2" does not. Zero, negative, null, boolean and text entries fall back one by
// one, so march keeps 133.5 while its neighbours are replaced. A stored jig of 200 stays above the
// editing limit of 130, because restoring does not clamp.
INSTANTIATE_TEST_SUITE_P(
    Stored, DanceBpmRestoreExactTest,
    ::testing::Values(
        RestoreCase{"nothing_stored", nullptr, std::nullopt, kLegacyFilled},
        RestoreCase{"empty_object", ordered_json::object(), std::nullopt, kLegacyFilled},
        RestoreCase{"not_an_object", ordered_json::array({1, 2}), std::nullopt, kLegacyFilled},
        RestoreCase{"current_profile_revision_one",
                    ordered_json{{"_profile_version", kCurrentProfile}}, std::nullopt,
                    kRevisionOne},
        RestoreCase{
            "current_profile_revision_two",
            ordered_json{{"_profile_version", kCurrentProfile}, {"_product_defaults_revision", 2}},
            std::nullopt, kProductBases},
        RestoreCase{"revision_two_as_real",
                    ordered_json{{"_profile_version", kCurrentProfile},
                                 {"_product_defaults_revision", 2.0}},
                    std::nullopt, kProductBases},
        RestoreCase{"revision_two_as_text_is_not_two",
                    ordered_json{{"_profile_version", kCurrentProfile},
                                 {"_product_defaults_revision", "2"}},
                    std::nullopt, kRevisionOne},
        RestoreCase{"text_jig_takes_legacy_jig", ordered_json{{"jig", "fast"}}, 126.0,
                    kLegacyFilled.with(u"jig", 126)},
        RestoreCase{"stored_jig_beats_legacy_jig_unclamped", ordered_json{{"jig", 200}}, 126.0,
                    kLegacyFilled.with(u"jig", 200)},
        RestoreCase{"bad_legacy_jig_ignored", nullptr, 0.0, kLegacyFilled},
        RestoreCase{"bad_entries_fall_back",
                    ordered_json{{"_profile_version", kCurrentProfile},
                                 {"_product_defaults_revision", 2},
                                 {"reel", 0},
                                 {"polka", -3},
                                 {"slide", nullptr},
                                 {"waltz", true},
                                 {"march", 133.5}},
                    std::nullopt, kProductBases.with(u"march", 133.5)}),
    [](const auto& info) { return info.param.name; });

// The constructor checks the family and the sign but does not clamp: jig stays at 300 here, where
// withValue would give 130.
TEST(DanceBpmDefaults, ConstructorRejectsValuesOutsideTheModel) {
    EXPECT_THROW(DanceBpmDefaults(FamilyBpmMap{{"air", 100}}), FormatException);
    EXPECT_THROW(DanceBpmDefaults(FamilyBpmMap{{"jig", 0}}), FormatException);
    EXPECT_EQ(DanceBpmDefaults(FamilyBpmMap{{"jig", 300}}).forFamily(u"jig"), 300);
}

}  // namespace
}  // namespace reelvane::audio
