// The look of a row while it is dragged: it rises onto a primary-container surface with a
// shadow and a fading-in border, and grows a little.
#pragma once

#include "core/concurrency/timer_source.h"

#include <QPixmap>
#include <QWidget>

#include <memory>

namespace reelvane::widgets {

class ReorderLift : public QWidget {
    Q_OBJECT

public:
    static constexpr double kRadius = 10.0;
    static constexpr double kBorderWidth = 1.2;
    static constexpr double kMaxElevation = 12.0;
    static constexpr std::chrono::milliseconds kDuration{200};

    /// `row` is the picture of the lifted row, at the device pixel ratio it was grabbed at.
    ReorderLift(QPixmap row, concurrency::TimerSource* timers = nullptr, QWidget* parent = nullptr);
    ~ReorderLift() override;

    /// The animation's value, 0 (resting) to 1 (lifted); t is its ease-out.
    void setAnimation(double value);
    double animation() const { return animation_; }
    double t() const;
    double scale() const { return 1.0 + 0.015 * t(); }
    double elevation() const { return kMaxElevation * t(); }
    double borderOpacity() const { return 0.6 * t(); }

    /// Runs the animation to `target` over 200 ms.
    void animateTo(double target);

    /// Places the row's picture so that its unscaled top left is at `topLeft` in the parent.
    void placeRowAt(const QPoint& topLeft);
    /// Room around the row for the growth and the shadow.
    int margin() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap row_;
    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    concurrency::TimerSource& timers_;
    std::unique_ptr<concurrency::Timer> timer_;
    double animation_ = 0.0;
    double from_ = 0.0;
    double to_ = 0.0;
    int elapsed_ = 0;
};

/// The lift of a row: a widget named "reorder-floating-surface" showing `row`, animating from
/// resting to lifted.
ReorderLift* buildReorderLift(const QPixmap& row, concurrency::TimerSource* timers,
                              QWidget* parent);

}  // namespace reelvane::widgets
