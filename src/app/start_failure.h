// The window a start shows when it cannot go on (its databases folder cannot be made, say):
// started from the desktop's menu, the program has no terminal to say it on.
#pragma once

#include <QString>

#include <exception>

namespace reelvane::app {

/// What the window of a failed start says, in the language of the installed texts: the
/// headline, and the reason in the user's words, naming the folder when a folder is the reason
/// (for a failure the program has no words of its own for, the error's own text).
struct StartFailureNotice {
    QString text;
    QString informativeText;
};

/// The notice of `error`.
StartFailureNotice startFailureNotice(const std::exception& error);

/// Tells the user why the start ended, in a window of its own ("start-failure-notice") in the
/// program's language (`installNoticeTexts`), and returns when the window is closed.
void showStartFailure(const std::exception& error);

/// Whether a window shown now reaches a person: false on the platforms that draw nowhere
/// ("offscreen", "minimal"), where a window that waits for a click would only hold the program.
bool windowsReachAPerson();

}  // namespace reelvane::app
