/*
 * Checks how an instrument mix is picked by program number, changed by copying, kept in an ordered
 * map, and written to and read from JSON. Two parameterized suites compare whole mixes, one for
 * the built-in defaults and one for stored text that is incomplete or out of range. Writing leaves
 * out unset and default values, and reading fills them in again, so the two directions must agree
 * on the same defaults. The copy and map tests start from the built-in rows, so changing a default
 * can break them too.
 */
#include "features/set_builder/domain/instrument_mix.h"
#include "features/set_builder/domain/instrument_mix_map.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::set_builder {
namespace {

// The expected mix is held as Fields, so a row names only what it sets; members left out keep the
// defaults of Fields.
struct DefaultMixCase {
    std::string name;
    int program;
    InstrumentMix::Fields expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct. It must stay in the namespace of the struct.
void PrintTo(const DefaultMixCase& c, std::ostream* out) { *out << c.name; }

class InstrumentMixDefaultTest : public ::testing::TestWithParam<DefaultMixCase> {};

TEST_P(InstrumentMixDefaultTest, BuiltInRowOfTheProgram) {
    EXPECT_EQ(InstrumentMix::defaultMixFor(GetParam().program), InstrumentMix(GetParam().expected));
}

// The final lambda uses the case name as the test name suffix, so names must be unique and hold
// only letters, digits and underscores. A negative program does not by itself mean the fallback:
// -1 has its own row with volume 95, while -2 and 40 both get volume 80.
INSTANTIATE_TEST_SUITE_P(
    Programs, InstrumentMixDefaultTest,
    ::testing::Values(
        DefaultMixCase{
            "tin_whistle", 78, {.volume = 60, .ornamentIntensity = OrnamentIntensity::session}},
        DefaultMixCase{
            "flute", 73, {.volume = 60, .ornamentIntensity = OrnamentIntensity::session}},
        DefaultMixCase{
            "uilleann_pipes", 109, {.volume = 60, .ornamentIntensity = OrnamentIntensity::session}},
        DefaultMixCase{"guitar", 24, {.volume = 64}},
        DefaultMixCase{"fiddle",
                       110,
                       {.volume = 60,
                        .ornamentIntensity = OrnamentIntensity::light,
                        .fiddleLegatoStyle = FiddleLegatoStyle::session,
                        .melodyRole = MelodyRole::support}},
        DefaultMixCase{"button_accordion",
                       21,
                       {.volume = 60,
                        .ornamentIntensity = OrnamentIntensity::light,
                        .melodyRole = MelodyRole::support}},
        DefaultMixCase{"piano", 0, {.volume = 62}},
        DefaultMixCase{"bodhran",
                       -1,
                       {.volume = 95,
                        .percussionVariation = PercussionVariation::session,
                        .bodhranSound = BodhranSound::hotrod}},
        DefaultMixCase{"no_lead_falls_back", -2, {.volume = 80}},
        DefaultMixCase{"other_program_falls_back", 40, {.volume = 80}}),
    [](const auto& info) { return info.param.name; });

TEST(InstrumentMixDefaults, FallbackIsVolume80AutoPanAndNothingSet) {
    const InstrumentMix fallback = InstrumentMix::fallbackMix();
    EXPECT_EQ(fallback.volume(), 80);
    EXPECT_EQ(fallback.pan(), u"auto");
    // The sound and the dynamics report a real default value, while the optional settings checked
    // below report nullopt when nothing is set.
    EXPECT_EQ(fallback.bodhranSound(), BodhranSound::tipper);
    EXPECT_EQ(fallback.dynamics(), InstrumentDynamics::normal);
    EXPECT_EQ(fallback.ornamentIntensity(), std::nullopt);
    EXPECT_EQ(fallback.melodyRole(), std::nullopt);
    EXPECT_EQ(fallback.guitarChordBRichness(), std::nullopt);
    EXPECT_EQ(fallback.guitarChordCRichness(), std::nullopt);
}

TEST(InstrumentMixCopyWith, ReplacesGivenFieldsAndKeepsTheRest) {
    // The fiddle row sets an ornament intensity, a legato style and a melody role, so a copy that
    // dropped the fields it was not given would be caught below.
    const InstrumentMix fiddle = InstrumentMix::defaultMixFor(110);
    const InstrumentMix changed = fiddle.copyWith(
        {.volume = 30, .pan = QStringLiteral("left45"), .dynamics = InstrumentDynamics::soft});
    EXPECT_EQ(changed.volume(), 30);
    EXPECT_EQ(changed.pan(), u"left45");
    EXPECT_EQ(changed.dynamics(), InstrumentDynamics::soft);
    EXPECT_EQ(changed.ornamentIntensity(), OrnamentIntensity::light);
    EXPECT_EQ(changed.fiddleLegatoStyle(), FiddleLegatoStyle::session);
    EXPECT_EQ(changed.melodyRole(), MelodyRole::support);
    // An empty change must give back an equal mix, not reset anything to the defaults.
    EXPECT_EQ(fiddle.copyWith({}), fiddle);
}

// In a change, an absent value means keep the current one, so it cannot also mean unset. The clear
// flags fill that gap for the two guitar overrides.
TEST(InstrumentMixCopyWith, ClearFlagsUnsetTheGuitarOverridesAndWinOverGivenValues) {
    const InstrumentMix guitar = InstrumentMix::defaultMixFor(24).copyWith(
        {.guitarChordBRichness = AccompanimentRichness::rich,
         .guitarChordCRichness = AccompanimentRichness::conservative});
    EXPECT_EQ(guitar.guitarChordBRichness(), AccompanimentRichness::rich);
    EXPECT_EQ(guitar.guitarChordCRichness(), AccompanimentRichness::conservative);

    // Each flag acts on its own field: B becomes unset while C stays conservative.
    const InstrumentMix clearedB = guitar.copyWith({.clearGuitarChordBRichness = true});
    EXPECT_EQ(clearedB.guitarChordBRichness(), std::nullopt);
    EXPECT_EQ(clearedB.guitarChordCRichness(), AccompanimentRichness::conservative);

    // Value and flag are given together here. The result must be nullopt, neither the new session
    // value nor the earlier rich and conservative ones.
    const InstrumentMix bothCleared =
        guitar.copyWith({.guitarChordBRichness = AccompanimentRichness::session,
                         .guitarChordCRichness = AccompanimentRichness::session,
                         .clearGuitarChordBRichness = true,
                         .clearGuitarChordCRichness = true});
    EXPECT_EQ(bothCleared.guitarChordBRichness(), std::nullopt);
    EXPECT_EQ(bothCleared.guitarChordCRichness(), std::nullopt);
}

// Collects the keys in iteration order, so comparing the result checks position as well as
// content.
std::vector<QString> keysOf(const InstrumentMixMap& map) {
    std::vector<QString> keys;
    for (const auto& [key, mix] : map) keys.push_back(key);
    return keys;
}

TEST(InstrumentMixMapOrder, ReplacingKeepsThePlaceAndAddingAppends) {
    const InstrumentMixMap map{{QStringLiteral("110"), InstrumentMix::defaultMixFor(110)},
                               {QStringLiteral("-1"), InstrumentMix::defaultMixFor(-1)}};
    // with returns a new map. Program 110 already has the key "110", so its mix is replaced in the
    // first place instead of moving to the end.
    const InstrumentMixMap replaced = map.with(110, InstrumentMix({.volume = 10}));
    EXPECT_EQ(keysOf(replaced), (std::vector<QString>{"110", "-1"}));
    EXPECT_EQ(replaced.find(110)->volume(), 10);
    EXPECT_EQ(map.find(110)->volume(), 60) << "the original map is unchanged";

    // Program 0 is a new key and goes last. A map sorted by text would give "-1", "0", "110"
    // instead, so this also rules out sorting.
    const InstrumentMixMap added = map.with(0, InstrumentMix());
    EXPECT_EQ(keysOf(added), (std::vector<QString>{"110", "-1", "0"}));
}

TEST(InstrumentMixMapLookup, FindsProgramsByTheirDecimalText) {
    // Keys are stored as text, so a lookup by number must match the full decimal form, minus sign
    // included. The distinct volumes 1 to 4 show which entry was found.
    const InstrumentMixMap map{{QStringLiteral("-1"), InstrumentMix({.volume = 1})},
                               {QStringLiteral("0"), InstrumentMix({.volume = 2})},
                               {QStringLiteral("110"), InstrumentMix({.volume = 3})},
                               {QStringLiteral("x"), InstrumentMix({.volume = 4})}};
    EXPECT_EQ(map.find(-1)->volume(), 1);
    EXPECT_EQ(map.find(0)->volume(), 2);
    EXPECT_EQ(map.find(110)->volume(), 3);
    // A key that is not a number can only be reached through the text lookup.
    EXPECT_EQ(map.find(u"x")->volume(), 4);
    // These three are near misses: 11 begins the key "110", -11 begins with the key "-1", and 1
    // occurs inside both. A partial match would return an entry instead of null.
    EXPECT_EQ(map.find(11), nullptr);
    EXPECT_EQ(map.find(-11), nullptr);
    EXPECT_EQ(map.find(1), nullptr);
}

// ---- Stored form ----

TEST(InstrumentMixJson, WritesVolumeAndPanThenOnlyTheSetFieldsInOrder) {
    // Every optional field gets a value, and sound and dynamics avoid tipper and normal, because a
    // default would be left out of the text and its position could not be checked.
    const InstrumentMix full({.volume = 70,
                              .pan = QStringLiteral("left45"),
                              .ornamentIntensity = OrnamentIntensity::sourceOnly,
                              .fiddleLegatoStyle = FiddleLegatoStyle::expressive,
                              .percussionVariation = PercussionVariation::rich,
                              .bodhranSound = BodhranSound::hotrod,
                              .melodyRole = MelodyRole::guide,
                              .dynamics = InstrumentDynamics::soft,
                              .guitarChordBRichness = AccompanimentRichness::conservative,
                              .guitarChordCRichness = AccompanimentRichness::rich});
    // Comparing the compact text, not parsed JSON, makes the member order and the exact spelling
    // of the stored names part of the check.
    EXPECT_EQ(json::dumpCompact(full.toJson()),
              R"({"volume":70,"pan":"left45","ornament_intensity":"sourceOnly",)"
              R"("fiddle_legato_style":"expressive","percussion_variation":"rich",)"
              R"("bodhran_sound":"hotrod","melody_role":"guide","dynamics":"soft",)"
              R"("guitar_chord_b_richness":"conservative","guitar_chord_c_richness":"rich"})");
    // Tipper and normal dynamics are the defaults and are not written.
    EXPECT_EQ(json::dumpCompact(InstrumentMix::fallbackMix().toJson()),
              R"({"volume":80,"pan":"auto"})");
    EXPECT_EQ(InstrumentMix::fromJson(full.toJson()), full);
}

// The input stays as text and is parsed inside the test, so each row shows exactly what would be
// stored.
struct MixReadCase {
    std::string name;
    const char* json;
    InstrumentMix expected;
};

void PrintTo(const MixReadCase& c, std::ostream* out) { *out << c.name; }

class InstrumentMixReadTest : public ::testing::TestWithParam<MixReadCase> {};

TEST_P(InstrumentMixReadTest, ReadsLeniently) {
    EXPECT_EQ(InstrumentMix::fromJson(json::parse(GetParam().json)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    StoredMixes, InstrumentMixReadTest,
    ::testing::Values(
        MixReadCase{"empty_object_is_the_fallback", "{}", InstrumentMix()},
        MixReadCase{"volume_above_100_is_clamped", R"({"volume": 150})",
                    InstrumentMix({.volume = 100})},
        MixReadCase{"negative_volume_is_clamped", R"({"volume": -5})",
                    InstrumentMix({.volume = 0})},
        MixReadCase{"real_volume_is_cut", R"({"volume": 55.9})", InstrumentMix({.volume = 55})},
        MixReadCase{"huge_volume_saturates", R"({"volume": 1e300})",
                    InstrumentMix({.volume = 100})},
        MixReadCase{"old_left_pan_is_left45", R"({"pan": "left"})",
                    InstrumentMix({.pan = QStringLiteral("left45")})},
        MixReadCase{"old_right_pan_is_right45", R"({"pan": "right"})",
                    InstrumentMix({.pan = QStringLiteral("right45")})},
        MixReadCase{"unknown_pan_is_auto", R"({"pan": "far left"})", InstrumentMix()},
        MixReadCase{"pan_of_another_kind_is_auto", R"({"pan": 3})", InstrumentMix()},
        MixReadCase{"unknown_names_stay_unset",
                    R"({"ornament_intensity": "lots", "melody_role": 1, "dynamics": "loud",
                        "bodhran_sound": "Hotrod", "guitar_chord_c_richness": "Rich"})",
                    InstrumentMix()},
        MixReadCase{"null_members_read_as_absent", R"({"volume": null, "pan": null})",
                    InstrumentMix()}),
    [](const auto& info) { return info.param.name; });

// Marks where lenient reading ends. A pan of the wrong kind falls back to auto and a null volume
// counts as absent, but a text volume or a root that is not an object throws.
TEST(InstrumentMixJson, RejectsANonObjectAndANonNumericVolume) {
    EXPECT_THROW(InstrumentMix::fromJson(json::parse("[]")), TypeError);
    EXPECT_THROW(InstrumentMix::fromJson(json::parse(R"({"volume": "loud"})")), TypeError);
}

}  // namespace
}  // namespace reelvane::set_builder
