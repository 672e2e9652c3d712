#include "features/set_builder/presentation/contents/contents_sheet_parts.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>

#include <algorithm>

#include "core/widgets/tune_rows/collection_frame.h"
#include "features/set_builder/presentation/contents/version_row.h"

namespace reelvane::set_builder {

int FittingScrollArea::fittingHeight(int width) const {
    const int frame = 2 * frameWidth();
    const QWidget* content = widget();
    if (content == nullptr) return frame;
    const int inner = std::max(0, width - frame);
    const int height = content->hasHeightForWidth() && inner > 0
                           ? content->heightForWidth(inner)
                           : content->sizeHint().height();
    return std::max(height, content->minimumSizeHint().height()) + frame;
}

QSize FittingScrollArea::sizeHint() const {
    if (widget() == nullptr) return QScrollArea::sizeHint();
    const int hintWidth = widget()->sizeHint().width() + 2 * frameWidth();
    return {hintWidth, fittingHeight(width() > 0 ? width() : hintWidth)};
}

void FittingScrollArea::fit() {
    if (widget() == nullptr) return;
    const int height = fittingHeight(width());
    if (maximumHeight() == height) return;
    setMaximumHeight(height);
    updateGeometry();
}

void FittingScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) fit();
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // The content's rows changed: the list takes their new height.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
    return QScrollArea::eventFilter(watched, event);
}

QLabel* contentsSheetName(const QString& key, int lines, QWidget* parent) {
    auto* name = new QLabel(parent);
    name->setObjectName(key);
    name->setWordWrap(true);
    name->setTextFormat(Qt::PlainText);
    QFont font = name->font();
    font.setPixelSize(14);
    name->setFont(font);
    name->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines + 2);
    return name;
}

widgets::CollectionFrame* contentsListFrame(QWidget* body, const QString& key, QWidget* parent) {
    auto* scroll = new FittingScrollArea;
    setUpContentsScroll(scroll, body, key);
    auto* frame = new widgets::CollectionFrame(scroll, parent);
    // The frame is as tall as the list in it, which is as tall as its rows.
    frame->layout()->setSizeConstraint(QLayout::SetMinAndMaxSize);
    return frame;
}

}  // namespace reelvane::set_builder
