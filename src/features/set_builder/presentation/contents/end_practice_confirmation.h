// The dialog of `confirmEndPracticeForCollectionEditing` (collection_editors.h).
#pragma once

#include <QFuture>
#include <QString>

class QWidget;

namespace reelvane::set_builder {

/// Asks whether to end the running practice so that the item can be edited; `title` is
/// already translated. True only when "结束练习并编辑" was pressed.
QFuture<bool> askToEndPracticeForEditing(QWidget* context, const QString& title);

}  // namespace reelvane::set_builder
