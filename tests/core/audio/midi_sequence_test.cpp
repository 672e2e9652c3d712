/*
 * Pins the value semantics and JSON form of MidiSequence and MidiNote: key order when written,
 * equality after reading back, copies that change just the named fields, and the exception type
 * for bad input.
 */
#include "core/audio/midi_sequence.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace reelvane::audio {
namespace {

TEST(MidiSequenceTest, JsonRoundTripsInFieldOrder) {
    const MidiSequence sequence(MidiSequence::standardTicksPerQuarter,
                                {MidiNote(0, 240, 62), MidiNote(240, 480, 66)}, true, 6, 8);
    const auto json = sequence.toJson();
    EXPECT_EQ(json.dump(),
              R"({"ticks_per_quarter":480,"notes":[{"start_tick":0,"end_tick":240,"pitch":62},)"
              R"({"start_tick":240,"end_tick":480,"pitch":66}],"minor":true,)"
              R"("meter_numerator":6,"meter_denominator":8})");
    EXPECT_EQ(MidiSequence::fromJson(json), sequence);
}

TEST(MidiSequenceTest, CopyWithChangesOnlyTheGivenFields) {
    const MidiSequence sequence(480, {MidiNote(0, 480, 60)}, false, 4, 4);
    const auto changed = sequence.copyWith({.minor = true});
    EXPECT_TRUE(changed.minor());
    EXPECT_EQ(changed.notes(), sequence.notes());
    EXPECT_EQ(MidiNote(0, 480, 60).copyWith({.pitch = 67}), MidiNote(0, 480, 67));
}

TEST(MidiSequenceTest, RejectsWrongKindsAndOutOfRangeTicks) {
    auto json = MidiSequence(480, {MidiNote(0, 1, 60)}, false, 4, 4).toJson();
    // 60.5 is a JSON number but not an integer, so it counts as the wrong kind and raises
    // TypeError instead of being rounded.
    json["notes"][0]["pitch"] = 60.5;
    EXPECT_THROW(MidiSequence::fromJson(json), TypeError);
    EXPECT_THROW(MidiSequence::fromJson(nlohmann::ordered_json::array()), TypeError);
    // 5'000'000'000 is an integer of the right kind but needs more than 32 bits, so RangeError is
    // raised instead of a wrapped tick.
    EXPECT_THROW(MidiNote::fromJson({{"start_tick", 0}, {"end_tick", 5'000'000'000}, {"pitch", 1}}),
                 RangeError);
}

}  // namespace
}  // namespace reelvane::audio
