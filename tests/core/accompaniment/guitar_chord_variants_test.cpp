/*
 * Exercises a renderer that revoices guitar down strokes so that the required chord tones sound
 * low and clear. Small builders turn a Stroke into a record, then into an entry with millisecond
 * times, an optional sampled body and companion notes; renderOf passes the entries on with the
 * other instruments' actions. The result holds the companions to replace and the low notes to add.
 * If one stroke cannot be voiced, the whole take falls back with a reason and no changes.
 */
#include "core/accompaniment/guitar_chord_variants.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::MidiAction;
using set_builder::AccompanimentRichness;

constexpr int kGuitarChannel = 1;
constexpr int kColourChannel = 7;
constexpr int kPianoChannel = 4;
constexpr int kBodhranChannel = 9;
// Channels 2 and 12 have no entry here, which lets the low harmony test cover channels without a
// program.
const std::map<int, int> kPrograms = {{0, 78},
                                      {1, 24},
                                      {kPianoChannel, 0},
                                      {5, 25},
                                      {6, 26},
                                      {kColourChannel, 126},
                                      {kBodhranChannel, -1}};

// The closing 3 in both actions helps tell results apart: a moved companion keeps it, while a
// newly added note carries 0. Sample bodies pass their own channel, since the default is the one
// for companions.
GuitarActionPair pair(int key, std::int64_t on, std::int64_t off, int velocity = 60,
                      int channel = kColourChannel) {
    return {MidiAction(on, channel, key, true, velocity, 3),
            MidiAction(off, channel, key, false, 0, 3), QStringLiteral("n%1").arg(key)};
}

// The defaults describe a C major triad struck at the start of bar 0, with pitch classes counted
// from C. Designated initialisers must follow declaration order, so reordering these fields breaks
// the callers.
struct Stroke {
    int bar = 0;
    int root = 0;
    std::vector<int> required = {0, 4, 7};
    bool up = false;
    bool stable = false;
    double offset = 0;
    QString chord = QStringLiteral("t:1:0");
};

GuitarStrokeRecord recordOf(const Stroke& s) {
    // Bars are four quarters long: bar 2 with offset 1 starts at 8, and its stroke runs from 9 to
    // 9.82.
    return GuitarStrokeRecord(GuitarStrokeRecord::Fields{
        .bar = s.bar,
        .barEnd = s.bar * 4.0 + 4,
        .barStart = s.bar * 4.0,
        .chordId = s.chord,
        .id = QStringLiteral("t:1:%1:%2").arg(s.bar).arg(s.offset * 1000),
        .requiredClasses = s.required,
        .root = s.root,
        .scoreEnd = s.bar * 4.0 + s.offset + 0.82,
        .scoreStart = s.bar * 4.0 + s.offset,
        .stable = s.stable,
        .up = s.up});
}

// A stroke at `at` ms lasting 400 ms.
GuitarABEntry entryOf(const Stroke& s, std::optional<GuitarActionPair> body,
                      std::vector<GuitarActionPair> companions, std::int64_t at = 1000,
                      std::int64_t end = 1400) {
    // The millisecond times come from the caller and are not derived from the stroke's bar or
    // offset, so a test that needs them to agree must pass both. An entry with a body is a sample
    // stroke; without one, the companions are the fretted notes themselves.
    return {.at = at,
            .barEndMs = at + 2000,
            .barStartMs = at,
            .body = std::move(body),
            .companions = std::move(companions),
            .end = end,
            .ref = recordOf(s),
            .velocity = 64};
}

GuitarBResult renderOf(const std::vector<GuitarABEntry>& entries,
                       const std::vector<MidiAction>& actions = {},
                       AccompanimentRichness richness = AccompanimentRichness::session) {
    // A new renderer with a fixed seed for each call keeps results comparable between calls.
    return GuitarChordBRenderer(17, richness).render(entries, actions, kColourChannel, kPrograms);
}

TEST(GuitarChordB, UpStrokesAndNoEntriesChangeNothing) {
    const GuitarBResult none = renderOf({});
    EXPECT_TRUE(none.replaced().empty());
    EXPECT_TRUE(none.lowNotes().empty());
    EXPECT_FALSE(none.changed());
    EXPECT_EQ(none.fallback(), std::nullopt);
    const GuitarBResult ups = renderOf({entryOf({.up = true}, pair(48, 1000, 1300, 60, 5), {}),
                                        entryOf({.up = true}, std::nullopt, {pair(40, 0, 50)})});
    // Up strokes are passed over with or without a body, so the result equals that of an empty
    // take.
    EXPECT_EQ(ups, none);
}

// E at 52 and B flat at 58 already sound, and the sample itself answers for C and G. Being stable,
// the stroke cannot start a low variation that would disturb this.
TEST(GuitarChordB, SampleStrokeWhoseColoursFitStaysAsItIs) {
    const GuitarBResult result =
        renderOf({entryOf({.required = {0, 4, 7, 10}, .stable = true}, pair(48, 1000, 1328, 64, 1),
                          {pair(52, 1006, 1328), pair(58, 1012, 1328)})});
    EXPECT_TRUE(result.replaced().empty());
    EXPECT_TRUE(result.lowNotes().empty());
    // A down stroke that was handled counts as changed even though no note differs, unlike the
    // skipped up strokes.
    EXPECT_TRUE(result.changed());
    EXPECT_EQ(result.fallback(), std::nullopt);
}

TEST(GuitarChordB, BareSampleStrokeChoosesNothing) {
    const GuitarBResult result =
        renderOf({entryOf({.required = {0, 7}}, pair(48, 1000, 1328, 64, 1), {})});
    // With no companions and nothing added, the sample alone must cover the root and fifth.
    EXPECT_TRUE(result.lowNotes().empty());
    EXPECT_TRUE(result.changed());
}

// The name becomes part of the test's name, so it must be unique and free of spaces and
// punctuation.
struct FallbackCase {
    std::string name;
    GuitarABEntry entry;
    QString reason;
};

class GuitarChordBFallbackTest : public testing::TestWithParam<FallbackCase> {};

TEST_P(GuitarChordBFallbackTest, KeepsTheWholeTakeUnchanged) {
    const FallbackCase& c = GetParam();
    // A clean stroke first: its changes are dropped with the rest.
    const GuitarABEntry clean =
        entryOf({.required = {0, 4, 7, 10}}, pair(48, 0, 328, 64, 1), {pair(64, 6, 328)}, 0, 400);
    const GuitarBResult result = renderOf({clean, c.entry});
    // The first stroke lacks B flat and would need a note added, so equality with a bare fallback
    // proves that its changes were discarded too.
    EXPECT_EQ(result, GuitarBResult::fallbackFor(c.reason));
    EXPECT_FALSE(result.changed());
}

// Six required tones are too many with or without a body, while four are accepted elsewhere. The
// two bass cases have no body, so the lowest companion has to serve as the bass. The last two
// share a reason but differ in cause: one whole stroke lasts 10 ms, less than the 12 ms an attack
// keeps before the end, while in the other the stroke is long enough but the companion to be moved
// sounds for just 5 ms.
INSTANTIATE_TEST_SUITE_P(
    Reasons, GuitarChordBFallbackTest,
    testing::Values(
        FallbackCase{"TooManyRequiredTones",
                     entryOf({.required = {0, 4, 7, 10, 2, 5}}, pair(48, 1000, 1300, 64, 1), {}),
                     "too_many_required_tones"},
        FallbackCase{
            "FrettedTooManyRequiredTones",
            entryOf({.required = {0, 4, 7, 10, 2, 5}}, std::nullopt, {pair(40, 1000, 1300)}),
            "too_many_required_tones"},
        FallbackCase{"UnsupportedSingleNoteBass",
                     entryOf({}, std::nullopt, {pair(60, 1000, 1300), pair(64, 1010, 1300)}),
                     "unsupported_single_note_bass"},
        // F and E collide at 53 and 52 above a sample key without a bass bound.
        FallbackCase{"NoClearRequiredVoicing",
                     entryOf({.root = 7, .required = {7, 5, 4}}, pair(55, 1000, 1300, 64, 1), {}),
                     "no_clear_required_voicing"},
        // The lowest note 52 is the bass; C has no place above it below 60.
        FallbackCase{"SingleNoteBassChange",
                     entryOf({}, std::nullopt,
                             {pair(52, 1000, 1300), pair(55, 1006, 1300), pair(60, 1012, 1300)}),
                     "single_note_bass_change"},
        FallbackCase{"RequiredAttackTooShort", entryOf({}, pair(48, 0, 10, 64, 1), {}, 0, 10),
                     "required_attack_too_short"},
        FallbackCase{"MovedCompanionTooShort",
                     entryOf({}, pair(48, 1000, 1300, 64, 1), {pair(64, 1000, 1005)}),
                     "required_attack_too_short"}),
    [](const auto& info) { return info.param.name; });

TEST(GuitarChordB, SampleBassBoundFollowsTheKeyAndVelocity) {
    // The bound is the key itself, the key an octave lower, or nothing: 48 gives 48, 56 gives 44
    // and 52 gives none. At key 45 it also depends on velocity, with 85 the lowest that gives a
    // bound.
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(45, 84), std::nullopt);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(45, 85), 45);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(44, 127), 44);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(43, 127), std::nullopt);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(48, 1), 48);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(51, 1), 51);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(52, 127), std::nullopt);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(55, 127), std::nullopt);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(56, 1), 44);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(63, 1), 51);
    EXPECT_EQ(GuitarChordBRenderer::sampleBassBound(64, 1), std::nullopt);

    // A stroke's notes carry its bound.
    const Stroke a{.root = 9, .required = {9, 4, 0}};
    const GuitarBResult soft = renderOf({entryOf(a, pair(45, 1000, 1300, 84, 1), {})});
    const GuitarBResult loud = renderOf({entryOf(a, pair(45, 1000, 1300, 85, 1), {})});
    ASSERT_EQ(soft.lowNotes().size(), 1U);
    ASSERT_EQ(loud.lowNotes().size(), 1U);
    // C is the one tone the sample does not cover, so one note is added. Its bound follows the
    // body's velocity of 84 or 85, not the entry's velocity, which is 64 in both strokes.
    EXPECT_EQ(soft.lowNotes()[0].bass, std::nullopt);
    EXPECT_EQ(loud.lowNotes()[0].bass, 45);
}

TEST(GuitarChordB, NewNotesFollowTheStrokeSixMillisecondsApart) {
    // E minor seventh over a fretted low E: G, B and D are added.
    const GuitarBResult result = renderOf(
        {entryOf({.root = 4, .required = {4, 7, 11, 2}}, std::nullopt, {pair(40, 1000, 1400)})});
    ASSERT_EQ(result.lowNotes().size(), 3U);
    // Notes come in the order of the required tones G, B, D, not by pitch, so the lowest one, 50,
    // is attacked last.
    const std::vector<int> keys = {55, 59, 50};
    const std::vector<std::int64_t> times = {1012, 1018, 1024};
    for (std::size_t i = 0; i < 3; ++i) {
        const GuitarBLowNote& note = result.lowNotes()[i];
        EXPECT_EQ(note.on, MidiAction(times[i], kColourChannel, keys[i], true, 48, 0));
        // Added notes are released at the stroke's end, whatever their attack time.
        EXPECT_EQ(note.off, MidiAction(1400, kColourChannel, keys[i], false, 0, 0));
        EXPECT_EQ(note.reason, u"required_chord_member");
        // Without a body the lowest fretted note, 40, is the bass.
        EXPECT_EQ(note.bass, 40);
    }
    EXPECT_TRUE(result.replaced().empty());
    // Near the stroke's end the attack waits no longer than 12 ms before it.
    const GuitarBResult late = renderOf({entryOf(
        {.root = 4, .required = {4, 7, 11, 2}}, std::nullopt, {pair(40, 1000, 1030)}, 1000, 1030)});
    EXPECT_EQ(late.lowNotes()[0].on.timeMilliseconds(), 1012);
    EXPECT_EQ(late.lowNotes()[1].on.timeMilliseconds(), 1018);
    // The planned attack at 1024 is later than 1030 - 12 = 1018, so it is pulled forward and
    // coincides with the second note.
    EXPECT_EQ(late.lowNotes()[2].on.timeMilliseconds(), 1018);
}

TEST(GuitarChordB, MovedCompanionsAreReplacedAndUnusedOnesRemoved) {
    // A fretted C: the E at 64 moves to 52, the doubled C at 60 is no longer needed.
    const GuitarActionPair e = pair(64, 1010, 1380, 58);
    const GuitarActionPair c = pair(60, 1008, 1380, 59);
    const GuitarBResult result =
        renderOf({entryOf({}, std::nullopt, {pair(48, 1000, 1380), pair(55, 1004, 1380), c, e})});
    ASSERT_EQ(result.lowNotes().size(), 1U);
    // A move changes just the key: onset, velocity and the closing 3 come from the companion at
    // 64, so the spacing for added notes does not apply.
    EXPECT_EQ(result.lowNotes()[0].on, MidiAction(1010, kColourChannel, 52, true, 58, 3));
    // The moved companion comes before the removed one, although the removed one sounds earlier
    // and was passed first.
    EXPECT_EQ(result.replaced(), (std::vector<GuitarActionPair>{e, c}));
}

// A, with B flat and B needed above the sample: B lowers to 47 unless a low note is near.
GuitarABEntry crowdedEntry() {
    // The sample covers A and E. B flat goes to 58, and B at 59 would lie a semitone above it,
    // which is why B is taken an octave down.
    return entryOf({.root = 9, .required = {9, 4, 10, 11}}, pair(57, 1000, 1300, 64, 1), {});
}

// Gives a complete note, the on and its matching off, so the result can be passed as a full action
// list.
std::vector<MidiAction> noteOn(int channel, int key, std::int64_t on, std::int64_t off) {
    return {MidiAction(on, channel, key, true, 70), MidiAction(off, channel, key, false, 0)};
}

TEST(GuitarChordB, OtherInstrumentsLowNotesBlockLowering) {
    const GuitarBResult free = renderOf({crowdedEntry()});
    ASSERT_EQ(free.lowNotes().size(), 2U);
    EXPECT_EQ(free.lowNotes()[0].on.key(), 58);
    EXPECT_EQ(free.lowNotes()[1].on.key(), 47);

    // The piano's 45 sounds from 900 to 1100, across the stroke's start at 1000, and lies two
    // semitones below the wanted 47. With that place blocked, B has nowhere left to go.
    const GuitarBResult blocked = renderOf({crowdedEntry()}, noteOn(kPianoChannel, 45, 900, 1100));
    EXPECT_EQ(blocked.fallback(), u"no_clear_required_voicing");

    // Ignored: notes that ended before the stroke, high notes, the guitar's and bodhrán's own.
    for (const std::vector<MidiAction>& actions :
         {noteOn(kPianoChannel, 45, 500, 1000), noteOn(kPianoChannel, 62, 900, 1100),
          noteOn(6, 45, 900, 1100), noteOn(kBodhranChannel, 45, 900, 1100),
          noteOn(kPianoChannel, 45, 1400, 1500)}) {
        // The first and last cases test the edges: a note ending exactly at 1000 or starting
        // exactly at 1400 does not overlap the stroke. Comparing whole results also catches a
        // change in timing or velocity.
        EXPECT_EQ(renderOf({crowdedEntry()}, actions), free);
    }
}

TEST(GuitarChordB, LowHarmonyPairsOnsWithOffsInOnsetOrder) {
    // Key 40 on the piano is struck again at 20 before its release, and the off for key 41 has no
    // on before it. The guitar's note on channel 1 and the high note 70 should be filtered out.
    std::vector<MidiAction> actions = {MidiAction(0, kPianoChannel, 40, true, 70),
                                       MidiAction(10, 2, 50, true, 70),
                                       MidiAction(20, kPianoChannel, 40, true, 71),
                                       MidiAction(30, 2, 50, false, 0),
                                       MidiAction(40, kPianoChannel, 40, false, 0),
                                       MidiAction(45, kPianoChannel, 41, false, 0),
                                       MidiAction(50, 1, 40, true, 70),
                                       MidiAction(60, 1, 40, false, 0),
                                       MidiAction(70, 12, 70, true, 70),
                                       MidiAction(80, 12, 70, false, 0)};
    // Each result pairs the release time with its on action. The release at 40 belongs to the
    // later strike at 20, so the strike at 0 yields nothing, and channel 2 counts even without a
    // program.
    EXPECT_EQ(GuitarChordBRenderer::lowHarmony(actions, kPrograms),
              (std::vector<LowHarmonyNote>{{30, MidiAction(10, 2, 50, true, 70)},
                                           {40, MidiAction(20, kPianoChannel, 40, true, 71)}}));
}

// Bars of one chord whose stroke opens each bar, all free to vary.
std::vector<int> variationBars(AccompanimentRichness richness,
                               QString chord = QStringLiteral("t:1:0")) {
    std::vector<GuitarABEntry> entries;
    for (int bar = 0; bar < 60; ++bar) {
        const std::int64_t at = 2000 * bar;
        // The companion at 52 already supplies E in the low register, so no required tone has to
        // move or be added and the low notes found come from variations.
        entries.push_back(entryOf({.bar = bar, .chord = chord}, pair(48, at, at + 300, 64, 1),
                                  {pair(52, at + 6, at + 300)}, at, at + 400));
    }
    const GuitarBResult result =
        GuitarChordBRenderer(23, richness).render(entries, {}, kColourChannel, kPrograms);
    EXPECT_EQ(result.fallback(), std::nullopt);
    std::vector<int> bars;
    for (const GuitarBLowNote& note : result.lowNotes()) {
        if (note.reason == u"low_variation") {
            bars.push_back(note.stroke.bar());
            // The base is the companion's velocity: 60 x 0.92 = 55.2 becomes 55, whereas the
            // entry's 64 would give about 59.
            EXPECT_EQ(note.on.velocity(), 55);  // 60 x 0.92
        }
    }
    return bars;
}

TEST(GuitarChordB, LowVariationsKeepTheirDistance) {
    for (const auto& [richness, spacing] : std::vector<std::pair<AccompanimentRichness, int>>{
             {AccompanimentRichness::session, 4}, {AccompanimentRichness::rich, 2}}) {
        const std::vector<int> bars = variationBars(richness);
        // Without a minimum count the spacing loop would pass on an empty or single-item list and
        // prove nothing.
        EXPECT_GE(bars.size(), 3U);
        for (std::size_t i = 1; i < bars.size(); ++i) EXPECT_GE(bars[i] - bars[i - 1], spacing);
    }
    EXPECT_TRUE(variationBars(AccompanimentRichness::conservative).empty());
}

TEST(GuitarChordB, StableAndLaterStrokesDoNotStartVariations) {
    // Each stroke has one reason not to vary: the first is stable but opens its bar, the second is
    // free to vary but comes a quarter into the bar.
    Stroke stable{.bar = 4, .stable = true};
    Stroke later{.bar = 4, .offset = 1};
    for (const Stroke& s : {stable, later}) {
        const GuitarBResult result =
            GuitarChordBRenderer(23, AccompanimentRichness::rich)
                .render({entryOf(s, pair(48, 0, 300, 64, 1), {pair(52, 6, 300)}, 0, 400)}, {},
                        kColourChannel, kPrograms);
        EXPECT_TRUE(result.lowNotes().empty());
    }
}

TEST(GuitarChordB, SameInputsGiveTheSameResult) {
    std::vector<GuitarABEntry> entries = {
        crowdedEntry(), entryOf({.root = 4, .required = {4, 7, 11, 2}}, std::nullopt,
                                {pair(40, 2000, 2400)}, 2000, 2400)};
    // Two separate renderers are compared, so the outcome may depend on the seed and inputs but
    // not on state left from an earlier call.
    EXPECT_EQ(renderOf(entries), renderOf(entries));
}

}  // namespace
}  // namespace reelvane::accompaniment
