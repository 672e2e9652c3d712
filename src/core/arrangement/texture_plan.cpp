// Span look-up, the texture hash and the seeded gate.
#include "core/arrangement/texture_plan.h"

#include <cmath>
#include <utility>

namespace reelvane::arrangement {

namespace {

// Finds the span covering a set quarter by binary search, and makes repeatable yes-or-no choices
// on a span by hashing integers into a fraction. Nothing here changes state after construction, so
// the same event, salt and probability give the same answer in whatever order callers ask.
constexpr double kSpanTolerance = 1e-5;

}  // namespace

TexturePlan::TexturePlan(std::vector<TextureEvent> events, std::int64_t seed,
                         QString performanceStyle)
    : events_(std::make_shared<const std::vector<TextureEvent>>(std::move(events))),
      seed_(seed),
      performanceStyle_(std::move(performanceStyle)) {}

const TextureEvent* TexturePlan::at(double quarter) const {
    const std::vector<TextureEvent>& events = *events_;
    std::size_t lo = 0;
    std::size_t hi = events.size();
    // Ends with lo as the number of spans starting no later than the quarter plus the tolerance,
    // which relies on starts never decreasing. With spans 0 to 4 and 4 to 8, quarter 3.999995
    // already belongs to the second.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (events[mid].start() > quarter + kSpanTolerance) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    if (lo == 0) return nullptr;
    const TextureEvent& event = events[lo - 1];
    return quarter < event.end() - kSpanTolerance ? &event : nullptr;
}

double TexturePlan::variation(std::span<const std::int64_t> values) {
    // Only the low 31 bits survive each step, so wrapping 64-bit arithmetic gives the same bits
    // as exact arithmetic would.
    std::uint64_t a = 0x345678;
    for (const std::int64_t value : values) {
        const std::uint64_t c =
            ((a ^ static_cast<std::uint64_t>(value)) * 1664525U + 1013904223U) & 0x7FFFFFFFU;
        // Both operands are below 2^31, so the result is too and the division below stays under 1.
        a = c ^ (c >> 13);
    }
    return static_cast<double>(a) / 2147483648.0;
}

double TexturePlan::variation(std::initializer_list<std::int64_t> values) {
    return variation(std::span<const std::int64_t>(values.begin(), values.size()));
}

bool TexturePlan::select(const TextureEvent& event, std::int64_t salt, double probability) const {
    if (!(probability > 0.0)) return false;
    if (probability >= 0.999) return true;
    if (performanceStyle_ == u"plain") {
        const std::int64_t n = std::int64_t{event.barIndex()} * 3 + salt * 5;
        // The remainder of a negative number is negative in C++, so 10 is added: bar 0 with salt
        // -1 gives -5, then 5, a draw of 0.5.
        const std::int64_t rest = ((n % 10) + 10) % 10;
        return static_cast<double>(rest) / 10.0 < probability;
    }
    return variation({seed_, event.entryIndex(), event.repeat(), event.barIndex(), 0, salt}) <
           probability;
}

}  // namespace reelvane::arrangement
