// The desktop entry of the application code: the runner calls it to obtain the root widget.
#pragma once

class QWidget;

namespace reelvane::app {

/// Starts the application code inside the runner's window and returns its root widget,
/// owned by `parent`.
QWidget* mainDesktop(QWidget* parent);

}  // namespace reelvane::app
