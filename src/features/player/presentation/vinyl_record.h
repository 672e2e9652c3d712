// A vinyl record drawn in the theme's greys: the disc with its grooves, the label and the
// spindle hole.
#pragma once

#include <QWidget>

class QPainter;

namespace reelvane::theme {
class AppTheme;
}

namespace reelvane::player {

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double referenceSize_;
};

}  // namespace reelvane::player
