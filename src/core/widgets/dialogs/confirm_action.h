// The shared yes/no confirmation.
#pragma once

#include <QFuture>
#include <QString>

class QWidget;

namespace reelvane::widgets {

/// Shows `title` and `message` (both already translated) with "取消" and a filled "确认" on the
/// route stack of `context`'s window. True only when the user confirms; cancelling, Escape or a
/// press on the scrim give false. Throws StateError when no route stack encloses `context`.
QFuture<bool> confirmAction(QWidget* context, const QString& title, const QString& message);

}  // namespace reelvane::widgets
