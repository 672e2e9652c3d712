// Takes arranged in the background: the request a take is arranged from, the seam the playback
// controller holds, and the generator that serialises, drops overtaken requests and caches the
// last take.
#pragma once

#include <QFuture>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/arrangement/pc_arrangement.h"

namespace reelvane::set_builder {
class TradSet;
}
namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::playback {

namespace detail {
struct PerformanceGeneratorState;
}

/// What a take is arranged from.
struct PerformanceRequest {
    /// Arrange the set's final chord after the last tune.
    bool ending = true;
    /// Every varied decision of the take derives from it.
    std::int64_t seed = 0;
    /// The set with its playback settings; required.
    std::shared_ptr<const set_builder::TradSet> set;
    /// One score source per set entry, in entry order. Immutable and shared with the worker,
    /// never copied: the pointer is the map's identity for the cache.
    std::vector<std::shared_ptr<const nlohmann::ordered_json>> sources;
};

/// Arranges takes one after another on a background worker. A request overtaken by a newer
/// one or by `invalidate` answers none; a failure of the work fails the future.
class TakeGenerator {
public:
    virtual ~TakeGenerator() = default;
    virtual QFuture<std::optional<arrangement::PcArrangement>> generate(
        PerformanceRequest request) = 0;
    /// Makes every running or waiting request answer none.
    virtual void invalidate() = 0;
};

/// Makes a generator: the controller owns one for played takes, each prefetch makes its own.
using TakeGeneratorFactory = std::function<std::unique_ptr<TakeGenerator>()>;

/// The generator of the UI thread. Calls run one at a time in call order, each after the
/// previous one has finished in any way; a call overtaken while it waits answers none without
/// arranging, and one overtaken while its worker runs drops the work. The last take that
/// finished while current is kept: the same request over the very same source maps in chord
/// mode A is answered from it on the calling thread, reduced to the audition program. An error
/// reaches the caller unchanged and keeps the cache as it was. Takes no lock; instances share
/// nothing, and a call still waiting keeps what it needs alive after the generator goes.
class PerformanceGenerator : public TakeGenerator {
public:
    /// `executor` runs the arrangements and must outlive every call.
    explicit PerformanceGenerator(concurrency::Executor& executor);
    ~PerformanceGenerator() override;
    PerformanceGenerator(const PerformanceGenerator&) = delete;
    PerformanceGenerator& operator=(const PerformanceGenerator&) = delete;

    /// Completes with the take, or none when overtaken. A request without a set fails with
    /// ArgumentError; the arrangement's own errors pass through.
    QFuture<std::optional<arrangement::PcArrangement>> generate(
        PerformanceRequest request) override;
    /// Overtakes every call made so far; the cache is kept.
    void invalidate() override;

    /// What the worker hands back: the take before the guitar variations and the audition
    /// filter (what the cache keeps), and the take the caller receives.
    struct Outcome {
        arrangement::PcArrangement baseline;
        arrangement::PcArrangement result;
    };

    /// The worker's body: chord mode C arranges afresh; otherwise the cached baseline (or a new
    /// arrangement of the set without its chord-B options, capturing the guitar reference when
    /// asked) gets the set's guitar variations. The result is reduced to the audition program.
    static Outcome render(const PerformanceRequest& request,
                          const std::optional<arrangement::PcArrangement>& cachedBaseline,
                          bool guitarReference);

private:
    std::shared_ptr<detail::PerformanceGeneratorState> state_;
};

}  // namespace reelvane::playback
