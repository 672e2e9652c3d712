// The tempo sheet a stepper's centre opens: a large stepper over the range slider, both sending
// their tempo to the stepper that opened it while it still exists.
#pragma once

#include "core/concurrency/timer_source.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace reelvane::widgets {

class BpmRangeSlider;
class BpmStepper;

/// The sheet's body. It keeps the current tempo, the label it was opened with (until the first
/// change) and the slider's preview.
class TempoSheetBody : public QWidget {
    Q_OBJECT

public:
    TempoSheetBody(BpmStepper* opener, concurrency::TimerSource* timers = nullptr,
                   QWidget* parent = nullptr);

    BpmStepper* stepper() const { return stepper_; }
    BpmRangeSlider* rangeSlider() const { return slider_; }
    int currentTempo() const { return current_; }
    std::optional<int> preview() const { return preview_; }

private:
    void change(int tempo);
    void rebuild();

    QPointer<BpmStepper> opener_;
    int min_ = 0;
    int max_ = 0;
    int current_ = 0;
    std::optional<QString> label_;
    std::optional<int> preview_;
    BpmStepper* stepper_ = nullptr;
    BpmRangeSlider* slider_ = nullptr;
};

/// Opens the option sheet "速度调整" ("bpm-adjustment-sheet") from `opener`.
void openTempoSheet(BpmStepper* opener, concurrency::TimerSource* timers = nullptr);

}  // namespace reelvane::widgets
