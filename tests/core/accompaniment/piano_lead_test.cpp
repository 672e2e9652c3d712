/*
 * Exercises the piano's tune-carrying part: melody elements in JSON form go through makePianoLead,
 * which turns them into runtime notes and, with rich accompaniment, adds softer chord tones below
 * some of them. The fixture holds the tune map, texture plan and melody that the inputs refer to,
 * and its tests fill the melody before building the part. The later tests call the helpers
 * directly: whether a piano carries the tune, which companion keys are chosen, and how the closing
 * chord is laid out.
 */
#include "core/accompaniment/piano_lead.h"

#include "core/accompaniment/ending_sonority.h"
#include "core/accompaniment/piano_voicing.h"
#include "core/arrangement/texture_plan.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <set>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::RuntimeNote;
using arrangement::TexturePlan;
using nlohmann::ordered_json;
using set_builder::AccompanimentRichness;
using set_builder::InstrumentMix;
using set_builder::InstrumentMixMap;
using set_builder::MelodyRole;
using set_builder::TradSet;

ordered_json melodyMap(double onset, double duration, std::vector<int> pitches, double beat = 1.0) {
    return {{"o", onset}, {"d", duration}, {"p", pitches}, {"k", "n"},
            {"b", beat},  {"a", 1},        {"v", 90},      {"ov", 85}};
}

class PianoLeadTest : public ::testing::Test {
protected:
    // The inputs hold addresses of fixture members, so the map and plan outlive the call. With the
    // offset of 64 an element at onset 2 sounds at 66, and serials count up from 1000.
    PianoLeadResult lead(AccompanimentRichness richness, std::int64_t seed = 5) {
        PianoLeadInputs inputs;
        inputs.serialStart = 1000;
        inputs.melody = melody_;
        inputs.repeat = 1;
        inputs.richness = richness;
        inputs.seed = seed;
        inputs.offset = 64.0;
        inputs.tuneMap = &tune_;
        inputs.texturePlan = &plan_;
        return makePianoLead(inputs);
    }

    // One harmony covers all 64 quarters with pitch classes 7, 11 and 2, so 67 (class 7) is a
    // chord tone everywhere and 69 (class 9) is not.
    ordered_json tune_ = {{"duration", 64.0},
                          {"runtime",
                           {{"harmony",
                             {{"events",
                               {{{"startQuarter", 0.0},
                                 {"endQuarter", 64.0},
                                 {"rootPitchClass", 7},
                                 {"pitchClasses", {7, 11, 2}}}}}}}}}};
    std::vector<ordered_json> melody_;
    TexturePlan plan_{{}, 5, QStringLiteral("session")};
};

TEST_F(PianoLeadTest, ConservativeWritesTheMelodyAlone) {
    for (int i = 0; i < 16; ++i) melody_.push_back(melodyMap(2.0 * i, 2.0, {67}));
    const auto result = lead(AccompanimentRichness::conservative);
    ASSERT_EQ(result.notes.size(), 16u);
    EXPECT_EQ(result.nextSerial, 1016);
    const RuntimeNote& first = result.notes.front();
    EXPECT_DOUBLE_EQ(first.start(), 64.0);
    // The element carries accent 1 but the note comes out with 8, so the accent is not copied
    // through; the two velocities, 90 and 85, are.
    EXPECT_EQ(first.accent(), 8);
    EXPECT_EQ(first.velocity(), 90);
    EXPECT_EQ(first.ornamentVelocity(), 85);
    EXPECT_EQ(first.outputProgram(), 100);
    EXPECT_TRUE(first.pianoRightHand());
    EXPECT_TRUE(first.structuralAttack());
}

TEST_F(PianoLeadTest, OnlyPlainChordToneNotesGetCompanions) {
    // Per group of four: a chord tone, a non-chord tone, a tied and a grace note, all strong.
    for (int i = 0; i < 24; ++i) {
        const double at = 2.0 * i;
        ordered_json note = melodyMap(at, 2.0, {i % 4 == 1 ? 69 : 67});
        if (i % 4 == 2) note["t"] = "start";
        if (i % 4 == 3) note["g"] = true;
        melody_.push_back(note);
    }
    const auto result = lead(AccompanimentRichness::rich);
    std::set<double> withCompanions;
    std::set<std::int64_t> serials;
    for (const RuntimeNote& note : result.notes) {
        serials.insert(note.serial());
        if (note.kind() != QStringLiteral("c")) continue;
        withCompanions.insert(note.start());
        EXPECT_DOUBLE_EQ(note.velocityScale(), 0.75);
        EXPECT_LE(note.pitches().front(), 67 - 3);
        EXPECT_TRUE(note.pitches().front() % 12 == 7 || note.pitches().front() % 12 == 11 ||
                    note.pitches().front() % 12 == 2);
    }
    ASSERT_FALSE(withCompanions.empty());
    for (double start : withCompanions) {
        // Undoes the offset and the two-quarter spacing to get back to the index in the group: a
        // start of 72 gives 8 / 2 = 4, and 4 % 4 = 0, the plain chord tone.
        EXPECT_EQ(static_cast<int>(start - 64.0) / 2 % 4, 0) << start;
    }
    EXPECT_EQ(serials.size(), result.notes.size());
    // Companions draw on the same counter as the melody, so as many serials are used up as notes
    // are written, with no number shared or skipped.
    EXPECT_EQ(result.nextSerial, 1000 + static_cast<std::int64_t>(result.notes.size()));
}

// The element without pitches and the one of zero duration give no note but still take 1001 and
// 1002, which is why the last element gets 1003.
TEST_F(PianoLeadTest, ElementsWithoutKeysStillUseASerial) {
    melody_ = {melodyMap(0.0, 1.0, {67}), melodyMap(1.0, 1.0, {}), melodyMap(2.0, 0.0, {69}),
               melodyMap(3.0, 1.0, {71})};
    const auto result = lead(AccompanimentRichness::conservative);
    ASSERT_EQ(result.notes.size(), 2u);
    EXPECT_EQ(result.notes[0].serial(), 1000);
    EXPECT_EQ(result.notes[1].serial(), 1003);
    EXPECT_EQ(result.nextSerial, 1004);
}

// Three notes of a sixth of a quarter fill half a quarter, and two notes of 0.25 replace them. The
// middle element's serial 11 drops out, so the second note, moved from 0.333 to 0.25, has 12, and
// all four elements still count toward nextSerial.
TEST_F(PianoLeadTest, ReelTripletsOfOnePitchBecomeDuplets) {
    const double third = 1.0 / 6.0;
    melody_ = {melodyMap(0.0, third, {67}), melodyMap(third, third, {67}),
               melodyMap(2 * third, third, {67}), melodyMap(0.5, 0.5, {71})};
    for (int k = 0; k < 3; ++k) melody_[k]["triplet"] = 1;
    PianoLeadInputs inputs;
    inputs.serialStart = 10;
    inputs.melody = melody_;
    inputs.richness = AccompanimentRichness::conservative;
    inputs.reel = true;
    inputs.tuneMap = &tune_;
    inputs.texturePlan = &plan_;
    const auto result = makePianoLead(inputs);
    ASSERT_EQ(result.notes.size(), 3u);
    EXPECT_EQ(result.notes[0].serial(), 10);
    EXPECT_EQ(result.notes[1].serial(), 12);
    EXPECT_NEAR(result.notes[1].start(), 0.25, 1e-9);
    EXPECT_NEAR(result.notes[0].duration(), 0.25, 1e-9);
    EXPECT_FALSE(result.notes[0].fromReelDuplet());
    EXPECT_EQ(result.nextSerial, 14);
}

TEST(PianoLeadsMelodyTest, ASoundingPianoWithTheGuideRoleOrAsTheLead) {
    const auto setOf = [](std::vector<int> accompaniment, std::optional<MelodyRole> role,
                          int lead = set_builder::programs::noLead) {
        InstrumentMixMap mix;
        if (role) {
            InstrumentMix::Fields fields;
            fields.melodyRole = role;
            mix = InstrumentMixMap{{QStringLiteral("0"), InstrumentMix(fields)}};
        }
        return TradSet(TradSet::Fields{.leadInstrumentProgram = lead,
                                       .accompanimentPrograms = std::move(accompaniment),
                                       .accompanimentRichness = AccompanimentRichness::rich,
                                       .instrumentMix = mix});
    };
    EXPECT_FALSE(pianoLeadsMelody(setOf({24, 0}, std::nullopt)));
    EXPECT_FALSE(pianoLeadsMelody(setOf({24, 0}, MelodyRole::support)));
    // The guide role alone is not enough: program 0 has to be among the accompaniment programs
    // too.
    EXPECT_FALSE(pianoLeadsMelody(setOf({24}, MelodyRole::guide)));
    // The lead plays the tune, whatever the piano's role.
    EXPECT_TRUE(pianoLeadsMelody(setOf({}, std::nullopt, 0)));
    EXPECT_TRUE(pianoLeadsMelody(setOf({24, 0}, MelodyRole::support, 0)));
    EXPECT_FALSE(pianoLeadsMelody(setOf({0}, std::nullopt, 78)));
    const TradSet leading = setOf({24, 0}, MelodyRole::guide);
    EXPECT_TRUE(pianoLeadsMelody(leading));
    const EndingSonority c(60, 0, {0, 4, 7});
    EXPECT_EQ(pianoEndingVoicing(c, leading),
              pianoEndingVoicingFor(c, leading.effectiveAccompanimentRichness(), true));
}

TEST(PianoLeadCompanionTest, FirstAFourthBelowThenNearTheLastCompanions) {
    // Keys of the three classes at least three below 67 are 62, 59, 55 and so on. 62 lies five
    // below, a fourth, and is taken first; a second companion goes under it to 59.
    EXPECT_EQ(pianoLeadCompanionKeys(67, {7, 11, 2}, {}, 1), (std::vector<int>{62}));
    EXPECT_EQ(pianoLeadCompanionKeys(67, {7, 11, 2}, {}, 2), (std::vector<int>{62, 59}));
    // A fourth below 71 points to 66, with 67 right beside it, but the earlier companion 62 pulls
    // the choice back to itself.
    EXPECT_EQ(pianoLeadCompanionKeys(71, {7, 11, 2}, {62}, 1), (std::vector<int>{62}));
    // Equal cost goes to the higher key.
    EXPECT_EQ(pianoLeadCompanionKeys(74, {7, 11, 2}, {}, 1), (std::vector<int>{71}));
    EXPECT_TRUE(pianoLeadCompanionKeys(50, {7, 11, 2}, {}, 2).empty());
}

TEST(PianoEndingVoicingTest, LeftPairTopAndCompanionsByRichnessAndLead) {
    const EndingSonority c(60, 0, {0, 4, 7});
    const std::array<std::int64_t, 1> tags{126};
    // Asks the voicing function itself for the left pair, so the test fixes what follows the pair,
    // the top note and then the companions, without fixing the pair's keys.
    const std::vector<int> left =
        pianoLeftHandVoicing(PianoFrame{0.0, 36, {48, 52, 55}, 60, 60, 0, 0}, tags, 0);
    std::vector<int> expected = left;
    expected.insert(expected.end(), {60, 64, 55});
    EXPECT_EQ(pianoEndingVoicingFor(c, AccompanimentRichness::rich, false), expected);
    expected.resize(left.size());
    expected.insert(expected.end(), {60, 55, 52});
    EXPECT_EQ(pianoEndingVoicingFor(c, AccompanimentRichness::rich, true), expected);
    EXPECT_EQ(pianoEndingVoicingFor(c, AccompanimentRichness::conservative, false).size(), 3u);
    // Index 2 is the first key after the left pair. The ending note 43 comes back as 55, an octave
    // higher.
    EXPECT_EQ(pianoEndingVoicingFor(EndingSonority(43, 0, {0, 4, 7}),
                                    AccompanimentRichness::session, false)[2],
              55);
}

}  // namespace
}  // namespace reelvane::accompaniment
