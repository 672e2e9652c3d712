// One line in the log for a preview step that nobody awaits.
#pragma once

#include <QFuture>
#include <QString>

#include <exception>

class QObject;

namespace reelvane::widgets {

/// Logs "ReelVane preview failed: <reason>" when `future` fails; nothing is raised. The line
/// is written on `context`'s thread, and dropped once `context` is gone; without a context,
/// wherever the future completes.
void logPreviewFailure(const QFuture<void>& future, QObject* context = nullptr);

/// The text of the current exception for such a line (its `what()`, else "unknown error").
QString previewFailureReason(std::exception_ptr error);

}  // namespace reelvane::widgets
