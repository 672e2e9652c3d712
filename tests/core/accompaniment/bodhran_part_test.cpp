/*
 * Checks the drum accompaniment at three levels: turning one bar's hits into notes, recolouring
 * and ornamenting a bar's pattern, and writing whole repeats of a tune. The first two use
 * hand-built bars with simple numbers, so an expected start can be worked out as repeat offset
 * plus bar origin plus hit offset. Decoration edits the pattern in place and returns the offsets
 * of its ornament strokes, the kind of set that emission takes to mark notes. Whole repeats go
 * through a source fixture and a technique schedule passed by reference. That schedule moves on
 * with the bars played, so tests that compare two runs give each its own schedule unless the
 * carry-over is what they check.
 */
#include "core/accompaniment/bodhran_part.h"

#include "core/arrangement/texture_plan.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::RuntimeNote;
using arrangement::TexturePlan;
using json::Json;
using set_builder::PercussionVariation;

// ---- emission of one bar ----

detail::BodhranDrumBar barOf(const char* family) {
    // The bar starts at quarter 8 of the source and the repeat is shifted by 100, so a hit at
    // offset 1.0 must sound at 100 + 8 + 1 = 109. Origin, start and length agree here; tests that
    // need a partial bar move start or end and leave the origin alone, because hit offsets count
    // from the origin.
    return {.family = family,
            .origin = 8.0,
            .start = 8.0,
            .end = 12.0,
            .length = 4.0,
            .technique = {},
            .repeatOffset = 100.0,
            .sourceDuration = 40.0,
            .firstSerial = 500};
}

// The hits are taken by value, so a test can emit the same list for several bars. `ornamented`
// holds quantised offsets rather than quarters; left empty, no stroke is marked as an ornament.
std::vector<RuntimeNote> emitted(const detail::BodhranDrumBar& bar, std::vector<DrumHit> hits,
                                 const std::set<std::int64_t>& ornamented = {}) {
    std::vector<RuntimeNote> notes;
    detail::emitBodhranStrokes(bar, std::move(hits), ornamented, notes);
    return notes;
}

std::vector<double> startsOf(const std::vector<RuntimeNote>& notes) {
    std::vector<double> starts;
    for (const RuntimeNote& note : notes) starts.push_back(note.start());
    return starts;
}

// The hits are given in reverse order, so this also pins that strokes are sorted by offset before
// serials are handed out: the hit at 0.0 gets 500 and the one at 1.0 gets 501.
TEST(BodhranDrumBarTest, WritesOneStrokeNotePerHit) {
    const std::vector<RuntimeNote> notes =
        emitted(barOf("hornpipe"), {{1.0, BodhranStroke::pressedDown, 4, 0.1, 0.9},
                                    {0.0, BodhranStroke::down, -60, 0.2, 1.0, 44, 0}});
    ASSERT_EQ(notes.size(), 2U);
    // Comparing the full field set, not single getters, makes a field that emission fills
    // unexpectedly fail here too.
    RuntimeNote::Fields first;
    first.start = 108.0;
    first.duration = 0.2;
    // The key given on the hit wins over the key the technique would supply for the stroke.
    first.pitches = {44};
    first.kind = "u";
    first.beatStrength = 0.125;
    first.accent = -60;
    first.velocity = 1;  // 58 - 60, clamped
    // Unlike the velocity, this keeps the base of 58 without the hit's accent.
    first.ornamentVelocity = 58;
    first.serial = 500;
    // The support velocity follows the clamped velocity, hence 1 and not -2.
    first.supportVelocity = 1;
    EXPECT_EQ(notes[0].fields(), first);
    // An unkeyed pressed stroke takes the technique's closed key.
    EXPECT_EQ(notes[1].pitches(), std::vector<int>{39});
    // The base 58 plus the accent 4. The scale of 0.9 travels beside it as a field of its own and
    // is not multiplied in, which would give about 56.
    EXPECT_EQ(notes[1].velocity(), 62);
    EXPECT_EQ(notes[1].velocityScale(), 0.9);
    EXPECT_EQ(notes[1].serial(), 501);
}

// Strokes count as simultaneous once quantised: 1.0 and 1.00001 fall on the same step, so one of
// them is dropped. The two hits at 2.0 both survive because one carries a delay of 25 ms.
TEST(BodhranDrumBarTest, OneStrokePerOffsetUnlessDelayed) {
    const std::vector<RuntimeNote> notes =
        emitted(barOf("reel"), {{2.0, BodhranStroke::pressedDown, 0, 0.1, 0.85, 43, 25},
                                {2.0, BodhranStroke::pressedDown, 0, 0.1},
                                {1.0, BodhranStroke::down, 0, 0.1},
                                {1.00001, BodhranStroke::up, 0, 0.1}});
    ASSERT_EQ(notes.size(), 3U);
    // Both strokes at offset 2.0 start at 110.0. The delay is not added to the start, and the
    // undelayed stroke comes first although it was listed second.
    EXPECT_EQ(startsOf(notes), (std::vector<double>{109.0, 110.0, 110.0}));
    EXPECT_EQ(notes[1].attackDelayMilliseconds(), 0);
    EXPECT_EQ(notes[2].attackDelayMilliseconds(), 25);
    EXPECT_EQ(notes[2].pitches(), std::vector<int>{43});
}

// The bar's start is inclusive and its end exclusive. With origin 8, offset 1.0 lands on the start
// 9.0 and is kept, while 3.5 lands on the end 11.5 and is dropped.
TEST(BodhranDrumBarTest, OnlyStrokesInsideTheBarAndTheSource) {
    detail::BodhranDrumBar bar = barOf("hornpipe");
    bar.start = 9.0;  // a bar whose written content starts late
    bar.end = 11.5;
    const std::vector<DrumHit> hits{{0.5, BodhranStroke::down, 0, 0.1},
                                    {1.0, BodhranStroke::down, 0, 0.1},
                                    {3.4, BodhranStroke::down, 0, 0.1},
                                    {3.5, BodhranStroke::down, 0, 0.6},
                                    {3.9995, BodhranStroke::down, 0, 0.1}};
    EXPECT_EQ(startsOf(emitted(bar, hits)), (std::vector<double>{109.0, 111.4}));

    // Without a grid the source's ends limit the strokes, and the last one is cut at the end.
    bar.withGrid = false;
    // Now the limit is 11.95 instead of the bar's own 9.0 to 11.5, so 8.5 and 11.5 come back while
    // 11.9995 still falls outside. The stroke at 11.5 asks for 0.6 but has 11.95 - 11.5 = 0.45
    // left.
    bar.sourceDuration = 11.95;
    const std::vector<RuntimeNote> gridless = emitted(bar, hits);
    EXPECT_EQ(startsOf(gridless), (std::vector<double>{108.5, 109.0, 111.4, 111.5}));
    EXPECT_NEAR(gridless.back().duration(), 0.45, 1e-9);
    EXPECT_EQ(gridless[2].duration(), 0.1);
}

// Both strokes of the figure share the anchor 109.0, the start of its main stroke, so the echo at
// 109.25 points back to it instead of to itself. The third stroke is not in the set and must carry
// no anchor at all.
TEST(BodhranDrumBarTest, OrnamentStrokesAnchorOnTheirFigure) {
    const std::vector<RuntimeNote> notes =
        emitted(barOf("slide"),
                {{1.0, BodhranStroke::down, 0, 0.1, 0.85, 42, 0},
                 {1.25, BodhranStroke::up, 0, 0.06},
                 {1.5, BodhranStroke::down, 0, 0.1}},
                {detail::quantisedOffset(1.0), detail::quantisedOffset(1.25)});
    ASSERT_EQ(notes.size(), 3U);
    EXPECT_TRUE(notes[0].autoOrnament());
    EXPECT_EQ(notes[0].attackAnchor(), 109.0);
    EXPECT_TRUE(notes[1].autoOrnament());
    EXPECT_EQ(notes[1].attackAnchor(), 109.0);
    EXPECT_FALSE(notes[2].autoOrnament());
    EXPECT_FALSE(notes[2].attackAnchor());
}

// The family name is matched as a whole: "single_jig" contains "jig" but still gets a support
// velocity. Where there is one, it is the base 58 plus the accent 2.
TEST(BodhranDrumBarTest, SupportVelocityOutsideJigAndReelBars) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"jig", false},           {"reel", false}, {"single_jig", true},
        {"compound_duple", true}, {"polka", true}, {"hornpipe", true}};
    for (const auto& [family, expected] : cases) {
        const std::vector<RuntimeNote> notes =
            emitted(barOf(family), {{0.0, BodhranStroke::down, 2, 0.1}});
        ASSERT_EQ(notes.size(), 1U);
        EXPECT_EQ(notes[0].supportVelocity().has_value(), expected) << family;
        if (expected) {
            EXPECT_EQ(notes[0].supportVelocity(), 60);
        }
    }
}

// ---- colours, ornaments and accents ----

using TechniqueFields = BodhranBarTechnique::Fields;

// Meets the two general conditions for colour keys, the built-in font and the rich variation, so
// that a test can switch off one condition at a time and see the colours go.
detail::BodhranDrumBar decoratedBar(const char* family, TechniqueFields technique) {
    detail::BodhranDrumBar bar = barOf(family);
    bar.technique = BodhranBarTechnique(technique);
    bar.builtInFont = true;
    bar.variation = PercussionVariation::rich;
    return bar;
}

// An empty entry means the stroke has no key of its own, which is different from having the
// default key written into it.
std::vector<std::optional<int>> keysOf(const std::vector<DrumHit>& hits) {
    std::vector<std::optional<int>> keys;
    for (const DrumHit& hit : hits) keys.push_back(hit.key());
    return keys;
}

constexpr std::nullopt_t kNone = std::nullopt;

// The map goes from a figure's start offset within the bar to its code, so {2.0, 3} gives code 3
// to the figure that begins on the third quarter.
BodhranBarPattern patternOf(std::vector<DrumHit> hits, std::map<double, int> figures = {}) {
    BodhranBarPattern pattern;
    pattern.hits = std::move(hits);
    pattern.figureCodes = std::move(figures);
    return pattern;
}

TechniqueFields ornamentOf(int key, bool echo = false) {
    TechniqueFields fields;
    fields.ornamentKey = key;
    fields.ornamentEcho = echo;
    return fields;
}

// Three hits separate the conditions: just the pressed up-stroke at 1.5 turns into key 37. The
// plain up-stroke at the same offset and the pressed stroke at 1.0 stay as they were.
TEST(BodhranDecorationTest, JigEdgeStrokeAtThePhraseEnd) {
    detail::BodhranDrumBar bar = decoratedBar("jig", {});
    bar.builtInFont = false;  // the edge stroke is not a colour key
    bar.jigVariantOne = true;
    bar.phraseEnd = true;
    const std::vector<DrumHit> hits{{1.5, BodhranStroke::pressedUp, 12, 0.1, 1.0, kNone, 30},
                                    {1.5, BodhranStroke::up, 0, 0.1},
                                    {1.0, BodhranStroke::pressedDown, 0, 0.1}};
    BodhranBarPattern pattern = patternOf(hits);
    // The edge stroke is not reported as an ornament, so emission would not mark it as one.
    EXPECT_TRUE(detail::decorateBodhranBar(bar, pattern).empty());
    // The delay of 30 is cleared along with the key change; accent, duration and scale are kept.
    EXPECT_EQ(pattern.hits[0], DrumHit(1.5, BodhranStroke::pressedUp, 12, 0.1, 1.0, 37, 0));
    EXPECT_EQ(keysOf(pattern.hits), (std::vector<std::optional<int>>{37, kNone, kNone}));

    bar.phraseEnd = false;
    BodhranBarPattern plain = patternOf(hits);
    detail::decorateBodhranBar(bar, plain);
    EXPECT_EQ(plain.hits, hits);
}

TEST(BodhranDecorationTest, RichReelColoursTheirFigures) {
    TechniqueFields colours;
    colours.fillColour = true;
    colours.accentColour = true;
    const std::vector<DrumHit> hits{{1.0, BodhranStroke::pressedDown, 2, 0.1},
                                    {3.0, BodhranStroke::pressedDown, 0, 0.1},
                                    {3.0, BodhranStroke::pressedDown, 0, 0.1, 1.0, kNone, 20},
                                    {3.5, BodhranStroke::up, 0, 0.1}};
    const std::map<double, int> figures{{0.0, 0}, {2.0, 3}};
    // Decoration changes the pattern in place, so each call builds a new one from the untouched
    // hits. Without that, keys from one case would leak into the next.
    const auto decorated = [&](detail::BodhranDrumBar bar) {
        BodhranBarPattern pattern = patternOf(hits, figures);
        detail::decorateBodhranBar(bar, pattern);
        return pattern.hits;
    };
    detail::BodhranDrumBar bar = decoratedBar("reel", colours);
    bar.phraseEnd = true;
    const std::vector<DrumHit> phraseEnd = decorated(bar);
    // This stroke lies in the figure at 0.0 with code 0 and gets key 44 at full scale. The one at
    // 3.0 lies in the figure at 2.0 with code 3 and gets key 43, softened to 0.85.
    EXPECT_EQ(phraseEnd[0], DrumHit(1.0, BodhranStroke::pressedDown, 2, 0.1, 1.0, 44, 0));
    EXPECT_EQ(phraseEnd[1], DrumHit(3.0, BodhranStroke::pressedDown, 0, 0.1, 0.85, 43, 0));
    EXPECT_EQ(phraseEnd[2], hits[2]);  // the delayed stroke keeps its colour
    bar.phraseEnd = false;
    // Away from a phrase end the 43 disappears and the 44 stays, so the two colours have different
    // conditions.
    EXPECT_EQ(keysOf(decorated(bar)), (std::vector<std::optional<int>>{44, kNone, kNone, kNone}));
    bar.variation = PercussionVariation::session;
    EXPECT_EQ(decorated(bar), hits);
    bar.variation = PercussionVariation::rich;
    bar.builtInFont = false;
    EXPECT_EQ(decorated(bar), hits);
}

TEST(BodhranDecorationTest, RichOrnamentOnTheLastSoftStrokeWithItsEcho) {
    const std::vector<DrumHit> hits{{0.0, BodhranStroke::down, 2, 0.16},
                                    {1.0, BodhranStroke::up, -2, 0.1},
                                    {2.0, BodhranStroke::down, 0, 0.1},
                                    {2.5, BodhranStroke::pressedUp, 0, 0.1},
                                    {3.5, BodhranStroke::down, 0, 0.1}};
    // The bar is six quarters long, which leaves room for the ornament at 3.5 and its echo a
    // quarter of a quarter note later. Length and end must be changed together, since `barOf` sets
    // both for four quarters.
    detail::BodhranDrumBar bar = decoratedBar("slide", ornamentOf(42, true));
    bar.length = 6.0;
    bar.end = bar.origin + 6.0;
    bar.ornamentAllowed = true;

    BodhranBarPattern pattern = patternOf(hits);
    // The set holds offsets in steps of 1/10000 quarter: 3.5 becomes 35000 and the echo at 3.75
    // becomes 37500.
    EXPECT_EQ(detail::decorateBodhranBar(bar, pattern), (std::set<std::int64_t>{35000, 37500}));
    ASSERT_EQ(pattern.hits.size(), 6U);
    EXPECT_EQ(pattern.hits[4], DrumHit(3.5, BodhranStroke::down, 0, 0.1, 0.85, 42, 0));
    // The echo is appended to the hits as a new stroke, shorter and softer than the main one and
    // with its own key, 38.
    EXPECT_EQ(pattern.hits[5], DrumHit(3.75, BodhranStroke::up, 0, 0.06, 0.75, 38, 0));

    // Without half a quarter of room before the bar's end the candidate before it is taken.
    bar.end = bar.origin + 3.9;
    // The stroke at 3.5 would need room up to 4.0 but the bar stops at 3.9. The search moves back
    // past the pressed stroke at 2.5, which is no candidate though it has room, to the plain one
    // at 2.0. The pattern is rebuilt first because the call above already changed it.
    pattern = patternOf(hits);
    EXPECT_EQ(detail::decorateBodhranBar(bar, pattern), (std::set<std::int64_t>{20000, 22500}));

    // Not in the first part of the first repeat, nor at a phrase end.
    const auto unchanged = [&](detail::BodhranDrumBar changed) {
        // Both results are checked: an empty set alone would not show that a key had been changed
        // or an echo added without being reported.
        BodhranBarPattern untouched = patternOf(hits);
        return detail::decorateBodhranBar(changed, untouched).empty() && untouched.hits == hits;
    };
    bar.end = bar.origin + 6.0;
    detail::BodhranDrumBar firstPart = bar;
    firstPart.ornamentAllowed = false;
    EXPECT_TRUE(unchanged(firstPart));
    detail::BodhranDrumBar phraseEnd = bar;
    phraseEnd.phraseEnd = true;
    EXPECT_TRUE(unchanged(phraseEnd));
    // A polka takes only the light ornament; a reel none.
    detail::BodhranDrumBar polka = decoratedBar("polka", ornamentOf(43));
    polka.ornamentAllowed = true;
    EXPECT_TRUE(unchanged(polka));
    // The same bar is reused as a reel, so its ornament permission is still on and the family
    // alone must stop the light ornament.
    polka.family = "reel";
    polka.technique = BodhranBarTechnique(ornamentOf(42));
    EXPECT_TRUE(unchanged(polka));

    // A jig with the heavy ornament marks its pressed stroke on the fourth eighth, no echo.
    detail::BodhranDrumBar jig = decoratedBar("jig", ornamentOf(43, true));
    jig.ornamentAllowed = true;
    BodhranBarPattern jigPattern = patternOf({{0.0, BodhranStroke::down, 2, 0.2},
                                              {1.5, BodhranStroke::pressedUp, 12, 0.1},
                                              {2.5, BodhranStroke::up, 2, 0.12}});
    // The fourth eighth lies at 3 x 0.5 = 1.5, hence the single entry 15000. The technique asks
    // for an echo, yet no second offset is returned and no hit is added.
    EXPECT_EQ(detail::decorateBodhranBar(jig, jigPattern), std::set<std::int64_t>{15000});
    EXPECT_EQ(keysOf(jigPattern.hits), (std::vector<std::optional<int>>{kNone, 43, kNone}));
}

// The pressed strokes sit at 1.0, 1.5 and 3.0. A hornpipe marks the last of them even though it is
// delayed, while a jig marks the one at 1.5 instead. Both use key 44 and both need the built-in
// font.
TEST(BodhranDecorationTest, PhraseEndAccentOnTheLastPressedStroke) {
    const std::vector<DrumHit> hits{{0.0, BodhranStroke::down, 2, 0.1},
                                    {1.0, BodhranStroke::pressedDown, 0, 0.1, 0.9},
                                    {1.5, BodhranStroke::pressedUp, 0, 0.1},
                                    {3.0, BodhranStroke::pressedUp, 0, 0.1, 1.0, kNone, 15},
                                    {3.5, BodhranStroke::down, 0, 0.1}};
    const auto keysFor = [&](const char* family, bool builtIn) {
        TechniqueFields accent;
        accent.phraseEndAccent = true;
        detail::BodhranDrumBar bar = decoratedBar(family, accent);
        bar.phraseEnd = true;
        bar.builtInFont = builtIn;
        BodhranBarPattern pattern = patternOf(hits);
        detail::decorateBodhranBar(bar, pattern);
        return keysOf(pattern.hits);
    };
    EXPECT_EQ(keysFor("hornpipe", true),
              (std::vector<std::optional<int>>{kNone, kNone, kNone, 44, kNone}));
    EXPECT_EQ(keysFor("jig", true),
              (std::vector<std::optional<int>>{kNone, kNone, 44, kNone, kNone}));
    const std::vector<std::optional<int>> none(5, kNone);
    EXPECT_EQ(keysFor("polka", true), none);
    EXPECT_EQ(keysFor("hornpipe", false), none);
}

// ---- whole repeats ----

Json gridBar(std::int64_t number, double start, double end, double length = 4.0) {
    return Json{{"number", number}, {"origin", end - length}, {"start", start},
                {"end", end},       {"length", length},       {"meter", "4/4"}};
}

// Full bars of `length` from 0, numbered from 0.
Json fullBars(int count, double length = 4.0) {
    Json grid = Json::array();
    for (int i = 0; i < count; ++i)
        grid.push_back(gridBar(i, i * length, (i + 1) * length, length));
    return grid;
}

// Eighth notes through [from, to), each in the written bar `bar` onwards.
void addEighths(Json& events, double from, double to, int writtenBar, int part = 0) {
    // The small margin keeps a rounding error from adding one more note at `to`.
    for (double q = from; q < to - 1e-9; q += 0.5) {
        // The written bar moves on every four quarters from `from`, whatever bar length the grid
        // uses. From 4 to 20 with written bar 1 this gives bars 1 to 4.
        const int bar = writtenBar + static_cast<int>(std::floor((q - from) / 4.0));
        events.push_back(Json{{"start_quarter", q},
                              {"duration_quarter", 0.5},
                              {"written_id", std::to_string(bar) + "::" + std::to_string(q)},
                              {"part_index", part}});
    }
}

// One tune source and the arrangement state around it.
struct Source {
    Json grid = fullBars(16);
    Json events = Json::array();
    // When false, `play` passes no grid at all, and the bars come from `barLength` and
    // `barOrigin`; the grid above is then ignored.
    bool withGrid = true;
    double barLength = 4.0;
    double barOrigin = 0.0;
    double duration = 64.0;
    int numerator = 4;
    int denominator = 4;
    QString rhythm = "reel";
    TexturePlan plan{{}, 7, "session"};

    Source() { addEighths(events, 0, duration, 1); }

    // The fixture itself is not changed, but the caller's schedule is. The offset of 1000 and
    // first serial of 10 are fixed here, so expected values in the tests below build on them.
    std::vector<RuntimeNote> play(BodhranTechniqueSchedule& schedule, int repeat = 1,
                                  PercussionVariation variation = PercussionVariation::rich,
                                  bool builtIn = true, double startQuarter = 0.0,
                                  std::int64_t seed = 7) const {
        return makeBodhran({.barGrid = withGrid ? &grid : nullptr,
                            .builtInFont = builtIn,
                            .firstSerial = 10,
                            .events = events,
                            .meterDenominator = denominator,
                            .meterNumerator = numerator,
                            .barLength = barLength,
                            .barOrigin = barOrigin,
                            .duration = duration,
                            .startQuarter = startQuarter,
                            .offset = 1000.0,
                            .repeatNumber = repeat,
                            .rhythm = rhythm,
                            .seed = seed,
                            .schedule = schedule,
                            .texturePlan = plan,
                            .entryNumber = 2,
                            .variation = variation});
    }
};

// Serials run on from 10 across bar borders with no gap, and starts never go back. Starts may be
// equal, since a delayed stroke shares its offset with a plain one.
TEST(BodhranPartTest, WritesEveryBarOfARepeatWithConsecutiveSerials) {
    const Source source;
    BodhranTechniqueSchedule schedule(7);
    const std::vector<RuntimeNote> notes = source.play(schedule);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(schedule.barCount(), 16);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].serial(), 10 + static_cast<std::int64_t>(i));
        EXPECT_EQ(notes[i].kind(), "u");
        ASSERT_EQ(notes[i].pitches().size(), 1U);
        EXPECT_GE(notes[i].start(), 1000.0);
        EXPECT_LT(notes[i].start(), 1064.0);
        if (i > 0) {
            EXPECT_GE(notes[i].start(), notes[i - 1].start());
        }
    }
    EXPECT_EQ(notes.front().start(), 1000.0);
}

TEST(BodhranPartTest, SilentBarsTakeNoOrdinalAndNoScheduleStep) {
    // An opening pickup bar (numbered -1), four bars, a mid-tune pickup (the score jumps back
    // to written bar 0 into a short bar) and four more bars.
    Source source;
    source.grid =
        Json::array({gridBar(-1, 3, 4), gridBar(0, 4, 8), gridBar(1, 8, 12), gridBar(2, 12, 16),
                     gridBar(3, 16, 20), gridBar(4, 20, 21), gridBar(5, 21, 25), gridBar(6, 25, 29),
                     gridBar(7, 29, 33), gridBar(8, 33, 37)});
    source.events = Json::array();
    addEighths(source.events, 3, 4, 0);
    addEighths(source.events, 4, 20, 1);
    addEighths(source.events, 20, 21, 0);
    // The last argument puts these bars into a second part. The short bar before them is written
    // bar 0 after written bar 4, which is the jump back.
    addEighths(source.events, 21, 37, 1, 1);
    source.duration = 37.0;
    BodhranTechniqueSchedule schedule(7);
    const std::vector<RuntimeNote> notes = source.play(schedule);
    EXPECT_EQ(schedule.barCount(), 8);
    for (const RuntimeNote& note : notes) {
        const double q = note.start() - 1000.0;
        EXPECT_FALSE(q < 4.0 - 1e-9 || (q >= 20.0 - 1e-9 && q < 21.0 - 1e-9)) << q;
    }

    // The same bars without the silent ones give the same strokes: the silent bars moved
    // neither the ordinal nor the schedule.
    Source plain = source;
    // The remaining bars keep their numbers, so 4 is missing between 3 and 5, and the events are
    // the same as before. The result therefore cannot depend on the silent bars having been
    // counted.
    plain.grid = Json::array({gridBar(0, 4, 8), gridBar(1, 8, 12), gridBar(2, 12, 16),
                              gridBar(3, 16, 20), gridBar(5, 21, 25), gridBar(6, 25, 29),
                              gridBar(7, 29, 33), gridBar(8, 33, 37)});
    BodhranTechniqueSchedule fresh(7);
    EXPECT_EQ(startsOf(plain.play(fresh)), startsOf(notes));
}

// With a repeat start at quarter 4, one of the 16 bars lies before it: its strokes are written but
// the schedule takes 15 steps. The start is not subtracted from the note times, so the first note
// stays at 1000.0.
TEST(BodhranPartTest, BarsBeforeTheRepeatStartAreWrittenWithoutAScheduleStep) {
    const Source source;
    BodhranTechniqueSchedule schedule(7);
    const std::vector<RuntimeNote> notes =
        source.play(schedule, 1, PercussionVariation::rich, true, 4.0);
    EXPECT_EQ(schedule.barCount(), 15);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().start(), 1000.0);  // the caller drops these
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                            [](const RuntimeNote& note) { return note.start() >= 1004.0; }));
}

// From origin 1 to duration 33 there are 32 quarters, which is eight bars of four.
TEST(BodhranPartTest, WithoutAGridBarsAreLaidFromTheOrigin) {
    Source source;
    source.withGrid = false;
    source.barOrigin = 1.0;  // a one-quarter pickup
    source.duration = 33.0;
    BodhranTechniqueSchedule schedule(7);
    const std::vector<RuntimeNote> notes = source.play(schedule);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().start(), 1001.0);  // the pickup bar before the origin is silent
    EXPECT_EQ(schedule.barCount(), 8);
    for (const RuntimeNote& note : notes) {
        EXPECT_LE(note.start() + note.duration(), 1033.0 + 1e-9);
        // Every bar's downbeat is struck.
    }
    for (int bar = 0; bar < 8; ++bar) {
        // Downbeats run 1001, 1005 and so on up to 1029.
        const double downbeat = 1001.0 + 4.0 * bar;
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const RuntimeNote& note) {
            return std::abs(note.start() - downbeat) < 1e-9;
        })) << bar;
    }
}

TEST(BodhranPartTest, RefusesAGridlessMapThatCannotBeWalked) {
    // A length of zero or less would never carry a walk over the bars to the end of the source,
    // and NaN makes every ordered comparison false. The zero bar count shows that the refusal
    // comes before the schedule has been touched.
    for (const double length : {0.0, -4.0, std::nan("")}) {
        Source source;
        source.withGrid = false;
        source.barLength = length;
        BodhranTechniqueSchedule schedule(7);
        EXPECT_THROW(source.play(schedule), FormatException) << length;
        EXPECT_EQ(schedule.barCount(), 0);
    }
}

// The two runs need separate schedules with the same seed; a second run through `first` would
// begin at its bar 16 and could not be compared.
TEST(BodhranPartTest, SameInputsSameNotesAndTheScheduleCarriesOver) {
    const Source source;
    BodhranTechniqueSchedule first(7);
    BodhranTechniqueSchedule second(7);
    EXPECT_EQ(source.play(first), source.play(second));

    // Two repeats through one schedule: the second continues the bar count and starts its own
    // run of phrases.
    const std::vector<RuntimeNote> again = source.play(first, 2);
    EXPECT_EQ(first.barCount(), 32);
    // Multiplication binds tighter than the exclusive or, so this is 57890 ^ 7 ^ 57892, which is
    // 1.
    EXPECT_EQ(first.phraseSeed(), std::int64_t{2 * 28945 ^ 7 ^ 2 * 28946});
    // The repeat number is 2 in both runs, so the difference can come just from the 16 bars that
    // the other schedule had already played.
    BodhranTechniqueSchedule fresh(7);
    EXPECT_NE(source.play(fresh, 2), again);
}

struct FamilyCase {
    const char* rhythm;
    int numerator;
    int denominator;
};

// Runs each family with every variation, three seeds and both fonts, over two repeats that share
// one schedule. The cases with an empty rhythm leave the meter as the clue to the family.
TEST(BodhranPartTest, ColourKeysOnlyWithTheBuiltInFont) {
    const std::vector<FamilyCase> families{
        {"reel", 4, 4},   {"jig", 6, 8},      {"single jig", 6, 8}, {"slip jig", 9, 8},
        {"slide", 12, 8}, {"hornpipe", 4, 4}, {"polka", 2, 4},      {"march", 4, 4},
        {"waltz", 3, 4},  {"mazurka", 3, 4},  {"barndance", 4, 4},  {"strathspey", 4, 4},
        {"", 7, 8},       {"", 5, 4}};
    bool coloured = false;
    for (const FamilyCase& family : families) {
        Source source;
        source.rhythm = family.rhythm;
        source.numerator = family.numerator;
        source.denominator = family.denominator;
        // Bar length in quarters: 7/8 gives 4.0 x 7 / 8 = 3.5. Starting with 4.0 keeps the whole
        // expression in floating point, where integer division would lose the half.
        source.barLength = 4.0 * family.numerator / family.denominator;
        source.duration = 16 * source.barLength;
        source.grid = fullBars(16, source.barLength);
        // `gridBar` writes "4/4" into each bar, so the meter text has to be replaced to match the
        // length.
        for (Json& bar : source.grid) {
            bar["meter"] =
                std::to_string(family.numerator) + "/" + std::to_string(family.denominator);
        }
        source.events = Json::array();
        addEighths(source.events, 0, source.duration, 1);
        for (const PercussionVariation variation :
             {PercussionVariation::stable, PercussionVariation::session,
              PercussionVariation::rich}) {
            for (const std::int64_t seed : {1, 7, 4242}) {
                for (const bool builtIn : {false, true}) {
                    BodhranTechniqueSchedule schedule(seed);
                    for (const int repeat : {1, 2}) {
                        for (const RuntimeNote& note :
                             source.play(schedule, repeat, variation, builtIn, 0.0, seed)) {
                            const int key = note.pitches().front();
                            EXPECT_GE(key, 36) << family.rhythm;
                            const bool colour = key >= 42 && key <= 44;
                            if (!builtIn) {
                                EXPECT_FALSE(colour) << family.rhythm << " " << seed;
                                // Ornaments depend on the built-in font as well, so no note may be
                                // marked as one without it.
                                EXPECT_FALSE(note.autoOrnament());
                            }
                            coloured = coloured || colour;
                        }
                    }
                }
            }
        }
    }
    // Guards the checks above: if colours were never produced at all, the checks without the
    // built-in font would pass without proving anything.
    EXPECT_TRUE(coloured);
}

// The same rule as for single bars, now with the family worked out from rhythm and meter, and
// checked on each note of four bars.
TEST(BodhranPartTest, SupportVelocityFollowsTheBarFamily) {
    const std::vector<std::pair<FamilyCase, bool>> cases{{{"jig", 6, 8}, false},
                                                         {{"single jig", 6, 8}, true},
                                                         {{"reel", 4, 4}, false},
                                                         {{"hornpipe", 4, 4}, true}};
    for (const auto& [family, expected] : cases) {
        Source source;
        source.rhythm = family.rhythm;
        source.numerator = family.numerator;
        source.denominator = family.denominator;
        source.barLength = 4.0 * family.numerator / family.denominator;
        source.duration = 4 * source.barLength;
        source.grid = fullBars(4, source.barLength);
        for (Json& bar : source.grid) bar["meter"] = std::to_string(family.numerator) + "/8";
        // The loop above wrote a meter in eighths for all cases; the reel and the hornpipe are set
        // back to 4/4 here.
        if (family.denominator == 4) {
            for (Json& bar : source.grid) bar["meter"] = "4/4";
        }
        BodhranTechniqueSchedule schedule(7);
        const std::vector<RuntimeNote> notes = source.play(schedule);
        ASSERT_FALSE(notes.empty()) << family.rhythm;
        for (const RuntimeNote& note : notes) {
            EXPECT_EQ(note.supportVelocity().has_value(), expected) << family.rhythm;
        }
    }
}

}  // namespace
}  // namespace reelvane::accompaniment
