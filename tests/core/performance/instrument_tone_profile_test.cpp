/*
 * Checks the tone settings that pick an equaliser profile for a program: the built-in session one,
 * one with the user's own gains, or none. Settings are changed by making new ones, through
 * withGain and copyWith, and the tests compare whole values. Gains are held per program beside the
 * mode, so they outlast a mode that ignores them. The JSON tests show that reading drops or clamps
 * what it can't use instead of failing.
 */
#include "core/performance/instrument_tone_profile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace reelvane::performance {
namespace {

using Json = nlohmann::ordered_json;

TEST(ToneBalanceTest, ProfilesByMode) {
    const ToneBalanceSettings defaults;
    EXPECT_EQ(defaults.mode(), ToneBalanceMode::session);
    EXPECT_TRUE(defaults.customGains().empty());
    EXPECT_EQ(defaults.profileFor(21), *InstrumentToneProfile::sessionProfile(21));
    EXPECT_EQ(defaults.profileFor(21)->bands()[2], (ToneBand{600, -1.5, 1.2}));
    // Program 73 has no session profile, so even the default mode gives nothing for it.
    EXPECT_FALSE(defaults.profileFor(73).has_value());

    const ToneBalanceSettings custom = defaults.withGain(110, 0, 3);
    // Flat mode gives no profile at all, although the custom gains are still held.
    EXPECT_FALSE(custom.copyWith(ToneBalanceMode::flat).profileFor(110).has_value());
    EXPECT_EQ(custom.profileFor(110)->bands()[0], (ToneBand{150, 3, 1.0}));
    EXPECT_EQ(custom.copyWith(ToneBalanceMode::session).profileFor(110),
              *InstrumentToneProfile::sessionProfile(110));
}

TEST(ToneBalanceTest, WithGainStartsFromTheSessionGainsAndClamps) {
    // Only band 4 is set: 9 is clamped to 6, and the other four gains are copied from the session
    // profile. Starting from zeros would change bands the user never touched.
    const ToneBalanceSettings changed = ToneBalanceSettings().withGain(110, 4, 9.0);
    EXPECT_EQ(changed.mode(), ToneBalanceMode::custom);
    // The lookup gives a pointer, null when the program has no gains, so the test must stop here
    // before it is dereferenced.
    ASSERT_NE(changed.customGainsFor(110), nullptr);
    EXPECT_EQ(*changed.customGainsFor(110), (std::vector<double>{-2, 1, 0, 1, 6}));
    // A second change keeps the first.
    EXPECT_EQ(*changed.withGain(110, 0, -7).customGainsFor(110),
              (std::vector<double>{-6, 1, 0, 1, 6}));

    // Program 110 has bands 0 to 4, so 5 and -1 miss on either side, and 73 has no bands. Such a
    // change is ignored whole: the mode must not turn to custom either.
    for (const auto& [program, band] : {std::pair{110, 5}, std::pair{73, 0}, std::pair{110, -1}}) {
        const ToneBalanceSettings same = ToneBalanceSettings().withGain(program, band, 3);
        EXPECT_EQ(same, ToneBalanceSettings()) << program << " band " << band;
        EXPECT_EQ(same.mode(), ToneBalanceMode::session);
    }
}

TEST(ToneBalanceTest, GainsSurviveAModeChange) {
    const ToneBalanceSettings custom = ToneBalanceSettings().withGain(24, 1, 2);
    const ToneBalanceSettings back =
        custom.copyWith(ToneBalanceMode::flat).copyWith(ToneBalanceMode::custom);
    EXPECT_EQ(back, custom);
    EXPECT_EQ(back.profileFor(24)->bands()[1].gainDb, 2.0);
}

TEST(ToneBalanceTest, CustomGainsThatDoNotFitTheBandsGiveTheSessionProfile) {
    // Three gains against five bands: a partial list is not padded, the session profile is used
    // instead.
    const ToneBalanceSettings settings(ToneBalanceMode::custom, {{110, {1, 2, 3}}});
    EXPECT_EQ(settings.profileFor(110), *InstrumentToneProfile::sessionProfile(110));
}

TEST(ToneBalanceTest, ReadsLeniently) {
    EXPECT_EQ(ToneBalanceSettings::fromJson(Json{{"mode", "loud"}}), ToneBalanceSettings());
    EXPECT_EQ(ToneBalanceSettings::fromJson(Json::array()), ToneBalanceSettings());
    EXPECT_EQ(ToneBalanceSettings::fromJson(Json{{"mode", 2}, {"custom_gains", 3}}),
              ToneBalanceSettings());

    // For 110 the string is skipped and the numbers are clamped, so [9, "x", -7.5] becomes {6,
    // -6}. Program 73 has no profile, "abc" is no number and the value for 24 is no list, so all
    // three entries go.
    const ToneBalanceSettings read = ToneBalanceSettings::fromJson(Json::parse(
        R"({"mode": "custom", "custom_gains": {"110": [9, "x", -7.5], "73": [1], "abc": [1],
            "24": "loud"}})"));
    EXPECT_EQ(read.mode(), ToneBalanceMode::custom);
    EXPECT_EQ(read.customGains(), (ToneBalanceSettings::CustomGains{{110, {6.0, -6.0}}}));
    // Two gains survived, which don't fit five bands, so custom mode falls back to the session
    // profile.
    EXPECT_EQ(read.profileFor(110), *InstrumentToneProfile::sessionProfile(110));
}

TEST(ToneBalanceTest, WritesTheModeAndProfiledGains) {
    EXPECT_EQ(ToneBalanceSettings().toJson().dump(), R"({"mode":"session","custom_gains":{}})");
    // Program 73 is given gains on purpose: writing leaves it out, so the settings read back equal
    // these without that entry. The flat mode does not stop the other gains from being saved.
    const ToneBalanceSettings settings(ToneBalanceMode::flat,
                                       {{0, {1, 2, 3}}, {73, {1}}, {110, {0, 0, 0, 0, 1.5}}});
    const Json json = settings.toJson();
    EXPECT_EQ(json.dump(),
              R"({"mode":"flat","custom_gains":{"0":[1.0,2.0,3.0],"110":[0.0,0.0,0.0,0.0,1.5]}})");
    EXPECT_EQ(
        ToneBalanceSettings::fromJson(json),
        ToneBalanceSettings(ToneBalanceMode::flat, {{0, {1, 2, 3}}, {110, {0, 0, 0, 0, 1.5}}}));
    EXPECT_EQ(toneBalanceModeText(ToneBalanceMode::custom), "ToneBalanceMode.custom");
}

}  // namespace
}  // namespace reelvane::performance
