// The program's one slider: it ignores tremor of the pointer, snaps to its steps itself and
// keeps showing its own value for a moment after release, so a late or rounding owner does not
// make the thumb jump back.
#pragma once

#include "core/concurrency/timer_source.h"

#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QRectF;
class QSlider;

namespace reelvane::widgets {

/// What the owner gives the slider, whole, at construction and with every rebuild.
struct StableSliderInputs {
    /// The inner slider's objectName.
    QString sliderKey;
    double value = 0.0;
    double min = 0.0;
    double max = 1.0;
    /// A positive count makes the slider discrete.
    std::optional<int> divisions;
    /// The text shown above the thumb while dragging, and the accessible value.
    std::function<QString(double)> label;
    /// Padding of the inner slider; none: the default track inset.
    std::optional<QMargins> padding;
    /// Turns a raw position into the reported value; neither snapping nor the small-move filter
    /// applies then.
    std::function<double(double)> valueTransform;
    /// None disables the slider.
    std::function<void(double)> onChanged;
    std::function<void(double)> onChangeStart;
    std::function<void(double)> onChangeEnd;
    /// Paints over the standard track and under the thumb, given the track's rectangle and
    /// whether the slider is enabled; none paints the track alone.
    std::function<void(QPainter& painter, const QRectF& track, bool enabled)> trackPainter;
};

class StableSlider : public QWidget {
    Q_OBJECT

public:
    static constexpr int kResolution = 10000;
    static constexpr std::chrono::milliseconds kHoldTime{600};

    explicit StableSlider(StableSliderInputs inputs, concurrency::TimerSource* timers = nullptr,
                          QWidget* parent = nullptr);
    ~StableSlider() override;

    /// New inputs from the owner: ignored while dragging; otherwise a hold ends once the owner
    /// has caught up (within 0.1 % of the range) or when the slider has no onChanged.
    void setInputs(StableSliderInputs inputs);
    /// The owner's value alone, as `setInputs` with the other inputs kept: safe to call from
    /// the slider's own onChanged, which it does not replace.
    void setValue(double value);
    const StableSliderInputs& inputs() const { return inputs_; }

    /// The value the thumb shows: the held value, else the owner's, clamped to the range.
    double shownValue() const;
    bool isDragging() const { return dragging_; }
    bool isHolding() const { return heldValue_.has_value(); }
    /// The track's estimated width: the width less 48, or less 8 with padding; at least 1.
    double trackWidth() const;
    QSlider* slider() const { return slider_; }

    /// The three steps of a drag, by raw position in min…max; the inner slider's mouse and the
    /// keys end here.
    void dragStart(double raw);
    void change(double raw);
    void dragEnd(double raw);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double rawAt(int position) const;
    int positionOf(double value) const;
    void sync();
    void placeIndicator();
    /// Ends a hold the owner has caught up with (or that no owner answers), then shows the value.
    void ownerAnswered();
    bool handleKey(int key);

    StableSliderInputs inputs_;
    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    concurrency::TimerSource& timers_;
    QSlider* slider_ = nullptr;
    QWidget* indicator_ = nullptr;
    std::optional<double> heldValue_;
    bool dragging_ = false;
    bool keyStep_ = false;
    /// Wheel angle not yet turned into a step (a fine wheel sends less than a notch at a time).
    int wheelAngle_ = 0;
    std::unique_ptr<concurrency::Timer> holdTimer_;
};

}  // namespace reelvane::widgets
