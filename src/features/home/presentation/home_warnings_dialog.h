// The list of the warnings the status line holds, each in full.
#pragma once

#include <QFuture>
#include <QVariant>

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::home {

/// The dialog "home-warnings-dialog" over `context`'s route stack, 720 wide where the window
/// has room: every warning not yet dismissed (every warning when none is pending), the most
/// serious first and otherwise oldest first, each whole, selectable and copied as written
/// ("home-warning-text", plain text that wraps a file's place anywhere rather than widen).
/// A warning that names a file kept aside names its place there, once, with a button that
/// copies the place ("home-warning-copy-place") and, where the platform can, one that opens
/// its folder ("home-warning-open-folder"). "知道了" ("home-warnings-dismiss") dismisses them
/// all; "关闭" and Escape leave them pending. Completes when the dialog has closed.
QFuture<QVariant> showWarningsDialog(QWidget* context, state::AppState& state);

/// The folder the program keeps its side files in (the preference file's).
QString sideFileFolder();

}  // namespace reelvane::home
