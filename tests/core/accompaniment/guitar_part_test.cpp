/*
 * Checks the guitar part that makeGuitar builds from a bar grid, a JSON harmony source, a texture
 * plan and a set of scalar settings, along with the stroke records it hands to a callback. Each
 * test starts from a Take, changes what it cares about and calls run(), which wires the members
 * into one call and returns the notes. Bars and harmony are counted in quarters before setOffset
 * is applied, while texture spans, notes and record times include it. A test that changes the
 * length therefore has to adjust source, bars, texture and inputs.duration together.
 */
#include "core/accompaniment/guitar_part.h"

#include "core/accompaniment/guitar_stroke_record.h"
#include "core/arrangement/texture_plan.h"
#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::InstrumentRole;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using nlohmann::ordered_json;
using set_builder::AccompanimentRichness;

// Key for the guitar's role and density in a texture span. Sampled down-strokes also come out with
// program 24, but the tests write that number as a literal, so changing this constant does not
// move those expectations.
constexpr int kGuitar = 24;

// One harmony span in quarters, with an exclusive end: where one chord ends at 2 and the next
// starts at 2, the stroke at 2 belongs to the second. The order of classes matters, because
// requiredClasses is compared as a vector, for example {9, 0, 4} for a chord on 9.
struct Chord {
    double start;
    double end;
    int root;
    std::vector<int> classes;
};

// Nests the chords under runtime.harmony.events and puts the duration at the top level. Tests add
// the optional "regions" beside the harmony events, and the melody as a separate top-level
// "events" list.
ordered_json harmonySource(const std::vector<Chord>& chords, double duration) {
    ordered_json events = ordered_json::array();
    for (const Chord& chord : chords) {
        events.push_back({{"startQuarter", chord.start},
                          {"endQuarter", chord.end},
                          {"rootPitchClass", chord.root},
                          {"pitchClasses", chord.classes}});
    }
    return {{"duration", duration}, {"runtime", {{"harmony", {{"events", events}}}}}};
}

ordered_json reelBars(int count) {
    ordered_json bars = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        // Origin equals start here, so the bar is complete and the strum begins with its first
        // stroke. A pickup bar differs by having an origin before its start.
        bars.push_back({{"start", 4 * i},
                        {"end", 4 * i + 4},
                        {"origin", 4 * i},
                        {"length", 4},
                        {"number", i},
                        {"meter", "4/4"}});
    }
    return bars;
}

// One span per four-quarter bar from `offset`, the guitar primary at full density.
std::vector<TextureEvent::Fields> spans(int count, double offset) {
    std::vector<TextureEvent::Fields> fields;
    for (int i = 0; i < count; ++i) {
        // Phrases are four bars long: with i = 3 the span closes phrase 0, and i = 4 opens phrase
        // 1. Tests with only two bars therefore set phraseEnd by hand when they need a closing
        // span.
        fields.push_back({.start = offset + 4 * i,
                          .end = offset + 4 * i + 4,
                          .origin = offset + 4 * i,
                          .roles = {{kGuitar, InstrumentRole::primary}},
                          .densities = {{kGuitar, 1.0}},
                          .barIndex = i,
                          .phrase = i / 4,
                          .phraseEnd = i % 4 == 3});
    }
    return fields;
}

// Turns the plain field structs into events only at this point, so tests can still edit single
// fields of the texture before a run. The two fixed plan arguments are the same for every test.
TexturePlan planOf(const std::vector<TextureEvent::Fields>& fields) {
    std::vector<TextureEvent> events;
    for (const TextureEvent::Fields& f : fields) events.emplace_back(f);
    return TexturePlan(std::move(events), 11, QStringLiteral("natural"));
}

// The class 10 gives a down-stroke a second colour to play. With kCMajor the down-strokes counted
// below have just one, which is why the serial totals differ between tests.
const std::vector<int> kC7 = {0, 4, 7, 10};
const std::vector<int> kCMajor = {0, 4, 7};

// A reel repeat of a few bars, everything a test does not name at its plainest.
struct Take {
    ordered_json source = harmonySource({{0, 4, 0, kC7}}, 4);
    ordered_json bars = reelBars(1);
    std::vector<TextureEvent::Fields> texture = spans(1, 0);
    // The grid, source and plan pointers are left out here because run() sets them on each call.
    // Pointing them at members in this initializer would leave a copied Take referring to the
    // original's data.
    GuitarPartInputs inputs{.tempo = 120,
                            .keyText = QStringLiteral("G"),
                            .duration = 4,
                            .rhythm = QStringLiteral("reel"),
                            .richness = AccompanimentRichness::session,
                            .builtInSamples = true,
                            .seed = 5,
                            .entryKey = QStringLiteral("t1:1")};
    // Holds the records of the latest run only. References into it must not be used after another
    // run(), and a test comparing two runs has to copy it first.
    std::vector<GuitarStrokeRecord> records;
    bool recording = false;

    // Can be called repeatedly with members changed in between, since everything handed to
    // makeGuitar is rebuilt or pointed at again from the current state.
    GuitarPartResult run() {
        // The plan is a local that the call refers to by pointer, so it has to stay alive until
        // makeGuitar returns.
        const TexturePlan plan = planOf(texture);
        // Works on a copy so that the pointer to the local plan and the callback capturing this
        // never remain in inputs.
        GuitarPartInputs call = inputs;
        call.barGrid = &bars;
        call.source = &source;
        call.texturePlan = &plan;
        records.clear();
        // Without recording the callback stays as inputs had it, so most of the note expectations
        // also cover a call made with no listener.
        if (recording) {
            call.strokeCallback = [this](const GuitarStrokeRecord& record) {
                records.push_back(record);
            };
        }
        return makeGuitar(call);
    }
};

// Returns pointers into result.notes in their stored order, so the result must outlive them and
// its notes must not be changed meanwhile. Passing std::nullopt selects the notes that carry no
// program at all.
std::vector<const RuntimeNote*> withProgram(const GuitarPartResult& result,
                                            std::optional<int> program) {
    std::vector<const RuntimeNote*> notes;
    for (const RuntimeNote& note : result.notes) {
        if (note.outputProgram() == program) notes.push_back(&note);
    }
    return notes;
}

TEST(GuitarPart, SessionReelBarOnASampledChord) {
    Take take;
    const GuitarPartResult result = take.run();
    const std::vector<const RuntimeNote*> downs = withProgram(result, 24);
    const std::vector<const RuntimeNote*> ups = withProgram(result, 25);
    std::vector<const RuntimeNote*> bodies = downs;
    bodies.insert(bodies.end(), ups.begin(), ups.end());
    // Downs and ups were collected separately, so they are merged by start time before being
    // compared with the reel's six strokes in order.
    std::sort(bodies.begin(), bodies.end(),
              [](const RuntimeNote* a, const RuntimeNote* b) { return a->start() < b->start(); });
    // Fatal on a mismatch, because the loop below indexes the expected lists by the position of
    // each body.
    ASSERT_EQ(bodies.size(), 6U);
    const std::vector<double> starts = {0, 1.0, 1.5, 2.0, 3.0, 3.5};
    // Each velocity is 57 plus the stroke's accent in the session reel pattern: 57 + 7 = 64 on the
    // first beat, 57 - 1 = 56 on the second and 57 - 3 = 54 on the up-stroke.
    const std::vector<int> velocities = {64, 56, 54, 62, 56, 54};
    // A stroke sounds for 0.82 of the gap to the next one. From 0 to 1.0 that gives 0.82, from 1.0
    // to 1.5 it gives 0.41, and the last stroke at 3.5 is measured to the bar end at 4.
    const std::vector<double> lengths = {0.82, 0.41, 0.41, 0.82, 0.41, 0.41};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_NEAR(bodies[i]->start(), starts[i], 1e-9) << i;
        EXPECT_EQ(bodies[i]->velocity(), velocities[i]) << i;
        EXPECT_NEAR(bodies[i]->duration(), lengths[i], 1e-9) << i;
        // A sampled chord is triggered by a single key, here the root at 48, instead of one pitch
        // per string.
        EXPECT_EQ(bodies[i]->pitches(), std::vector<int>{48}) << i;
        EXPECT_EQ(bodies[i]->kind(), u"c");
        EXPECT_EQ(bodies[i]->attackAnchor(), bodies[i]->start());
    }
    EXPECT_EQ(ups.size(), 2U);
    EXPECT_NEAR(ups[0]->start(), 1.5, 1e-9);

    // The first down-stroke keeps both colours, 6 and 12 ms after the stroke at 120 quarters
    // per minute.
    const std::vector<const RuntimeNote*> colours = withProgram(result, 126);
    ASSERT_GE(colours.size(), 2U);
    // At 120 quarters per minute a second holds two quarters, so 6 ms is 0.006 * 2 = 0.012
    // quarters.
    EXPECT_NEAR(colours[0]->start(), 0.012, 1e-9);
    EXPECT_NEAR(colours[1]->start(), 0.024, 1e-9);
    // The colours lie above the body key 48: 48 + 4 = 52 and 48 + 10 = 58. The fifth gets no
    // colour of its own.
    EXPECT_EQ(colours[0]->pitches(), std::vector<int>{52});
    EXPECT_EQ(colours[1]->pitches(), std::vector<int>{58});
    // The late start is taken off the length, so the colour ends together with its body at 0.82.
    EXPECT_NEAR(colours[1]->duration(), 0.82 - 0.024, 1e-9);
    EXPECT_DOUBLE_EQ(colours[0]->velocityScale(), 0.75);
    for (const RuntimeNote* colour : colours) {
        const bool onADown =
            std::any_of(downs.begin(), downs.end(), [colour](const RuntimeNote* d) {
                // A colour keeps the stroke's start as its attack anchor although it sounds
                // slightly later. Matching on start() would miss the down-stroke it belongs to.
                return std::abs(*colour->attackAnchor() - d->start()) < 1e-9;
            });
        EXPECT_TRUE(onADown) << colour->start();
    }

    // Serials run from 0 without gaps: every stroke and colour kept.
    std::vector<std::int64_t> serials;
    for (const RuntimeNote& note : result.notes) serials.push_back(note.serial());
    std::sort(serials.begin(), serials.end());
    // Equal counts alone would not exclude a duplicate, so the sorted serials are also compared
    // with their index.
    EXPECT_EQ(static_cast<std::int64_t>(serials.size()), result.serialCount);
    for (std::size_t i = 0; i < serials.size(); ++i)
        EXPECT_EQ(serials[i], static_cast<std::int64_t>(i));
}

TEST(GuitarPart, FrettedStrokesStrikeStringByString) {
    Take take;
    take.source = harmonySource({{0, 4, 0, kCMajor}}, 4);
    // With the built-in samples off, a stroke becomes one note per string with no output program,
    // which the loop below checks string by string.
    take.inputs.builtInSamples = false;
    const GuitarPartResult result = take.run();
    ASSERT_GE(result.notes.size(), 5U);
    const std::vector<int> pitches = {40, 52, 55, 60, 64};
    for (std::size_t m = 0; m < 5; ++m) {
        const RuntimeNote& note = result.notes[m];
        EXPECT_EQ(note.pitches(), std::vector<int>{pitches[m]});
        // Each string starts 0.019 quarters after the one below it and loses the same amount of
        // length, so all five end at 0.82. String 2, for instance, starts at 0.038 and lasts
        // 0.782.
        EXPECT_NEAR(note.start(), 0.019 * static_cast<double>(m), 1e-9);
        EXPECT_NEAR(note.duration(), 0.82 - 0.019 * static_cast<double>(m), 1e-9);
        // Only the support velocity falls by one per string, from 64 to 60; the note velocity
        // stays at 64 throughout.
        EXPECT_EQ(note.supportVelocity(), 64 - static_cast<int>(m));
        EXPECT_EQ(note.velocity(), 64);
        EXPECT_EQ(note.serial(), static_cast<std::int64_t>(m));
        EXPECT_EQ(note.outputProgram(), std::nullopt);
    }
    // The up-stroke at 1.5 strikes the top strings from the highest.
    std::vector<int> up;
    for (const RuntimeNote& note : result.notes) {
        // Grouping goes by attack anchor because the strings of one stroke start at different
        // times. The notes are kept in stored order, which is what shows the strum direction.
        if (std::abs(*note.attackAnchor() - 1.5) < 1e-9) up.push_back(note.pitches().front());
    }
    EXPECT_EQ(up, (std::vector<int>{64, 60, 55}));
}

TEST(GuitarPart, ConservativeFullVoicingKeepsItsLowFourStrings) {
    Take take;
    take.source = harmonySource({{0, 4, 0, kCMajor}}, 4);
    take.inputs.builtInSamples = false;
    take.inputs.richness = AccompanimentRichness::conservative;
    const GuitarPartResult result = take.run();
    std::vector<int> first;
    for (const RuntimeNote& note : result.notes) {
        if (*note.attackAnchor() == 0) first.push_back(note.pitches().front());
    }
    // The session voicing of the same chord is 40, 52, 55, 60, 64, so the conservative setting
    // drops the highest string.
    EXPECT_EQ(first, (std::vector<int>{40, 52, 55, 60}));
}

TEST(GuitarPart, PickupBarPlaysOnlyTheStrokesAfterItsStart) {
    Take take;
    // The origin of -3 places the reel strokes at -3, -2, -1.5, -1, 0 and 0.5. Only the last two
    // fall between start 0 and end 1.
    take.bars = ordered_json::array({{{"start", 0},
                                      {"end", 1},
                                      {"origin", -3},
                                      {"length", 4},
                                      {"number", -1},
                                      {"meter", "4/4"}}});
    take.source = harmonySource({{0, 1, 0, kCMajor}}, 1);
    take.inputs.duration = 1;
    // The source and grid still count from 0, but the texture span has to cover 10 to 11, since
    // the offset is applied before the two are matched.
    take.inputs.setOffset = 10;
    take.texture = {{.start = 10,
                     .end = 11,
                     .roles = {{kGuitar, InstrumentRole::primary}},
                     .densities = {{kGuitar, 1.0}}}};
    take.recording = true;
    const GuitarPartResult result = take.run();
    std::set<double> onsets;
    for (const RuntimeNote& note : result.notes) onsets.insert(*note.attackAnchor());
    EXPECT_EQ(onsets, (std::set<double>{10.0, 10.5}));
    ASSERT_EQ(take.records.size(), 2U);
    // The id ends in the stroke's offset from the bar origin in thousandths of a quarter. Onset 0
    // lies 3 quarters after origin -3, hence 3000.
    EXPECT_EQ(take.records[0].id(), u"t1:1:-1:3000");
    EXPECT_EQ(take.records[1].id(), u"t1:1:-1:3500");
    EXPECT_TRUE(take.records[0].stable());
}

TEST(GuitarPart, NormalDownStrumMarksAChordChange) {
    Take take;
    take.source = harmonySource({{0, 4, 0, kCMajor}, {4, 8, 7, {7, 11, 2}}}, 8);
    take.bars = reelBars(2);
    take.texture = spans(2, 0);
    take.inputs.duration = 8;
    take.inputs.phraseStrumming = true;
    const GuitarPartResult result = take.run();
    std::vector<int> downKeys;
    std::vector<int> upKeys;
    for (const RuntimeNote& note : result.notes) {
        // The first bar is skipped because its opening stroke is marked for the new phrase, not
        // for a chord change.
        if (note.start() < 4) continue;
        if (note.outputProgram() == 24) downKeys.push_back(note.pitches().front());
        if (note.outputProgram() == 25) upKeys.push_back(note.pitches().front());
        if (note.outputProgram() == 126) {
            EXPECT_EQ(note.pitches(), std::vector<int>{59});
        }
    }
    // The mark is the same chord struck an octave higher, 43 + 12 = 55, on the first stroke of the
    // new chord only.
    EXPECT_EQ(downKeys, (std::vector<int>{55, 43, 43, 43}));
    EXPECT_EQ(upKeys, (std::vector<int>{43, 43}));
    // A soft guitar marks only new phrases, not chord changes.
    take.inputs.soft = true;
    const GuitarPartResult soft = take.run();
    // A reel bar has four down-strokes, so index 4 is the first one of the second bar.
    EXPECT_EQ(withProgram(soft, 24)[4]->pitches(), std::vector<int>{43});
    // The first bar opens the phrase.
    EXPECT_EQ(withProgram(soft, 24)[0]->pitches(), std::vector<int>{60});
}

TEST(GuitarPart, StrokesOutsideFramesOrAtDensityZeroLeaveNoTrace) {
    Take take;
    // The harmony stops at 2, which leaves the strokes at 2, 3 and 3.5 of the first bar without a
    // chord to play.
    take.source = harmonySource({{0, 2, 0, kCMajor}}, 8);
    take.bars = reelBars(2);
    take.texture = spans(2, 0);
    take.texture[1].densities = {{kGuitar, 0.0}};
    take.inputs.duration = 8;
    take.recording = true;
    const GuitarPartResult result = take.run();
    std::set<double> onsets;
    for (const RuntimeNote& note : result.notes) onsets.insert(*note.attackAnchor());
    EXPECT_EQ(onsets, (std::set<double>{0.0, 1.0, 1.5}));
    EXPECT_EQ(take.records.size(), 3U);
    // 0 down with one colour, 1.0 down with one colour, 1.5 up.
    EXPECT_EQ(result.serialCount, 5);
}

TEST(GuitarPart, SecondaryAndFillAnswerPlayTheTopStringsSofter) {
    Take take;
    take.source = harmonySource({{0, 8, 0, kCMajor}}, 8);
    take.bars = reelBars(2);
    take.texture = spans(2, 0);
    take.texture[0].roles = {{kGuitar, InstrumentRole::secondary}};
    take.texture[1].phraseEnd = true;
    // A fill by another program in the closing span makes the guitar step back for the second half
    // of that bar.
    take.texture[1].fillProgram = 110;
    take.inputs.duration = 8;
    take.inputs.builtInSamples = false;
    const GuitarPartResult result = take.run();
    std::map<double, std::vector<const RuntimeNote*>> strokes;
    for (const RuntimeNote& note : result.notes) strokes[*note.attackAnchor()].push_back(&note);
    // Secondary: every stroke the top three strings, 4 softer than 57 + accent.
    EXPECT_EQ(strokes[0].size(), 3U);
    // The first beat has accent 7, so 57 + 7 - 4 = 60; the up-stroke has accent -3, so 57 - 3 - 4
    // = 50.
    EXPECT_EQ(strokes[0].front()->velocity(), 60);
    EXPECT_EQ(strokes[1.5].front()->pitches(), std::vector<int>{64});
    EXPECT_EQ(strokes[1.5].front()->velocity(), 50);
    // Fill answer from 6: downs on the top strings 3 softer, ups gone.
    EXPECT_EQ(strokes[4].size(), 5U);
    EXPECT_EQ(strokes[7].size(), 3U);
    // The stroke at 7 is the reel's fourth beat with accent -1, so 57 - 1 - 3 = 53.
    EXPECT_EQ(strokes[7].front()->velocity(), 53);
    // count() is used because operator[] would insert an empty entry for the missing stroke.
    EXPECT_EQ(strokes.count(7.5), 0U);
    EXPECT_EQ(strokes.count(5.5), 1U);
}

// Collects onsets of the chord-sample bodies and colours per bar.
struct BarNotes {
    int bodies = 0;
    int ups = 0;
    int colours = 0;
};

std::vector<BarNotes> perBar(const GuitarPartResult& result, int bars) {
    std::vector<BarNotes> out(static_cast<std::size_t>(bars));
    for (const RuntimeNote& note : result.notes) {
        // Dividing by 4 and truncating gives the bar index, so a colour at 4.012 counts for bar 1.
        // This holds only for four-quarter bars with no set offset, and every start must lie below
        // 4 * bars.
        BarNotes& bar = out[static_cast<std::size_t>(note.start() / 4)];
        if (note.outputProgram() == 126) ++bar.colours;
        if (note.outputProgram() == 24 || note.outputProgram() == 25) ++bar.bodies;
        if (note.outputProgram() == 25) ++bar.ups;
    }
    return out;
}

TEST(GuitarPart, PhraseStrummingVariesRunsOnOneChord) {
    Take take;
    take.source = harmonySource({{0, 16, 0, kCMajor}}, 16);
    take.bars = reelBars(4);
    take.texture = spans(4, 0);
    take.inputs.duration = 16;
    take.inputs.phraseStrumming = true;
    take.recording = true;
    const GuitarPartResult result = take.run();
    const std::vector<BarNotes> bars = perBar(result, 4);
    // Bar 2 of the run loses one up-stroke; bar 3 plays one down-stroke bare.
    EXPECT_EQ(bars[0].ups, 2);
    EXPECT_EQ(bars[1].ups, 1);
    EXPECT_EQ(bars[2].ups, 2);
    EXPECT_EQ(bars[2].colours, bars[0].colours - 1);
    // Each dropped stroke still used a serial, and the bare stroke its colour's.
    std::set<std::int64_t> serials;
    // A set is used so that a repeated serial would shrink the count and break the sum. The 2
    // stands for the dropped up-stroke and the omitted colour.
    for (const RuntimeNote& note : result.notes) serials.insert(note.serial());
    EXPECT_EQ(static_cast<std::int64_t>(serials.size()) + 2, result.serialCount);
    const auto bare =
        std::find_if(take.records.begin(), take.records.end(),
                     [](const GuitarStrokeRecord& r) { return r.requiredClasses().size() == 2; });
    ASSERT_NE(bare, take.records.end());
    // The bare stroke requires only root and fifth; the third, class 4, is left out along with its
    // colour.
    EXPECT_EQ(bare->requiredClasses(), (std::vector<int>{0, 7}));
    EXPECT_EQ(bare->bar(), 2);
    EXPECT_FALSE(bare->up());
    // Without phrase strumming nothing is varied.
    take.inputs.phraseStrumming = false;
    const std::vector<BarNotes> plain = perBar(take.run(), 4);
    for (const BarNotes& bar : plain) EXPECT_EQ(bar.ups, 2);
}

TEST(GuitarPart, StrokeRecordsDescribeEachStroke) {
    Take take;
    take.source = harmonySource({{0, 2, 0, kCMajor}, {2, 8, 9, {9, 0, 4}}}, 8);
    take.source["runtime"]["harmony"]["regions"] = ordered_json::array(
        {{{"startQuarter", 4}, {"endQuarter", 8}, {"effectiveMode", "dorian"}, {"tonic", 2}}});
    // The melody mixes short and long notes and includes a pitch that is not a number. The "x"
    // must be skipped without losing the 71 beside it.
    take.source["events"] =
        ordered_json::array({{{"o", 0.5}, {"d", 0.5}, {"p", {62}}},
                             {{"o", 1}, {"d", 1}, {"p", {67}}},
                             {{"o", 4}, {"d", 0.5}, {"p", {69}}},
                             {{"o", 4.5}, {"d", 0.5}, {"b", 0.8}, {"p", {71, "x"}}}});
    take.bars = reelBars(2);
    take.texture = spans(2, 20);
    take.texture[1].phraseEnd = true;
    take.inputs.duration = 8;
    take.inputs.setOffset = 20;
    take.recording = true;
    take.run();
    ASSERT_EQ(take.records.size(), 12U);
    const GuitarStrokeRecord& first = take.records[0];
    // Times include the offset of 20, while the ids count from the bar's own origin. The support
    // holds 67 % 12 = 7 although that note starts only at quarter 1, so it is not limited to notes
    // sounding at the stroke.
    EXPECT_EQ(first.fields(), (GuitarStrokeRecord::Fields{.bar = 0,
                                                          .barEnd = 24,
                                                          .barStart = 20,
                                                          .chordId = "t1:1:0",
                                                          .id = "t1:1:0:0",
                                                          .melodicSupport = {7},
                                                          .phrase = "t1:1:0:0",
                                                          .requiredClasses = {0, 4, 7},
                                                          .root = 0,
                                                          .scale = {7, 9, 11, 0, 2, 4, 6},
                                                          .scoreEnd = 20.82,
                                                          .scoreStart = 20,
                                                          .stable = true,
                                                          .up = false}));
    // Index 3 is the stroke at offset 2, the first one on the second chord, so the chord id moves
    // on in the middle of the bar.
    const GuitarStrokeRecord& third = take.records[3];
    EXPECT_EQ(third.id(), u"t1:1:0:2000");
    EXPECT_EQ(third.chordId(), u"t1:1:1");
    EXPECT_EQ(third.requiredClasses(), (std::vector<int>{9, 0, 4}));
    EXPECT_EQ(third.scoreEnd(), 22.82);
    // The closing span of a phrase is stable; the region's D dorian replaces the key's scale.
    const GuitarStrokeRecord& later = take.records[8];
    EXPECT_EQ(later.id(), u"t1:1:1:1500");
    EXPECT_TRUE(later.stable());
    EXPECT_TRUE(later.up());
    EXPECT_EQ(later.melodicSupport(), (std::set<int>{9, 11}));
    EXPECT_EQ(later.scale(), (std::set<int>{2, 4, 5, 7, 9, 11, 0}));
    // Without the closing span the second bar varies freely.
    take.texture[1].phraseEnd = false;
    take.run();
    // Read through take.records again, because the run above replaced the elements that the
    // earlier references named.
    EXPECT_FALSE(take.records[8].stable());
    // A key text that is not a key leaves the records without a scale outside the region.
    take.inputs.keyText = QStringLiteral("%%");
    take.run();
    EXPECT_TRUE(take.records[0].scale().empty());
    EXPECT_EQ(take.records[8].scale().size(), 7U);
}

TEST(GuitarPart, SameInputsGiveTheSameNotesAndRecords) {
    Take take;
    take.source = harmonySource(
        {{0, 12, 0, kCMajor}, {12, 20, 7, {7, 11, 2, 5}}, {20, 32, 2, {2, 6, 9}}}, 32);
    take.bars = reelBars(8);
    take.texture = spans(8, 0);
    take.inputs.duration = 32;
    take.inputs.phraseStrumming = true;
    take.inputs.richness = AccompanimentRichness::rich;
    take.recording = true;
    const GuitarPartResult first = take.run();
    const std::vector<GuitarStrokeRecord> records = take.records;
    const GuitarPartResult second = take.run();
    EXPECT_EQ(first.notes, second.notes);
    EXPECT_EQ(first.serialCount, second.serialCount);
    EXPECT_EQ(records, take.records);
    take.inputs.seed = 6;
    // Guards against a part that ignores the seed, which would satisfy all the equality checks
    // above.
    EXPECT_NE(take.run().notes, first.notes);
}

TEST(GuitarPart, TempoZeroPlacesEachColourOnce) {
    Take take;
    take.inputs.tempo = 0;
    const GuitarPartResult result = take.run();
    const std::vector<const RuntimeNote*> colours = withProgram(result, 126);
    ASSERT_GE(colours.size(), 2U);
    // The delay in quarters is proportional to the tempo, so at 0 it vanishes and both colours
    // fall on the stroke itself.
    EXPECT_EQ(colours[0]->start(), 0);
    EXPECT_EQ(colours[1]->start(), 0);
    // Four down-strokes with at most two colours each give the limit of 8.
    EXPECT_LE(colours.size(), 8U);
}

TEST(GuitarPart, WithoutFramesThePartIsEmpty) {
    Take take;
    take.source = {{"duration", 4}};
    const GuitarPartResult result = take.run();
    EXPECT_EQ(result.serialCount, 0);
    EXPECT_TRUE(result.notes.empty());
}

TEST(GuitarPart, FramesFromTheGuitarPartWithoutHarmonyEvents) {
    Take take;
    take.source = {{"duration", 4}};
    // The part must outlive the run because the inputs hold only its address. Its single note
    // group spans the whole bar and supplies the chord that the source lacks.
    const ordered_json part = ordered_json::array({{{"o", 0}, {"d", 4}, {"p", {43, 47, 50}}}});
    take.inputs.guitarPartNotes = &part;
    const GuitarPartResult result = take.run();
    ASSERT_FALSE(result.notes.empty());
    EXPECT_EQ(result.notes.front().pitches(), std::vector<int>{43});
}

TEST(GuitarPart, MalformedMapsAreRefused) {
    Take take;
    take.bars = ordered_json::array({{{"start", "0"}, {"end", 4}, {"origin", 0}}});
    EXPECT_THROW(take.run(), TypeError);
    take.bars = ordered_json::array({{{"start", 0}, {"end", 4}, {"origin", 0}, {"number", "one"}}});
    EXPECT_THROW(take.run(), TypeError);
    // Without a grid the one bar takes the meter; a zero denominator has no finite length.
    take.bars = ordered_json();
    take.inputs.meterDenominator = 0;
    EXPECT_THROW(take.run(), FormatException);
    // Restored so that the zero denominator cannot throw before the malformed events are reached.
    take.inputs.meterDenominator = 4;
    take.source["events"] = "notes";
    // The melody events supply the records' melodic support, so this case runs with a listener
    // attached.
    take.recording = true;
    EXPECT_THROW(take.run(), TypeError);
}

}  // namespace
}  // namespace reelvane::accompaniment
