/*
 * Stacks three layers: the frame paints the rounded surface, the child sits on it inside a margin
 * as wide as the border, and an overlay widget paints the outline last. clipPath() gives the shape
 * of both the surface and the child's mask, so the two agree on the corners. The overlay is not in
 * the layout, so resizeEvent() has to size it, keep it on top and rebuild the mask.
 */
#include "core/widgets/tune_rows/collection_frame.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace reelvane::widgets {

namespace {

/// The outline drawn over the child, so the child's corners never cover it.
class FrameBorder : public QWidget {
public:
    explicit FrameBorder(QWidget* parent) : QWidget(parent) {
        // The overlay covers the child and would otherwise take its clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        CollectionFramePainter::paintBorder(painter, QRectF(rect()), theme::AppTheme::of(this));
    }
};

}  // namespace

void CollectionFramePainter::paintSurface(QPainter& painter, const QRectF& rect,
                                          const theme::AppTheme& theme) {
    const theme::ColorScheme& scheme = theme.scheme();
    // A colour value of 0 counts as not set.
    const QRgb surface = scheme.surfaceContainerLowest != 0 ? scheme.surfaceContainerLowest
                                                            : scheme.surface;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(surface));
    painter.drawPath(clipPath(rect));
    painter.restore();
}

void CollectionFramePainter::paintBorder(QPainter& painter, const QRectF& rect,
                                         const theme::AppTheme& theme) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(theme.scheme().outlineVariant), kBorderWidth));
    // A pen is centred on its path. Pulled in by 0.5, the line of width 1 lies wholly inside
    // `rect`, and the radius of 13.5 puts its outer edge on the 14 curve of clipPath().
    const double half = kBorderWidth / 2.0;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), kRadius - half,
                            kRadius - half);
    painter.restore();
}

QPainterPath CollectionFramePainter::clipPath(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kRadius, kRadius);
    return path;
}

CollectionFrame::CollectionFrame(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child) {
    setObjectName(QStringLiteral("collection-frame"));
    auto* layout = new QVBoxLayout(this);
    const int inset = int(CollectionFramePainter::kBorderWidth);
    layout->setContentsMargins(inset, inset, inset, inset);
    if (child_ != nullptr) layout->addWidget(child_);
    border_ = new FrameBorder(this);
}

void CollectionFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CollectionFramePainter::paintSurface(painter, QRectF(rect()), theme::AppTheme::of(this));
}

void CollectionFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    border_->setGeometry(rect());
    border_->raise();
    if (child_ != nullptr) {
        // Child widgets clip to a region, which has no anti-aliasing; the border drawn above
        // covers the stepped edge.
        const QPainterPath path =
            CollectionFramePainter::clipPath(QRectF(rect())).translated(-child_->pos());
        // A mask is in the child's own coordinates: with the child at (1, 1), the frame's shape
        // has been moved by (-1, -1).
        child_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

void CollectionFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // Both paint events read their colours from the theme, so repainting is enough to take new
        // ones.
        update();
        border_->update();
    }
    QWidget::changeEvent(event);
}

}  // namespace reelvane::widgets
