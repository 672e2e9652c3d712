// The desktop entry of the application code: the runner calls it to obtain the root widget.
#pragma once

class QWidget;

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::app {

/// Starts the application code inside the runner's window and returns its root widget,
/// owned by `parent`. `messenger` carries the application's channels to the plug-ins; it
/// outlives the root widget.
QWidget* mainDesktop(QWidget* parent, channels::BinaryMessenger& messenger);

}  // namespace reelvane::app
