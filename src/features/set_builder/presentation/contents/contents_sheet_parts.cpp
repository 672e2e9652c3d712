#include "features/set_builder/presentation/contents/contents_sheet_parts.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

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

}  // namespace reelvane::set_builder
