// The desktop entry of the application code: the runner calls it to obtain the root widget.
#pragma once

#include <functional>

class QWidget;

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::imports {
class ShareFileBridge;
}

namespace reelvane::app {

/// Starts the application code inside the runner's window and returns its root widget,
/// owned by `parent`: the layout host is asked once, the application state made and its
/// start-up preferences read before the root exists, so its first frame has the user's
/// language and theme. `messenger` carries the application's channels to the plug-ins; it
/// outlives the root widget. Throws when the start cannot go on (no databases folder).
QWidget* mainDesktop(QWidget* parent, channels::BinaryMessenger& messenger);

/// The runner's start of the application code: `mainDesktop`. When that fails, the reason goes
/// to standard error as "ReelVane start failed: <reason>" and, when `showWindow` holds, to the
/// user in a window of its own (`showStartFailure`), which the start waits on; what the failed
/// start had installed is taken back and null is answered.
QWidget* startDesktop(QWidget* parent, channels::BinaryMessenger& messenger, bool showWindow);

/// The program's share file bridge, made over `messenger` with the root, initialised, and gone
/// with it: the home shell's start-up hooks ask it for the file the program was started with and
/// connect to its `incoming` for the files a later start or a drop announces. Null for a widget
/// that is not the root.
imports::ShareFileBridge* shareFileBridge(QWidget* root);

/// Tells the root the desktop's light or dark choice (for the `system` appearance).
void setSystemDark(QWidget* root, bool dark);

/// Whether the root's start-up load has reached its end without an error.
bool startupLoadComplete(QWidget* root);

}  // namespace reelvane::app
