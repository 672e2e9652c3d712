/*
 * Maps a width to one class; 500 itself is already wide and 800 already tablet.
 */
#include "features/score/domain/score_viewport_class.h"

namespace reelvane::score {

ScoreViewportClass scoreViewportClass(double width) {
    if (width < 500) return ScoreViewportClass::compact;
    if (width >= 800) return ScoreViewportClass::tablet;
    return ScoreViewportClass::wide;
}

}  // namespace reelvane::score
