/*
 * Pins down the numeric rules of TempoPolicy through calls that keep no state between them. Two
 * families of entry points are told apart: the normalize calls clamp an odd but usable value into
 * range, the validate calls hand a usable value back unchanged, and both raise FormatException for
 * a value that is not finite and positive. Meter text is read into an optional Meter, and pulseFor
 * builds on the same notation, with a default where the text gives no meter. Doubles are compared
 * exactly, so a limit computed in another way could fail here by one bit.
 */
#include "core/audio/tempo_policy.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <QString>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace reelvane::audio {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares false with everything, so a plain "not above zero" style of check has to be written
// to catch it; that is why it is tried beside infinity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares the whole message, not a part of it. A missing exception is a non-fatal failure, so the
// remaining calls of a loop still run; an exception of another type is not caught here and fails
// the test through the framework.
void expectFormatError(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "expected \"" << message << "\"";
    } catch (const FormatException& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

TEST(TempoPolicy, RecognisesBothJigReferenceIds) {
    EXPECT_TRUE(TempoPolicy::isJigReferencePolicy(u"jig_reference_bpm_v5_80_140"));
    EXPECT_TRUE(TempoPolicy::isJigReferencePolicy(u"jig_reference_bpm_v5"));
    // This id ends in a number range too, so the suffix alone cannot mark a jig reference id.
    EXPECT_FALSE(TempoPolicy::isJigReferencePolicy(u"primary_pulse_v4_80_160"));
    EXPECT_FALSE(TempoPolicy::isJigReferencePolicy(u"legacy_quarter_v3"));
}

TEST(TempoPolicy, NormalizeSessionDefaultsAndClamps) {
    // No stored value gives 120, while a stored one is clamped to 80..160; 97.5 passes with its
    // fraction intact.
    EXPECT_EQ(TempoPolicy::normalizeSession(std::nullopt), 120);
    EXPECT_EQ(TempoPolicy::normalizeSession(200), 160);
    EXPECT_EQ(TempoPolicy::normalizeSession(50), 80);
    EXPECT_EQ(TempoPolicy::normalizeSession(97.5), 97.5);
}

TEST(TempoPolicy, RejectsRatesThatAreNotFinitePositive) {
    for (const double bad : {0.0, -5.0, kInf, kNaN}) {
        expectFormatError([bad] { TempoPolicy::normalizeSession(bad); },
                          "Session BPM must be finite and positive.");
        expectFormatError([bad] { TempoPolicy::normalizeScale(bad); },
                          "Tempo scale must be finite and positive.");
        expectFormatError([bad] { TempoPolicy::validateScale(bad); },
                          "Tempo scale must be finite and positive.");
        expectFormatError([bad] { TempoPolicy::validateDisplay(bad); },
                          "Display BPM must be finite and positive.");
        // The base of 110 is usable, so the error comes from the first argument alone.
        expectFormatError([bad] { TempoPolicy::normalizeDanceDisplay(bad, 110); },
                          "Display BPM must be finite and positive.");
    }
}

TEST(TempoPolicy, ScaleClampsToTwoThirdsAndSevenSixths) {
    EXPECT_EQ(TempoPolicy::normalizeScale(2), 7.0 / 6.0);
    EXPECT_EQ(TempoPolicy::normalizeScale(0.5), 2.0 / 3.0);
    EXPECT_EQ(TempoPolicy::normalizeScale(1), 1);
    // The same 2 that normalizeScale cuts to 7/6 comes back whole: validation checks without
    // clamping.
    EXPECT_EQ(TempoPolicy::validateScale(2), 2);
    EXPECT_EQ(TempoPolicy::validateDisplay(400), 400);
}

TEST(TempoPolicy, DanceDisplayStaysNearTheBase) {
    // For a base of 110 the limits lie 20 above and 40 below, so the band is not symmetric.
    EXPECT_EQ(TempoPolicy::normalizeDanceDisplay(200, 110), 130);
    EXPECT_EQ(TempoPolicy::normalizeDanceDisplay(20, 110), 70);
    EXPECT_EQ(TempoPolicy::normalizeDanceDisplay(100, 110), 100);
}

struct ParseMeterCase {
    std::string name;
    QString text;
    std::optional<Meter> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseMeterCase.
void PrintTo(const ParseMeterCase& c, std::ostream* out) { *out << c.name; }

class TempoPolicyParseMeterTest : public ::testing::TestWithParam<ParseMeterCase> {};

TEST_P(TempoPolicyParseMeterTest, ReadsWholeMeterText) {
    EXPECT_EQ(TempoPolicy::parseMeter(GetParam().text), GetParam().expected);
}

// The case names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, TempoPolicyParseMeterTest,
                         ::testing::Values(ParseMeterCase{"blanks_around", " 6/8 ", Meter{6, 8}},
                                           ParseMeterCase{"blanks_inside", "12 / 8", Meter{12, 8}},
                                           ParseMeterCase{"common_time", "C", Meter{4, 4}},
                                           ParseMeterCase{"cut_time", " C| ", Meter{2, 2}},
                                           ParseMeterCase{"zero_numerator", "0/4", std::nullopt},
                                           ParseMeterCase{"zero_denominator", "4/0", std::nullopt},
                                           ParseMeterCase{"extra_slash", "6/8/8", std::nullopt},
                                           ParseMeterCase{"empty", "", std::nullopt},
                                           ParseMeterCase{"none", "none", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

TEST(TempoPolicy, PulseForFallsBackToOneQuarter) {
    EXPECT_EQ(TempoPolicy::pulseFor(u"Reel", u""), 1);
    EXPECT_EQ(TempoPolicy::pulseFor(u"Reel", u"0/4"), 1);
    EXPECT_EQ(TempoPolicy::pulseFor(u"Reel", u"C|"), 2);
    // Pulses are counted in quarters: half a 6/8 bar is three eighths, 3 * 0.5 = 1.5, and C| reads
    // as 2/2, whose half-note beat is 2.
    EXPECT_EQ(TempoPolicy::pulseFor(u"Jig", u"6/8"), 1.5);
    EXPECT_EQ(TempoPolicy::pulseFor(u"Hornpipe", u"4/4"), 2);
}

}  // namespace
}  // namespace reelvane::audio
