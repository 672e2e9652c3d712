// The practice transport's overlays over its progress slider: the loop band, the loop's "A"
// and "B" markers, the tune boundary markers, and the play button's sign.
#pragma once

#include <QColor>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace reelvane::practice {

/// The loop band between two progresses.
struct PracticeLoopRangePainter {
    double startProgress = 0.0;
    double endProgress = 0.0;
    QRgb loopColor = 0;

    void paint(QPainter& painter, QSizeF size) const;
    bool operator==(const PracticeLoopRangePainter&) const = default;
};

/// The loop's start ("A", tab above) or end ("B", tab below) marker.
struct PracticeLoopBoundaryPainter {
    /// The room the marker's widget has beyond the track on either side, so the lettered tab
    /// of a marker at either end is drawn whole.
    static constexpr int kTabOverhang = 9;

    double progress = 0.0;
    bool isStart = true;
    QRgb loopColor = 0;
    QRgb surfaceColor = 0;
    QString labelFontFamily;

    void paint(QPainter& painter, QSizeF size) const;
    bool operator==(const PracticeLoopBoundaryPainter&) const = default;
};

/// One short tick at each tune boundary.
struct PracticeSectionMarkerPainter {
    std::vector<double> boundaries;
    QRgb markerColor = 0;
    QRgb surfaceColor = 0;

    void paint(QPainter& painter, QSizeF size) const;
    bool operator==(const PracticeSectionMarkerPainter&) const = default;
};

/// The loop colour of a theme.
QRgb practiceLoopColor(bool dark);

/// A widget that takes no input and paints one overlay value; it repaints only when a new value
/// differs from the one it holds.
template <class Painter>
class PracticeOverlay : public QWidget {
public:
    explicit PracticeOverlay(QWidget* parent = nullptr) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    /// Answers whether a repaint was asked for.
    bool setPainter(std::optional<Painter> painter) {
        if (painter == painter_) return false;
        painter_ = std::move(painter);
        setVisible(painter_.has_value());
        update();
        ++repaintRequests_;
        return true;
    }
    const std::optional<Painter>& painter() const { return painter_; }
    /// Repaints asked for by a new value (the window may paint it more often when what lies
    /// under it changes).
    int repaintRequests() const { return repaintRequests_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<Painter> painter_;
    int repaintRequests_ = 0;
};

using PracticeLoopRangeOverlay = PracticeOverlay<PracticeLoopRangePainter>;
using PracticeLoopBoundaryOverlay = PracticeOverlay<PracticeLoopBoundaryPainter>;
using PracticeSectionMarkerOverlay = PracticeOverlay<PracticeSectionMarkerPainter>;

/// The sign on the play button.
enum class PracticeTransportSign { play, pause, stop };

/// Draws `sign` centred in a square of `extent` in `color`.
void paintPracticeTransportSign(QPainter& painter, const QRectF& square,
                                PracticeTransportSign sign, const QColor& color);

/// The focus view's exit sign: four corners pointing inwards.
void paintExitFullscreenSign(QPainter& painter, const QRectF& square, const QColor& color);

}  // namespace reelvane::practice
