/*
 * Drives fingerRepeatedJigNotes with a score line, its performed notes and a texture plan, then
 * checks both results: the returned performed notes and the figure map filled by reference. Score
 * and performance are joined by serial, so the helpers build both lists together. In the accepted
 * cases three equal notes on a beat collapse into one held note, with one map entry under the
 * first serial. In the rejected cases the performance must come back unchanged and the map must
 * stay empty.
 */
#include "core/melody/fingered_jig_notes.h"

#include "core/arrangement/texture_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;

// Two 6/8 bars, or one bar of four quarters.
TexturePlan jigBars() {
    // Each bar has its own origin, so beats in the second bar count from 3 and fall at 3 and 4.5.
    return TexturePlan({TextureEvent({.start = 0, .end = 3, .origin = 0}),
                        TextureEvent({.start = 3, .end = 6, .origin = 3, .barIndex = 1})},
                       0, QStringLiteral("natural"));
}

TexturePlan reelBar() {
    return TexturePlan({TextureEvent({.start = 0, .end = 4, .origin = 0})}, 0,
                       QStringLiteral("natural"));
}

// Serials tie the two lists together. Equal indexes match only until a test inserts performed
// notes of its own.
struct Line {
    std::vector<RuntimeNote> score;
    std::vector<RenderedNote> performed;
};

// Written notes of one pitch from `start`, `length` apart, each performed 0.01 late.
Line repeated(double start, double length, int count, int pitch = 69, std::optional<int> upper = 71,
              const char* rhythm = "Jig") {
    Line line;
    for (int k = 0; k < count; ++k) {
        // With start 1.5, length 0.5 and count 3 the onsets are 1.5, 2.0 and 2.5, under serials
        // 10, 11 and 12.
        const double onset = start + k * length;
        line.score.emplace_back(RuntimeNote::Fields{.start = onset,
                                                    .duration = length,
                                                    .pitches = {pitch},
                                                    .kind = QStringLiteral("n"),
                                                    .serial = 10 + k,
                                                    .upper = upper,
                                                    .rhythm = QString::fromLatin1(rhythm)});
        // An eighth sounds for 0.45 of its written 0.5. The start tie on every performed note does
        // not prevent a figure; only a tie in the score does, as the tied case of NoFigure shows.
        line.performed.emplace_back(RenderedNote::Fields{.start = onset + 0.01,
                                                         .duration = length * 0.9,
                                                         .pitches = {pitch},
                                                         .velocity = 80,
                                                         .serial = 10 + k,
                                                         .tie = QStringLiteral("start"),
                                                         .rhythm = QString::fromLatin1(rhythm)});
    }
    return line;
}

TEST(FingeredJigNotesTest, ThreeRepeatedEighthsOnABeatBecomeOneNote) {
    // These are all the beat starts of the two bars, a dotted quarter apart.
    for (const double beat : {0.0, 1.5, 3.0, 4.5}) {
        // The figure's cents come from the upper neighbour: 71 over 69 is a whole tone, 200, and
        // 70 over 69 a semitone, 100.
        for (const auto& [upper, cents] : {std::pair{71, 200}, std::pair{70, 100}}) {
            const Line line = repeated(beat, 0.5, 3, 69, upper);
            FingeredFigureMap figures;
            const auto notes =
                fingerRepeatedJigNotes(line.score, line.performed, jigBars(), figures);
            ASSERT_EQ(notes.size(), 1u) << beat;
            const RenderedNote& held = notes.front();
            EXPECT_EQ(held.technique(), QStringLiteral("fingeredTriplet"));
            EXPECT_EQ(held.serial(), 10);
            // The tie of the first performed note must not survive the merge.
            EXPECT_EQ(held.tie(), std::nullopt);
            EXPECT_EQ(held.velocity(), 80);
            EXPECT_DOUBLE_EQ(held.start(), beat + 0.01);
            // The held note lasts until the third performed note would have ended. For beat 0 that
            // is 1.01 + 0.45 = 1.46, so it sounds from 0.01 to 1.46.
            EXPECT_DOUBLE_EQ(held.start() + held.duration(), beat + 1.0 + 0.01 + 0.45);
            // The two times are the performed onsets of the second and third notes, 0.51 and 1.01
            // for beat 0, not their written onsets.
            EXPECT_EQ(figures,
                      (FingeredFigureMap{{10, FingeredFigure{cents, beat + 0.51, beat + 1.01}}}));
        }
    }
}

TEST(FingeredJigNotesTest, FourRepeatedEighthsKeepTheFourth) {
    const Line line = repeated(0, 0.5, 4);
    FingeredFigureMap figures;
    const auto notes = fingerRepeatedJigNotes(line.score, line.performed, jigBars(), figures);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].technique(), QStringLiteral("fingeredTriplet"));
    // The fourth eighth falls on 1.5, the next beat, with no partners there, so it passes through
    // with every field intact, its tie included.
    EXPECT_EQ(notes[1], line.performed[3]);
    EXPECT_EQ(figures.size(), 1u);
    EXPECT_TRUE(figures.contains(10));
}

TEST(FingeredJigNotesTest, OrnamentsAndCompanionsOfTheFigureAreDropped) {
    Line line = repeated(0, 0.5, 3);
    // All extras are marked as ornaments; the serial decides whether they belong to the figure,
    // here 10 to 12.
    const auto extra = [](double start, std::int64_t serial, int pitch, bool companion) {
        return RenderedNote(RenderedNote::Fields{.start = start,
                                                 .duration = 0.05,
                                                 .pitches = {pitch},
                                                 .velocity = 60,
                                                 .serial = serial,
                                                 .autoOrnament = true,
                                                 .companion = companion});
    };
    // A cut before the first note sets the held note's onset; a companion of the second; an
    // unrelated note of another serial stays in place.
    line.performed.insert(line.performed.begin(), extra(-0.05, 10, 71, false));
    line.performed.push_back(extra(0.51, 11, 62, true));
    line.performed.push_back(extra(2.0, 99, 64, false));
    FingeredFigureMap figures;
    const auto notes = fingerRepeatedJigNotes(line.score, line.performed, jigBars(), figures);
    // Six performed notes go in. The three main notes merge, the cut and the companion vanish, and
    // serial 99 remains.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_DOUBLE_EQ(notes[0].start(), -0.05);
    // Only the onset is taken from the cut; its pitch 71 must not replace the written 69.
    EXPECT_EQ(notes[0].pitches(), std::vector<int>{69});
    EXPECT_EQ(notes[1].serial(), 99);
}

TEST(FingeredJigNotesTest, TripletOfOnePitchOnlyFromItsGroupStart) {
    // Builds a line of triplet eighths a third of a quarter apart and returns only the figures.
    // The upper neighbour is a whole tone above each pitch, so the grouping alone decides the
    // outcome.
    const auto triplet = [](std::vector<int> pitches) {
        Line line;
        for (std::size_t k = 0; k < pitches.size(); ++k) {
            const double onset = static_cast<double>(k) / 3.0;
            line.score.emplace_back(RuntimeNote::Fields{.start = onset,
                                                        .duration = 1.0 / 3.0,
                                                        .pitches = {pitches[k]},
                                                        .kind = QStringLiteral("n"),
                                                        .serial = static_cast<std::int64_t>(k),
                                                        .upper = pitches[k] + 2,
                                                        .rhythm = QStringLiteral("jig")});
            line.performed.emplace_back(
                RenderedNote::Fields{.start = onset,
                                     .duration = 0.3,
                                     .pitches = {pitches[k]},
                                     .serial = static_cast<std::int64_t>(k)});
        }
        FingeredFigureMap figures;
        fingerRepeatedJigNotes(line.score, line.performed, jigBars(), figures);
        return figures;
    };
    // The three 69s fill the first group, 0 to 1. In the next line they start at 1/3 and straddle
    // two groups, so equal pitch is not enough.
    EXPECT_EQ(triplet({69, 69, 69, 67, 64, 67}).size(), 1u);
    EXPECT_TRUE(triplet({67, 69, 69, 69, 64, 67}).empty());
}

// Each row departs from an accepted line in one respect, so a failure points at the condition
// named in the row.
TEST(FingeredJigNotesTest, NoFigure) {
    struct Case {
        std::string name;
        Line line;
        TexturePlan plan;
    };
    // Serial 11 still has a performed note, but only a companion, which does not count as the
    // melody note.
    Line missing = repeated(0, 0.5, 3);
    missing.performed[1] = RenderedNote(RenderedNote::Fields{
        .start = 0.5, .duration = 0.4, .pitches = {69}, .serial = 11, .companion = true});
    // The tie sits on the third score note, so the last note of the figure is checked as well as
    // the first.
    Line tied = repeated(0, 0.5, 3);
    auto tiedFields = tied.score[2].fields();
    tiedFields.tie = QStringLiteral("start");
    tied.score[2] = RuntimeNote(tiedFields);
    // The upper neighbours 56 and 71 keep the whole tone in rows about something else. The slip
    // jig and reel rows keep 6/8 bars and fail on the rhythm name; the row with four quarters
    // keeps the name and fails on the bar.
    for (const Case& row : {
             Case{"second eighth of a beat", repeated(0.5, 0.5, 3), jigBars()},
             Case{"below the open G", repeated(0, 0.5, 3, 54, 56), jigBars()},
             Case{"no upper neighbour", repeated(0, 0.5, 3, 69, std::nullopt), jigBars()},
             Case{"upper neighbour a minor third away", repeated(0, 0.5, 3, 69, 72), jigBars()},
             Case{"slip jig", repeated(0, 0.5, 3, 69, 71, "Slip Jig"), jigBars()},
             Case{"reel", repeated(0, 0.5, 3, 69, 71, "Reel"), jigBars()},
             Case{"bar of four quarters", repeated(0, 0.5, 3), reelBar()},
             Case{"no melody note performed", missing, jigBars()},
             Case{"tied", tied, jigBars()},
         }) {
        FingeredFigureMap figures;
        const auto notes =
            fingerRepeatedJigNotes(row.line.score, row.line.performed, row.plan, figures);
        EXPECT_TRUE(figures.empty()) << row.name;
        EXPECT_EQ(notes, row.line.performed) << row.name;
    }
}

}  // namespace
}  // namespace reelvane::melody
