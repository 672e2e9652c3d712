// Cost of a practice loop on a synthetic twenty-minute take of 16 channels (about 100,000
// note actions and performance events) with an 8-bar loop in its middle: preparing the loop,
// which every start, resume and seek does, should take 10 ms or less (median), and handing out
// one 500 ms look-ahead window through a loop cursor, which every tick does, 10 µs or less.
#include "core/playback/prepared_practice_loop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using reelvane::arrangement::MidiAction;
using reelvane::arrangement::MidiPerformanceEvent;
using reelvane::arrangement::MidiPerformanceEventType;
using reelvane::playback::PracticeLoopCursor;
using reelvane::playback::PreparedPracticeLoop;

constexpr std::int64_t kTakeMilliseconds = 20 * 60 * 1000;
constexpr int kChannels = 16;
/// Reels at 120 quarters a minute: a bar of 2,000 ms, the loop 8 bars from the tenth minute.
constexpr std::int64_t kLoopStart = 10 * 60 * 1000;
constexpr std::int64_t kLoopEnd = kLoopStart + 8 * 2000;
constexpr std::int64_t kLookAhead = 500;

struct SyntheticTake {
    std::vector<MidiAction> actions;
    std::vector<MidiPerformanceEvent> events;
};

/// Every channel strikes a note each 480 ms (held 400 ms, some across bar lines), starting a
/// little after the previous channel, and moves its expression each 960 ms: 80,000 actions and
/// 20,000 performance events.
SyntheticTake syntheticTake() {
    SyntheticTake take;
    for (int channel = 0; channel < kChannels; ++channel) {
        const std::int64_t offset = channel * 29;
        for (std::int64_t t = offset; t + 400 < kTakeMilliseconds; t += 480) {
            const int key = 48 + static_cast<int>((t / 480 + channel * 3) % 36);
            const std::int64_t advance = channel % 4 == 0 ? 12 : 0;
            take.actions.emplace_back(t, channel, key, true, 80, advance);
            take.actions.emplace_back(t + 400, channel, key, false, 0);
        }
        for (std::int64_t t = offset + 7; t < kTakeMilliseconds; t += 960)
            take.events.emplace_back(t, MidiPerformanceEventType::controlChange, channel, 11,
                                     64 + static_cast<int>(t / 960 % 64));
    }
    reelvane::arrangement::sortActions(take.actions);
    std::stable_sort(take.events.begin(), take.events.end(),
                     [](const MidiPerformanceEvent& a, const MidiPerformanceEvent& b) {
                         return a.timeMilliseconds() < b.timeMilliseconds();
                     });
    return take;
}

const SyntheticTake& take() {
    static const SyntheticTake built = syntheticTake();
    return built;
}

PreparedPracticeLoop prepare() {
    return PreparedPracticeLoop(take().actions, kLoopEnd, 500, 0, take().events, kLoopStart,
                                kLoopStart);
}

void BM_PreparePracticeLoop(benchmark::State& state) {
    state.counters["take_items"] =
        static_cast<double>(take().actions.size() + take().events.size());
    for (auto _ : state) benchmark::DoNotOptimize(prepare());
}
BENCHMARK(BM_PreparePracticeLoop)->Unit(benchmark::kMillisecond)->Repetitions(5);

// A tick's window through a cursor, at positions spread over the first pass and three
// repetitions, wraps included.
void BM_CursorThroughLookAheadWindow(benchmark::State& state) {
    const PreparedPracticeLoop loop = prepare();
    const std::int64_t stretch = loop.loopEnd() - loop.loopStart() + 3 * loop.period();
    std::int64_t step = 0;
    std::size_t handedOut = 0;
    for (auto _ : state) {
        const std::int64_t from = loop.loopStart() + (step * 20) % stretch;
        PracticeLoopCursor cursor = loop.cursor(from);
        const auto events = cursor.through(from + kLookAhead - 1);
        handedOut += events.size();
        benchmark::DoNotOptimize(events.data());
        ++step;
    }
    state.counters["events_per_window"] =
        benchmark::Counter(static_cast<double>(handedOut), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CursorThroughLookAheadWindow)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace
