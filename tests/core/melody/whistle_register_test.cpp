/*
 * Checks how notes are moved by octaves into a whistle's range, from one pitch up to a whole
 * piece. windPitchFor folds a single pitch, WhistlePitchRange finds a shift for a list of notes,
 * and applyWhistleRegister shifts a run of notes and folds what is still outside.
 * fitWhistlePhrases sorts the caller's list, divides it into phrases, moves each in place and
 * returns one shift for the whole piece. The range is 59 to 83, so a phrase can fit unfolded only
 * if it spans at most 24 semitones.
 */
#include "core/melody/whistle_register.h"

#include "core/arrangement/texture_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;

// Start and duration count quarters. A tie of "start" marks a note held into the next one, and
// "stop" marks its continuation.
RuntimeNote note(std::int64_t serial, double start, double duration, std::vector<int> pitches,
                 std::optional<QString> tie = std::nullopt, bool grace = false) {
    return RuntimeNote({.start = start,
                        .duration = duration,
                        .pitches = std::move(pitches),
                        .serial = serial,
                        .tie = std::move(tie),
                        .grace = grace});
}

// Four-quarter bars from 0, all in one phrase unless `barsPerPhrase` says otherwise.
TexturePlan bars(int count, int barsPerPhrase = 100) {
    std::vector<TextureEvent> spans;
    // Integer division numbers the phrases: bars(3, 2) gives phrases 0, 0 and 1, while the default
    // of 100 keeps short plans in phrase 0.
    for (int bar = 0; bar < count; ++bar) {
        spans.emplace_back(TextureEvent::Fields{.start = 4.0 * bar,
                                                .end = 4.0 * (bar + 1),
                                                .origin = 4.0 * bar,
                                                .barIndex = bar,
                                                .phrase = bar / barsPerPhrase});
    }
    return TexturePlan(std::move(spans), 1, "session");
}

// Reads just the front pitch, so each note must have at least one.
std::vector<int> firstPitches(const std::vector<RuntimeNote>& notes) {
    std::vector<int> pitches;
    for (const RuntimeNote& n : notes) pitches.push_back(n.pitches().front());
    return pitches;
}

// Every pitch from `low` to `high` as one eighth note each, in one bar after another.
std::vector<RuntimeNote> scale(int low, int high) {
    // The serial equals the pitch, so ordering by start and by serial agree. scale(47, 71) makes
    // 25 eighths, or 12.5 quarters, which fit into four bars.
    std::vector<RuntimeNote> notes;
    for (int pitch = low; pitch <= high; ++pitch) {
        notes.push_back(note(pitch, 0.5 * (pitch - low), 0.5, {pitch}));
    }
    return notes;
}

TEST(WindPitchForTest, FoldsIntoTheInstrumentsRange) {
    EXPECT_EQ(windPitchFor(73, 100), 88);
    // One octave up from 40 is 52, still below 59, so it takes a second one to reach 64.
    EXPECT_EQ(windPitchFor(78, 40), 64);
    // Both limits, 59 and 83, belong to the range; 84 is the first pitch above it and drops to 72.
    EXPECT_EQ(windPitchFor(78, 59), 59);
    EXPECT_EQ(windPitchFor(78, 83), 83);
    EXPECT_EQ(windPitchFor(78, 84), 72);
    // The first argument selects the range: for 73 the pitch 60 is too low and rises to 72, while
    // 90 may stay.
    EXPECT_EQ(windPitchFor(73, 60), 72);
    EXPECT_EQ(windPitchFor(73, 90), 90);
}

// The fitting shift is empty when no octave brings all pitches inside, whereas the shift with the
// fewest folds has a value in that case too.
struct RangeCase {
    const char* name;
    std::vector<int> pitches;
    std::optional<int> fitting;
    int fewestFolds;
};

class WhistlePitchRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(WhistlePitchRangeTest, ChoosesTheOctaveNearestToNone) {
    const RangeCase& c = GetParam();
    std::vector<RuntimeNote> notes;
    for (std::size_t i = 0; i < c.pitches.size(); ++i) {
        notes.push_back(
            note(static_cast<std::int64_t>(i), static_cast<double>(i), 1, {c.pitches[i]}));
    }
    const WhistlePitchRange range(notes);
    EXPECT_EQ(range.pitches(), c.pitches);
    EXPECT_EQ(range.fittingShift(), c.fitting);
    EXPECT_EQ(range.shiftWithFewestFolds(), c.fewestFolds);
}

// A fitting shift is a multiple of 12 between 59 minus the lowest pitch and 83 minus the highest.
// For {47, 71} that is 12 to 12; for {61, 84} it is -2 to -1, which holds no multiple. {86, 95}
// allows -24 and -12, and the one nearer to zero is taken. In tooWide, -12, 0 and 12 each leave
// one pitch out, so 0 is chosen.
INSTANTIATE_TEST_SUITE_P(
    Pitches, WhistlePitchRangeTest,
    ::testing::Values(RangeCase{"empty", {}, 0, 0}, RangeCase{"inside", {59, 83}, 0, 0},
                      RangeCase{"low", {47, 71}, 12, 12}, RangeCase{"high", {86, 95}, -12, -12},
                      // 83 - 94 = -11: rounding the quotient toward zero would allow no shift.
                      RangeCase{"highByLessThanAnOctave", {80, 94}, -12, -12},
                      RangeCase{"tooWide", {61, 84}, std::nullopt, 0},
                      // -12 and +12 both leave one pitch out: the downward shift wins.
                      RangeCase{"tieGoesDown", {47, 95}, std::nullopt, -12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyWhistleRegisterTest, ShiftsThenFoldsEachPitch) {
    std::vector<RuntimeNote> notes{note(1, 0, 1, {60}), note(2, 1, 1, {50, 90, 50}),
                                   note(3, 2, 1, {40})};
    const RuntimeNote untouched = notes[0];
    // The run goes from index 0 up to but not including 2, with a shift of 0, so only folding can
    // change a pitch.
    applyWhistleRegister(notes, 0, 2, 0);
    EXPECT_EQ(notes[0], untouched);
    // Each pitch folds by itself, so 50 and 90 in one chord move in opposite directions. Their
    // order and the repeated pitch are kept.
    EXPECT_EQ(notes[1].pitches(), (std::vector<int>{62, 78, 62}));
    EXPECT_EQ(notes[2].pitches(), (std::vector<int>{40}));  // outside from..to
    // 60 + 24 = 84 is one above the range, so the fold brings it back to 72. The shift comes
    // first; folding before it would leave 84.
    applyWhistleRegister(notes, 0, 1, 24);
    EXPECT_EQ(notes[0].pitches(), (std::vector<int>{72}));
    EXPECT_EQ(notes[0].serial(), 1);
}

TEST(FitWhistlePhrasesTest, EmptyListGivesZero) {
    std::vector<RuntimeNote> notes;
    EXPECT_EQ(fitWhistlePhrases(notes, bars(1)), 0);
    EXPECT_TRUE(notes.empty());
}

TEST(FitWhistlePhrasesTest, PhrasesThatFitMoveAsABlock) {
    std::vector<RuntimeNote> low = scale(47, 71);
    // 47 to 71 spans exactly 24 semitones, so 12 is the only shift that fits: it maps the ends
    // onto 59 and 83.
    EXPECT_EQ(fitWhistlePhrases(low, bars(4)), 12);
    EXPECT_EQ(firstPitches(low).front(), 59);
    EXPECT_EQ(firstPitches(low).back(), 83);

    std::vector<RuntimeNote> high = scale(86, 95);
    EXPECT_EQ(fitWhistlePhrases(high, bars(4)), -12);
    EXPECT_EQ(firstPitches(high).front(), 74);
    EXPECT_EQ(firstPitches(high).back(), 83);

    std::vector<RuntimeNote> inside = scale(60, 80);
    // The copy is taken before the call because the list is changed in place.
    const std::vector<RuntimeNote> before = inside;
    EXPECT_EQ(fitWhistlePhrases(inside, bars(4)), 0);
    EXPECT_EQ(inside, before);
}

TEST(FitWhistlePhrasesTest, SortsByStartThenSerial) {
    // Serials 5 and 4 share start 1 and are given in reverse, so the serial has to break the tie.
    // As the caller's own list is reordered, indexes taken before the call may no longer match.
    std::vector<RuntimeNote> notes{note(5, 1, 1, {70}), note(4, 1, 1, {72}), note(3, 0, 1, {74})};
    fitWhistlePhrases(notes, bars(1));
    EXPECT_EQ(notes[0].serial(), 3);
    EXPECT_EQ(notes[1].serial(), 4);
    EXPECT_EQ(notes[2].serial(), 5);
}

struct CutCase {
    const char* name;
    std::vector<RuntimeNote> notes;
    std::vector<int> expected;
};

class WhistlePhraseCutTest : public ::testing::TestWithParam<CutCase> {};

// A phrase spanning 61..84 fits in no octave. Cut between its 61..70 and 80..84 halves, the
// second half moves down an octave; uncut, only the 84 is folded.
TEST_P(WhistlePhraseCutTest, CutsOnlyAtBreathingPlaces) {
    const CutCase& c = GetParam();
    std::vector<RuntimeNote> notes = c.notes;
    fitWhistlePhrases(notes, bars(4));
    EXPECT_EQ(firstPitches(notes), c.expected);
}

const std::vector<int> kCut{61, 70, 72, 68};
const std::vector<int> kUncut{61, 70, 72, 80};

// In the rest cases the second note ends at 0.9 or 0.925, leaving 0.09 or 0.075 before the third:
// only the first is above 0.08. In the bar line cases there is no rest, and the length of the note
// before the line decides: 2 quarters allow a cut, 1.7 do not. The tie and grace cases also have a
// long note before the bar line, but there the cut is withheld.
INSTANTIATE_TEST_SUITE_P(
    Places, WhistlePhraseCutTest,
    ::testing::Values(CutCase{"restLongerThan0.08",
                              {note(1, 0, 0.5, {61}), note(2, 0.5, 0.4, {70}),
                               note(3, 0.99, 0.5, {84}), note(4, 1.5, 0.5, {80})},
                              kCut},
                      CutCase{"shortRest",
                              {note(1, 0, 0.5, {61}), note(2, 0.5, 0.425, {70}),
                               note(3, 1.0, 0.5, {84}), note(4, 1.5, 0.5, {80})},
                              kUncut},
                      CutCase{"barLineAfterALongNote",
                              {note(1, 0, 2, {61}), note(2, 2, 2, {70}), note(3, 4, 1, {84}),
                               note(4, 5, 1, {80})},
                              kCut},
                      CutCase{"barLineAfterAShortNote",
                              {note(1, 0, 2.3, {61}), note(2, 2.3, 1.7, {70}), note(3, 4, 1, {84}),
                               note(4, 5, 1, {80})},
                              kUncut},
                      CutCase{
                          "noBreathAcrossATie",
                          // Cut after the tie, 72..84 would move down an octave.
                          {note(1, 0, 2, {61}), note(2, 2, 2, {72}, "start"),
                           note(3, 4, 1, {72}, "stop"), note(4, 5, 1, {84}), note(5, 6, 1, {80})},
                          {61, 72, 72, 72, 80}},
                      CutCase{"noBreathNextToAGraceNote",
                              {note(1, 0, 2, {61}), note(2, 2, 2, {70}),
                               note(3, 4, 0.1, {84}, {}, true), note(4, 4.1, 1, {80})},
                              kUncut}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in such names, so the dot goes:
        // restLongerThan0.08 becomes restLongerThan008.
        std::string name = info.param.name;
        std::erase(name, '.');
        return name;
    });

TEST(FitWhistlePhrasesTest, TiedNoteStaysWithThePhraseBefore) {
    // Bars 0 and 1 are phrase 0, bar 2 phrase 1. The tie carries the 60 into phrase 0, which
    // fits only an octave up; phrase 1 alone fits where it is.
    std::vector<RuntimeNote> notes{note(1, 0, 4, {55}), note(2, 4, 4, {60}, "start"),
                                   note(3, 8, 1, {60}, "stop"), note(4, 9, 1, {80})};
    // With the tied 60, phrase 0 holds 55, 60 and 60, which allow shifts from 4 to 23, so 12 is
    // the only octave. The returned 0 describes the whole piece, where no shift leaves just the 55
    // outside, and does not mean that no note moved.
    EXPECT_EQ(fitWhistlePhrases(notes, bars(3, 2)), 0);
    EXPECT_EQ(firstPitches(notes), (std::vector<int>{67, 72, 72, 80}));
}

TEST(FitWhistlePhrasesTest, NotesWithoutSpansGroupInBlocksOf16Quarters) {
    std::vector<RuntimeNote> notes{note(1, 0, 1, {50}), note(2, 15, 1, {52}), note(3, 16, 1, {90}),
                                   note(4, 17, 1, {95})};
    // Starts 0 and 15 fall into the first block and 16 begins the second, so they move by 12 and
    // -12 independently. Over all four notes either shift leaves two outside and no shift leaves
    // four; the downward one is returned.
    EXPECT_EQ(fitWhistlePhrases(notes, TexturePlan({}, 0, "session")), -12);
    EXPECT_EQ(firstPitches(notes), (std::vector<int>{62, 64, 78, 83}));
}

TEST(FitWhistlePhrasesTest, PieceThatFitsNowhereTakesFewestFoldsAndFoldsTheRest) {
    // One bar of 50..90 cannot fit; no breathing place inside it.
    std::vector<RuntimeNote> notes{note(1, 0, 1, {50}), note(2, 1, 1, {62}), note(3, 2, 1, {75}),
                                   note(4, 3, 1, {90})};
    // -12, 0 and +12 each leave two pitches out: no shift, the nearest, wins. The last note
    // is folded down an octave.
    EXPECT_EQ(fitWhistlePhrases(notes, bars(1)), -12);
    EXPECT_EQ(firstPitches(notes), (std::vector<int>{62, 62, 75, 78}));
}

}  // namespace
}  // namespace reelvane::melody
