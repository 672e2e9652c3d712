// The questions and checks the collection sheets share.
#pragma once

#include <QFuture>
#include <QString>

class QWidget;

namespace reelvane::widgets {
class Route;
}

namespace reelvane::set_builder {

/// A question with "取消" and one filled action, every text already translated.
struct CollectionQuestion {
    QString title;
    QString message;
    QString confirm;
    /// The filled action's identifier.
    QString confirmKey;
    /// The cancel action's identifier.
    QString cancelKey = QStringLiteral("collection-question-cancel");
};

/// Asks on the route stack of `context`'s window; true only when the filled action was
/// pressed (Return runs it). Throws StateError when no route stack encloses `context`.
QFuture<bool> askCollectionQuestion(QWidget* context, const CollectionQuestion& question);

/// A message with one "确定" button; completes once it closed.
QFuture<void> showCollectionMessage(QWidget* context, const QString& title,
                                    const QString& message, const QString& key);

/// Whether `route` still stands on its stack (it was not closed).
bool routeShown(const widgets::Route* route);

/// The 5 s notice that a set holds at most 9 tunes, at the foot of `context`'s window.
void showSetLimitNotice(QWidget* context);

}  // namespace reelvane::set_builder
