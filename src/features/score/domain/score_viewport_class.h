// The width classes the score view adapts its geometry to.
#pragma once

namespace reelvane::score {

/// `compact` below 500 logical pixels, `tablet` from 800, else `wide`.
enum class ScoreViewportClass { compact, wide, tablet };

ScoreViewportClass scoreViewportClass(double width);

}  // namespace reelvane::score
