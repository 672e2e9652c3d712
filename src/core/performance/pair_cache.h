// A flat cache of values keyed by two integers, for the per-generation memos of the ensemble
// feel: every deviate, knot and touch is looked up many times and computed once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace reelvane::performance {

/// Open addressing with linear probing over a power-of-two table kept at most half full.
/// Entries are never removed. Not thread-safe.
template <typename Value>
class PairCache {
public:
    /// The cached value, or the result of `compute()`, which is stored. `compute` may use other
    /// caches but not this one.
    template <typename Compute>
    Value get(std::int64_t first, std::int64_t second, Compute&& compute) {
        if (!slots_.empty()) {
            for (std::size_t i = indexOf(first, second);; i = (i + 1) & mask()) {
                const Slot& slot = slots_[i];
                if (!slot.used) break;
                if (slot.first == first && slot.second == second) return slot.value;
            }
        }
        const Value value = compute();
        insert(first, second, value);
        return value;
    }

    std::size_t size() const { return size_; }

    /// Makes room for `count` entries without growing on the way.
    void reserve(std::size_t count) {
        std::size_t capacity = slots_.empty() ? 256 : slots_.size();
        while (capacity < count * 2) capacity *= 2;
        if (capacity > slots_.size()) rehash(capacity);
    }

private:
    struct Slot {
        std::int64_t first = 0;
        std::int64_t second = 0;
        Value value = {};
        bool used = false;
    };

    std::size_t mask() const { return slots_.size() - 1; }

    std::size_t indexOf(std::int64_t first, std::int64_t second) const {
        std::uint64_t h = static_cast<std::uint64_t>(first) * 0x9E3779B97F4A7C15ULL ^
                          static_cast<std::uint64_t>(second);
        h ^= h >> 30;
        h *= 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 27;
        h *= 0x94D049BB133111EBULL;
        h ^= h >> 31;
        return static_cast<std::size_t>(h) & mask();
    }

    void insert(std::int64_t first, std::int64_t second, Value value) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        std::size_t i = indexOf(first, second);
        while (slots_[i].used) i = (i + 1) & mask();
        slots_[i] = Slot{first, second, value, true};
        ++size_;
    }

    void grow() { rehash(slots_.empty() ? 256 : slots_.size() * 2); }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        size_ = 0;
        for (const Slot& slot : old) {
            if (slot.used) insert(slot.first, slot.second, slot.value);
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

/// Values of streams indexed by far-apart integers (score ticks) that are mostly asked for in
/// ascending order: each stream keeps its ascending keys in a list found by a moving cursor or
/// a binary search; a key below a stream's last one goes to a `PairCache` instead.
template <typename Value>
class OrderedStreamCache {
public:
    template <typename Compute>
    Value get(std::int64_t stream, std::int64_t index, Compute&& compute) {
        Run& run = runFor(stream);
        const std::size_t size = run.keys.size();
        if (size == 0 || index > run.keys.back()) {
            const Value value = compute();
            // `compute` uses other caches only, so the run is still where it was.
            run.keys.push_back(index);
            run.values.push_back(value);
            run.cursor = run.keys.size() - 1;
            return value;
        }
        for (std::size_t at = run.cursor; at < size && at <= run.cursor + 1; ++at) {
            if (run.keys[at] == index) {
                run.cursor = at;
                return run.values[at];
            }
        }
        const auto found = std::lower_bound(run.keys.begin(), run.keys.end(), index);
        if (*found == index) {
            run.cursor = static_cast<std::size_t>(found - run.keys.begin());
            return run.values[run.cursor];
        }
        return unordered_.get(stream, index, compute);
    }

    /// Makes room for `count` keys in each stream.
    void reserve(std::size_t count) { reserved_ = count; }

private:
    struct Run {
        std::int64_t stream = 0;
        std::vector<std::int64_t> keys;
        std::vector<Value> values;
        std::size_t cursor = 0;
    };

    Run& runFor(std::int64_t stream) {
        if (last_ < runs_.size() && runs_[last_].stream == stream) return runs_[last_];
        for (last_ = 0; last_ < runs_.size(); ++last_) {
            if (runs_[last_].stream == stream) return runs_[last_];
        }
        runs_.push_back(Run{stream, {}, {}, 0});
        runs_.back().keys.reserve(reserved_);
        runs_.back().values.reserve(reserved_);
        return runs_.back();
    }

    std::vector<Run> runs_;
    std::size_t last_ = 0;
    std::size_t reserved_ = 0;
    PairCache<Value> unordered_;
};

/// Values of streams indexed by nearby integers (positions in tempo pulses or sway periods):
/// each stream keeps a dense run of values, so a lookup is a scan of the few streams and an
/// index. A position too far from a stream's run goes to a `PairCache` instead.
class StreamCache {
public:
    template <typename Compute>
    double get(std::int64_t stream, std::int64_t index, Compute&& compute) {
        Run* run = runFor(stream);
        if (!reach(*run, index)) return far_.get(stream, index, compute);
        const std::size_t at = static_cast<std::size_t>(index - run->first);
        if (!std::isnan(run->values[at])) return run->values[at];
        const double value = compute();
        // `compute` uses other caches only, so the run is still where it was.
        run->values[at] = value;
        return value;
    }

private:
    static constexpr std::int64_t kMaxRun = std::int64_t{1} << 20;
    static constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

    // Not a number marks a position not yet computed; the cached values are all finite.
    struct Run {
        std::int64_t stream = 0;
        std::int64_t first = 0;
        std::vector<double> values;
    };

    Run* runFor(std::int64_t stream) {
        if (last_ < runs_.size() && runs_[last_].stream == stream) return &runs_[last_];
        for (last_ = 0; last_ < runs_.size(); ++last_) {
            if (runs_[last_].stream == stream) return &runs_[last_];
        }
        runs_.push_back(Run{stream, 0, {}});
        return &runs_.back();
    }

    // Widens the run to hold the index, doubling towards it; false when that would make the
    // run too long.
    static bool reach(Run& run, std::int64_t index) {
        const auto size = static_cast<std::int64_t>(run.values.size());
        if (size == 0) {
            run.first = index - 32;
            run.values.assign(64, kUnknown);
            return true;
        }
        if (index >= run.first && index < run.first + size) return true;
        const std::int64_t low = std::min(run.first, index);
        const std::int64_t high = std::max(run.first + size, index + 1);
        if (high - low > kMaxRun) return false;
        const std::int64_t grown = std::min(std::max(high - low, 2 * size), kMaxRun);
        const std::int64_t first = index < run.first ? high - grown : low;
        std::vector<double> values(static_cast<std::size_t>(grown), kUnknown);
        std::copy(run.values.begin(), run.values.end(),
                  values.begin() + static_cast<std::ptrdiff_t>(run.first - first));
        run.first = first;
        run.values = std::move(values);
        return true;
    }

    std::vector<Run> runs_;
    std::size_t last_ = 0;
    PairCache<double> far_;
};

}  // namespace reelvane::performance
