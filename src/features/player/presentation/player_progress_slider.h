// The player's progress: the elapsed and total times beside a slider that seeks on release,
// with marks where the next tune of the set begins.
#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace reelvane::widgets {
class StableSlider;
}

namespace reelvane::player {

/// "m:ss": whole minutes without hours, then the seconds in two digits; the milliseconds are
/// held to 0 .. 2,147,483,648 first.
QString formatPlayerTime(std::int64_t milliseconds);

/// Short upright marks at fractions of the width, each on a halo of the surface colour.
class PlayerSectionMarkers : public QWidget {
    Q_OBJECT

public:
    explicit PlayerSectionMarkers(QWidget* parent = nullptr);

    void setMarks(std::vector<double> marks, QRgb markerColor, QRgb haloColor);
    const std::vector<double>& marks() const { return marks_; }
    /// The x of each mark in this widget, as painted.
    std::vector<double> markPositions() const;
    int repaintRequests() const { return repaintRequests_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> marks_;
    QRgb markerColor_ = 0;
    QRgb haloColor_ = 0;
    int repaintRequests_ = 0;
};

/// The slider row. Inputs come whole with every refresh; while dragged it shows its drag
/// value and seeks once, on release. Left and Right on the slider seek 5 s back or forward.
class PlayerProgressSlider : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        bool enabled = false;
        double progress = 0.0;
        std::int64_t totalMilliseconds = 0;
        std::vector<double> sectionMarks = {};
    };
    /// A key moves this far.
    static constexpr std::int64_t kKeyStepMilliseconds = 5000;

    PlayerProgressSlider(bool landscape, std::function<void(double fraction)> onSeek,
                         QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    const std::optional<double>& dragValue() const { return drag_; }

    QLabel* elapsedLabel() const { return elapsed_; }
    QLabel* totalLabel() const { return total_; }
    widgets::StableSlider* slider() const { return slider_; }
    PlayerSectionMarkers* markers() const { return markers_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void placeMarkers();
    void setLabel(QLabel* label, const QString& text);

    bool landscape_;
    std::function<void(double)> onSeek_;
    Inputs inputs_;
    std::optional<double> drag_;
    QLabel* elapsed_ = nullptr;
    QLabel* total_ = nullptr;
    QWidget* area_ = nullptr;
    widgets::StableSlider* slider_ = nullptr;
    PlayerSectionMarkers* markers_ = nullptr;
};

}  // namespace reelvane::player
