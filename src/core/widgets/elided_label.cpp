#include "core/widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

#include "core/widgets/plain_text.h"

namespace reelvane::widgets {

namespace {

/// More characters than any one line on a screen shows: a longer text is measured and elided
/// only this far, so its length costs nothing.
constexpr qsizetype kMaxLineChars = 2000;

/// `text` as one line: line breaks become blanks, and past `kMaxLineChars` it is cut (never
/// inside a character) and ends with an ellipsis, which the eliding then keeps out of sight.
QString lineOf(const QString& text) {
    QString line = text;
    if (line.size() > kMaxLineChars) {
        qsizetype end = kMaxLineChars;
        if (line[end - 1].isHighSurrogate()) --end;
        line.truncate(end);
        line += QChar(0x2026);
    }
    for (QChar& c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return line;
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The width the layout gives is taken; the text is elided to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == fullText_) return;
    fullText_ = text;
    line_ = lineOf(text);
    setToolTip(plainToolTip(text));
    setAccessibleName(text);
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int width = metrics.horizontalAdvance(line_) + 2 * margin() + margins.left() +
                      margins.right();
    return {width, minimumSizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {0, QFontMetrics(font()).height() + 2 * margin() + margins.top() + margins.bottom()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
        updateGeometry();
    }
}

void ElidedLabel::elide() {
    const int width = std::max(0, contentsRect().width() - 2 * margin());
    const QString shown = QFontMetrics(font()).elidedText(line_, Qt::ElideRight, width);
    if (shown != text()) QLabel::setText(shown);
}

}  // namespace reelvane::widgets
