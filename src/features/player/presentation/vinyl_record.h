// A vinyl record: the still one of the album details, drawn in the theme's greys, and the
// player's black record that turns, with an album cover laid over it and a control at its
// centre.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRgb>
#include <QWidget>

#include <optional>

class QPainter;
class QVariantAnimation;

namespace reelvane::theme {
class AppTheme;
}

namespace reelvane::player {

/// The black record's disc: gradient, rim, grooves, sheen, glint, the label in `labelColor`
/// with its three lines of text, and the spindle. Drawn in the square centred in `size`.
struct VinylPainter {
    QRgb labelColor = 0;

    void paint(QPainter& painter, QSizeF size) const;
    bool operator==(const VinylPainter&) const = default;
};

/// A record that stands still, without a cover on its label and without a control at its
/// centre. Strokes and the hole scale with the record's side against `referenceSize`, so a
/// record drawn at its reference size and one drawn larger look alike.
class VinylRecord : public QWidget {
    Q_OBJECT

public:
    explicit VinylRecord(double referenceSize = 56.0, QWidget* parent = nullptr);

    /// Paints a record filling the square centred in `rect` (the smaller side).
    static void paint(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme,
                      double referenceSize);

    double referenceSize() const { return referenceSize_; }
    QSize sizeHint() const override;

    // ---- The player's turning record. Without a call to `setTurning(true)` the widget is
    // the still record above. ----

    /// One turn takes this long.
    static constexpr int kTurnMilliseconds = 8000;
    /// A new cover fades in over the old one for this long.
    static constexpr int kFadeMilliseconds = 600;
    /// The centre control's size with a cover shown.
    static constexpr double kCoveredControlSize = 42.0;

    /// Draws the black record (`VinylPainter`) instead of the still one.
    void setTurning(bool turning);
    /// Whether the record turns; off keeps the angle, on continues from it. The animation runs
    /// only while the widget is visible.
    void setSpinning(bool spinning);
    bool spinning() const { return spinning_; }
    /// The wanted diameter; the record takes the smaller of it and the widget's sides.
    void setRecordSize(double size);
    double recordSize() const { return size_; }
    /// A control shown at the centre, not turning (the record takes it as its child); null
    /// shows the spindle hole instead. Scaled to 42 / `referenceSize` while a cover shows,
    /// through its "vinylScale" property (the control paints itself at that scale; its
    /// bounds, where it takes clicks, stay unscaled).
    void setCenterControl(QWidget* control);
    QWidget* centerControl() const { return centerControl_; }
    /// The cover; a new image cross-fades over the old one, the same image does not fade.
    void setCoverImage(std::optional<QImage> cover);
    const std::optional<QImage>& coverImage() const { return cover_; }

    /// The diameter drawn: the smallest of the size, the width and the height.
    double diameter() const;
    /// The square the record fills, centred.
    QRectF recordRect() const;
    /// The current turn, 0 to 1 (one full turn).
    double turns() const;
    bool isAnimationRunning() const;
    /// The incoming cover's opacity, 0 to 1 (1 when no fade runs).
    double coverFade() const;
    bool isFading() const;
    /// The scale the centre control is shown at.
    double centerScale() const;
    /// How often the turning layers were drawn into their pixmap.
    int layerDraws() const { return layerDraws_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateAnimation();
    void placeCenterControl();
    void invalidateLayers();
    /// The disc (and the settled cover) drawn once into the cache at the current diameter.
    void ensureLayers();
    QPixmap coverLayer(const QImage& image, double side, double ratio) const;
    QRgb labelColor() const;

    double referenceSize_;
    bool turning_ = false;
    bool spinning_ = false;
    double size_ = 0.0;
    QPointer<QWidget> centerControl_;
    std::optional<QImage> cover_;
    std::optional<QImage> outgoing_;
    QVariantAnimation* turns_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    double heldTurns_ = 0.0;

    // The cache of the turning layers.
    QPixmap disc_;
    QPixmap coverPixmap_;
    QPixmap outgoingPixmap_;
    QPixmap settled_;
    QRgb cachedLabel_ = 0;
    double cachedSide_ = 0.0;
    double cachedRatio_ = 0.0;
    bool layersValid_ = false;
    int layerDraws_ = 0;
};

}  // namespace reelvane::player
