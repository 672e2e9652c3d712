/*
 * Checks at which millisecond melodyTransitionReleases lets a melody note go when the next written
 * note follows directly. The written notes decide whether there is a transition; the rendered
 * notes, linked to them by serial, supply what really sounds, and the tempo map turns quarters
 * into milliseconds. The result maps the index of a rendered note to its release time, and a note
 * without a release has no entry. Accordion releases are drawn from the seed around the next
 * onset, while fiddle releases follow the note's own end within narrow bounds before that onset.
 */
#include "core/accompaniment/melody_transition_releases.h"

#include "core/arrangement/seeded_variation.h"
#include "core/audio/tempo_map.h"
#include "core/performance/ensemble_timing_humanizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using performance::EnsembleHumanFeel;

// 120 quarters a minute: 500 ms a quarter.
const audio::TempoMap& tempo() {
    // The map is static because the function returns a reference to it.
    static const audio::TempoMap map({audio::TempoSpan(0, 64, 120, 1, 4)}, 0);
    return map;
}

RuntimeNote written(double start, double duration, std::vector<int> pitches, std::int64_t serial,
                    std::optional<QString> tie = std::nullopt, bool held = false) {
    return RuntimeNote(RuntimeNote::Fields{.start = start,
                                           .duration = duration,
                                           .pitches = std::move(pitches),
                                           .kind = QStringLiteral("n"),
                                           .serial = serial,
                                           .tie = std::move(tie),
                                           .heldSupportNote = held});
}

// A companion is flagged as an ornament too. All notes share channel 3, so two of the same pitch
// compete for one key, which the restrike cases below rely on.
RenderedNote sounding(double start, double duration, int pitch, std::int64_t serial,
                      double advance = 0, bool ornament = false, bool companion = false) {
    return RenderedNote(RenderedNote::Fields{.start = start,
                                             .audioAdvanceMilliseconds = advance,
                                             .duration = duration,
                                             .pitches = {pitch},
                                             .serial = serial,
                                             .autoOrnament = ornament || companion,
                                             .companion = companion,
                                             .outputChannel = 3});
}

MelodyReleases accordion(const std::vector<RuntimeNote>& runtime,
                         const std::vector<RenderedNote>& rendered,
                         EnsembleHumanFeel feel = EnsembleHumanFeel::session,
                         std::int64_t seed = 5) {
    return melodyTransitionReleases(runtime, rendered, tempo(), false, feel, {}, seed);
}

MelodyReleases fiddle(const std::vector<RuntimeNote>& runtime,
                      const std::vector<RenderedNote>& rendered) {
    return melodyTransitionReleases(runtime, rendered, tempo(), true, EnsembleHumanFeel::session,
                                    {100000, 200000}, 5);
}

TEST(MelodyTransitionReleases, AccordionLetsGoWithinTheFeelsRangeOfTheNextOnset) {
    const std::vector<RuntimeNote> runtime = {written(0, 1, {67}, 1), written(1, 1, {69}, 2)};
    const std::vector<RenderedNote> rendered = {sounding(0, 1, 67, 1), sounding(1, 1, 69, 2)};
    struct Range {
        EnsembleHumanFeel feel;
        int low;
        int high;
    };
    for (const Range& r :
         {Range{EnsembleHumanFeel::tight, -2, 3}, Range{EnsembleHumanFeel::session, -3, 7},
          Range{EnsembleHumanFeel::loose, -4, 10}}) {
        for (std::int64_t seed = 0; seed < 20; ++seed) {
            const MelodyReleases releases = accordion(runtime, rendered, r.feel, seed);
            // The last note has no successor to make room for, so two notes yield one entry.
            ASSERT_EQ(releases.size(), 1u);
            // The draw is repeated with the same key to pin the exact value, not just the range.
            // Tight has 6 whole steps from -2 to 3: a draw of 0.5 gives floor(0.5 x 6) = 3, so the
            // release is 500 - 2 + 3 = 501.
            const double draw = arrangement::seededVariation(seed, {923, 1});
            EXPECT_EQ(
                releases.at(0),
                500 + r.low + static_cast<std::int64_t>(std::floor(draw * (r.high - r.low + 1))));
            EXPECT_GE(releases.at(0), 500 + r.low);
            EXPECT_LE(releases.at(0), 500 + r.high);
        }
    }
}

TEST(MelodyTransitionReleases, UnjoinedTiedAndChordTransitionsGetNone) {
    struct Case {
        const char* name;
        RuntimeNote prev;
        RuntimeNote next;
    };
    const std::vector<Case> cases = {
        {"rest between", written(0, 0.5, {67}, 1), written(1, 1, {69}, 2)},
        {"overlap", written(0, 1.01, {67}, 1), written(1, 1, {69}, 2)},
        {"tied", written(0, 1, {67}, 1, QStringLiteral("start")), written(1, 1, {69}, 2)},
        {"tie stop on accordion", written(0, 1, {67}, 1, QStringLiteral("stop")),
         written(1, 1, {69}, 2)},
        {"held support", written(0, 1, {67}, 1, std::nullopt, true), written(1, 1, {69}, 2)},
        {"chord before", written(0, 1, {67, 71}, 1), written(1, 1, {69}, 2)},
        {"double stop after", written(0, 1, {67}, 1), written(1, 1, {69, 74}, 2)},
    };
    // The sounding notes are the same joined pair in all cases, so an empty result must come from
    // the written notes. The overlap case differs from a clean join by just 0.01 of a quarter.
    const std::vector<RenderedNote> rendered = {sounding(0, 1, 67, 1), sounding(1, 1, 69, 2)};
    for (const Case& c : cases)
        EXPECT_TRUE(accordion({c.prev, c.next}, rendered).empty()) << c.name;
}

TEST(MelodyTransitionReleases, FiddleIsHeldOrCutAtTransitionsOnly) {
    const std::vector<RuntimeNote> runtime = {written(0, 1, {67}, 1), written(1, 1, {69}, 2),
                                              written(2, 0.5, {71}, 3), written(2.5, 1, {72}, 4)};
    struct Case {
        const char* name;
        double duration;
        double advance;
        std::int64_t expected;
    };
    // The note's end, less its advance, is kept between 488 and 500 ms, that is from 12 ms before
    // the next onset up to the onset. An end at 0.9 quarter is 450 ms and is raised to 488; 1.2 is
    // 600 ms and is cut to 500; 500 - 5 = 495 passes unchanged; 500 - 30 = 470 is raised to 488.
    for (const Case& c :
         {Case{"early end held", 0.9, 0, 488}, Case{"late end cut", 1.2, 0, 500},
          Case{"advance counted", 1.0, 5, 495}, Case{"advance held", 1.0, 30, 488}}) {
        const std::vector<RenderedNote> rendered = {sounding(0, c.duration, 67, 1, c.advance),
                                                    sounding(1, 1, 69, 2), sounding(2, 0.5, 71, 3),
                                                    sounding(2.5, 1, 72, 4)};
        const MelodyReleases releases = fiddle(runtime, rendered);
        // Not at 2.5, which is no transition; the 1 -> 2 join is one.
        EXPECT_EQ(releases, (MelodyReleases{{0, c.expected}, {1, 1000}})) << c.name;
    }
}

TEST(MelodyTransitionReleases, FiddleFindsTheNoteATiedWrittenNoteWasMergedInto) {
    const std::vector<RuntimeNote> runtime = {written(0, 1, {67}, 1, QStringLiteral("start")),
                                              written(1, 1, {67}, 2, QStringLiteral("stop")),
                                              written(2, 1, {69}, 3)};
    // Serial 2 has no rendered note of its own: its sound is the tail of serial 1. The transition
    // at quarter 2 (1000 ms) must therefore be entered under index 0, and the end at 1.9 quarters,
    // 950 ms, is raised to 1000 - 12 = 988. A closing tie does not rule out a release here, unlike
    // on the accordion.
    const std::vector<RenderedNote> rendered = {sounding(0, 1.9, 67, 1), sounding(2, 1, 69, 3)};
    EXPECT_EQ(fiddle(runtime, rendered), (MelodyReleases{{0, 988}}));
}

TEST(MelodyTransitionReleases, OnlyTheSoundingMelodyNoteIsReleasedAndNeverTooEarly) {
    const std::vector<RuntimeNote> runtime = {written(0, 1, {67}, 1), written(1, 1, {69}, 2)};
    // Ornament and companion notes of the serial stay; an ornament of the next note is its
    // first sound, so the release follows it (0.9 quarter = 450 ms).
    const std::vector<RenderedNote> withOrnaments = {
        sounding(0, 0.8, 67, 1), sounding(0, 1, 64, 1, 0, false, true),
        sounding(0.8, 0.1, 69, 1, 0, true), sounding(0.9, 0.1, 71, 2, 0, true),
        sounding(1, 1, 69, 2)};
    const MelodyReleases releases = accordion(runtime, withOrnaments, EnsembleHumanFeel::tight);
    ASSERT_EQ(releases.size(), 1u);
    // The bounds are the tight range of -2 to 3 around 450 ms. The rendered note itself ends at
    // 0.8 quarter, 400 ms, so a release can also lengthen a note.
    EXPECT_GE(releases.at(0), 448);
    EXPECT_LE(releases.at(0), 453);

    // The key struck again on the channel at 0.8 quarter caps the release at 400 ms.
    const std::vector<RenderedNote> restruck = {
        sounding(0, 1, 67, 1), sounding(0.8, 0.1, 67, 2, 0, false, true), sounding(1, 1, 69, 2)};
    // The note that strikes key 67 again is a companion with another serial, so the cap is not
    // limited to main melody notes.
    EXPECT_EQ(accordion(runtime, restruck), (MelodyReleases{{0, 400}}));

    // Struck again at the note's own start: no release at all.
    const std::vector<RenderedNote> atStart = {
        sounding(0, 1, 67, 1), sounding(0, 0.1, 67, 2, 0, false, true), sounding(1, 1, 69, 2)};
    // A cap at the note's own onset would leave it no length, so the entry is left out instead of
    // being set to 0.
    EXPECT_TRUE(accordion(runtime, atStart).empty());
}

}  // namespace
}  // namespace reelvane::accompaniment
