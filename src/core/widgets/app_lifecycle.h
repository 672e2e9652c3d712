// What the application's state means for the pages that react to it.
#pragma once

#include <Qt>

namespace reelvane::widgets {

/// Whether the program counts as in the foreground. On a desktop a window that is visible but
/// not focused is still in use, so Active and Inactive are resumed; Hidden (minimised) and
/// Suspended are paused.
constexpr bool appResumed(Qt::ApplicationState state) {
    return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

}  // namespace reelvane::widgets
