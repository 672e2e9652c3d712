/*
 * Checks how the closing chord of a tune is derived from its source data and then voiced for an
 * instrument. fromSource settles on a melody note and a harmony under it, and falls back to other
 * data when either is missing. voice turns the finished sonority into MIDI pitches for a program.
 * Expected sonorities read as source pitch, root class and set of pitch classes.
 */
#include "core/accompaniment/ending_sonority.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace reelvane::accompaniment {
namespace {

using nlohmann::ordered_json;

ordered_json event(double start, double duration, int pitch) {
    return {{"start_quarter", start}, {"duration_quarter", duration}, {"midi_pitches", {pitch}}};
}

ordered_json harmony(double start, double end, int root, std::vector<int> classes,
                     double confidence) {
    return {{"startQuarter", start},
            {"endQuarter", end},
            {"pitchClasses", classes},
            {"rootPitchClass", root},
            {"confidence", confidence}};
}

// A reel bar that ends on a sixteenth E5 after a dotted-quarter D5, over G major.
ordered_json passingNoteReel(double confidence) {
    ordered_json source = {{"duration", 8.0}, {"key", "G"}};
    // Pitch 76 sounds only from 7.5 to 7.75, so 74 before it, six times as long, is expected as
    // the source note.
    source["events"] = {event(4.0, 2.0, 71),
                        event(6.0, 1.5, 74),
                        event(7.5, 0.25, 76),
                        {{"start_quarter", 7.75}, {"duration_quarter", 0.25}, {"is_rest", true}}};
    source["runtime"]["harmony"]["events"] = {harmony(0.0, 8.0, 7, {7, 11, 2}, confidence)};
    return source;
}

TEST(EndingSonorityTest, ShortPassingNoteYieldsAndConfidenceDecidesTheThird) {
    const ordered_json block = ordered_json::object();
    // Class 11 is the third above root 7. At confidence 0.5 it is left out and the bare fifth of 7
    // and 2 remains; 0.55 is enough to add it.
    EXPECT_EQ(EndingSonority::fromSource(passingNoteReel(0.5), block),
              EndingSonority(74, 7, {7, 2}));
    EXPECT_EQ(EndingSonority::fromSource(passingNoteReel(0.55), block),
              EndingSonority(74, 7, {7, 2, 11}));
}

TEST(EndingSonorityTest, LastBarEchoingThePickupIsDropped) {
    // The first and last bars run 1 quarter of a nominal 4. The last replays the pickup's pitch
    // 62, so the ending is read from the bar at 5.0, whose note is 71.
    const ordered_json block = {{"bar_grid",
                                 {{{"start", 0.0}, {"end", 1.0}, {"length", 4.0}},
                                  {{"start", 1.0}, {"end", 5.0}, {"length", 4.0}},
                                  {{"start", 5.0}, {"end", 9.0}, {"length", 4.0}},
                                  {{"start", 9.0}, {"end", 10.0}, {"length", 4.0}}}}};
    ordered_json source = {{"duration", 10.0}};
    source["events"] = {event(0.0, 1.0, 62), event(1.0, 4.0, 67), event(5.0, 4.0, 71),
                        event(9.0, 1.0, 62)};
    EXPECT_EQ(EndingSonority::fromSource(source, block).sourceMidi(), 71);
    // With 64 the short last bar no longer matches the pickup, so it counts as the ending.
    source["events"][3] = event(9.0, 1.0, 64);
    EXPECT_EQ(EndingSonority::fromSource(source, block).sourceMidi(), 64);
}

TEST(EndingSonorityTest, NoteOutsideTheChordClosesInUnison) {
    ordered_json source = {{"duration", 4.0}, {"events", {event(2.0, 2.0, 74)}}};
    source["runtime"]["harmony"]["events"] = {harmony(0.0, 4.0, 0, {0, 4, 7}, 0.9)};
    // 74 is class 2, absent from the chord of 0, 4 and 7, so the chord gives way to a root and
    // single class of 2.
    EXPECT_EQ(EndingSonority::fromSource(source, ordered_json::object()),
              EndingSonority(74, 2, {2}));
}

TEST(EndingSonorityTest, SourceNoteFallsBackToWhistleEndingBlockAndKey) {
    // With no source events the notes of program 78 are used. The later one, 66, carries the g
    // flag and is passed over, which leaves 69.
    const ordered_json whistle = {{"parts",
                                   {{"78",
                                     {{{"o", 0.0}, {"d", 1.0}, {"p", {69}}},
                                      {{"o", 1.0}, {"d", 1.0}, {"p", {66}}, {"g", true}}}}}}};
    ordered_json source = {{"duration", 4.0}, {"events", ordered_json::array()}};
    EXPECT_EQ(EndingSonority::fromSource(source, whistle).sourceMidi(), 69);

    source["runtime"]["ending"] = {{"source_midi", 65}};
    EXPECT_EQ(EndingSonority::fromSource(source, ordered_json::object()).sourceMidi(), 65);

    ordered_json keyed = {{"duration", 4.0}, {"key", "G"}};
    // The key alone yields its tonic 7 and fifth 2 without a third. A key that cannot be read
    // gives a bare 60, not an error.
    EXPECT_EQ(EndingSonority::fromSource(keyed, ordered_json::object()),
              EndingSonority(67, 7, {7, 2}));
    keyed["key"] = "not a key";
    EXPECT_EQ(EndingSonority::fromSource(keyed, ordered_json::object()),
              EndingSonority(60, 0, {0}));
    EXPECT_EQ(
        EndingSonority::fromSource(ordered_json::object(), ordered_json::object()).sourceMidi(),
        60);
}

TEST(EndingSonorityTest, PianoChordStandsInForMissingHarmony) {
    const ordered_json block = {
        {"parts", {{"0", {{{"o", 0.0}, {"p", {43, 59, 62}}}, {{"o", 2.0}, {"p", {45, 60, 64}}}}}}}};
    // The note starts with the second chord, whose pitches 45, 60 and 64 reduce to classes 9, 0
    // and 4. Root 9 is the class of its lowest pitch.
    const ordered_json source = {{"duration", 4.0}, {"events", {event(2.0, 2.0, 72)}}};
    // Confidence 0.6 lets the third join.
    EXPECT_EQ(EndingSonority::fromSource(source, block), EndingSonority(72, 9, {9, 0, 4}));
}

TEST(EndingSonorityTest, MalformedValuesAreRefused) {
    const ordered_json source = {{"duration", 4.0},
                                 {"events", {{{"start_quarter", "x"}, {"midi_pitches", {60}}}}}};
    // A value of the wrong type stops the read; unlike a missing one, it does not lead to a
    // fallback.
    EXPECT_THROW(EndingSonority::fromSource(source, ordered_json::object()), TypeError);
}

TEST(EndingSonorityTest, VoiceForLeadFiddleFluteAndAccordion) {
    const EndingSonority d(74, 2, {2, 9});
    EXPECT_EQ(EndingSonority::voice(d, false, 73, 81.0), (std::vector<int>{74}));
    EXPECT_EQ(EndingSonority::voice(d, false, 21, 81.0), (std::vector<int>{69, 74}));
    EXPECT_EQ(EndingSonority::voice(d, true, 21, 81.0), (std::vector<int>{74}));
    EXPECT_EQ(EndingSonority::voice(d, false, 110, 50.0), (std::vector<int>{74}));
    EXPECT_EQ(EndingSonority::voice(EndingSonority(74, 2, {}), false, 21, 60.0),
              (std::vector<int>{62}));
    // The constructor reduces note and root to classes and adds both to the set: 61 % 12 is 1 and
    // 14 % 12 is 2.
    EXPECT_EQ(EndingSonority(61, 14, {}).pitchClasses(), (std::set<int>{1, 2}));
    EXPECT_EQ(endingMelodyContourText(EndingMelodyContour::descending),
              QStringLiteral("EndingMelodyContour.descending"));
}

}  // namespace
}  // namespace reelvane::accompaniment
