// The audible span of a note that carries an automatic ornament or a companion.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace reelvane::arrangement {

/// A program's note span in milliseconds from the start of the take, stored as given.
class OrnamentRange {
public:
    /// The shortest span recorded for an ornamented note.
    static constexpr std::int64_t minimumMilliseconds = 350;

    OrnamentRange(int program, std::int64_t startMilliseconds, std::int64_t endMilliseconds)
        : program_(program),
          startMilliseconds_(startMilliseconds),
          endMilliseconds_(endMilliseconds) {}

    int program() const { return program_; }
    std::int64_t startMilliseconds() const { return startMilliseconds_; }
    std::int64_t endMilliseconds() const { return endMilliseconds_; }

    bool operator==(const OrnamentRange&) const = default;

private:
    int program_;
    std::int64_t startMilliseconds_;
    std::int64_t endMilliseconds_;
};

/// The range of a note played from `onMilliseconds` to `offMilliseconds`, lasting at least
/// `OrnamentRange::minimumMilliseconds`.
OrnamentRange ornamentRangeFor(int program, std::int64_t onMilliseconds,
                               std::int64_t offMilliseconds);

std::ostream& operator<<(std::ostream& out, const OrnamentRange& range);

}  // namespace reelvane::arrangement
