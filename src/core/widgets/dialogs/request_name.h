// The shared one-line name entry.
#pragma once

#include <QFuture>
#include <QString>

#include <optional>

class QWidget;

namespace reelvane::widgets {

/// Shows `title` over a focused one-line field holding `initialText`, with "取消" and a filled
/// "保存", on the route stack of `context`'s window. "保存" and Return take the text without
/// surrounding white space and close only when it is not empty; every other close gives none.
/// The future completes as the dialog closes; its widgets go after the closing animation.
/// Throws StateError when no route stack encloses `context`.
QFuture<std::optional<QString>> requestName(QWidget* context, const QString& title,
                                            const QString& initialText);

}  // namespace reelvane::widgets
