/*
 * Checks how TradSet turns its stored tempo values into the rates it shows, plays and counts in,
 * under the jig-reference, primary-pulse and legacy-quarter policies. Small helpers build tunes
 * and sets for one policy, and the tests compare the derived rates with hand-worked numbers. Rates
 * come in two units, pulses and quarters per minute, linked by the pulse length of a tune's meter,
 * such as 1.5 quarters for 6/8 and 2 for 4/4. Later tests follow the write path, where
 * withFirstDisplayBpm, forPractice and copyWith return a new set whose stored fields are read
 * back. Sets are built per test or per parameter case, so the tests need no fixed order.
 */
#include "features/set_builder/domain/trad_set.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::set_builder {
namespace {

using library::Tune;

// The policy id is what selects the formulas. An id such as v9 is read as primary pulse instead of
// being rejected, so a mistyped id here may show up only as wrong numbers.
const QString kJigReference = QStringLiteral("jig_reference_bpm_v5_80_140");
const QString kPrimaryPulse = QStringLiteral("primary_pulse_v4_80_160");
const QString kLegacyQuarter = QStringLiteral("legacy_quarter_v3");
// The two profiles differ in base rates and in how they treat the scale. A jig is based on 110 and
// a reel on 85 here, against 120 and 90 under the legacy profile.
const QString kCurrentProfile = QStringLiteral("reelvane_dance_bpm_v78_independent_20261023");
const QString kLegacyProfile = QStringLiteral("reelvane_dance_bpm_v5_reel_3_4_20261012");
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The asset path is built from the rhythm alone, so two tunes with the same rhythm but different
// meters share a path. Cases that need to tell tunes apart must do it by rhythm or meter.
Tune tune(const char* rhythm, const char* meter) {
    Tune::Fields fields;
    fields.assetPath = QStringLiteral("user-abc/") + rhythm + ".abc";
    fields.rhythm = QString::fromLatin1(rhythm);
    fields.meter = QString::fromLatin1(meter);
    return Tune(fields);
}
Tune jig() { return tune("Jig", "6/8"); }
Tune reel() { return tune("Reel", "4/4"); }

// Each entry is made from the tune alone, without a multiplier or pulse override. Tests that need
// either one copy an entry with the change or build it from SetEntry::Fields.
std::vector<SetEntry> entriesOf(const std::vector<Tune>& tunes) {
    std::vector<SetEntry> entries;
    for (const Tune& t : tunes) entries.emplace_back(t);
    return entries;
}

// A set under the jig-reference policy with the given dance profile.
TradSet jigReferenceSet(const QString& profile, std::vector<Tune> tunes,
                        std::optional<double> storedScale = std::nullopt,
                        std::optional<double> storedPulse = std::nullopt) {
    // Designated initializers must follow the order in which Fields declares its members, so a new
    // field has to be inserted in that position or the call will not compile.
    return TradSet(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                   .storedSessionPulseBpm = storedPulse,
                                   .storedTempoScale = storedScale,
                                   .tempoPolicyVersion = kJigReference,
                                   .danceProfileVersion = profile,
                                   .entries = entriesOf(tunes)});
}

// With the default of no entries the stored pulse is read back unclamped; once there are tunes,
// their shown rates are held within 80 to 160. Tests of clamping therefore have to pass entries.
TradSet primaryPulseSet(std::optional<double> storedPulse, std::vector<SetEntry> entries = {}) {
    return TradSet(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                   .storedSessionPulseBpm = storedPulse,
                                   .tempoPolicyVersion = kPrimaryPulse,
                                   .entries = std::move(entries)});
}

// The stored value counts quarters, not pulses: 120 shows as 80 for a jig (120 / 1.5) and 60 for a
// reel (120 / 2). Passing nullopt gives the default of 150 quarters.
TradSet legacyQuarterSet(std::optional<double> quarter, std::vector<Tune> tunes) {
    return TradSet(TradSet::Fields{.legacyQuarterBpm = quarter,
                                   .tempoPolicyVersion = kLegacyQuarter,
                                   .entries = entriesOf(tunes)});
}

// Passes only if the action throws a FormatException with exactly this text. The messages matter
// because they reveal which value was checked, the scale or the rate. An exception of another type
// is not caught here and fails the test through the framework.
void expectFormatError(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "expected FormatException \"" << message << "\"";
    } catch (const FormatException& error) {
        EXPECT_EQ(error.what(), message);
    }
}

// ---- an empty set ----

struct EmptySetCase {
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores and must be unique within its suite.
    std::string name;
    TradSet set;
    double scale;
    double sessionPulse;
    int minimum;
    int maximum;
    double baseQuarter;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// output. Without it a struct with no printer is dumped as raw bytes.
void PrintTo(const EmptySetCase& c, std::ostream* out) { *out << c.name; }

class TradSetEmptyTempoTest : public ::testing::TestWithParam<EmptySetCase> {};

// With no first tune there is no meter to read, so the pulse is one quarter and the count-in is
// four pulses whatever the policy. The expected whole display rate is rounded from the session
// pulse instead of being listed separately.
TEST_P(TradSetEmptyTempoTest, FallsBackToThePolicysReference) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(c.set.tempoScale(), c.scale);
    EXPECT_DOUBLE_EQ(c.set.sessionPulseBpm(), c.sessionPulse);
    EXPECT_EQ(c.set.displayBpm(), static_cast<int>(std::lround(c.sessionPulse)));
    EXPECT_EQ(c.set.minimumDisplayBpm(), c.minimum);
    EXPECT_EQ(c.set.maximumDisplayBpm(), c.maximum);
    EXPECT_DOUBLE_EQ(c.set.baseQuarterBpm(), c.baseQuarter);
    EXPECT_EQ(c.set.tempoPulseQuarters(), 1.0);
    EXPECT_EQ(c.set.countInPulsesPerBar(), 4);
    EXPECT_FALSE(c.set.isMixedTempo());
}

// Two rows do not follow from a single formula. The legacy-quarter set reports a pulse of 120
// beside a quarter rate of 150, although its pulse length is one quarter. The primary-pulse set
// keeps its stored 200, while its scale, 200 / 120 = 1.67, is limited to 7/6.
INSTANTIATE_TEST_SUITE_P(
    Policies, TradSetEmptyTempoTest,
    ::testing::Values(
        EmptySetCase{"jig_reference_current_profile", jigReferenceSet(kCurrentProfile, {}), 1.0,
                     110.0, 70, 130, 110.0},
        EmptySetCase{"jig_reference_legacy_profile", jigReferenceSet(kLegacyProfile, {}), 1.0,
                     120.0, 80, 140, 120.0},
        EmptySetCase{
            "older_jig_reference_id_is_the_same_policy",
            TradSet(TradSet::Fields{.tempoPolicyVersion = QStringLiteral("jig_reference_bpm_v5"),
                                    .danceProfileVersion = kCurrentProfile}),
            1.0, 110.0, 70, 130, 110.0},
        EmptySetCase{"legacy_quarter_nothing_stored", legacyQuarterSet(std::nullopt, {}), 1.0,
                     120.0, 20, 400, 150.0},
        EmptySetCase{"primary_pulse_stored_rate_unclamped", primaryPulseSet(200.0), 7.0 / 6.0,
                     200.0, 80, 160, 200.0},
        EmptySetCase{"unknown_policy_reads_as_primary_pulse",
                     TradSet(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                             .tempoPolicyVersion = QStringLiteral("v9")}),
                     1.0, 120.0, 80, 160, 120.0}),
    [](const auto& info) { return info.param.name; });

// ---- rates shown per tune ----

struct DisplayCase {
    std::string name;
    TradSet set;
    std::vector<double> shown;  // per entry, in order
};

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

class TradSetDisplayBpmTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(TradSetDisplayBpmTest, EachTuneShowsItsPolicyRate) {
    const auto& c = GetParam();
    // A fatal assertion, because the loop indexes entries by the size of the expected list and a
    // mismatch would read past the end.
    ASSERT_EQ(c.set.entries().size(), c.shown.size());
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
        EXPECT_NEAR(c.set.displayBpmFor(c.set.entries()[i].tune()), c.shown[i], 1e-9) << i;
    }
    // The session pulse has to equal the first tune's shown rate, which makes the order of the
    // entries significant. Each case needs at least one expected value for front() to be valid.
    EXPECT_NEAR(c.set.sessionPulseBpm(), c.shown.front(), 1e-9);
}

// The shown rate is base times scale under the jig-reference policy. A stored rate is first turned
// into a scale by the first tune's base: 102 / 85 = 1.2 for the reel, so the jig behind it shows
// 110 * 1.2 = 132. Only the legacy profile limits the scale, which is why 1.5 gives 120 * 7/6 =
// 140 there but 110 * 1.5 = 165 under the current one.
INSTANTIATE_TEST_SUITE_P(
    Policies, TradSetDisplayBpmTest,
    ::testing::Values(
        DisplayCase{"legacy_profile_scale_clamped_to_seven_sixths",
                    jigReferenceSet(kLegacyProfile, {jig()}, 1.5),
                    {140.0}},
        DisplayCase{"current_profile_scale_checked_not_clamped",
                    jigReferenceSet(kCurrentProfile, {jig()}, 1.5),
                    {165.0}},
        DisplayCase{"current_profile_bases",
                    jigReferenceSet(kCurrentProfile, {reel(), jig()}),
                    {85.0, 110.0}},
        DisplayCase{"legacy_profile_bases",
                    jigReferenceSet(kLegacyProfile, {reel(), jig()}, 0.9),
                    {81.0, 108.0}},
        DisplayCase{"legacy_profile_unknown_takes_slowest_of_the_set",
                    jigReferenceSet(kLegacyProfile, {tune("Set Dance", "6/8"), jig(), reel()}),
                    {90.0, 120.0, 90.0}},
        DisplayCase{"current_profile_scale_from_stored_rate",
                    jigReferenceSet(kCurrentProfile, {reel(), jig()}, std::nullopt, 102.0),
                    {102.0, 132.0}},
        DisplayCase{"legacy_profile_scale_from_stored_rate",
                    jigReferenceSet(kLegacyProfile, {jig()}, std::nullopt, 132.0),
                    {132.0}},
        DisplayCase{"legacy_quarter_default_150",
                    legacyQuarterSet(std::nullopt, {jig(), reel()}),
                    {100.0, 75.0}},
        DisplayCase{"legacy_quarter_unreadable_meter_is_one_quarter",
                    legacyQuarterSet(120.0, {tune("Reel", "")}),
                    {120.0}},
        DisplayCase{"primary_pulse_clamped_for_tunes",
                    primaryPulseSet(200.0, entriesOf({jig(), reel()})),
                    {160.0, 160.0}},
        DisplayCase{"primary_pulse_default_120",
                    primaryPulseSet(std::nullopt, entriesOf({reel()})),
                    {120.0}}),
    [](const auto& info) { return info.param.name; });

// A stored scale of zero and a stored rate of -5 fail with different messages, since each is
// checked as the kind of value it is. The legacy profile instead raises a scale of 0.1 to its
// lower limit of 2/3.
TEST(TradSetTempoScale, CurrentProfileChecksStoredValuesInsteadOfClamping) {
    expectFormatError([] { jigReferenceSet(kCurrentProfile, {jig()}, 0.0).tempoScale(); },
                      "Tempo scale must be finite and positive.");
    expectFormatError(
        [] { jigReferenceSet(kCurrentProfile, {jig()}, std::nullopt, -5.0).tempoScale(); },
        "Display BPM must be finite and positive.");
    EXPECT_DOUBLE_EQ(jigReferenceSet(kLegacyProfile, {jig()}, 0.1).tempoScale(), 2.0 / 3.0);
}

// A reel in 4/4 has pulses of two quarters, so 85 pulses make 170 quarters per minute and a bar of
// four quarters counts in with two pulses. The jig reference stays at 110 although the reel comes
// first.
TEST(TradSetQuarterRate, FirstTunesPulseLengthConvertsTheShownRate) {
    const TradSet set = jigReferenceSet(kCurrentProfile, {reel(), jig()});
    EXPECT_EQ(set.tempoPulseQuarters(), 2.0);
    EXPECT_DOUBLE_EQ(set.baseQuarterBpm(), 170.0);
    EXPECT_EQ(set.bpm(), 170);
    EXPECT_EQ(set.countInPulsesPerBar(), 2);
    EXPECT_DOUBLE_EQ(set.jigReferenceBpm(), 110.0);
}

// 155 quarters are 103.33 jig pulses and 77.5 reel pulses, so the label keeps one decimal where
// displayBpm rounds to 103. At 150 the reel gives exactly 75 and the decimal is dropped.
TEST(TradSetLabels, OneDecimalUnlessWhole) {
    const TradSet set = legacyQuarterSet(155.0, {jig(), reel()});
    EXPECT_EQ(set.displayBpmLabel(), u"103.3");
    EXPECT_EQ(set.displayBpm(), 103);
    EXPECT_EQ(set.bpmLabelFor(reel()), u"77.5");
    EXPECT_EQ(legacyQuarterSet(150.0, {reel()}).displayBpmLabel(), u"75");
}

// ---- first tune's meter ----

struct MeterCase {
    std::string name;
    const char* rhythm;
    const char* meter;
    // Compared exactly, without a tolerance, which works because 1.0, 1.5 and 2.0 have exact
    // binary forms.
    double pulseQuarters;
    int countIn;
};

void PrintTo(const MeterCase& c, std::ostream* out) { *out << c.name; }

class TradSetFirstMeterTest : public ::testing::TestWithParam<MeterCase> {};

TEST_P(TradSetFirstMeterTest, PulseAndCountInOfTheFirstTune) {
    const auto& c = GetParam();
    // The jig in second place has a pulse of 1.5 quarters and must not influence the result. In
    // the rows that fall back to 1.0, it would reveal a search for the next readable meter.
    const TradSet set = primaryPulseSet(std::nullopt, entriesOf({tune(c.rhythm, c.meter), jig()}));
    EXPECT_EQ(set.tempoPulseQuarters(), c.pulseQuarters);
    EXPECT_EQ(set.countInPulsesPerBar(), c.countIn);
}

// The count-in is the bar length divided by the pulse: 9/8 holds 4.5 quarters, and 4.5 / 1.5 = 3.
// Blanks inside the meter are tolerated, while a zero numerator, plain words or empty text give
// one quarter per pulse and four pulses.
INSTANTIATE_TEST_SUITE_P(Meters, TradSetFirstMeterTest,
                         ::testing::Values(MeterCase{"reel_common_time", "Reel", "C", 2.0, 2},
                                           MeterCase{"reel_cut_time", "Reel", "C|", 2.0, 2},
                                           MeterCase{"jig_with_blanks", "Jig", " 6 / 8 ", 1.5, 2},
                                           MeterCase{"slip_jig", "Slip Jig", "9/8", 1.5, 3},
                                           MeterCase{"zero_numerator_falls_back", "Reel", "0/4",
                                                     1.0, 4},
                                           MeterCase{"unreadable_meter", "Reel", "four", 1.0, 4},
                                           MeterCase{"empty_meter", "Reel", "", 1.0, 4}),
                         [](const auto& info) { return info.param.name; });

// ---- ranges ----

struct RangeCase {
    std::string name;
    TradSet set;
    int minimum;
    int maximum;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class TradSetDisplayRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(TradSetDisplayRangeTest, PermittedRangeOfTheShownRate) {
    EXPECT_EQ(GetParam().set.minimumDisplayBpm(), GetParam().minimum);
    EXPECT_EQ(GetParam().set.maximumDisplayBpm(), GetParam().maximum);
}

// Legacy-quarter limits of 20 and 400 quarters are converted to pulses and rounded inwards: for a
// jig 13.33 becomes 14 and 266.67 becomes 266. The legacy profile scales its base, so a reel gets
// 90 * 2/3 = 60 to 90 * 7/6 = 105. Current-profile ranges are not scaled from the shown base: a
// reel based on 85 gets 50 to 110.
INSTANTIATE_TEST_SUITE_P(
    Policies, TradSetDisplayRangeTest,
    ::testing::Values(
        RangeCase{"legacy_quarter_first_jig", legacyQuarterSet(std::nullopt, {jig()}), 14, 266},
        RangeCase{"legacy_quarter_first_reel", legacyQuarterSet(std::nullopt, {reel()}), 10, 200},
        RangeCase{"primary_pulse", primaryPulseSet(100.0, entriesOf({reel()})), 80, 160},
        RangeCase{"current_profile_first_jig", jigReferenceSet(kCurrentProfile, {jig()}), 70, 130},
        RangeCase{"current_profile_first_reel_uses_product_base",
                  jigReferenceSet(kCurrentProfile, {reel()}), 50, 110},
        RangeCase{"current_profile_first_waltz_uses_product_base",
                  jigReferenceSet(kCurrentProfile, {tune("Waltz", "3/4")}), 110, 170},
        RangeCase{"current_profile_first_unknown",
                  jigReferenceSet(kCurrentProfile, {tune("Set Dance", "6/8")}), 60, 120},
        RangeCase{"legacy_profile_first_jig", jigReferenceSet(kLegacyProfile, {jig()}), 80, 140},
        RangeCase{"legacy_profile_first_reel", jigReferenceSet(kLegacyProfile, {reel()}), 60, 105}),
    [](const auto& info) { return info.param.name; });

// ---- per-entry rates ----

TEST(TradSetEntryRates, MultiplierScalesThePlayedRateButNotTheShownOne) {
    std::vector<SetEntry> entries = entriesOf({jig(), reel()});
    // copyWith returns a changed entry and leaves the source alone, so the result has to be
    // assigned back into the vector.
    entries[0] = entries[0].copyWith({.tempoMultiplier = 0.9});
    const TradSet set(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                      .tempoPolicyVersion = kJigReference,
                                      .danceProfileVersion = kCurrentProfile,
                                      .entries = entries});
    // The shown rate stays at 110 while the played one is 110 * 0.9 = 99 pulses, or 99 * 1.5 =
    // 148.5 quarters. The multiplier belongs to one entry, so the reel still plays at its full 85.
    EXPECT_DOUBLE_EQ(set.sessionPulseBpm(), 110.0);
    EXPECT_DOUBLE_EQ(set.pulseBpmForEntry(0), 99.0);
    EXPECT_DOUBLE_EQ(set.quarterBpmForEntry(0), 148.5);
    EXPECT_DOUBLE_EQ(set.pulseBpmForEntry(1), 85.0);
    EXPECT_DOUBLE_EQ(set.quarterBpmForEntry(1), 170.0);
}

// Both tunes start from the same 120 quarters, and the multiplier applies to pulse and quarter
// rates alike. The reel goes from 60 to 120 pulses and from 120 to 240 quarters.
TEST(TradSetEntryRates, LegacyQuarterEntriesShareTheQuarterRate) {
    std::vector<SetEntry> entries = entriesOf({jig(), reel()});
    entries[1] = entries[1].copyWith({.tempoMultiplier = 2.0});
    const TradSet set(TradSet::Fields{
        .legacyQuarterBpm = 120.0, .tempoPolicyVersion = kLegacyQuarter, .entries = entries});
    EXPECT_DOUBLE_EQ(set.pulseBpmForEntry(0), 80.0);
    EXPECT_DOUBLE_EQ(set.quarterBpmForEntry(0), 120.0);
    EXPECT_DOUBLE_EQ(set.pulseBpmForEntry(1), 120.0);
    EXPECT_DOUBLE_EQ(set.quarterBpmForEntry(1), 240.0);
}

// An override replaces the set's rate before the multiplier applies: 90 * 1.5 = 135 pulses, and
// 270 quarters for a reel. The override of 200 is cut to 160, and the entry without one takes the
// set's 100.
TEST(TradSetEntryRates, PrimaryPulseOverridesAreClampedThenMultiplied) {
    const TradSet set = primaryPulseSet(
        100.0,
        {SetEntry(
             SetEntry::Fields{.tune = reel(), .pulseBpmOverride = 90.0, .tempoMultiplier = 1.5}),
         SetEntry(jig()), SetEntry(SetEntry::Fields{.tune = jig(), .pulseBpmOverride = 200.0})});
    EXPECT_DOUBLE_EQ(set.pulseBpmForEntry(0), 135.0);
    EXPECT_DOUBLE_EQ(set.quarterBpmForEntry(0), 270.0);
    EXPECT_DOUBLE_EQ(set.pulseBpmForEntry(1), 100.0);
    EXPECT_DOUBLE_EQ(set.pulseBpmForEntry(2), 160.0);
}

// The meter fallback has to hold for playback as well as for the count-in. A pulse length of zero
// here would turn 100 pulses into 0 quarters.
TEST(TradSetEntryRates, ZeroNumeratorMeterPlaysOneQuarterPerPulse) {
    const TradSet set = primaryPulseSet(100.0, entriesOf({tune("Reel", "0/4")}));
    EXPECT_DOUBLE_EQ(set.quarterBpmForEntry(0), 100.0);
}

// With one entry the only valid index is 0. The index one past the end and a negative index must
// both be reported, not wrapped or clamped.
TEST(TradSetEntryRates, IndexOutsideTheEntriesIsARangeError) {
    const TradSet set = primaryPulseSet(100.0, entriesOf({reel()}));
    EXPECT_THROW(set.pulseBpmForEntry(1), RangeError);
    EXPECT_THROW(set.quarterBpmForEntry(-1), RangeError);
}

// ---- mixed tempo ----

struct MixedCase {
    std::string name;
    std::vector<Tune> tunes;
    bool mixed;
};

void PrintTo(const MixedCase& c, std::ostream* out) { *out << c.name; }

class TradSetMixedTempoTest : public ::testing::TestWithParam<MixedCase> {};

// Rhythms are compared by family, so "reel" matches "Reel" and a single jig matches a jig. Meters
// are compared as text: " 6/8" has the same pulse as "6/8" but still makes the set mixed.
TEST_P(TradSetMixedTempoTest, FamilyMeterTextAndPulseMustAllAgree) {
    EXPECT_EQ(legacyQuarterSet(std::nullopt, GetParam().tunes).isMixedTempo(), GetParam().mixed);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, TradSetMixedTempoTest,
    ::testing::Values(
        MixedCase{"single_tune", {reel()}, false},
        MixedCase{"two_reels", {reel(), tune("reel", "4/4")}, false},
        MixedCase{"reel_and_hornpipe", {reel(), tune("Hornpipe", "4/4")}, true},
        MixedCase{"meter_texts_differ_by_a_blank", {jig(), tune("Jig", " 6/8")}, true},
        MixedCase{"jig_in_another_meter", {jig(), tune("Jig", "3/4")}, true},
        MixedCase{
            "double_and_single_jig_share_a_family", {jig(), tune("Single Jig", "6/8")}, false}),
    [](const auto& info) { return info.param.name; });

// ---- choosing the first tune's rate ----

TEST(TradSetFirstDisplayBpm, CurrentProfileClampsToTheProductRangeAndDividesByTheBase) {
    // The chosen rate becomes a scale for the whole set, so setting the reel to 100 moves the jig
    // to 110 * 100 / 85, about 129.4. The limit is applied to the first tune's rate before
    // dividing, which is how a jig asked for 200 ends at 130.
    const TradSet reelFirst = jigReferenceSet(kCurrentProfile, {reel(), jig()});
    const TradSet at100 = reelFirst.withFirstDisplayBpm(100.0);
    EXPECT_DOUBLE_EQ(*at100.storedTempoScale(), 100.0 / 85.0);
    EXPECT_NEAR(at100.sessionPulseBpm(), 100.0, 1e-9);
    EXPECT_NEAR(at100.displayBpmFor(jig()), 110.0 * 100.0 / 85.0, 1e-9);

    const TradSet atMost = jigReferenceSet(kCurrentProfile, {jig()}).withFirstDisplayBpm(200.0);
    EXPECT_NEAR(atMost.sessionPulseBpm(), 130.0, 1e-9);
}

// Here the rate is divided by the base first and the scale is limited afterwards. For a jig, 200 /
// 120 is cut to 7/6, giving 140, and 10 / 120 is raised to 2/3, giving 80.
TEST(TradSetFirstDisplayBpm, LegacyProfileClampsTheScale) {
    const TradSet set = jigReferenceSet(kLegacyProfile, {jig()});
    EXPECT_NEAR(set.withFirstDisplayBpm(100.0).sessionPulseBpm(), 100.0, 1e-9);
    EXPECT_NEAR(set.withFirstDisplayBpm(200.0).sessionPulseBpm(), 140.0, 1e-9);
    EXPECT_NEAR(set.withFirstDisplayBpm(10.0).sessionPulseBpm(), 80.0, 1e-9);
}

// The limit is applied before storing, so the field itself holds 160, unlike a set constructed
// with 200. The fields of the other two policies stay empty.
TEST(TradSetFirstDisplayBpm, PrimaryPulseStoresTheClampedRate) {
    const TradSet set = primaryPulseSet(100.0, entriesOf({reel()})).withFirstDisplayBpm(200.0);
    EXPECT_EQ(set.storedSessionPulseBpm(), 160.0);
    EXPECT_EQ(set.storedTempoScale(), std::nullopt);
    EXPECT_EQ(set.legacyQuarterBpm(), std::nullopt);
}

// 100 jig pulses are stored as 100 * 1.5 = 150 quarters, which the reel then shows as 75. This
// policy has no validity check on the way in, so NaN is stored; isnan is needed because NaN never
// compares equal to itself.
TEST(TradSetFirstDisplayBpm, LegacyQuarterStoresTheQuarterRateUnchecked) {
    const TradSet set = legacyQuarterSet(std::nullopt, {jig(), reel()}).withFirstDisplayBpm(100.0);
    EXPECT_EQ(set.legacyQuarterBpm(), 150.0);
    EXPECT_DOUBLE_EQ(set.displayBpmFor(reel()), 75.0);
    const TradSet unchecked = legacyQuarterSet(std::nullopt, {jig()}).withFirstDisplayBpm(kNaN);
    EXPECT_TRUE(std::isnan(*unchecked.legacyQuarterBpm()));
}

// The expected text differs by policy because the check happens at different stages. The legacy
// profile converts to a scale first and complains about the scale, while the others complain about
// the rate as given.
struct BadRateCase {
    std::string name;
    TradSet set;
    double rate;
    std::string message;
};

void PrintTo(const BadRateCase& c, std::ostream* out) { *out << c.name; }

class TradSetBadFirstRateTest : public ::testing::TestWithParam<BadRateCase> {};

TEST_P(TradSetBadFirstRateTest, RejectedWithThePolicysMessage) {
    const auto& c = GetParam();
    expectFormatError([&] { c.set.withFirstDisplayBpm(c.rate); }, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, TradSetBadFirstRateTest,
    ::testing::Values(BadRateCase{"current_profile_zero", jigReferenceSet(kCurrentProfile, {jig()}),
                                  0.0, "Display BPM must be finite and positive."},
                      BadRateCase{"legacy_profile_nan", jigReferenceSet(kLegacyProfile, {jig()}),
                                  kNaN, "Tempo scale must be finite and positive."},
                      BadRateCase{"primary_pulse_negative", primaryPulseSet(100.0), -1.0,
                                  "Session BPM must be finite and positive."},
                      BadRateCase{"primary_pulse_infinite", primaryPulseSet(100.0),
                                  std::numeric_limits<double>::infinity(),
                                  "Session BPM must be finite and positive."}),
    [](const auto& info) { return info.param.name; });

// ---- practice ----

TEST(TradSetForPractice, CurrentProfileRoundsTheFirstRateWithoutClamping) {
    // The scale is chosen so that the first rate is 112.6, which rounds to 113 and is written back
    // as 113 / 110. Rounding the scale itself would lose the whole-number rate.
    const TradSet set = jigReferenceSet(kCurrentProfile, {jig()}, 112.6 / 110.0);
    const TradSet practice = set.forPractice();
    EXPECT_DOUBLE_EQ(practice.tempoScale(), 113.0 / 110.0);
    EXPECT_NEAR(practice.sessionPulseBpm(), 113.0, 1e-9);

    const TradSet fast = jigReferenceSet(kCurrentProfile, {jig()}, 1.5).forPractice();
    EXPECT_NEAR(fast.sessionPulseBpm(), 165.0, 1e-9) << "above the range of 130, kept";
}

// The order matters: rounding comes first and the whole-number maximum is applied after it. The
// jig case, 120 * 1.05 = 126, is already whole and in range, so it must pass through unchanged.
TEST(TradSetForPractice, LegacyProfileClampsTheRoundedRateToTheRange) {
    // A waltz shows 105 * 7/6 = 122.5 at most; rounded that is 123, above its maximum of 122.
    const TradSet set = jigReferenceSet(kLegacyProfile, {tune("Waltz", "3/4")}, 1.5);
    const TradSet practice = set.forPractice();
    EXPECT_NEAR(practice.sessionPulseBpm(), 122.0, 1e-9);

    const TradSet jigFirst = jigReferenceSet(kLegacyProfile, {jig()}, 1.05).forPractice();
    EXPECT_NEAR(jigFirst.sessionPulseBpm(), 126.0, 1e-9);
}

// Fractional rates survive here, since rounding for practice belongs to the jig-reference policy
// alone.
TEST(TradSetForPractice, OtherPoliciesKeepTheSet) {
    EXPECT_EQ(primaryPulseSet(112.6, entriesOf({reel()})).forPractice().storedSessionPulseBpm(),
              112.6);
    EXPECT_EQ(legacyQuarterSet(151.3, {jig()}).forPractice().legacyQuarterBpm(), 151.3);
}

// ---- copyWith's tempo rules ----

TEST(TradSetCopyWithTempo, ScaleIsStoredOnlyUnderTheJigReferencePolicy) {
    // A scale passed under another policy is silently dropped, not converted. Under jig reference
    // it is stored as given, and the legacy profile's limit applies only when tempoScale() reads
    // it.
    const TradSet legacy = legacyQuarterSet(std::nullopt, {jig()});
    EXPECT_EQ(legacy.copyWith({.tempoScale = 1.2}).storedTempoScale(), std::nullopt);

    const TradSet jigRef = jigReferenceSet(kLegacyProfile, {jig()});
    EXPECT_EQ(jigRef.copyWith({.tempoScale = 5.0}).storedTempoScale(), 5.0) << "unchecked";
}

// A change of name alone still fills in the missing scale: 132 / 120 = 1.1 is computed from the
// old set and stored next to the pulse. A copy can therefore hold tempo fields that its source
// left empty.
TEST(TradSetCopyWithTempo, UntouchedTempoIsWrittenOutFromTheGetters) {
    const TradSet set = jigReferenceSet(kLegacyProfile, {jig()}, std::nullopt, 132.0);
    const TradSet copy = set.copyWith({.name = QStringLiteral("x")});
    EXPECT_DOUBLE_EQ(*copy.storedTempoScale(), 1.1);
    EXPECT_DOUBLE_EQ(*copy.storedSessionPulseBpm(), 132.0);
    EXPECT_EQ(copy.legacyQuarterBpm(), std::nullopt);
}

TEST(TradSetCopyWithTempo, GettersReadTheOldSetEvenWhenEntriesAreReplaced) {
    // The old first tune is a jig (base 120): a pulse of 90 is the scale 0.75, although the
    // new first tune is a reel (base 90).
    const TradSet set = jigReferenceSet(kLegacyProfile, {jig()});
    const TradSet copy = set.copyWith({.masterPulseBpm = 90.0, .entries = entriesOf({reel()})});
    EXPECT_DOUBLE_EQ(*copy.storedTempoScale(), 0.75);
    // The stored scale takes precedence over the stored pulse: the reel shows 90 * 0.75 = 67.5,
    // although the copy also stores a pulse of 90.
    EXPECT_DOUBLE_EQ(copy.sessionPulseBpm(), 67.5);
    EXPECT_EQ(copy.storedSessionPulseBpm(), 90.0);
}

// The two fields deliberately disagree afterwards: the scale comes from the limited rate of 130,
// while the pulse field keeps the requested 200.
TEST(TradSetCopyWithTempo, PulseUnderTheCurrentProfileIsClampedToTheProductRange) {
    const TradSet copy =
        jigReferenceSet(kCurrentProfile, {jig()}).copyWith({.sessionPulseBpm = 200.0});
    EXPECT_DOUBLE_EQ(*copy.storedTempoScale(), 130.0 / 110.0);
    EXPECT_EQ(copy.storedSessionPulseBpm(), 200.0);
}

TEST(TradSetCopyWithTempo, MasterPulseWinsOverSessionPulse) {
    const TradSet copy =
        primaryPulseSet(100.0).copyWith({.masterPulseBpm = 90.0, .sessionPulseBpm = 150.0});
    EXPECT_EQ(copy.storedSessionPulseBpm(), 90.0);
}

// Quarters are divided by the first tune's pulse length, so 150 becomes 100 pulses for a jig and
// the scale 100 / 120. The whole-number bpm is also in quarters, 141 / 1.5 = 94, and gives way to
// baseQuarterBpm when both are passed.
TEST(TradSetCopyWithTempo, QuarterRateIsTurnedIntoPulsesOfTheFirstTune) {
    const TradSet jigRef = jigReferenceSet(kLegacyProfile, {jig()});
    const TradSet fromQuarter = jigRef.copyWith({.baseQuarterBpm = 150.0});
    EXPECT_DOUBLE_EQ(*fromQuarter.storedTempoScale(), 100.0 / 120.0);
    EXPECT_DOUBLE_EQ(*fromQuarter.storedSessionPulseBpm(), 100.0);

    const TradSet legacy = legacyQuarterSet(std::nullopt, {jig()});
    const TradSet fromBpm = legacy.copyWith({.bpm = 141});
    EXPECT_EQ(fromBpm.legacyQuarterBpm(), 141.0);
    EXPECT_DOUBLE_EQ(*fromBpm.storedSessionPulseBpm(), 94.0);
    EXPECT_EQ(legacy.copyWith({.baseQuarterBpm = 120.0, .bpm = 141}).legacyQuarterBpm(), 120.0);
}

// Fields left over from the old policy must be cleared, since they mean something else under the
// new one. Moving to legacy quarter keeps the audible speed: 100 pulses become 200 quarters and
// read back as 100.
TEST(TradSetCopyWithTempo, ChangingThePolicyDropsTheOtherPoliciesFields) {
    const TradSet toPrimary =
        legacyQuarterSet(140.0, {jig()})
            .copyWith({.tempoPolicyVersion = kPrimaryPulse, .masterPulseBpm = 100.0});
    EXPECT_EQ(toPrimary.legacyQuarterBpm(), std::nullopt);
    EXPECT_EQ(toPrimary.storedTempoScale(), std::nullopt);
    EXPECT_EQ(toPrimary.storedSessionPulseBpm(), 100.0);

    // Without a stored quarter rate the old set's quarter rate is taken: 100 pulses of a reel.
    const TradSet toLegacy = primaryPulseSet(100.0, entriesOf({reel()}))
                                 .copyWith({.tempoPolicyVersion = kLegacyQuarter});
    EXPECT_EQ(toLegacy.legacyQuarterBpm(), 200.0);
    EXPECT_DOUBLE_EQ(toLegacy.sessionPulseBpm(), 100.0);
}

// As with withFirstDisplayBpm, the message depends on the profile: 0 / 120 is rejected as a scale
// under the legacy one. NaN quarters are still NaN after conversion to pulses, so the current
// profile rejects them as a rate.
TEST(TradSetCopyWithTempo, BadRatesUnderTheJigReferencePolicyFail) {
    const TradSet legacyProfile = jigReferenceSet(kLegacyProfile, {jig()});
    expectFormatError([&] { legacyProfile.copyWith({.masterPulseBpm = 0.0}); },
                      "Tempo scale must be finite and positive.");
    const TradSet currentProfile = jigReferenceSet(kCurrentProfile, {jig()});
    expectFormatError([&] { currentProfile.copyWith({.baseQuarterBpm = kNaN}); },
                      "Display BPM must be finite and positive.");
}

}  // namespace
}  // namespace reelvane::set_builder
