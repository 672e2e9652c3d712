/*
 * Checks which neighbouring fiddle notes connectFiddleBowGroups puts on one bow stroke. Each test
 * writes a short line of notes, builds matching score and performed lists, lays bars under them
 * and reads the result from the returned notes. A join shows in two places: the earlier note grows
 * longer to overlap the next, and the later note gets connectedBowProgram. The cases vary the
 * rhythm name, the position in the bar and the bowExpression switch, which lets overlaps reach
 * across a group boundary.
 */
#include "core/melody/connected_fiddle_bows.h"

#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using set_builder::FiddleComparison;

// 120 quarters a minute: an eighth lasts 250 ms.
const audio::TempoMap kTempo({audio::TempoSpan(0, 1000, 120, 1, 4)}, 0);

// Times are in quarters, so 0.5 is an eighth and 1.0 / 3 a triplet eighth.
struct Written {
    double start;
    double duration;
    int pitch;
};

// The two lists share serials, which tie a performed note to its written one. Tests alter
// performed alone to describe a performance that departs from the score.
struct Line {
    std::vector<RuntimeNote> score;
    std::vector<RenderedNote> performed;
};

// Written and performed alike, serials from 1.
Line line(const std::vector<Written>& notes, const char* rhythm) {
    Line result;
    std::int64_t serial = 1;
    for (const Written& note : notes) {
        result.score.emplace_back(RuntimeNote::Fields{.start = note.start,
                                                      .duration = note.duration,
                                                      .pitches = {note.pitch},
                                                      .kind = QStringLiteral("n"),
                                                      .serial = serial,
                                                      .rhythm = QString::fromLatin1(rhythm)});
        result.performed.emplace_back(RenderedNote::Fields{.start = note.start,
                                                           .duration = note.duration,
                                                           .pitches = {note.pitch},
                                                           .velocity = 80,
                                                           .serial = serial,
                                                           .rhythm = QString::fromLatin1(rhythm)});
        ++serial;
    }
    return result;
}

// Bars of the given length from 0, one phrase.
TexturePlan bars(double length, int count = 4) {
    std::vector<TextureEvent> spans;
    for (int bar = 0; bar < count; ++bar) {
        // Bars touch without gaps: with a length of 4 they cover 0 to 4, 4 to 8 and so on. Each
        // origin is its own bar's start, so positions are measured afresh in each bar.
        spans.emplace_back(TextureEvent::Fields{.start = bar * length,
                                                .end = (bar + 1) * length,
                                                .origin = bar * length,
                                                .barIndex = bar});
    }
    return TexturePlan(std::move(spans), 0, QStringLiteral("natural"));
}

std::vector<RenderedNote> connect(const Line& notes, double barLength, bool bowExpression = false,
                                  const MeasuredAdvance& measured = {}) {
    // The wrapper takes bowExpression before measured, the reverse of the real call, so that most
    // tests can leave measured empty. The rr2B choice fixes the 14 ms overlap that the durations
    // below rely on.
    return connectFiddleBowGroups(notes.score, notes.performed, bars(barLength), kTempo,
                                  FiddleComparison::rr2B, measured, bowExpression);
}

TEST(ConnectedFiddleBowsTest, Presets) {
    // The last number is the overlap in milliseconds: the 14 here is what the first joined note
    // gains in the next test.
    EXPECT_EQ(connectedBowPreset(FiddleComparison::rr2B), (ConnectedBowPreset{0.11, 6, 14}));
    EXPECT_EQ(connectedBowPreset(FiddleComparison::rr2Softest), (ConnectedBowPreset{0.31, 16, 44}));
    EXPECT_EQ(connectedBowPreset(FiddleComparison::rr2FullAttack),
              connectedBowPreset(FiddleComparison::rr2LongBlend));
}

TEST(ConnectedFiddleBowsTest, ReelEighthsInOneBeatJoin) {
    const Line reel = line({{0, 0.5, 64}, {0.5, 0.5, 66}}, "Reel");
    const auto notes = connect(reel, 4);
    ASSERT_EQ(notes.size(), 2u);
    // The eighth lasts 250 ms; with 14 ms of overlap that is 264 ms, and at 500 ms a quarter
    // 0.528.
    EXPECT_NEAR(notes[0].duration(), 0.528, 1e-9);  // 14 ms into the second
    // The first note of a stroke keeps its normal program; the mark goes on the note that is bowed
    // into.
    EXPECT_EQ(notes[0].outputProgram(), std::nullopt);
    EXPECT_EQ(notes[1].outputProgram(), connectedBowProgram);
    // No note follows, so there is nothing to overlap and the length stays as written.
    EXPECT_EQ(notes[1].duration(), 0.5);

    // Measured advances: every note takes its own, and the join follows their difference.
    const auto measured = connect(reel, 4, false, [](const RenderedNote& note, bool second) {
        // The flag is true for the connected note, which gets 30; the first note, serial 1, gets
        // 10 + 1 = 11.
        return second ? 30.0 : 10.0 + static_cast<double>(note.serial());
    });
    EXPECT_EQ(measured[0].audioAdvanceMilliseconds(), 11.0);
    EXPECT_EQ(measured[1].audioAdvanceMilliseconds(), 30.0);
    // This gives 245 ms, or 0.49 quarters. Starting 11 ms early, the first note ends at 234 ms,
    // and the second, 30 ms early, starts at 220 ms, so the 14 ms of overlap survive the advances.
    EXPECT_NEAR(measured[0].duration(), (250.0 + 14.0 + 11.0 - 30.0) / 500.0, 1e-9);
}

TEST(ConnectedFiddleBowsTest, PairsNeverJoined) {
    Line decorated = line({{0, 0.5, 64}, {0.5, 0.5, 66}}, "Reel");
    // The ornament carries the second note's serial and ends at 0.5, exactly where that note
    // starts, so it sits between the two notes of the pair.
    decorated.performed.push_back(RenderedNote(RenderedNote::Fields{
        .start = 0.45, .duration = 0.05, .pitches = {67}, .serial = 2, .autoOrnament = true}));
    Line fingered = line({{0, 0.5, 64}, {0.5, 0.5, 66}}, "Reel");
    fingered.performed[0] = fingered.performed[0].copyWith(
        {.technique = QStringLiteral("fingeredTriplet")}, std::nullopt);
    Line reversed = line({{0, 0.5, 64}, {0.5, 0.5, 66}}, "Reel");
    // The score still has the notes in order; only the performed start moves, to 0.6, past the
    // second note's 0.5.
    reversed.performed[0] = reversed.performed[0].copyWith({.start = 0.6}, std::nullopt);
    struct Case {
        std::string name;
        Line notes;
    };
    // Each row breaks one condition of the plain reel pair that does join. The gap row leaves 0.53
    // - 0.5 = 0.03 quarters, just over the limit. In a bar of 4 the half-bar falls at 2.0 and the
    // bar line at 4.0, and the two crossing rows put their second note exactly there.
    for (const Case& row : {
             Case{"one pitch repeated", line({{0, 0.5, 64}, {0.5, 0.5, 64}}, "Reel")},
             Case{"ornament on the second serial", decorated},
             Case{"fingered figure", fingered},
             Case{"gap above 0.025", line({{0, 0.5, 64}, {0.53, 0.5, 66}}, "Reel")},
             Case{"across the half-bar", line({{1.5, 0.5, 64}, {2.0, 0.5, 66}}, "Reel")},
             Case{"across the bar line", line({{3.5, 0.5, 64}, {4.0, 0.5, 66}}, "Reel")},
             Case{"quarter and eighth in a reel", line({{0, 1, 64}, {1, 0.5, 66}}, "Reel")},
             Case{"hornpipe", line({{0, 0.5, 64}, {0.5, 0.5, 66}}, "Hornpipe")},
             Case{"second starts before the first", reversed},
         }) {
        // Compares whole notes, so a changed length or program fails. Bow expression is on, which
        // shows that it doesn't bring these pairs together either.
        EXPECT_EQ(connect(row.notes, 4, true), row.notes.performed) << row.name;
    }
}

TEST(ConnectedFiddleBowsTest, HalfBarOfARegularReelRunOverlapsWithoutJoining) {
    const Line run = line({{0, 0.5, 64},
                           {0.5, 0.5, 66},
                           {1.0, 0.5, 67},
                           {1.5, 0.5, 69},
                           {2.0, 0.5, 71},
                           {2.5, 0.5, 69},
                           {3.0, 0.5, 67},
                           {3.5, 0.5, 66}},
                          "Reel");
    const auto plain = connect(run, 4, false);
    const auto expressive = connect(run, 4, true);
    // Note 3 ends at 2.0, the half-bar. Without bow expression it keeps its written length there.
    EXPECT_EQ(plain[3].duration(), 0.5);
    // Measured in milliseconds through the tempo map, from the end of note 3 to the start of note
    // 4; a positive value means that both sound at once.
    const double overlap = kTempo.millisecondsAt(expressive[3].start() + expressive[3].duration()) -
                           kTempo.millisecondsAt(expressive[4].start());
    EXPECT_GT(overlap, 0.0);
    EXPECT_LE(overlap, 14.0);
    EXPECT_EQ(expressive[3].outputProgram(), plain[3].outputProgram());
    // The overlap alone doesn't make a join: note 4 still begins a new stroke with its normal
    // program.
    EXPECT_EQ(expressive[4].outputProgram(), std::nullopt);
    // Each half-bar is one stroke: every note but its first is connected.
    for (const std::size_t k : {1u, 2u, 3u, 5u, 6u, 7u}) {
        EXPECT_EQ(expressive[k].outputProgram(), connectedBowProgram) << k;
    }
}

TEST(ConnectedFiddleBowsTest, FlowingJigBarIsOneStrokeOnlyWithBowExpression) {
    const Line bar = line({{0, 0.5, 64},
                           {0.5, 0.5, 66},
                           {1.0, 0.5, 67},
                           {1.5, 0.5, 69},
                           {2.0, 0.5, 67},
                           {2.5, 0.5, 66}},
                          "Jig");
    const auto plain = connect(bar, 3, false);
    // Without bow expression the stroke breaks at 1.5, the middle of the bar: note 2 isn't
    // lengthened and note 3 starts afresh.
    EXPECT_EQ(plain[2].duration(), 0.5);
    EXPECT_EQ(plain[3].outputProgram(), std::nullopt);
    EXPECT_EQ(plain[4].outputProgram(), connectedBowProgram);
    const auto expressive = connect(bar, 3, true);
    // Unlike the half-bar of the reel, this boundary becomes a real join: note 2 grows longer and
    // note 3 is marked as connected too.
    EXPECT_GT(expressive[2].duration(), 0.5);
    for (std::size_t k = 1; k < 6; ++k) {
        EXPECT_EQ(expressive[k].outputProgram(), connectedBowProgram) << k;
    }
}

TEST(ConnectedFiddleBowsTest, CompoundDances) {
    // Reduces each note to whether it is bowed into from the one before; a note without a program
    // counts as false.
    const auto programs = [](const std::vector<RenderedNote>& notes) {
        std::vector<bool> connected;
        for (const RenderedNote& note : notes) {
            connected.push_back(note.outputProgram() == connectedBowProgram);
        }
        return connected;
    };
    // These three eighths fill one dotted-quarter beat, 0 to 1.5. The slip jig leaves the first
    // apart and joins the last two, while the slide joins all three.
    const std::vector<Written> eighths{{0, 0.5, 64}, {0.5, 0.5, 66}, {1.0, 0.5, 68}};
    EXPECT_EQ(programs(connect(line(eighths, "Slip Jig"), 4.5)),
              (std::vector<bool>{false, false, true}));
    EXPECT_EQ(programs(connect(line(eighths, "slide"), 6)), (std::vector<bool>{false, true, true}));
    // A quarter and an eighth that fill the beat from 0 to 1.5 do join here, though the same pair
    // in a reel doesn't.
    EXPECT_EQ(programs(connect(line({{0, 1, 64}, {1, 0.5, 66}}, "Slip-Jig"), 4.5)),
              (std::vector<bool>{false, true}));
    // Moved on by an eighth, the quarter ends at 1.5, so the second note opens the next beat and
    // the pair stays apart.
    EXPECT_EQ(programs(connect(line({{0.5, 1, 64}, {1.5, 0.5, 66}}, "Slip Jig"), 4.5)),
              (std::vector<bool>{false, false}));
    // A melodic jig triplet joins its first two pairs.
    EXPECT_EQ(
        programs(connect(
            line({{0, 1.0 / 3, 64}, {1.0 / 3, 1.0 / 3, 66}, {2.0 / 3, 1.0 / 3, 68}}, "Jig"), 3)),
        (std::vector<bool>{false, true, true}));
}

}  // namespace
}  // namespace reelvane::melody
