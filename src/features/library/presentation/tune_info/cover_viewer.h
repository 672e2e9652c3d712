// The enlarged album cover: a square over the window that any click closes.
#pragma once

#include "core/widgets/routes/route.h"

#include <QFuture>
#include <QImage>
#include <QSize>

namespace reelvane::library {

/// The side of the viewer's square in a window of `window`: the smaller of its width and height
/// less 48 (24 from each edge), at most 640, never below 0.
double coverViewerSide(QSize window);

/// The viewer route ("album-cover-viewer"): transparent, without a card or shadow, a scrim over
/// the window and the whole image kept in proportion inside the centred square. A click inside
/// or outside the square, Escape and Return close it.
class CoverViewer : public widgets::Route {
    Q_OBJECT

public:
    explicit CoverViewer(QImage image, QWidget* parent = nullptr);

    /// The square the image is shown in.
    QRectF squareRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage image_;
};

/// Shows `image` enlarged over `context`'s window; completes when the viewer has closed (at once
/// when there is no route stack).
QFuture<void> enlargeCover(QWidget* context, const QImage& image);

}  // namespace reelvane::library
