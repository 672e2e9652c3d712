// A time signature as written in ABC: numerator over denominator (6/8 is {6, 8}).
#pragma once

#include <iosfwd>

namespace reelvane::audio {

/// A meter as a pair of integers. Values are kept as read; callers that divide by the
/// denominator check it first.
struct Meter {
    int numerator = 4;
    int denominator = 4;

    bool operator==(const Meter&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Meter& meter);

}  // namespace reelvane::audio
