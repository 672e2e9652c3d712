// The default tempo of each dance family and the preset that shifts them all: the steppers
// write custom values, and under any other preset they only point the way to custom.
#pragma once

#include <QWidget>

#include <vector>

#include "core/audio/dance_tempo_preset.h"
#include "core/widgets/menus/app_dropdown_button.h"

class QBoxLayout;
class QLabel;

namespace reelvane::concurrency {
class TimerSource;
}
namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class BpmStepper;
}

namespace reelvane::settings {

class DanceBpmSettingsPage : public QWidget {
    Q_OBJECT

public:
    /// The side-by-side heading needs this width.
    static constexpr int kWideHeading = 500;
    /// The least space between the title and the preset row when they stand side by side.
    static constexpr int kHeadingGap = 32;

    explicit DanceBpmSettingsPage(state::AppState& state,
                                  concurrency::TimerSource* timers = nullptr,
                                  QWidget* parent = nullptr);

    /// The stepper of `family` ("jig", "reel", …).
    widgets::BpmStepper* stepper(QStringView family) const;
    /// The range line under the family's name.
    QLabel* rangeLabel(QStringView family) const;
    widgets::AppDropdownButton<audio::DanceTempoPreset>* presetMenu() const { return preset_; }
    /// The range text of a family: "lo–hi BPM", with the historical mark when `bpm` lies outside.
    static QString rangeText(QStringView family, double bpm);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QString family;
        QLabel* range = nullptr;
        widgets::BpmStepper* stepper = nullptr;
    };

    /// Shows the state's preset and every family's value.
    void refresh();
    void showSwitchToCustom();

    state::AppState& state_;
    QBoxLayout* heading_ = nullptr;
    widgets::AppDropdownButton<audio::DanceTempoPreset>* preset_ = nullptr;
    std::vector<Row> rows_;
};

}  // namespace reelvane::settings
