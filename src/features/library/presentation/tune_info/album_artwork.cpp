/*
 * Paints an album cover over a grey record that serves as its placeholder, and wraps this in a
 * button that loads the cover itself. The first show starts the load, a later album change starts
 * another, and a counter lets the newest request alone deliver its image. A click hands the
 * current image, if there is one, to the tap action.
 */
#include "features/library/presentation/tune_info/album_artwork.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "features/player/presentation/vinyl_record.h"

#include <QPainter>
#include <QPointer>

#include <cmath>

namespace reelvane::library {
namespace {

/// The record's reference size: strokes drawn at 56 look the same at any side.
constexpr double kRecordReference = 56.0;

}  // namespace

void paintGreyRecord(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme) {
    const theme::ColorScheme& scheme = theme.scheme();
    // A colour role of 0 counts as unset and falls back to a more basic role.
    const QRgb fill = scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest
                                                          : scheme.surface;
    const QRgb border = scheme.outline != 0 ? scheme.outline : scheme.onBackground;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(border), 1.0));
    painter.setBrush(QColor::fromRgba(fill));
    // Half a pixel inwards, the one pixel wide border falls on whole pixels and stays inside the
    // rectangle.
    painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    // The record takes 80 percent of the shorter side: in a square of 56 it is 44.8 wide with 5.6
    // left around it.
    const double side = std::min(rect.width(), rect.height()) * 0.8;
    const QRectF record(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    player::VinylRecord::paint(painter, record, theme, kRecordReference);
    painter.restore();
}

void paintAlbumArtwork(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme,
                       const std::optional<QImage>& image) {
    paintGreyRecord(painter, rect, theme);
    if (!image || image->isNull()) return;
    // The cover is fitted whole, not cropped: 600 x 300 in a square of 56 becomes 56 x 28, and the
    // record stays visible above and below it.
    QSizeF shown = QSizeF(image->size()).scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center().x() - shown.width() / 2,
                        rect.center().y() - shown.height() / 2, shown.width(), shown.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, *image);
    painter.restore();
}

AlbumArtwork::AlbumArtwork(TuneInfoSources sources, QString albumId, double size,
                           QString imageId, QString placeholderId, TapAction onTap,
                           QWidget* parent)
    : QAbstractButton(parent),
      sources_(sources),
      albumId_(std::move(albumId)),
      size_(size),
      imageId_(std::move(imageId)),
      placeholderId_(std::move(placeholderId)),
      onTap_(std::move(onTap)) {
    setAccessibleName(l10n::tr(u"专辑信息"));
    setToolTip(l10n::tr(u"专辑信息"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateName();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_) onTap_(image_);
    });
}

// Before the first show this just stores the id for the coming request. Afterwards it loads at
// once, and the old cover stays until the new answer arrives.
void AlbumArtwork::setAlbumId(const QString& albumId) {
    if (albumId == albumId_) return;
    albumId_ = albumId;
    if (requested_) request();
}

void AlbumArtwork::setSide(double size) {
    if (size == size_) return;
    size_ = size;
    updateGeometry();
    update();
}

QSize AlbumArtwork::sizeHint() const {
    // Rounded up so that a fractional side fits; paintEvent centres the exact square in the
    // widget.
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void AlbumArtwork::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    if (!requested_) request();
}

void AlbumArtwork::request() {
    requested_ = true;
    ++requests_;
    // An answer whose number is no longer the latest is ignored, so a slow load for an earlier
    // album cannot replace the cover of a later one.
    const int generation = ++generation_;
    QPointer<AlbumArtwork> self(this);
    loadAlbumCover(sources_, albumId_)
        .then(this, [self, generation](std::optional<QImage> cover) {
            if (self == nullptr || generation != self->generation_) return;
            self->image_ = std::move(cover);
            self->updateName();
            self->update();
            // Emitted last, so listeners find the new image and object name in place; it also
            // comes when the answer holds no cover.
            emit self->coverSettled();
        });
}

// The object name tells from outside whether a cover or the placeholder is held.
void AlbumArtwork::updateName() { setObjectName(image_ ? imageId_ : placeholderId_); }

void AlbumArtwork::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double side = std::min<double>(size_, std::min(width(), height()));
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    paintAlbumArtwork(painter, square, theme::AppTheme::of(this), image_);
    if (hasFocus()) {
        QPen ring(QColor::fromRgba(theme::AppTheme::of(this).scheme().primary), 2.0);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width, the focus ring stays inside the square.
        painter.drawRect(square.adjusted(1, 1, -1, -1));
    }
}

}  // namespace reelvane::library
