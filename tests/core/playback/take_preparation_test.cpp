// Take preparation of the playback controller: sources, seed, arrangement and audio timeline,
// the segments of a take, prefetched takes and the reads over the playing take.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "core/playback/audio_playback_controller.h"
#include "core/playback/export_match.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_access.h"
#include "support/controller_harness.h"
#include "support/playback_sets.h"

namespace reelvane::playback::take_preparation_tests {
namespace {

using arrangement::MidiAction;
using arrangement::PcArrangement;
using set_builder::TradSet;
using Access = detail::ControllerAccess;
using testing::playbackTune;
using testing::setOf;

// One note from 0 to 400 ms in a take of 8000 ms, which fits the default tempo: 16 beats at 120 a
// minute are 16 x 500 ms.
PcArrangement arrangementOf(
    std::vector<arrangement::PcPlaybackSegment> segments = {},
    audio::TempoMap tempo = audio::TempoMap({audio::TempoSpan(0, 16, 120, 1, 4)}, 0)) {
    return PcArrangement({MidiAction(0, 0, 60, true, 90), MidiAction(400, 0, 60, false, 0)},
                         arrangement::ChannelProgramMap({{0, 0}}), 8000, {}, {},
                         audio::PerformanceTimingMap({}), std::move(segments), std::move(tempo),
                         arrangement::TexturePlan({}, 0, QStringLiteral("natural")), 7);
}

TEST(TakeSeed, CombinesThreeDrawsOf21Bits) {
    // The draws are joined as 21-bit fields, the first one highest: 1 x 2^42 + 2 x 2^21 + 3 =
    // 4398046511104 + 4194304 + 3. Three full draws fill 63 bits, so the seed reaches the int64
    // maximum while the sign bit stays clear.
    EXPECT_EQ(takeSeedFromDraws(1, 2, 3), 4398050705411);
    EXPECT_EQ(takeSeedFromDraws(2097151, 2097151, 2097151),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(takeSeedFromDraws(0, 0, 0), 0);
}

TEST(PlaybackSegments, MapEntriesBackAndRoundTimesAfterTheLeadIn) {
    const PcArrangement take = arrangementOf(
        {arrangement::PcPlaybackSegment(playbackTune("a"), 0, 1, 2, 0, 4.0001, 0),
         arrangement::PcPlaybackSegment(playbackTune("b"), 1, 2, 2, 4.0001, 8.003, 0)});
    // {0, 3} maps a tune's position among the prepared tunes to its entry in the set, so position
    // 1 becomes entry 3. At 120 a minute a beat lasts 500 ms: the boundary 4.0001 gives 2000.05 +
    // 100, rounded to 2100 for both neighbours, so no gap opens between them.
    const std::vector<PlaybackSegment> segments = playbackSegmentsFor(take, 100, {0, 3});
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].entryIndex, 0);
    EXPECT_EQ(segments[0].startMilliseconds, 100);
    EXPECT_EQ(segments[0].endMilliseconds, 2100);
    EXPECT_EQ(segments[1].entryIndex, 3);
    EXPECT_EQ(segments[1].pass, 2);
    EXPECT_EQ(segments[1].repeats, 2);
    EXPECT_EQ(segments[1].startMilliseconds, 2100);
    EXPECT_EQ(segments[1].endMilliseconds, 4102);  // 4101.5 rounds away from zero
    EXPECT_EQ(segments[1].tune.assetPath(), "b");
}

TEST(ExportMatch, EveryPerformanceSettingCounts) {
    const TradSet playing(setOf({playbackTune("a")}));
    EXPECT_FALSE(exportMatchesPlayingSet(playing, nullptr));
    EXPECT_TRUE(exportMatchesPlayingSet(playing, &playing));
    // Each entry changes one performance field of a set that otherwise equals the playing one. The
    // value has to differ from the field's default, or the change would have no effect and the
    // expectation would fail.
    const std::vector<std::pair<const char*, std::function<void(TradSet::Fields&)>>> changes = {
        {"human feel",
         [](auto& f) { f.ensembleHumanFeel = performance::EnsembleHumanFeel::tight; }},
        {"dynamic range", [](auto& f) { f.dynamicRange = performance::DynamicRange::high; }},
        {"fiddle comparison",
         [](auto& f) { f.fiddleComparison = set_builder::FiddleComparison::original; }},
        {"mono bows", [](auto& f) { f.fiddleMonoBows = true; }},
        {"bow expression", [](auto& f) { f.fiddleBowExpression = true; }},
        {"chord mode",
         [](auto& f) { f.guitarChordMode = set_builder::GuitarChordMode::wholeTuneC; }},
        {"chord timing", [](auto& f) { f.melodyBasedChordTiming = true; }},
        {"phrase strumming", [](auto& f) { f.phraseGuitarStrumming = true; }},
        {"correlated timing", [](auto& f) { f.correlatedHumanTiming = true; }},
        {"SoundFont", [](auto& f) { f.soundfontName = QStringLiteral("Other.sf2"); }},
    };
    for (const auto& [name, change] : changes) {
        // Built anew in each round, so that changes do not pile up and hide a setting the
        // comparison ignores.
        TradSet::Fields fields = setOf({playbackTune("a")});
        change(fields);
        EXPECT_FALSE(exportMatchesPlayingSet(TradSet(fields), &playing)) << name;
    }
}

TEST(ExportMatch, RichnessCountsOnlyOutsideChordModeA) {
    TradSet::Fields c = setOf({playbackTune("a")});
    c.accompanimentPrograms = {24};
    c.guitarChordMode = set_builder::GuitarChordMode::wholeTuneC;
    const TradSet playing(c);
    const TradSet richer = playing.withGuitarCRichness(set_builder::AccompanimentRichness::rich);
    // Makes sure that the richness change takes effect in this mode; otherwise the mismatch below
    // would have nothing to rest on.
    ASSERT_NE(richer.effectiveChordModeRichness(), playing.effectiveChordModeRichness());
    EXPECT_FALSE(exportMatchesPlayingSet(richer, &playing));

    TradSet::Fields a = setOf({playbackTune("a")});
    a.accompanimentPrograms = {24};
    // With the default chord mode the chosen richness differs, conservative against rich, but has
    // no influence on the comparison.
    const TradSet plain =
        TradSet(a).withGuitarCRichness(set_builder::AccompanimentRichness::conservative);
    EXPECT_TRUE(exportMatchesPlayingSet(
        plain.withGuitarCRichness(set_builder::AccompanimentRichness::rich), &plain));
}

class TakePreparationTest : public ::testing::Test {
protected:
    // Runs one preparation to its end. A false answer from isCurrent abandons the take, loaded
    // receives the number of sources read so far, and chunk is how many sources are read at a
    // time. An empty result covers both an overtaken take and a refused one.
    std::optional<PreparedTake> prepare(
        const TradSet::Fields& fields, std::function<bool()> isCurrent = [] { return true; },
        std::function<void(int)> loaded = {}, int chunk = 3) {
        auto set = std::make_shared<const TradSet>(fields);
        return testing::Await(Access::preparePlaybackTake(
            controller, set, true, std::move(isCurrent), std::move(loaded), chunk));
    }

    testing::ControllerHarness harness;
    AudioPlaybackController& controller = harness.create();
};

TEST_F(TakePreparationTest, PreparesSourcesSeedArrangementAndTimeline) {
    harness.generatorScript->answers.push_back(arrangementOf());
    std::vector<int> progress;
    const std::optional<PreparedTake> take = prepare(
        setOf({playbackTune("user-abc/a.abc"), playbackTune("user-abc/b.abc"),
               playbackTune("user-abc/c.abc")}),
        [] { return true; }, [&](int n) { progress.push_back(n); }, 2);
    ASSERT_TRUE(take);
    // Three sources in chunks of two: the count is 2 after the first chunk and 3 after the second,
    // cumulative and not per chunk.
    EXPECT_EQ(progress, (std::vector<int>{2, 3}));
    ASSERT_EQ(take->sources.size(), 3u);
    ASSERT_EQ(harness.generatorScript->requests.size(), 1u);
    const PerformanceRequest& request = harness.generatorScript->requests[0];
    EXPECT_TRUE(request.ending);
    EXPECT_EQ(request.sources, take->sources);
    EXPECT_GE(request.seed, 0);
    EXPECT_EQ(take->audio, take->arrangement.forAudio());

    // Every preparation draws its own seed. The next request may move the recorded ones, so the
    // first seed is kept by value.
    const auto firstSeed = request.seed;
    harness.generatorScript->answers.push_back(arrangementOf());
    prepare(setOf({playbackTune("user-abc/a.abc")}));
    EXPECT_NE(harness.generatorScript->requests[1].seed, firstSeed);
}

TEST_F(TakePreparationTest, OvertakenOrRefusedPreparationsGiveNone) {
    harness.generatorScript->answers.push_back(std::nullopt);
    EXPECT_FALSE(prepare(setOf({playbackTune("user-abc/a.abc")})));
    int checks = 0;
    // The first check already answers false, since 1 < 1 does not hold, so the request count stays
    // at the 1 left by the refused take above.
    EXPECT_FALSE(prepare(setOf({playbackTune("user-abc/a.abc")}), [&] { return ++checks < 1; }));
    EXPECT_EQ(harness.generatorScript->requests.size(), 1u) << "gave up before generating";
    harness.generatorScript->answers.push_back(arrangementOf());
    checks = 0;
    // Here the first check passes (1 < 2) and the second fails, so the take is dropped although an
    // answer is queued. The counter had to be reset because the callback counts by reference.
    EXPECT_FALSE(prepare(setOf({playbackTune("user-abc/a.abc")}), [&] { return ++checks < 2; }));
}

TEST_F(TakePreparationTest, PrefetchesMatchUntilARevisionMoves) {
    harness.generatorScript->answers.push_back(arrangementOf());
    const TradSet set(setOf({playbackTune("user-abc/a.abc")}));
    const std::shared_ptr<PlaybackPrefetch> prefetch =
        Access::prefetchUpcomingSet(controller, set, false);
    ASSERT_TRUE(prefetch);
    EXPECT_EQ(controller.playerPrefetch(), prefetch);
    EXPECT_EQ(harness.generatorScript->generatorsMade, 2) << "a generator of its own";
    EXPECT_TRUE(testing::Await(prefetch->take()));
    EXPECT_EQ(Access::prefetchUpcomingSet(controller, set, false), prefetch) << "reused";

    // Registering a source moves the source revision, and that outdates the prefetch even though
    // z.abc is not in the set: the revision belongs to the whole asset store, not to a tune.
    harness.scoreAssets.registerUserSource("user-abc/z.abc", nullptr);
    EXPECT_FALSE(prefetch->matches(set, true, harness.scoreAssets.harmonyRevision(),
                                   harness.scoreAssets.sourceRevision()));
    harness.generatorScript->answers.push_back(arrangementOf());
    // A stale prefetch is not handed out again; a new one takes its slot and the old one is
    // cancelled.
    const auto replaced = Access::prefetchUpcomingSet(controller, set, false);
    EXPECT_NE(replaced, prefetch);
    EXPECT_TRUE(prefetch->isCancelled());

    // A match is adopted once, by the start that takes it over.
    testing::Await(replaced->take());
    // Adopting hands the prefetch over and empties the slot, which is why it no longer counts as
    // current and a second adoption finds nothing.
    EXPECT_EQ(controller.adoptPrefetch(set, false, controller.generation() + 1), replaced);
    EXPECT_EQ(controller.playerPrefetch(), nullptr);
    EXPECT_FALSE(Access::prefetchIsCurrent(controller, *replaced));
    EXPECT_EQ(controller.adoptPrefetch(set, false, 1), nullptr);

    // An entry without a playback map blocks a prefetch.
    EXPECT_EQ(Access::prefetchUpcomingSet(
                  controller,
                  TradSet(setOf({playbackTune("user-abc/a.abc"), playbackTune("p", false)})), true),
              nullptr);
    EXPECT_EQ(controller.practicePrefetch(), nullptr);
}

TEST_F(TakePreparationTest, AFailedPrefetchResolvesToNone) {
    const std::shared_ptr<PlaybackPrefetch> prefetch = Access::prefetchUpcomingSet(
        controller, TradSet(setOf({playbackTune("user-abc/a.abc")})), true);
    ASSERT_TRUE(prefetch);
    // The failure ends in an empty take instead of an exception, so waiting on a prefetch needs no
    // error handling for this case.
    EXPECT_FALSE(testing::Await(prefetch->take())) << "no take was scripted";
    controller.dispose();
    EXPECT_TRUE(prefetch->isCancelled());
}

TEST_F(TakePreparationTest, ReadsOverThePlayingTake) {
    const TradSet::Fields five = setOf(
        {playbackTune("user-abc/a.abc"), playbackTune("user-abc/b.abc"), playbackTune("p", false),
         playbackTune("user-abc/c.abc"), playbackTune("user-abc/d.abc")});
    TradSet::Fields playable = five;
    // Drops "p", which has no playback map, leaving a, b, c and d. The total of 4 in the progress
    // values below counts these.
    playable.entries.erase(playable.entries.begin() + 2);
    harness.generatorScript->answers.push_back(arrangementOf());
    // The take's state is set directly through Access, so the readings can be checked without
    // starting playback.
    Access::take(controller).isPracticeTake = true;
    Access::setStatus(controller, PlaybackStatus::loading);
    Access::setSourceProgress(controller, SourceProgress{0, 4});
    EXPECT_EQ(controller.practiceSourceProgress(), (SourceProgress{0, 4}));
    // With the default chunk of 3, the four sources report 3 and then 4, which leaves the progress
    // at 4 of 4.
    const auto take = prepare(
        playable, [] { return true; },
        [&](int n) {
            Access::setSourceProgress(controller, SourceProgress{n, 4});
        });
    ASSERT_TRUE(take);
    EXPECT_EQ(controller.practiceSourceProgress(), (SourceProgress{4, 4}));
    EXPECT_EQ(controller.sourceLoadingProgress(), (SourceProgress{4, 4}));
    // Counting in hides both readings although the status is still loading; the general one is
    // back once it is off.
    Access::setCountingIn(controller, true);
    EXPECT_EQ(controller.practiceSourceProgress(), std::nullopt);
    EXPECT_EQ(controller.sourceLoadingProgress(), std::nullopt);
    Access::setCountingIn(controller, false);
    // A player take reports its loading through the general reading only.
    Access::take(controller).isPracticeTake = false;
    EXPECT_EQ(controller.practiceSourceProgress(), std::nullopt);
    EXPECT_EQ(controller.sourceLoadingProgress(), (SourceProgress{4, 4}));
    Access::take(controller).isPracticeTake = true;

    PlaybackTake& playing = Access::take(controller);
    // The playing set is stored after withFiddleSettings, while the queries below pass the plain
    // one, so the comparison has to see past that step.
    playing.currentSet = std::make_shared<const TradSet>(withFiddleSettings(TradSet(playable)));
    playing.harmonySources = take->sources;
    playing.currentArrangement = std::make_shared<const PcArrangement>(take->arrangement);
    Access::setStatus(controller, PlaybackStatus::playing);

    const auto sources = controller.practiceHarmonySources(TradSet(playable));
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->size(), 4u);
    // Sources are looked up by asset path. Index 2 is c because "p" was erased before the
    // preparation.
    EXPECT_EQ(sources->find("user-abc/c.abc"), take->sources[2]);
    EXPECT_FALSE(
        controller.practiceHarmonySources(TradSet(setOf({playbackTune("user-abc/a.abc")}))));
    TradSet::Fields repeated = playable;
    repeated = setOf({playbackTune("user-abc/a.abc"), playbackTune("user-abc/b.abc"),
                      playbackTune("user-abc/c.abc"), playbackTune("user-abc/d.abc")},
                     3);
    // The tunes and their order are the same; the 3 passed to setOf is the difference, and it is
    // enough to refuse the sources.
    EXPECT_FALSE(controller.practiceHarmonySources(TradSet(repeated)));

    // The playing take can be reused for an export as long as the settings agree;
    // correlatedHumanTiming alone rules it out below.
    EXPECT_TRUE(controller.preparedTakeForExport(TradSet(playable)));
    TradSet::Fields other = playable;
    other.correlatedHumanTiming = true;
    EXPECT_FALSE(controller.preparedTakeForExport(TradSet(other)));
    const audio::TempoMap tempo = take->arrangement.tempoMap();
    // The set still matches, but the arrangement is retimed from beat 2 on, at 100 instead of 120.
    // A take whose tempo was altered in this way is not offered for export.
    playing.currentArrangement = std::make_shared<const PcArrangement>(take->arrangement.retimed(
        tempo.retimeAfter(audio::TempoMap({audio::TempoSpan(0, 16, 100, 1, 4)}, 0), 2)));
    EXPECT_FALSE(controller.preparedTakeForExport(TradSet(playable)));

    // The set is the same as in the successful query above; clearing the practice flag is what
    // closes this reading.
    playing.isPracticeTake = false;
    EXPECT_FALSE(controller.practiceHarmonySources(TradSet(playable)));
}

}  // namespace
}  // namespace reelvane::playback::take_preparation_tests
