/*
 * Checks how an ABC tempo field is read and how the result becomes a tempo record. Parsing doesn't
 * throw on bad text but sorts it into a status, and only an explicit field carries a value.
 * Normalizing then converts that value to quarters and to dance pulses, clamps the pulse to 80 to
 * 160 and derives the effective quarter rate from it, or starts from a default when there is no
 * value.
 */
#include "core/audio/abc_tempo.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace reelvane::audio {
namespace {

using nlohmann::ordered_json;

struct ParseCase {
    std::string name;
    QString text;
    QString status;
    QString unit;
    std::optional<double> value;
};

// GoogleTest finds this overload through the namespace of ParseCase, so it must stay beside the
// type. Failures then show the case name instead of raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class AbcTempoParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AbcTempoParseTest, ReadsUnitAndRate) {
    const auto& c = GetParam();
    const AbcTempo tempo = AbcTempo::parse(c.text);
    EXPECT_EQ(tempo.status(), c.status);
    EXPECT_EQ(tempo.unit(), c.unit);
    EXPECT_EQ(tempo.value(), c.value);
    EXPECT_EQ(tempo.raw(), c.text);
}

// The equals sign separates the last two statuses. Once quoted text is ignored, a field without
// exactly one equals sign is ambiguous; with exactly one, a unit or rate that can't be used makes
// it invalid.
const QString kExplicit = "EXPLICIT_Q";
const QString kAmbiguous = "AMBIGUOUS_OR_TEXT_Q";
const QString kInvalid = "INVALID_SOURCE_FALLBACK";

// Units are added and reduced: 1/8 and 3/8 make 4/8, read as 1/2. In the last case each number
// fits in 64 bits, but the two denominators are neighbours without a common factor, so the sum
// needs their product, near 2^124, and must be refused rather than wrap. 1e400 exceeds the range
// of double and is refused too. The names become part of the test names, so they must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fields, AbcTempoParseTest,
    ::testing::Values(
        ParseCase{"quarter_120", "Q:1/4=120", kExplicit, "1/4", 120.0},
        ParseCase{"field_name_with_blank", "  Q : 3/8 = 80 ", kExplicit, "3/8", 80.0},
        ParseCase{"quoted_text_ignored", "Q:\"Allegro\" 1/4=100", kExplicit, "1/4", 100.0},
        ParseCase{"sum_of_units", "1/8+1/4=60", kExplicit, "3/8", 60.0},
        ParseCase{"unit_reduced", "2/8=120", kExplicit, "1/4", 120.0},
        ParseCase{"units_joined_by_blank", "1/8 3/8=90", kExplicit, "1/2", 90.0},
        ParseCase{"blanks_around_slash", "1 / 4 + 1/8 = 1.5e2", kExplicit, "3/8", 150.0},
        ParseCase{"fractional_rate", "1/4=.5", kExplicit, "1/4", 0.5},
        ParseCase{"bare_number", "Q:120", kAmbiguous, "0/1", std::nullopt},
        ParseCase{"quoted_word_only", "Q:\"Lively\"", kAmbiguous, "0/1", std::nullopt},
        ParseCase{"empty", "", kAmbiguous, "0/1", std::nullopt},
        ParseCase{"two_equals", "1/4=120=130", kAmbiguous, "0/1", std::nullopt},
        ParseCase{"letter_unit", "Q:C=120", kInvalid, "0/1", std::nullopt},
        ParseCase{"word_rate", "Q:1/4=fast", kInvalid, "0/1", std::nullopt},
        ParseCase{"zero_rate", "Q:1/4=0", kInvalid, "0/1", std::nullopt},
        ParseCase{"negative_rate", "Q:1/4=-60", kInvalid, "0/1", std::nullopt},
        ParseCase{"infinite_rate", "Q:1/4=1e400", kInvalid, "0/1", std::nullopt},
        ParseCase{"zero_numerator", "Q:0/4=120", kInvalid, "0/1", std::nullopt},
        ParseCase{"zero_denominator", "Q:1/0=120", kInvalid, "0/1", std::nullopt},
        ParseCase{"no_unit", "=120", kInvalid, "0/1", std::nullopt},
        ParseCase{"text_beside_unit", "1/4 approx=120", kInvalid, "0/1", std::nullopt},
        ParseCase{"number_too_large", "99999999999999999999/4=120", kInvalid, "0/1", std::nullopt},
        ParseCase{"running_sum_overflows", "1/4611686018427387903+1/4611686018427387902=120",
                  kInvalid, "0/1", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(AbcTempoNormalize, SlowReelIsClampedUp) {
    // A pulse of 2 quarters turns 120 quarters into 60 pulses; raised to 80, that gives 160
    // quarters. Objects of ordered_json compare in key order, so the order of the fields is
    // checked as well.
    const ordered_json expected = {{"tempo_policy_version", "jig_reference_bpm_v5_80_140"},
                                   {"source_q_raw", "Q:1/4=120"},
                                   {"source_q_unit", "1/4"},
                                   {"source_q_value", 120.0},
                                   {"source_quarter_bpm", 120.0},
                                   {"source_pulse_bpm", 60.0},
                                   {"pulse_quarters", 2.0},
                                   {"effective_pulse_bpm", 80.0},
                                   {"effective_quarter_bpm", 160.0},
                                   {"tempo_clamped", true},
                                   {"tempo_clamp_reason", "BELOW_MIN_PULSE_BPM"},
                                   {"tempo_source", "abc_q"},
                                   {"status", "EXPLICIT_Q"}};
    EXPECT_EQ(AbcTempo::parse(u"Q:1/4=120").normalize(2), expected);
}

// 3/8 is 1.5 quarters, so 80 of them make 120 quarters and again 80 pulses. That is exactly the
// lower bound, which counts as in range and leaves the reason null.
TEST(AbcTempoNormalize, JigInRangeIsKept) {
    const ordered_json record = AbcTempo::parse(u"Q:3/8=80").normalize(1.5);
    EXPECT_EQ(record["source_quarter_bpm"], 120.0);
    EXPECT_EQ(record["source_pulse_bpm"], 80.0);
    EXPECT_EQ(record["effective_pulse_bpm"], 80.0);
    EXPECT_EQ(record["tempo_clamped"], false);
    EXPECT_TRUE(record["tempo_clamp_reason"].is_null());
}

TEST(AbcTempoNormalize, FastPulseIsClampedDown) {
    const ordered_json record = AbcTempo::parse(u"1/4=200").normalize(1);
    EXPECT_EQ(record["effective_pulse_bpm"], 160.0);
    EXPECT_EQ(record["tempo_clamped"], true);
    EXPECT_EQ(record["tempo_clamp_reason"], "ABOVE_MAX_PULSE_BPM");
}

TEST(AbcTempoNormalize, WithoutValueUsesTheDefaultRate) {
    for (const QString& text : {QString("Q:120"), QString("Q:1/4=0")}) {
        const AbcTempo tempo = AbcTempo::parse(text);
        const std::string status = tempo.status().toStdString();
        // Both statuses take the default of 120 pulses, here 120 * 1.5 = 180 quarters. The source
        // numbers are null, not the 0/1 that unit() reports, and the status doubles as the reason
        // although nothing was clamped.
        const ordered_json expected = {{"tempo_policy_version", "jig_reference_bpm_v5_80_140"},
                                       {"source_q_raw", text.toStdString()},
                                       {"source_q_unit", nullptr},
                                       {"source_q_value", nullptr},
                                       {"source_quarter_bpm", nullptr},
                                       {"source_pulse_bpm", nullptr},
                                       {"pulse_quarters", 1.5},
                                       {"effective_pulse_bpm", 120.0},
                                       {"effective_quarter_bpm", 180.0},
                                       {"tempo_clamped", false},
                                       {"tempo_clamp_reason", status},
                                       {"tempo_source", "default"},
                                       {"status", status}};
        EXPECT_EQ(tempo.normalize(1.5), expected) << status;
    }
}

// 1e308 is still finite, so it parses, but multiplying it by 4 on the way to quarters would exceed
// the range of double. Even an infinite pulse has to end at 160.
TEST(AbcTempoNormalize, RateBeyondDoubleRangeIsClampedNotRefused) {
    const ordered_json record = AbcTempo::parse(u"1/4=1e308").normalize(1);
    EXPECT_EQ(record["effective_pulse_bpm"], 160.0);
    EXPECT_EQ(record["tempo_clamped"], true);
    EXPECT_EQ(record["tempo_clamp_reason"], "ABOVE_MAX_PULSE_BPM");
}

// The quarter rate is divided by the pulse length, so zero can't give a pulse.
TEST(AbcTempoNormalize, RefusesUnusablePulseLength) {
    EXPECT_THROW(AbcTempo::parse(u"1/4=120").normalize(0), ArgumentError);
}

}  // namespace
}  // namespace reelvane::audio
