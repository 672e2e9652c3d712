// A tempo slider over the whole allowed range, one step per BPM: it previews the tempo while
// dragged and applies it on release.
#pragma once

#include "core/concurrency/timer_source.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace reelvane::widgets {

class StableSlider;

struct BpmRangeSliderInputs {
    double value = 120.0;
    int min = 1;
    int max = 400;
    /// The tempo under the thumb while dragging; none when the drag ends.
    std::function<void(std::optional<int>)> onPreview;
    /// The tempo to apply.
    std::function<void(int)> onChanged;
};

class BpmRangeSlider : public QWidget {
    Q_OBJECT

public:
    explicit BpmRangeSlider(BpmRangeSliderInputs inputs,
                            concurrency::TimerSource* timers = nullptr,
                            QWidget* parent = nullptr);

    void setInputs(BpmRangeSliderInputs inputs);
    const BpmRangeSliderInputs& inputs() const { return inputs_; }
    StableSlider* slider() const { return slider_; }
    bool isDragging() const { return dragging_; }

private:
    void apply(double value);
    void rebuild();

    BpmRangeSliderInputs inputs_;
    StableSlider* slider_ = nullptr;
    QLabel* minLabel_ = nullptr;
    QLabel* maxLabel_ = nullptr;
    bool dragging_ = false;
};

}  // namespace reelvane::widgets
