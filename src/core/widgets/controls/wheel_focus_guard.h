// The mouse wheel over a scrolling page scrolls the page. A slider, spin box or drop-down inside
// it takes the wheel only once the user has clicked or focused it; until then the wheel passes
// on to the scroll area, as if the control were not there.
#pragma once

class QWidget;

namespace reelvane::widgets {

class WheelFocusGuard {
public:
    /// Installs the guard on the application, once; later calls do nothing. Every scrolling page
    /// calls it, so a page works the same in the program, its tests and the screen gallery.
    static void install();

    /// Whether `control` (a slider other than a scroll bar, a spin box or a drop-down) would
    /// now leave a wheel to the scroll area around it: it lies inside a scroll area's viewport
    /// and has not been focused.
    static bool passesWheelOn(const QWidget* control);
};

}  // namespace reelvane::widgets
