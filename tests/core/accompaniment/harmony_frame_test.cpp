/*
 * Checks how chord frames, each with a start, an end, a root and pitch classes, are read from
 * JSON. Frames come from the harmony events under runtime when there are some, or else from the
 * notes of the guitar part. The two helpers build the smallest JSON for each route, and the
 * results are compared as whole frame lists. Input without chords gives an empty list, whereas
 * input of the wrong JSON type must throw TypeError.
 */
#include "core/accompaniment/harmony_frame.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace reelvane::accompaniment {
namespace {

using nlohmann::ordered_json;

ordered_json sourceWithEvents(ordered_json events) {
    return {{"duration", 8}, {"runtime", {{"harmony", {{"events", std::move(events)}}}}}};
}

// The length is fixed at 1 on purpose for the tests: frames expected to last 1.5 or 2 quarters
// show that a frame does not take its end from "d".
ordered_json note(double onset, ordered_json pitches) {
    return {{"o", onset}, {"d", 1}, {"p", std::move(pitches)}};
}

TEST(HarmonyFrames, HarmonyEventsWinOverTheGuitarPart) {
    // Event values are reduced modulo 12, so 14 becomes 2 and the root -5 becomes 7. The repeated
    // 2 stays in the list, and an event without pitch classes still yields a frame.
    const ordered_json source =
        sourceWithEvents(ordered_json::array({{{"startQuarter", 0},
                                               {"endQuarter", 4},
                                               {"rootPitchClass", 2},
                                               {"pitchClasses", {2, 6, 9, 14}}},
                                              {{"startQuarter", 4},
                                               {"endQuarter", 8},
                                               {"rootPitchClass", -5},
                                               {"pitchClasses", ordered_json::array()}}}));
    // This part would give root 0 at quarter 0, so a mix of both sources would show up in the
    // comparison.
    const ordered_json part = ordered_json::array({note(0, {48, 52, 55})});
    EXPECT_EQ(harmonyFrames(source, part, 8),
              (std::vector<HarmonyFrame>{HarmonyFrame(0, 4, 2, {2, 6, 9, 2}),
                                         HarmonyFrame(4, 8, 7, {})}));
}

TEST(HarmonyFrames, GuitarPartGivesFramesSortedByOnset) {
    // Onsets are out of order, and the notes at 2 and 6 have an empty or absent "p". Those two
    // give no frame of their own but still end the one before: 0 to 2 and 4 to 6.
    const ordered_json part = ordered_json::array({note(4, {43, 47, 50}),
                                                   note(0, {48, 60, 64}),
                                                   note(2, ordered_json::array()),
                                                   {{"o", 6}, {"d", 1}},
                                                   note(7, {45, 48, 52})});
    // The last frame runs to the third argument, 8.5, not to the duration 8 in the source.
    // Repeated classes are dropped here, unlike in the event route: 48, 60, 64 gives {0, 4}.
    EXPECT_EQ(
        harmonyFrames({{"duration", 8}}, part, 8.5),
        (std::vector<HarmonyFrame>{HarmonyFrame(0, 2, 0, {0, 4}), HarmonyFrame(4, 6, 7, {7, 11, 2}),
                                   HarmonyFrame(7, 8.5, 9, {9, 0, 4})}));
}

// An empty array and a JSON null are both accepted as a part with no notes.
TEST(HarmonyFrames, NothingToReadGivesNoFrames) {
    EXPECT_TRUE(harmonyFrames({{"duration", 4}}, ordered_json::array(), 4).empty());
    EXPECT_TRUE(harmonyFrames({{"duration", 4}}, ordered_json(), 4).empty());
    EXPECT_TRUE(
        harmonyFrames(sourceWithEvents(ordered_json::array()), ordered_json::array(), 4).empty());
}

TEST(HarmonyFrames, MalformedBlocksAreTypeErrors) {
    const ordered_json noPart = ordered_json::array();
    EXPECT_THROW(harmonyFrames({{"runtime", 3}}, noPart, 4), TypeError);
    EXPECT_THROW(harmonyFrames({{"runtime", {{"harmony", "x"}}}}, noPart, 4), TypeError);
    // A braced list of pairs that start with a string becomes a JSON object, so the events here
    // are an object where an array is required.
    EXPECT_THROW(harmonyFrames(sourceWithEvents({{"a", 1}}), noPart, 4), TypeError);
    // Numeric text is not converted: "0" as a start is an error just like a single number in place
    // of the class list.
    EXPECT_THROW(harmonyFrames(sourceWithEvents(ordered_json::array({{{"startQuarter", "0"},
                                                                      {"endQuarter", 4},
                                                                      {"rootPitchClass", 0},
                                                                      {"pitchClasses", {0}}}})),
                               noPart, 4),
                 TypeError);
    EXPECT_THROW(harmonyFrames(sourceWithEvents(ordered_json::array({{{"startQuarter", 0},
                                                                      {"endQuarter", 4},
                                                                      {"rootPitchClass", 0},
                                                                      {"pitchClasses", 0}}})),
                               noPart, 4),
                 TypeError);
    EXPECT_THROW(harmonyFrames({}, ordered_json::array({note(0, {"C"})}), 4), TypeError);
}

}  // namespace
}  // namespace reelvane::accompaniment
