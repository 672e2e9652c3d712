/*
 * Checks the pitch bends and controller events that a single whistle note produces from its
 * length, dance, technique, serial and place in the phrase. The tests build a note that starts at
 * 1000 ms, pass it to whistleFingerExpression, filter the result by kind of event and assert on
 * values and times. Bends are 8192 plus 40.96 per cent, so 200 cents take 8192 steps; this links
 * the cents in the comments to the numbers in the assertions. The serial selects some variations,
 * so tests that depend on it set their own.
 */
#include "core/melody/whistle_finger_expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

// Serial 1 is not a multiple of 11, so it brings no scoop by itself. Event times are absolute: an
// offset into the note is the time minus 1000.
WhistleFingerNote fingerNote(const char* dance, std::int64_t length,
                             std::optional<QString> technique = std::nullopt) {
    return {.channel = 11,
            .dance = QString::fromLatin1(dance),
            .startMilliseconds = 1000,
            .endMilliseconds = 1000 + length,
            .serial = 1,
            .pitch = 74,
            .technique = std::move(technique)};
}

std::vector<MidiPerformanceEvent> bends(const std::vector<MidiPerformanceEvent>& events) {
    std::vector<MidiPerformanceEvent> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [](const auto& e) { return e.type() == MidiPerformanceEventType::pitchBend; });
    return out;
}

// The swell is looked for on controllers 102 and 103, separately from the bends.
std::vector<MidiPerformanceEvent> gains(const std::vector<MidiPerformanceEvent>& events,
                                        int controller) {
    std::vector<MidiPerformanceEvent> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out), [&](const auto& e) {
        return e.type() == MidiPerformanceEventType::controlChange && e.controller() == controller;
    });
    return out;
}

// Returns 0 when there are no bends, which is below the centre of 8192.
int highestBend(const std::vector<MidiPerformanceEvent>& events) {
    int highest = 0;
    for (const auto& e : bends(events)) highest = std::max(highest, e.value());
    return highest;
}

TEST(SmoothTest, IsSmoothstepOfTheClampedValue) {
    EXPECT_EQ(smooth(-1.0), 0.0);
    EXPECT_EQ(smooth(0.5), 0.5);
    EXPECT_EQ(smooth(2.0), 1.0);
    // 3 * 0.25^2 - 2 * 0.25^3 = 0.1875 - 0.03125 = 0.15625.
    EXPECT_NEAR(smooth(0.25), 0.15625, 1e-12);
}

TEST(WhistleFingerExpressionTest, ShortNotesGetLittleOrNothing) {
    EXPECT_TRUE(whistleFingerExpression(fingerNote("jig", 44)).empty());
    // At 45 ms the only event is a bend to the centre at the note's start, so a bend left on the
    // channel does not carry over into this note.
    EXPECT_EQ(whistleFingerExpression(fingerNote("jig", 45)),
              (std::vector<MidiPerformanceEvent>{
                  {1000, MidiPerformanceEventType::pitchBend, 11, 0, 8192}}));
}

TEST(WhistleFingerExpressionTest, ReelNotesBecomeExpressiveAt350Milliseconds) {
    // Not expressive: no swell, and a shallower cut (at most 150 cents).
    const auto plain349 = whistleFingerExpression(fingerNote("reel", 349));
    EXPECT_EQ(plain349.size(), 1U);
    // 150 cents are 150 * 40.96 = 6144 steps, and 8192 + 6144 = 14336.
    EXPECT_LE(highestBend(whistleFingerExpression(fingerNote("reel", 349, "cut"))), 14336);

    const auto plain350 = whistleFingerExpression(fingerNote("reel", 350));
    EXPECT_FALSE(gains(plain350, 102).empty());
    EXPECT_FALSE(gains(plain350, 103).empty());
    // Expressive cuts reach their full 178 cents.
    EXPECT_EQ(highestBend(whistleFingerExpression(fingerNote("reel", 350, "cut"))), 15483);
}

TEST(WhistleFingerExpressionTest, RollCentresItsCutAndTapOnTheNote) {
    // In a note of 500 ms the cut at 165 lies at 33 percent of the length and the tap at 300 at 60
    // percent. Each peak value must occur exactly once; every other bend must be at the centre or
    // on an edge close to one of the two gestures.
    const auto events = whistleFingerExpression(fingerNote("jig", 500, "roll"));
    int cutPeaks = 0;
    int tapPeaks = 0;
    for (const auto& bend : bends(events)) {
        const std::int64_t at = bend.timeMilliseconds() - 1000;
        if (bend.value() == 15483) {  // +178 cents
            ++cutPeaks;
            EXPECT_NEAR(static_cast<double>(at), 165.0, 5.0);
        } else if (bend.value() == 2130) {  // -148 cents
            ++tapPeaks;
            EXPECT_NEAR(static_cast<double>(at), 300.0, 5.0);
        } else if (bend.value() != 8192) {
            // Rising or falling edges lie within the gesture's width around its centre.
            EXPECT_TRUE(std::abs(at - 165) < 8 || std::abs(at - 300) < 11) << at;
        }
    }
    EXPECT_EQ(cutPeaks, 1);
    EXPECT_EQ(tapPeaks, 1);
}

TEST(WhistleFingerExpressionTest, WithoutOrnamentsOnlyTheSwellRemains) {
    WhistleFingerNote note = fingerNote("jig", 600, "roll");
    note.phraseEnd = true;  // would bring a vibrato
    const auto with = whistleFingerExpression(note);
    EXPECT_GT(bends(with).size(), 10U);
    // The roll and the phrase end are both still set, so this one switch has to silence both. A
    // single bend is left, and the swell stays because it does not count as an ornament.
    note.ornaments = false;
    const auto without = whistleFingerExpression(note);
    EXPECT_EQ(bends(without).size(), 1U);
    EXPECT_FALSE(gains(without, 102).empty());
    EXPECT_FALSE(gains(without, 103).empty());

    // The slide is checked separately because it bends the start of the note, where the roll's
    // gestures lie further in.
    WhistleFingerNote slide = fingerNote("jig", 400, "slide");
    slide.pitch = 76;
    slide.ornaments = false;
    EXPECT_EQ(bends(whistleFingerExpression(slide)).size(), 1U);
}

// A scoop has two triggers: the slide technique on a high enough pitch, or a serial divisible by
// 11 without any technique. A phrase end cancels the slide's scoop.
struct ScoopCase {
    const char* name;
    int pitch;
    std::int64_t serial;
    std::optional<QString> technique;
    bool phraseEnd;
    int firstBend;
};

class WhistleScoopTest : public ::testing::TestWithParam<ScoopCase> {};

TEST_P(WhistleScoopTest, ScoopsStartUpTo36CentsFlat) {
    const ScoopCase& c = GetParam();
    WhistleFingerNote note = fingerNote("jig", 400, c.technique);
    note.pitch = c.pitch;
    note.serial = c.serial;
    note.phraseEnd = c.phraseEnd;
    const auto events = bends(whistleFingerExpression(note));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().timeMilliseconds(), 1000);
    // A full scoop starts at 8192 - 36 * 40.96 = 6717.44, rounded to 6717. A note without a scoop
    // starts at the centre.
    EXPECT_EQ(events.front().value(), c.firstBend);
    // Back at pitch after 73 ms.
    for (const auto& e : events) {
        // This holds for the phraseEnd case too: at 400 ms no later bend leaves the centre.
        if (e.timeMilliseconds() >= 1073) {
            EXPECT_EQ(e.value(), 8192);
        }
    }
}

// The cases come in contrasting sets: with a slide, 64 scoops while 62 and 59 do not; without a
// technique, serial 22 = 2 * 11 scoops while 23 does not.
INSTANTIATE_TEST_SUITE_P(
    Notes, WhistleScoopTest,
    ::testing::Values(ScoopCase{"slideOnE", 64, 1, "slide", false, 6717},
                      ScoopCase{"slideOnD", 62, 1, "slide", false, 8192},
                      ScoopCase{"slideBelow62", 59, 1, "slide", false, 8192},
                      ScoopCase{"serialMultipleOf11", 67, 22, std::nullopt, false, 6717},
                      ScoopCase{"otherSerial", 67, 23, std::nullopt, false, 8192},
                      ScoopCase{"phraseEnd", 64, 1, "slide", true, 8192}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WhistleFingerExpressionTest, SwellSignFollowsTheSerial) {
    for (const std::int64_t serial : {0, 1, 2, 3, 4}) {
        WhistleFingerNote note = fingerNote("jig", 400);
        note.serial = serial;
        // Ends up as the last controller 103 value up to 1200, the midpoint of the 400 ms note. If
        // no event came, 64 would remain and fail both strict comparisons below.
        int middle = 64;
        for (const auto& e : gains(whistleFingerExpression(note), 103)) {
            if (e.timeMilliseconds() <= 1200) middle = e.value();
        }
        // The direction changes in pairs: serials 1 and 2 swell below 64, 3 and 4 above it, and 0
        // behaves like 4.
        if (serial % 4 == 0 || serial % 4 == 3) {
            EXPECT_GT(middle, 64) << serial;
        } else {
            EXPECT_LT(middle, 64) << serial;
        }
    }
}

TEST(WhistleFingerExpressionTest, NoEventAfterTheEnd) {
    // An event past the end could fall into the next note on the channel. The shortest length here
    // is 45, because a shorter note can give an empty list, and back() below needs an element.
    for (const std::int64_t length : {45, 47, 125, 350, 501, 777}) {
        WhistleFingerNote note = fingerNote("air", length, "roll");
        note.phraseEnd = true;
        const auto events = whistleFingerExpression(note);
        ASSERT_FALSE(events.empty());
        // Equal times are allowed. The order has to hold first, since only then is back() the
        // latest event.
        EXPECT_TRUE(std::is_sorted(events.begin(), events.end(), [](const auto& a, const auto& b) {
            return a.timeMilliseconds() < b.timeMilliseconds();
        }));
        EXPECT_LE(events.back().timeMilliseconds(), 1000 + length) << length;
    }
}

}  // namespace
}  // namespace reelvane::melody
