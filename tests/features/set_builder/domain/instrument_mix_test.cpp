#include "features/set_builder/domain/instrument_mix.h"
#include "features/set_builder/domain/instrument_mix_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::set_builder {
namespace {

struct DefaultMixCase {
    std::string name;
    int program;
    InstrumentMix::Fields expected;
};

void PrintTo(const DefaultMixCase& c, std::ostream* out) { *out << c.name; }

class InstrumentMixDefaultTest : public ::testing::TestWithParam<DefaultMixCase> {};

TEST_P(InstrumentMixDefaultTest, BuiltInRowOfTheProgram) {
    EXPECT_EQ(InstrumentMix::defaultMixFor(GetParam().program), InstrumentMix(GetParam().expected));
}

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
    EXPECT_EQ(fallback.bodhranSound(), BodhranSound::tipper);
    EXPECT_EQ(fallback.dynamics(), InstrumentDynamics::normal);
    EXPECT_EQ(fallback.ornamentIntensity(), std::nullopt);
    EXPECT_EQ(fallback.melodyRole(), std::nullopt);
    EXPECT_EQ(fallback.guitarChordBRichness(), std::nullopt);
    EXPECT_EQ(fallback.guitarChordCRichness(), std::nullopt);
}

TEST(InstrumentMixCopyWith, ReplacesGivenFieldsAndKeepsTheRest) {
    const InstrumentMix fiddle = InstrumentMix::defaultMixFor(110);
    const InstrumentMix changed = fiddle.copyWith(
        {.volume = 30, .pan = QStringLiteral("left45"), .dynamics = InstrumentDynamics::soft});
    EXPECT_EQ(changed.volume(), 30);
    EXPECT_EQ(changed.pan(), u"left45");
    EXPECT_EQ(changed.dynamics(), InstrumentDynamics::soft);
    EXPECT_EQ(changed.ornamentIntensity(), OrnamentIntensity::light);
    EXPECT_EQ(changed.fiddleLegatoStyle(), FiddleLegatoStyle::session);
    EXPECT_EQ(changed.melodyRole(), MelodyRole::support);
    EXPECT_EQ(fiddle.copyWith({}), fiddle);
}

TEST(InstrumentMixCopyWith, ClearFlagsUnsetTheGuitarOverridesAndWinOverGivenValues) {
    const InstrumentMix guitar = InstrumentMix::defaultMixFor(24).copyWith(
        {.guitarChordBRichness = AccompanimentRichness::rich,
         .guitarChordCRichness = AccompanimentRichness::conservative});
    EXPECT_EQ(guitar.guitarChordBRichness(), AccompanimentRichness::rich);
    EXPECT_EQ(guitar.guitarChordCRichness(), AccompanimentRichness::conservative);

    const InstrumentMix clearedB = guitar.copyWith({.clearGuitarChordBRichness = true});
    EXPECT_EQ(clearedB.guitarChordBRichness(), std::nullopt);
    EXPECT_EQ(clearedB.guitarChordCRichness(), AccompanimentRichness::conservative);

    const InstrumentMix bothCleared =
        guitar.copyWith({.guitarChordBRichness = AccompanimentRichness::session,
                         .guitarChordCRichness = AccompanimentRichness::session,
                         .clearGuitarChordBRichness = true,
                         .clearGuitarChordCRichness = true});
    EXPECT_EQ(bothCleared.guitarChordBRichness(), std::nullopt);
    EXPECT_EQ(bothCleared.guitarChordCRichness(), std::nullopt);
}

std::vector<QString> keysOf(const InstrumentMixMap& map) {
    std::vector<QString> keys;
    for (const auto& [key, mix] : map) keys.push_back(key);
    return keys;
}

TEST(InstrumentMixMapOrder, ReplacingKeepsThePlaceAndAddingAppends) {
    const InstrumentMixMap map{{QStringLiteral("110"), InstrumentMix::defaultMixFor(110)},
                               {QStringLiteral("-1"), InstrumentMix::defaultMixFor(-1)}};
    const InstrumentMixMap replaced = map.with(110, InstrumentMix({.volume = 10}));
    EXPECT_EQ(keysOf(replaced), (std::vector<QString>{"110", "-1"}));
    EXPECT_EQ(replaced.find(110)->volume(), 10);
    EXPECT_EQ(map.find(110)->volume(), 60) << "the original map is unchanged";

    const InstrumentMixMap added = map.with(0, InstrumentMix());
    EXPECT_EQ(keysOf(added), (std::vector<QString>{"110", "-1", "0"}));
}

TEST(InstrumentMixMapLookup, FindsProgramsByTheirDecimalText) {
    const InstrumentMixMap map{{QStringLiteral("-1"), InstrumentMix({.volume = 1})},
                               {QStringLiteral("0"), InstrumentMix({.volume = 2})},
                               {QStringLiteral("110"), InstrumentMix({.volume = 3})},
                               {QStringLiteral("x"), InstrumentMix({.volume = 4})}};
    EXPECT_EQ(map.find(-1)->volume(), 1);
    EXPECT_EQ(map.find(0)->volume(), 2);
    EXPECT_EQ(map.find(110)->volume(), 3);
    EXPECT_EQ(map.find(u"x")->volume(), 4);
    EXPECT_EQ(map.find(11), nullptr);
    EXPECT_EQ(map.find(-11), nullptr);
    EXPECT_EQ(map.find(1), nullptr);
}

}  // namespace
}  // namespace reelvane::set_builder
