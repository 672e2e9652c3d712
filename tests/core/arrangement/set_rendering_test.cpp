/*
 * These tests check the steps that reshape rendered notes before they become MIDI: piano note
 * ends, trimming at a set's ending, instrument dynamics and the choice of attack calibration. Each
 * step is called directly with small hand-made lists, so no set layout is needed. Runtime notes
 * supply the written facts and rendered notes the values to change, and the two are paired by
 * serial.
 */
#include "core/arrangement/set_rendering.h"

#include "core/audio/tempo_map.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_map>
#include <vector>

namespace reelvane::arrangement::detail::set_rendering_tests {
namespace {

using audio::TempoMap;
using audio::TempoSpan;

/// 120 quarters a minute: 500 ms a quarter.
TempoMap steadyTempo() { return TempoMap({TempoSpan(0, 64, 120, 1, 4)}, 0); }

// The kind is "n" throughout. A test that needs a rarer field takes fields() from the result and
// builds the note again.
RuntimeNote runtimeNote(std::int64_t serial, double start, double duration,
                        std::vector<int> pitches, bool rightHand = false, bool ending = false) {
    RuntimeNote::Fields f;
    f.serial = serial;
    f.start = start;
    f.duration = duration;
    f.pitches = std::move(pitches);
    f.kind = QStringLiteral("n");
    f.pianoRightHand = rightHand;
    f.ending = ending;
    return RuntimeNote(f);
}

RenderedNote rendered(std::int64_t serial, double start, double duration, std::vector<int> pitches,
                      int velocity = 80, std::optional<QString> tie = std::nullopt) {
    return RenderedNote({.start = start,
                         .duration = duration,
                         .pitches = std::move(pitches),
                         .velocity = velocity,
                         .serial = serial,
                         .tie = std::move(tie)});
}

TEST(SetRenderingTest, PianoRightHandOverlapsTheNextPitchAndLetsGoBeforeARepeatedOne) {
    const TempoMap tempo = steadyTempo();
    // Next to another pitch, the first note rings 0.11 quarter (55 ms) past the next start at 1.
    // Before the same pitch, it stops 0.016 quarter (8 ms) early, so the key is up before it is
    // struck again.
    for (const auto& [nextPitch, end] : {std::pair(74, 1.11), std::pair(72, 0.984)}) {
        const std::vector<RuntimeNote> runtime{runtimeNote(1, 0, 1, {72}, true),
                                               runtimeNote(2, 1, 1, {nextPitch}, true)};
        const auto notes = applyPianoEnds({rendered(1, 0.01, 1, {72}, 80, QStringLiteral("start")),
                                           rendered(2, 1, 1, {nextPitch})},
                                          runtime, tempo);
        // The end is a fixed point in time, so the rendered start of 0.01 shortens the duration:
        // 1.11 - 0.01 = 1.10. The last note has no successor and keeps its length.
        EXPECT_NEAR(notes[0].duration(), end - 0.01, 1e-9) << nextPitch;
        EXPECT_EQ(notes[0].tie(), QStringLiteral("start"));
        EXPECT_DOUBLE_EQ(notes[1].duration(), 1.0);
    }

    // A held chord wins over the right hand and never shrinks below 0.025 quarter.
    RuntimeNote::Fields held = runtimeNote(3, 2, 1, {60}, true).fields();
    // The sustain ends exactly where the note starts, which would leave no length at all; the
    // floor of 0.025 quarter, or 12.5 ms, takes over.
    held.pianoChordSustainEnd = 2.0;
    const auto notes = applyPianoEnds({rendered(3, 2, 1, {60})}, {RuntimeNote(held)}, tempo);
    EXPECT_DOUBLE_EQ(notes[0].duration(), 0.025);
}

TEST(SetRenderingTest, NotesRingingIntoTheEndingKeepOnlyItsPitchClasses) {
    const std::set<int> dMajor{2, 6, 9};
    // The ending starts at quarter 8 and has serial 9, by which its own rendered note is told
    // apart from those ringing into it.
    const std::vector<RuntimeNote> runtime{runtimeNote(9, 8, 4, {50, 62}, false, true)};
    struct Case {
        RenderedNote note;
        std::vector<RenderedNote> expected;
    };
    const RenderedNote doubleStop = rendered(1, 7, 2, {62, 71}, 80, QStringLiteral("start"));
    // Pitch classes are keys modulo 12. Key 71 is class 11, outside the chord, so it is split off,
    // cut at 8 and loses the tie, while 62 rings on. Key 64 starts on the ending and disappears. A
    // note that stops at 8 and the ending itself stay whole. Key -13 wraps to class 11 and is cut
    // as well.
    const std::vector<Case> cases{
        {rendered(1, 7, 2, {62, 69}), {rendered(1, 7, 2, {62, 69})}},
        {doubleStop,
         {rendered(1, 7, 2, {62}, 80, QStringLiteral("start")), rendered(1, 7, 1, {71})}},
        {rendered(2, 8, 1, {64, 66}), {rendered(2, 8, 1, {66})}},
        {rendered(3, 6, 2, {61}), {rendered(3, 6, 2, {61})}},
        {rendered(9, 8, 4, {50, 61}), {rendered(9, 8, 4, {50, 61})}},
        {rendered(4, 7, 2, {-13}), {rendered(4, 7, 1, {-13})}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimAtEnding({c.note}, runtime, 8.0, dMajor), c.expected) << c.note;
    }
}

TEST(SetRenderingTest, SoftGuitarKeepsStrongStrumsStrongAndWeakOnesWeak) {
    // Velocity 85 divides strong from weak. Serial 3 is left out of the map, so only a playable
    // velocity is asked of it.
    const std::unordered_map<std::int64_t, bool> strong{{1, true}, {2, false}};
    const auto notes = applyInstrumentDynamics(
        {rendered(1, 0, 1, {52}, 86), rendered(2, 1, 1, {52}, 84), rendered(3, 2, 1, {52}, 127)},
        24, set_builder::InstrumentDynamics::soft, strong);
    EXPECT_GE(notes[0].velocity(), 85);
    EXPECT_LE(notes[1].velocity(), 84);
    EXPECT_GE(notes[2].velocity(), 1);

    // Program 110 gets no such floor: with serial 1 marked strong in the same map, 86 still drops
    // below 85.
    const auto fiddle = applyInstrumentDynamics({rendered(1, 0, 1, {62}, 86)}, 110,
                                                set_builder::InstrumentDynamics::soft, strong);
    EXPECT_LT(fiddle[0].velocity(), 85);
}

TEST(SetRenderingTest, OnlyUncalibratedInstrumentsTakeTheRenderersAttackOffsets) {
    set_builder::TradSet::Fields fullAttack;
    fullAttack.fiddleComparison = set_builder::FiddleComparison::rr2FullAttack;
    const set_builder::TradSet plain;
    const set_builder::TradSet measured(fullAttack);
    // For program 21 the last flag decides: true gives no calibration, false gives it. Program 110
    // is calibrated in the plain set even with that flag on.
    EXPECT_TRUE(attackCalibrationFor(110, plain, true, true));
    EXPECT_FALSE(attackCalibrationFor(110, measured, true, false));
    EXPECT_FALSE(attackCalibrationFor(21, plain, true, true));
    EXPECT_TRUE(attackCalibrationFor(21, plain, true, false));
    EXPECT_FALSE(attackCalibrationFor(78, plain, false, false));
}

}  // namespace
}  // namespace reelvane::arrangement::detail::set_rendering_tests
