// The mouse wheel over a scrolling page scrolls the page. A slider, spin box or drop-down inside
// it takes the wheel only once the user has clicked or focused it; until then the wheel passes
// on to the page, as if the control were not there.
#pragma once

class QWidget;

namespace reelvane::widgets {

class WheelFocusGuard {
public:
    /// Installs the guard on the application, once; later calls do nothing. The application
    /// installs it as it starts, and every scrolling page calls it too, so a page works the
    /// same in the program, its tests and the screen gallery.
    static void install();

    /// Marks `page` as a page that scrolls what it holds by the wheel itself (one that is not
    /// a scroll area's viewport, such as a sheet's body): the controls inside it leave the wheel
    /// to it until they are focused.
    static void markScrollingPage(QWidget* page);

    /// Whether `control` (a slider other than a scroll bar, a spin box or a drop-down) would
    /// now leave a wheel to the page around it: it lies inside a scroll area's viewport or a
    /// marked scrolling page, and has not been focused.
    static bool passesWheelOn(const QWidget* control);
};

}  // namespace reelvane::widgets
