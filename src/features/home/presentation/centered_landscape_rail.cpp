/*
 * Stacks a rail's widgets by hand instead of with a layout, because the navigation may have to
 * overlap the others. The constructor splits the last child off into a frame, and one placing
 * method sets all geometry. It runs at construction, on each resize and on layout requests.
 */
#include "features/home/presentation/centered_landscape_rail.h"

#include <QEvent>
#include <QVBoxLayout>

namespace reelvane::home {

CenteredLandscapeRail::CenteredLandscapeRail(std::vector<QWidget*> children, bool centered,
                                             QWidget* parent)
    : QWidget(parent), centered_(centered) {
    QWidget* navigation = children.empty() ? nullptr : children.back();
    if (navigation != nullptr) children.pop_back();
    column_ = std::move(children);
    for (QWidget* child : column_) child->setParent(this);
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("landscape-navigation-frame"));
    if (navigation != nullptr) {
        auto* fill = new QVBoxLayout(frame_);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(navigation);
    }
    place();
}

void CenteredLandscapeRail::place() {
    int y = 0;
    for (QWidget* child : column_) {
        // Hidden children take no height, so those below move up.
        if (child->isHidden()) continue;
        const int h = child->sizeHint().height();
        child->setGeometry(0, y, width(), h);
        y += h;
    }
    if (centered_) {
        frame_->setGeometry(rect());
        // The frame covers the column's area, so it must be on top for the navigation to get the
        // clicks.
        frame_->raise();
    } else {
        // A column taller than the rail leaves height 0, not a negative one.
        frame_->setGeometry(0, y, width(), std::max(0, height() - y));
    }
}

void CenteredLandscapeRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool CenteredLandscapeRail::event(QEvent* event) {
    // No layout manages the column, so a child's changed size hint takes effect only through this
    // request.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

}  // namespace reelvane::home
