// The frame around a whole list of tunes: the lowest container surface, rounded, with a thin
// outline, its content clipped to the rounded shape.
#pragma once

#include <QRectF>
#include <QWidget>

class QPainter;

namespace reelvane::theme {
class AppTheme;
}

namespace reelvane::widgets {

struct CollectionFramePainter {
    static constexpr double kRadius = 14.0;
    static constexpr double kBorderWidth = 1.0;

    /// The surface alone, below the content.
    static void paintSurface(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme);
    /// The outline, above the content.
    static void paintBorder(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme);
    /// The rounded shape that clips the content (anti-aliased in a painter).
    static QPainterPath clipPath(const QRectF& rect);
};

class CollectionFrame : public QWidget {
    Q_OBJECT

public:
    explicit CollectionFrame(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* child_ = nullptr;
    QWidget* border_ = nullptr;
};

}  // namespace reelvane::widgets
