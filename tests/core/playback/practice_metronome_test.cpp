/*
 * Checks the click track that withPracticeMetronome lays over a take. A test describes a take by
 * tempo spans, passes and a length, builds an arrangement from it and asks for a copy with clicks
 * at a chosen volume. The clicks sit on MIDI channel 15, so they can be picked out of the merged
 * actions again and compared; key 84 marks a downbeat and key 72 another pulse. The last tests
 * cover the search for the next downbeat and the volume names and levels.
 */
#include "core/playback/practice_metronome.h"

#include "core/arrangement/pc_arrangement.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace reelvane::playback::practice_metronome_tests {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::PcArrangement;
using arrangement::PcPlaybackSegment;
using audio::TempoMap;
using audio::TempoSpan;

constexpr int fiddle = 0;

struct Take {
    std::vector<TempoSpan> spans;
    std::vector<PcPlaybackSegment> segments;
    // Ends 50 ms after the click at 4000, sooner than that click's usual 110 ms, so its note-off
    // has to be cut short.
    std::int64_t duration = 4050;
    // The note-off at 1000 shares its time with a click, which lets a test check the order of the
    // two.
    std::vector<MidiAction> actions = {MidiAction(500, fiddle, 72, true, 80),
                                       MidiAction(1000, fiddle, 72, false, 0)};
};

// A fiddle take at 120 quarters a minute (500 ms a quarter) with guitar variation data, so the
// copy's overrides show.
PcArrangement take(Take t) {
    // Each option differs from what the clicked copy should hold, so a value carried over by
    // mistake shows.
    PcArrangement::Options options{
        .requestedGuitarChordMode = set_builder::GuitarChordMode::wholeTuneC,
        .effectiveGuitarChordMode = set_builder::GuitarChordMode::wholeTuneC,
        .guitarChordFallback = QStringLiteral("none"),
        .guitarApplicationStatus = QStringLiteral("applied"),
        .harmonySources = {std::make_shared<const nlohmann::ordered_json>(
            nlohmann::ordered_json{{"notes", 1}})},
        .scoreEndBeforeCadence = 8.0};
    // The parameter is the function's own copy, so its lists can be moved out while a caller's
    // named Take stays whole.
    return PcArrangement(
        std::move(t.actions), ChannelProgramMap({{fiddle, 110}}), t.duration, {}, {},
        audio::PerformanceTimingMap({}), std::move(t.segments), TempoMap(std::move(t.spans), 0),
        arrangement::TexturePlan({}, 9, QStringLiteral("natural")), 9, std::move(options));
}

// A sourceStart above zero means the pass begins inside the tune, so a short first span is not the
// opening pickup.
PcPlaybackSegment pass(double start, double end, double sourceStart = 0.0) {
    return PcPlaybackSegment(library::Tune(), 0, 1, 1, start, end, sourceStart);
}

// While clicks do not overlap, note-ons and note-offs alternate, so index 2 is the second click
// and index 8 the fifth.
std::vector<MidiAction> cueActions(const PcArrangement& arrangement) {
    std::vector<MidiAction> cue;
    for (const MidiAction& action : arrangement.actions())
        if (action.channel() == 15) cue.push_back(action);
    return cue;
}

std::vector<std::int64_t> noteOnTimes(const PcArrangement& arrangement) {
    std::vector<std::int64_t> times;
    for (const MidiAction& action : cueActions(arrangement))
        if (action.isOn()) times.push_back(action.timeMilliseconds());
    return times;
}

// An opening quarter pickup, then two 4/4 bars (quarters 1 to 9, 500 to 4500 ms).
Take pickupTake() {
    // At 120 pulses a minute with a pulse of one quarter, quarter q falls at 500 × q ms. The first
    // span is one quarter long in a bar of four, which makes it a pickup.
    return Take{.spans = {TempoSpan(0, 1, 120, 1, 4), TempoSpan(1, 5, 120, 1, 4),
                          TempoSpan(5, 9, 120, 1, 4)},
                .segments = {pass(0, 9)}};
}

TEST(PracticeMetronome, ClicksEveryPulseAfterTheOpeningPickup) {
    const PcArrangement base = take(pickupTake());
    const PcArrangement clicked = withPracticeMetronome(base, MetronomeVolume::low);

    // Nothing sounds at 0, in the pickup. The last click is at quarter 8; quarter 9, at 4500, is
    // already the end of the last span.
    EXPECT_EQ(noteOnTimes(clicked),
              (std::vector<std::int64_t>{500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}));
    const std::vector<MidiAction> cue = cueActions(clicked);
    EXPECT_EQ(cue.front(), MidiAction(500, 15, 84, true, 67));
    EXPECT_EQ(cue[1], MidiAction(610, 15, 84, false, 0)) << "a third of 500 ms, at most 110";
    EXPECT_EQ(cue[2], MidiAction(1000, 15, 72, true, 57));
    EXPECT_EQ(cue[8], MidiAction(2500, 15, 84, true, 67)) << "the second bar's downbeat";
    EXPECT_EQ(cue.back(), MidiAction(4050, 15, 72, false, 0)) << "cut at the take's end";

    // Merged in the take's order: at 1000 the fiddle's note-off goes before the click.
    const auto& actions = clicked.actions();
    EXPECT_TRUE(std::is_sorted(actions.begin(), actions.end(), arrangement::actionSortsBefore));
    const auto click = std::find(actions.begin(), actions.end(), cue[2]);
    EXPECT_EQ(*(click - 1), MidiAction(1000, fiddle, 72, false, 0));
    EXPECT_EQ(base.actions().size(), 2u) << "the base take is unchanged";
}

TEST(PracticeMetronome, CopySharesTheTakeAndDropsTheGuitarVariations) {
    const PcArrangement base = take(pickupTake());
    const PcArrangement clicked = withPracticeMetronome(base, MetronomeVolume::high);

    EXPECT_EQ(clicked.programs(), ChannelProgramMap({{fiddle, 110}, {15, 0}}));
    // Comparing addresses shows that the copy holds the very same lists; comparing contents would
    // also pass for duplicates.
    EXPECT_EQ(&clicked.segments(), &base.segments());
    EXPECT_EQ(&clicked.performanceEvents(), &base.performanceEvents());
    EXPECT_EQ(&clicked.ornamentRanges(), &base.ornamentRanges());
    EXPECT_EQ(clicked.durationMilliseconds(), base.durationMilliseconds());
    EXPECT_EQ(clicked.tempoMap(), base.tempoMap());
    EXPECT_EQ(clicked.seed(), base.seed());
    EXPECT_EQ(clicked.requestedGuitarChordMode(), set_builder::GuitarChordMode::currentA);
    EXPECT_EQ(clicked.effectiveGuitarChordMode(), set_builder::GuitarChordMode::currentA);
    EXPECT_EQ(clicked.guitarChordFallback(), std::nullopt);
    EXPECT_EQ(clicked.guitarApplicationStatus(), std::nullopt);
    EXPECT_TRUE(clicked.harmonySources().empty());
    EXPECT_EQ(clicked.scoreEndBeforeCadence(), std::nullopt);
    EXPECT_EQ(cueActions(clicked).front().velocity(), 96);
    EXPECT_EQ(cueActions(clicked)[2].velocity(), 82);
}

TEST(PracticeMetronome, SpanEdgeCases) {
    // A pickup inside the take (its pass starts at a later tune quarter) is clicked.
    Take inner = pickupTake();
    inner.segments = {pass(0, 9, 3.0)};
    EXPECT_EQ(noteOnTimes(withPracticeMetronome(take(inner), MetronomeVolume::medium)).front(), 0);

    // Two spans whose clicks fall on one millisecond click once.
    const Take touching{.spans = {TempoSpan(0, 4, 120, 1, 4), TempoSpan(4, 4.0005, 120, 1, 4),
                                  TempoSpan(4.0005, 8, 120, 1, 4)},
                        .segments = {pass(0, 8)}};
    // Quarter 4.0005 is 2000.25 ms, which lands on 2000 beside the click of quarter 4. The later
    // pulses, such as 2500.25, give 2500, 3000 and 3500.
    EXPECT_EQ(noteOnTimes(withPracticeMetronome(take(touching), MetronomeVolume::medium)),
              (std::vector<std::int64_t>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500}));

    // Written meter groups click on their onsets, the first as the downbeat.
    const Take grouped{.spans = {TempoSpan(0, 3, 80, 1.5, 3, std::vector<double>{0.0, 1.0})},
                       .segments = {pass(0, 3)}};
    // 80 pulses of 1.5 quarters make 120 quarters a minute, so the onsets at quarters 0 and 1 fall
    // at 0 and 500 ms.
    const auto groupCue = cueActions(withPracticeMetronome(take(grouped), MetronomeVolume::high));
    ASSERT_EQ(groupCue.size(), 4u);
    EXPECT_EQ(groupCue[0], MidiAction(0, 15, 84, true, 96));
    EXPECT_EQ(groupCue[2], MidiAction(500, 15, 72, true, 82));

    // A bar the clicks cannot divide gets none, and the copy is still made.
    const Take unusable{.spans = {TempoSpan(0, 4, 120, 1, 0.0), TempoSpan(4, 8, 120, 1, 4)},
                        .segments = {pass(0, 8)}};
    // The first span has a bar length of 0 and stays silent but keeps its time, so the second
    // still begins at 4 × 500 ms.
    EXPECT_EQ(noteOnTimes(withPracticeMetronome(take(unusable), MetronomeVolume::medium)),
              (std::vector<std::int64_t>{2000, 2500, 3000, 3500}));
}

TEST(PracticeMetronome, DensePulsesClickOnceAMillisecondUpToTheTakesEnd) {
    // A million pulses a minute over a map that runs far past the take's 50 ms.
    const Take dense{.spans = {TempoSpan(0, 4000, 1e6, 0.25, 1)},
                     .segments = {pass(0, 4000)},
                     .duration = 50};
    // Pulses come every 0.06 ms, so about sixteen fall on each millisecond and only one may sound.
    // The result is 0 to 49: the end at 50 gets no click.
    std::vector<std::int64_t> everyMillisecond(50);
    std::iota(everyMillisecond.begin(), everyMillisecond.end(), 0);
    EXPECT_EQ(noteOnTimes(withPracticeMetronome(take(dense), MetronomeVolume::medium)),
              everyMillisecond);
}

TEST(PracticeMetronome, NextDownbeat) {
    const std::vector<MidiAction> actions =
        withPracticeMetronome(take(pickupTake()), MetronomeVolume::medium).actions();
    // The downbeats of this take are at 500 and 2500. The clicks between them have key 72 and are
    // passed over.
    EXPECT_EQ(nextPracticeMetronomeDownbeat(actions, 700, 4050), 2500);
    EXPECT_EQ(nextPracticeMetronomeDownbeat(actions, 499, 4050), 500);
    EXPECT_EQ(nextPracticeMetronomeDownbeat(actions, 500, 4050), 2500) << "strictly after";
    EXPECT_EQ(nextPracticeMetronomeDownbeat(actions, 2500, 4050), 4051) << "none: nothing held";
    const std::vector<MidiAction> fiddleOnly = {MidiAction(900, fiddle, 84, true, 80)};
    // The fiddle plays key 84 too, but not on the click channel. With no downbeat the answer is
    // the end plus one, here 100 + 1.
    EXPECT_EQ(nextPracticeMetronomeDownbeat(fiddleOnly, 0, 100), 101);
}

TEST(PracticeMetronome, VolumesLevelsAndStoredNames) {
    struct Row {
        MetronomeVolume volume;
        const char16_t* name;
        int downbeat;
        int pulse;
    };
    for (const Row row : {Row{MetronomeVolume::low, u"low", 67, 57},
                          Row{MetronomeVolume::medium, u"medium", 82, 70},
                          Row{MetronomeVolume::high, u"high", 96, 82}}) {
        EXPECT_EQ(metronomeVolumeName(row.volume), QString::fromUtf16(row.name));
        EXPECT_EQ(metronomeVolumeFromStorage(QString::fromUtf16(row.name)), row.volume);
        EXPECT_EQ(metronomeVelocity(row.volume, true), row.downbeat);
        EXPECT_EQ(metronomeVelocity(row.volume, false), row.pulse);
    }
    // Stored names are matched with their case, and an unknown one gives medium rather than an
    // error.
    EXPECT_EQ(metronomeVolumeFromStorage(u"High"), MetronomeVolume::medium);
    EXPECT_EQ(cueLevels(true), (CueLevels{82, 0.0}));
    EXPECT_EQ(cueLevels(false), (CueLevels{58, 0.0}));
}

}  // namespace
}  // namespace reelvane::playback::practice_metronome_tests
