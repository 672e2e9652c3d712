// The tolerance the accompaniment parts compare positions and lengths in quarters with.
#pragma once

namespace reelvane::accompaniment {

/// Two positions in quarters closer than this count as one.
inline constexpr double kQuarterEpsilon = 0.001;

}  // namespace reelvane::accompaniment
