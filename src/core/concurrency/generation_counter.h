// Generation counters: later requests overtake earlier ones, whose results are then dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace reelvane::concurrency {

/// Numbers the requests of one kind. `next()` starts a request and overtakes every earlier
/// one; a result is used only when its generation is still current. Workers may read it
/// from any thread to stop early.
class GenerationCounter {
public:
    using Generation = std::uint64_t;

    /// Starts a new request and returns its generation.
    Generation next() { return ++current_; }
    /// Overtakes every outstanding request without starting a new one.
    void invalidate() { ++current_; }
    Generation current() const { return current_.load(); }
    bool isCurrent(Generation generation) const { return generation == current_.load(); }

    /// Wraps a continuation so that it runs only while `generation` is still current; an
    /// overtaken result is dropped silently.
    template <class Continuation>
    auto guard(Generation generation, Continuation continuation) const {
        return [this, generation, continuation = std::move(continuation)](auto&&... args) {
            if (isCurrent(generation)) continuation(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::atomic<Generation> current_{0};
};

}  // namespace reelvane::concurrency
