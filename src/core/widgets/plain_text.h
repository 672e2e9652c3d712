// Text from users, files and sites shown as text: never read by Qt as markup.
#pragma once

#include <QString>

class QLabel;

namespace reelvane::widgets {

/// `text` as a tool tip that shows it as written: unchanged when Qt would not read it as rich
/// text, otherwise escaped inside a paragraph that keeps its blanks and line breaks (a tool tip
/// has no plain-text setting of its own).
QString plainToolTip(const QString& text);

/// Shows `text` on `label` as plain text, with a plain tool tip when `toolTip` is set.
void setPlainText(QLabel* label, const QString& text, const QString& toolTip = {});

/// The program's rule for every screen, installed once on the application (the root widget does
/// it): a label still in Qt's automatic format when it is first polished becomes plain text
/// (save the tool-tip window, which shows what `plainToolTip` made of the text), and a widget's
/// tool tip that Qt would read as markup is shown as text. A label that shows
/// markup of our own says so with Qt::RichText. Idempotent.
void installPlainTextGuard();

}  // namespace reelvane::widgets
