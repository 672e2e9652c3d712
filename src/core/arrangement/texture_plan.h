// The texture spans of a whole set, looked up by set quarter, with the seeded gates that decide
// the varied choices made on them.
#pragma once

#include "core/arrangement/texture_event.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace reelvane::arrangement {

/// An immutable plan: events in time order (starts never decrease, spans never overlap), the
/// take's seed and the set's performance style ("plain", "natural", "session"). Copies share
/// one list of events, so a pointer from `at` stays valid for as long as any copy lives, and
/// its index in `events()` identifies the span.
class TexturePlan {
public:
    TexturePlan(std::vector<TextureEvent> events, std::int64_t seed, QString performanceStyle);

    const std::vector<TextureEvent>& events() const { return *events_; }
    std::int64_t seed() const { return seed_; }
    const QString& performanceStyle() const { return performanceStyle_; }

    /// The span covering the set quarter, or nullptr: the last span that starts at most 1e-5
    /// after the quarter, when the quarter lies more than 1e-5 before its end.
    const TextureEvent* at(double quarter) const;

    /// A double in [0, 1) from a list of integers; only the low 31 bits of each count.
    static double variation(std::span<const std::int64_t> values);
    static double variation(std::initializer_list<std::int64_t> values);

    /// A seeded gate on one span: false for a probability at or below 0 or not a number, true
    /// at or above 0.999 without a draw. In the plain style the draw is a fixed pattern over the
    /// span index and salt; otherwise it is `variation` of the seed, the span's entry, repeat
    /// and bar index, 0 and the salt. Opens when the draw is below the probability.
    bool select(const TextureEvent& event, std::int64_t salt, double probability) const;

private:
    std::shared_ptr<const std::vector<TextureEvent>> events_;
    std::int64_t seed_;
    QString performanceStyle_;
};

}  // namespace reelvane::arrangement
