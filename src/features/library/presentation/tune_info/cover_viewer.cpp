/*
 * Shows an image in a centred square over a dark scrim, as a route pushed on the window's route
 * stack. The square is computed from the current size at each paint, so it follows a resize
 * without stored geometry. A mouse press or the Return keys finish the route, which completes the
 * future handed to the caller.
 */
#include "features/library/presentation/tune_info/cover_viewer.h"

#include "core/l10n/app_localizations.h"
#include "core/widgets/routes/route_stack.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace reelvane::library {
namespace {

constexpr double kEdge = 24.0;
constexpr double kLargest = 640.0;
constexpr double kScrimOpacity = 0.54;

}  // namespace

// A 1000 × 600 window gives min(952, 552, 640) = 552. A window 40 wide gives -8, which the last
// step raises to 0.
double coverViewerSide(QSize window) {
    const double side =
        std::min({window.width() - 2 * kEdge, window.height() - 2 * kEdge, kLargest});
    return std::max(0.0, side);
}

CoverViewer::CoverViewer(QImage image, QWidget* parent)
    : widgets::Route(parent), image_(std::move(image)) {
    setObjectName(QStringLiteral("album-cover-viewer"));
    setAccessibleName(l10n::tr(u"专辑信息"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QRectF CoverViewer::squareRect() const {
    const double side = coverViewerSide(size());
    return {(width() - side) / 2.0, (height() - side) / 2.0, side, side};
}

// The scrim is painted first and does not depend on the image. The image is then scaled up or down
// to fit: 400 × 200 in a square of 552 becomes 552 × 276, centred.
void CoverViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(kScrimOpacity)));
    if (image_.isNull()) return;
    const QRectF square = squareRect();
    const QSizeF shown = QSizeF(image_.size()).scaled(square.size(), Qt::KeepAspectRatio);
    const QRectF target(square.center().x() - shown.width() / 2,
                        square.center().y() - shown.height() / 2, shown.width(), shown.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

void CoverViewer::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from travelling on to the parent widget.
    event->accept();
    finish();
}

void CoverViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        finish();
        return;
    }
    // Keys not handled here go to the base route.
    widgets::Route::keyPressEvent(event);
}

QFuture<void> enlargeCover(QWidget* context, const QImage& image) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) return QtFuture::makeReadyFuture();
    return stack->push(new CoverViewer(image)).then([](const QVariant&) {});
}

}  // namespace reelvane::library
