/*
 * Tests how PerformanceGenerator schedules, caches and drops arrangements. Each request goes in
 * through generate, and its future yields an arrangement, nothing when it was overtaken, or an
 * exception. Most tests pass a counting executor, whose run count tells a cached answer from a new
 * arrangement, and which can hold work back so that an invalidation lands in the middle of a run.
 * The last test uses the thread pool instead.
 */
#include "core/playback/performance_generation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/arrangement/abc_fixture.h"
#include "core/concurrency/background.h"
#include "core/foundation/errors.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/recording_plugin.h"

namespace reelvane::playback::performance_generation_tests {
namespace {

using arrangement::PcArrangement;
using set_builder::GuitarChordMode;
using set_builder::TradSet;
using testing::Await;
using testing::DrainEvents;
using Json = nlohmann::ordered_json;

/// Counts the work handed to it; runs it at once, or keeps it until `runPending`.
class CountingExecutor : public concurrency::Executor {
public:
    void execute(std::function<void()> work) override {
        ++runs;
        if (deferred) {
            pending.push_back(std::move(work));
        } else {
            work();
        }
    }
    void runPending() {
        // The queue is moved out before anything runs, so work that queues more work can't disturb
        // the loop; such additions wait for the next call.
        std::vector<std::function<void()>> work = std::move(pending);
        pending.clear();
        for (auto& run : work) run();
    }

    int runs = 0;
    bool deferred = false;
    std::vector<std::function<void()>> pending;
};

// Each call compiles a new map, so two results are equal in content but differ as pointers, which
// the cache test relies on.
std::vector<std::shared_ptr<const Json>> compiledSources() {
    return {std::make_shared<const Json>(arrangement::testing::compiledMap(
        arrangement::testing::fixtureTune(QStringLiteral("plain_reel.abc"))))};
}

/// One short reel with whistle, guitar and fiddle.
PerformanceRequest request(std::int64_t seed = 5, GuitarChordMode mode = GuitarChordMode::currentA,
                           std::optional<int> audition = std::nullopt) {
    TradSet::Fields f;
    set_builder::SetEntry::Fields entry;
    entry.tune = arrangement::testing::fixtureTune(QStringLiteral("plain_reel.abc"));
    f.entries.emplace_back(entry);
    f.leadInstrumentProgram = 78;
    f.accompanimentPrograms = {24, 110};
    f.guitarChordMode = mode;
    f.auditionProgram = audition;
    return {.ending = true,
            .seed = seed,
            .set = std::make_shared<const TradSet>(f),
            .sources = compiledSources()};
}

// The copy shares the set and source pointers with the original, so the seed is the only
// difference between the two requests.
PerformanceRequest withSeed(PerformanceRequest request, std::int64_t seed) {
    request.seed = seed;
    return request;
}

std::vector<int> programsOf(const PcArrangement& take) {
    std::vector<int> programs;
    for (const auto& [channel, program] : take.programs()) programs.push_back(program);
    return programs;
}

class PerformanceGenerationTest : public ::testing::Test {
protected:
    // Declared before the generator that is built on it, so it is also destroyed after it.
    CountingExecutor executor;
    PerformanceGenerator generator{executor};
};

TEST_F(PerformanceGenerationTest, OfTwoCallsInOneTurnOnlyTheSecondArranges) {
    const PerformanceRequest take = request();
    QFuture<std::optional<PcArrangement>> first = generator.generate(take);
    QFuture<std::optional<PcArrangement>> second = generator.generate(take);
    // The executor runs work at once here, so had the first call handed over its work immediately,
    // the count below would be 2. Starting is put off, which lets the second call replace the
    // first before anything is arranged.
    EXPECT_FALSE(first.isFinished());
    EXPECT_EQ(Await(first), std::nullopt);
    const std::optional<PcArrangement> arranged = Await(second);
    ASSERT_TRUE(arranged.has_value());
    EXPECT_FALSE(arranged->actions().empty());
    EXPECT_EQ(executor.runs, 1);
    EXPECT_EQ(arranged->harmonySources().at(0).get(), take.sources.at(0).get());
}

TEST_F(PerformanceGenerationTest, AChordModeARepeatIsAnsweredFromTheCacheForTheAuditionProgram) {
    const PerformanceRequest take = request(5, GuitarChordMode::currentA, 24);
    const std::optional<PcArrangement> first = Await(generator.generate(take));
    ASSERT_TRUE(first.has_value());
    // An audition leaves a single program in the take, although the set names three: 78, 24 and
    // 110.
    EXPECT_EQ(programsOf(*first), std::vector<int>{24});
    const std::optional<PcArrangement> again = Await(generator.generate(take));
    EXPECT_EQ(executor.runs, 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(programsOf(*again), std::vector<int>{24});
    EXPECT_EQ(again->actions(), first->actions());

    // Another audition program is another key; equal maps built anew are other sources.
    ASSERT_TRUE(Await(generator.generate(request(5, GuitarChordMode::currentA, 110))));
    EXPECT_EQ(executor.runs, 2);
    PerformanceRequest rebuilt = take;
    rebuilt.sources = compiledSources();
    ASSERT_EQ(*rebuilt.sources[0], *take.sources[0]);
    ASSERT_TRUE(Await(generator.generate(rebuilt)));
    EXPECT_EQ(executor.runs, 3);
}

TEST_F(PerformanceGenerationTest, ChordModeCArrangesEveryTime) {
    const PerformanceRequest take = request(5, GuitarChordMode::wholeTuneC);
    ASSERT_TRUE(Await(generator.generate(take)));
    ASSERT_TRUE(Await(generator.generate(take)));
    EXPECT_EQ(executor.runs, 2);
}

TEST_F(PerformanceGenerationTest, AnInvalidationDuringTheRunDropsItAndKeepsTheCache) {
    const PerformanceRequest kept = request(5);
    ASSERT_TRUE(Await(generator.generate(kept)));

    executor.deferred = true;
    QFuture<std::optional<PcArrangement>> overtaken = generator.generate(withSeed(kept, 6));
    // Lets the generator hand its work to the executor, which holds it. Without this step the
    // invalidation would come before the run had started and test a different case.
    DrainEvents();
    ASSERT_EQ(executor.pending.size(), 1u);
    generator.invalidate();
    executor.runPending();
    EXPECT_EQ(Await(overtaken), std::nullopt);

    executor.deferred = false;
    ASSERT_TRUE(Await(generator.generate(kept)));
    // One run for the kept take and one for the overtaken take; the last request adds none, so
    // invalidating discards the pending result without emptying the cache.
    EXPECT_EQ(executor.runs, 2);  // the first take, still cached
}

TEST_F(PerformanceGenerationTest, AnErrorReachesTheCallerAndTheNextCallStillRuns) {
    const PerformanceRequest good = request(5);
    ASSERT_TRUE(Await(generator.generate(good)));

    // The set has one entry, so a second source has no tune to belong to.
    PerformanceRequest twoSources = withSeed(good, 8);
    twoSources.sources.push_back(twoSources.sources.front());
    EXPECT_THROW(Await(generator.generate(twoSources)), ArgumentError);
    PerformanceRequest noSet = good;
    noSet.set.reset();
    EXPECT_THROW(Await(generator.generate(noSet)), ArgumentError);

    ASSERT_TRUE(Await(generator.generate(good)));
    // The first good take accounts for one run, so exactly one of the two bad requests got as far
    // as the executor.
    EXPECT_EQ(executor.runs, 2);  // the failed arrangement ran; the good take stayed cached
}

TEST(PerformanceGenerationThreadTest, ArrangesOnThePoolAndAnswersOnTheCallingThread) {
    PerformanceGenerator generator(concurrency::threadPoolExecutor());
    const PerformanceRequest take = request(9, GuitarChordMode::currentA, 78);
    const std::optional<PcArrangement> arranged = Await(generator.generate(take));
    ASSERT_TRUE(arranged.has_value());
    EXPECT_EQ(programsOf(*arranged), std::vector<int>{78});
}

}  // namespace
}  // namespace reelvane::playback::performance_generation_tests
