// The layout policy: how wide sheets are and when the landscape arrangement applies. Every
// window of this program counts as a large screen.
#pragma once

#include <QFuture>
#include <QMargins>
#include <QSize>

namespace reelvane::platform {
class FilesChannel;
}

namespace reelvane::widgets {

class LargeScreenLayout {
public:
    LargeScreenLayout() = delete;

    /// Asks the host once at start-up whether it runs as a tablet app on a desktop; an empty
    /// answer, a missing plug-in or a channel error leave the flag false.
    static QFuture<void> initializeHost(platform::FilesChannel& files);
    static bool runsAsIOSAppOnMac();

    static bool isLargeScreen(QSize window);
    /// Wider than tall.
    static bool isPadLandscape(QSize window);
    /// The sheets' fixed width: the window width less the horizontal safe area and 32, between
    /// 0 and 800 in landscape, 640 otherwise.
    static int sheetConstraints(QSize window, QMargins safeArea = {});
    /// The home shell's content width limit: none.
    static double contentWidth(QSize window, bool playerInLandscape, bool focusView);
};

}  // namespace reelvane::widgets
