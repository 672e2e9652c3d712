/*
 * Pins down the building blocks of the piano voicing with fixed numbers. Bass and chord notes are
 * first grouped into frames, one to a pulse; a frame yields left-hand keys, while chord keys are
 * led into a right-hand voicing, given companions or spread into a figure. Where a choice depends
 * on a seeded value, the voicing tests call variants that take the value directly, so a band can
 * be reached without searching for a seed. The last tests cover the pulse count at phrase endings
 * and the gain by bar and pass.
 */
#include "core/accompaniment/piano_voicing.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::RuntimeNote;
using set_builder::PianoDynamics;

RuntimeNote note(const char* kind, double start, std::vector<int> pitches, int velocity = 80,
                 int accent = 0, double duration = 1.0) {
    RuntimeNote::Fields fields;
    fields.kind = QString::fromLatin1(kind);
    fields.start = start;
    fields.duration = duration;
    fields.pitches = std::move(pitches);
    fields.velocity = velocity;
    fields.accent = accent;
    return RuntimeNote(std::move(fields));
}

PianoFrame frame(int bass, std::vector<int> chord, double start = 0.0) {
    return PianoFrame{start, bass, std::move(chord), 80, 70, 0, 0};
}

TEST(PianoFramesTest, BassWithoutChordTakesOctaveAndTwelfthSofterAndUnaccented) {
    const std::vector<RuntimeNote> notes{note("n", 0.0, {45}, 8, 3), note("n", 2.0, {43}, 90),
                                         note("c", 2.0, {55, 59, 62}, 70, 2)};
    const auto frames = pianoFrames(notes, true, 0.0, 2.0);
    ASSERT_EQ(frames.size(), 2u);
    // Bass 45 alone supplies its own chord, 45 + 12 = 57 and 45 + 19 = 64. That chord's velocity
    // falls from 8 to 1 and its accent from 3 to -5, while the bass keeps 8 and 3.
    EXPECT_EQ(frames[0], (PianoFrame{0.0, 45, {57, 64}, 8, 1, 3, -5}));
    EXPECT_EQ(frames[1], (PianoFrame{2.0, 43, {55, 59, 62}, 90, 70, 0, 2}));
}

TEST(PianoFramesTest, BassNotesSnappingToOnePulseLeaveTheLater) {
    // With pulses at 0 and 2, both 0.1 and 0.4 land on 0, where the second bass replaces the
    // first; 2.2 lands on 2.
    const std::vector<RuntimeNote> notes{note("n", 0.1, {45}), note("n", 0.4, {43}),
                                         note("n", 2.2, {38})};
    const auto frames = pianoFrames(notes, false, 0.0, 2.0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bass, 43);
    EXPECT_DOUBLE_EQ(frames[1].start, 2.0);
    EXPECT_TRUE(
        pianoFrames(std::vector<RuntimeNote>{note("c", 0.0, {60})}, true, 0.0, 2.0).empty());
}

TEST(PianoFramesTest, BassNoteWithoutKeysIsRefused) {
    const std::vector<RuntimeNote> notes{note("n", 0.0, {})};
    EXPECT_THROW(pianoFrames(notes, true, 0.0, 2.0), FormatException);
}

TEST(PianoFramesTest, FrameInForceAllowsAThousandthEarly) {
    const std::vector<PianoFrame> frames{frame(45, {}, 1.0), frame(43, {}, 3.0)};
    // A time before the first frame gets that first frame. 2.9995 plus 0.001 passes 3.0 and takes
    // the next one; 2.99 does not.
    EXPECT_EQ(pianoFrameAt(frames, 0.0).bass, 45);
    EXPECT_EQ(pianoFrameAt(frames, 2.9995).bass, 43);
    EXPECT_EQ(pianoFrameAt(frames, 2.99).bass, 45);
}

TEST(PianoVoicingTest, LeftHandBandsOfTheSeededValue) {
    const PianoFrame c = frame(48, {60, 64, 67});
    // The bass is lowered from 48 to 36. At 0.75 the pair is root and third, at 0.85 third and
    // fifth, and at the other tested values, including 0.6999, root and fifth.
    EXPECT_EQ(pianoLeftHandVoicingFor(c, 0.75), (std::vector<int>{36, 40}));
    EXPECT_EQ(pianoLeftHandVoicingFor(c, 0.85), (std::vector<int>{40, 43}));
    for (double v : {0.0, 0.5, 0.6999, 0.9, 0.99}) {
        EXPECT_EQ(pianoLeftHandVoicingFor(c, v), (std::vector<int>{36, 43})) << v;
    }
    // Without a third the root and fifth sound for every value.
    EXPECT_EQ(pianoLeftHandVoicingFor(frame(50, {62, 69}), 0.75), (std::vector<int>{38, 45}));
    // A negative class wraps: -3 is class 9, and 45 = 3 * 12 + 9.
    EXPECT_EQ(nearestPianoBass(-3, 0), 45);
}

TEST(PianoVoicingTest, RightHandLeadsEachClassByWrittenOrder) {
    const std::optional<std::vector<int>> none;
    EXPECT_EQ(pianoVoiceLeadingWith({60, 64, 67}, 48, none, PianoVoicingMode::light, 0.5),
              (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(pianoVoiceLeadingWith({55, 60, 64}, 48, none, PianoVoicingMode::light, 0.5),
              (std::vector<int>{55, 60, 64}));
    EXPECT_EQ(pianoVoiceLeadingWith({76, 60, 67}, 48, std::vector<int>{64, 67, 72},
                                    PianoVoicingMode::abc, 0.0),
              (std::vector<int>{60, 67, 76}));
    // "full" drops the fifth below 0.22 only.
    EXPECT_EQ(pianoVoiceLeadingWith({60, 64, 67}, 48, none, PianoVoicingMode::full, 0.1),
              (std::vector<int>{60, 64}));
    EXPECT_EQ(pianoVoiceLeadingWith({60, 64, 67}, 48, none, PianoVoicingMode::full, 0.3),
              (std::vector<int>{60, 64, 67}));
    // Fewer than two keys chosen: root near 55 and fifth near 60.
    EXPECT_EQ(pianoVoiceLeadingWith({62}, 50, none, PianoVoicingMode::light, 0.5),
              (std::vector<int>{57, 62}));
    EXPECT_EQ(nearestPianoRightPitch(58, 2), 62);
    EXPECT_EQ(nearestPianoRightPitch(59, 11), 59);
}

TEST(PianoVoicingTest, CompanionsBelowTheSourceAreSpacedAndOrderedByDistance) {
    EXPECT_TRUE(pianoRightHandCompanions(64, {60, 64, 67}, true, 0).empty());
    EXPECT_EQ(pianoRightHandCompanions(60, {48, 52, 55}, true, 2), (std::vector<int>{64, 55}));
    // Chord classes such as those of 64 and 65 are too close to sound side by side, so the spacing
    // rule has work to do in this sweep. At source 50 the limits, at most 47 and at least 48,
    // leave no key.
    for (int source = 50; source <= 80; ++source) {
        const auto keys = pianoRightHandCompanions(source, {60, 62, 64, 65, 67}, false, 3);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_LE(keys[i], source - 3);
            EXPECT_GE(keys[i], 48);
            for (std::size_t j = 0; j < i; ++j) EXPECT_GT(std::abs(keys[i] - keys[j]), 2);
        }
    }
}

TEST(PianoVoicingTest, FiguresOverTwoThreeAndOneKeys) {
    EXPECT_EQ(pianoFigureNotes({64, 60}, PianoFigure::broken, 4),
              (std::vector<int>{60, 64, 60, 64}));
    // Two keys are extended by their octaves, 72 and 76, when the figure needs more notes;
    // descending with three plays 60, 64, 72 from the top down.
    EXPECT_EQ(pianoFigureNotes({60, 64}, PianoFigure::ascending, 4),
              (std::vector<int>{60, 64, 72, 76}));
    EXPECT_EQ(pianoFigureNotes({60, 64}, PianoFigure::descending, 3),
              (std::vector<int>{72, 64, 60}));
    EXPECT_EQ(pianoFigureNotes({60, 64, 67}, PianoFigure::broken, 3),
              (std::vector<int>{60, 67, 64}));
    EXPECT_EQ(pianoFigureNotes({60, 64, 67}, PianoFigure::upDown, 4),
              (std::vector<int>{60, 64, 67, 64}));
    EXPECT_EQ(pianoFigureNotes({60, 64, 67}, PianoFigure::upDown, 2), (std::vector<int>{60, 67}));
    for (auto figure : {PianoFigure::broken, PianoFigure::ascending, PianoFigure::upDown}) {
        // Equal keys collapse into one, and a single key stays a single note although four are
        // asked for.
        EXPECT_EQ(pianoFigureNotes({62, 62}, figure, 4), (std::vector<int>{62}));
    }
}

TEST(PianoPulseCountTest, PhraseEndingLimitsTheFigureToTheMelodysOnsets) {
    // Three notes on two onsets; the last is held to the span's end.
    const std::vector<RuntimeNote> held{note("n", 0.0, {74}, 80, 0, 0.5),
                                        note("n", 0.0, {71}, 80, 0, 0.5),
                                        note("n", 0.5, {69}, 80, 0, 1.5), note("n", 4.0, {67})};
    // The two notes at 0.0 count as one onset, so with 0.5 the melody has two and the figure drops
    // from 4 to 2.
    EXPECT_EQ(phraseAwarePianoPulseCount(4, held, 0.0, 1.0, 2.0), 2);
    // A running melody continuing straight on keeps the count.
    const std::vector<RuntimeNote> running{
        note("n", 0.0, {74}, 80, 0, 0.5), note("n", 0.5, {72}, 80, 0, 0.5),
        note("n", 1.0, {71}, 80, 0, 0.5), note("n", 1.5, {69}, 80, 0, 0.5),
        note("n", 2.0, {67}, 80, 0, 0.5)};
    EXPECT_EQ(phraseAwarePianoPulseCount(4, running, 0.0, 1.0, 1.5), 4);
    // Nothing after the span is a phrase ending too.
    EXPECT_EQ(phraseAwarePianoPulseCount(4, running, 1.0, 1.0, 3.0), 3);
    EXPECT_EQ(phraseAwarePianoPulseCount(3, {}, 0.0, 1.0, 2.0), 3);
}

TEST(PianoPhraseGainTest, TableDepthAndLiftOfLaterPasses) {
    EXPECT_DOUBLE_EQ(pianoPhraseGainForRow(0, 0, PianoDynamics::strong, 1, u"plain"), 0.88);
    // The table value 0.96 lies 0.04 below 1, and the natural style keeps 0.86 of that distance: 1
    // - 0.0344 = 0.9656.
    EXPECT_NEAR(pianoPhraseGainForRow(1, 5, PianoDynamics::normal, 1, u"natural"),
                (0.96 - 1) * 0.86 + 1, 1e-12);
    EXPECT_NEAR(pianoPhraseGainForRow(2, 3, PianoDynamics::soft, 2, u"natural"), 1.01, 1e-12);
    EXPECT_DOUBLE_EQ(pianoPhraseGainForRow(0, -3, PianoDynamics::strong, 1, u"plain"), 0.88);
    for (int bar = 0; bar < 12; ++bar) {
        const double first = pianoPhraseGain(bar, PianoDynamics::normal, 1, 17, u"session", 2);
        // In the session style the second pass is lifted by 0.02 in each bar tested; plain,
        // checked next, leaves it at the first pass's gain.
        EXPECT_NEAR(pianoPhraseGain(bar, PianoDynamics::normal, 2, 17, u"session", 2), first + 0.02,
                    1e-12);
        EXPECT_DOUBLE_EQ(pianoPhraseGain(bar, PianoDynamics::normal, 2, 17, u"plain", 2), first);
    }
}

}  // namespace
}  // namespace reelvane::accompaniment
