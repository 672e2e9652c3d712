// An album's cover over a grey record that stands in while no cover is available.
#pragma once

#include "features/library/presentation/tune_info/tune_info_sources.h"

#include <QAbstractButton>
#include <QImage>

#include <functional>
#include <optional>

class QPainter;

namespace reelvane::theme {
class AppTheme;
}

namespace reelvane::library {

/// The grey record: a square box of `rect` filled with the theme's highest surface container
/// (the surface colour when it has none), bordered in the outline colour (the on-background
/// colour when none), with a still record of 0.8 × the side in the middle.
void paintGreyRecord(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme);

/// The grey record and, when there is one, the image over it, contained in the square.
void paintAlbumArtwork(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme,
                       const std::optional<QImage>& image);

/// The artwork element: a square button labelled "album information" that asks for the album's
/// cover when first shown and whenever the album id changes (never for a new size), keeps the
/// image on screen while another loads, and calls `onTap` with the image or none. Its object
/// name is `imageId` while it shows an image, `placeholderId` otherwise.
class AlbumArtwork : public QAbstractButton {
    Q_OBJECT

public:
    using TapAction = std::function<void(std::optional<QImage>)>;

    AlbumArtwork(TuneInfoSources sources, QString albumId, double size, QString imageId,
                 QString placeholderId, TapAction onTap, QWidget* parent = nullptr);

    /// Another album: asks for its cover (the current image stays until the answer).
    void setAlbumId(const QString& albumId);
    /// Another side; asks for nothing.
    void setSide(double size);

    const QString& albumId() const { return albumId_; }
    double side() const { return size_; }
    const std::optional<QImage>& image() const { return image_; }
    /// How many cover lookups this element has started.
    int coverRequests() const { return requests_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    /// The answer of a cover lookup arrived (with or without an image).
    void coverSettled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void request();
    void updateName();

    TuneInfoSources sources_;
    QString albumId_;
    double size_;
    QString imageId_;
    QString placeholderId_;
    TapAction onTap_;
    std::optional<QImage> image_;
    bool requested_ = false;
    int generation_ = 0;
    int requests_ = 0;
};

}  // namespace reelvane::library
