// The list of the warnings the status line holds, each in full.
#pragma once

#include <QFuture>
#include <QVariant>

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::home {

/// The dialog "home-warnings-dialog" over `context`'s route stack: every warning not yet
/// dismissed (every warning when none is pending), oldest first, each whole and selectable
/// ("home-warning-text"). A warning that names a file kept aside shows the file's place on a
/// line of its own ("home-warning-file") and, where the platform can, a button that opens its
/// folder ("home-warning-open-folder"). "知道了" ("home-warnings-dismiss") dismisses them all;
/// "关闭" and Escape leave them pending. Completes when the dialog has closed.
QFuture<QVariant> showWarningsDialog(QWidget* context, state::AppState& state);

/// The folder the program keeps its side files in (the preference file's).
QString sideFileFolder();

}  // namespace reelvane::home
