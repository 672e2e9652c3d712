// The small transport of a preview: a progress slider over the take (with marks where a set's
// tunes meet) and one play/stop button, driven through the shared playback controller.
#pragma once

#include "core/widgets/controls/stable_slider.h"

#include <QFuture>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace reelvane::concurrency {
class TimerSource;
}

namespace reelvane::state {
class PlaybackPort;
}

namespace reelvane::widgets {

/// What the owner decides, handed over whole at construction and on every rebuild.
struct PreviewTransportInputs {
    /// The preview owns the controller.
    bool active = false;
    /// Starts the preview from the beginning.
    std::function<QFuture<void>()> onPlay;
    /// Starts the preview from a progress of 0 to 1.
    std::function<QFuture<void>(double progress)> onPlayFrom;
    /// The start chosen while the preview is not playing; none once it is cleared.
    std::function<void(std::optional<double> progress)> onPositionChanged;
    /// Applied to every move of the slider (a snap to the nearest measure).
    std::function<double(double progress)> snapProgress;
    /// Where the tunes of a set meet, as fractions of the take; empty for a tune.
    std::vector<double> sectionBoundaries;
    /// Pauses the controller.
    std::function<QFuture<void>()> pause;
};

/// A row 44 high: the stable slider "preview-progress" and the 82-wide button "preview-toggle"
/// (read out as "停止" or "播放"). It follows the controller's notifications until it goes.
/// UI thread only.
class PreviewTransport : public QWidget {
    Q_OBJECT

public:
    /// `controller` must outlive the transport; `timers` (null: the event loop's) keep the
    /// slider's hold.
    PreviewTransport(state::PlaybackPort& controller, PreviewTransportInputs inputs,
                     concurrency::TimerSource* timers = nullptr, QWidget* parent = nullptr);
    ~PreviewTransport() override;

    void setInputs(PreviewTransportInputs inputs);
    const PreviewTransportInputs& inputs() const { return inputs_; }

    /// Active, and the controller plays or loads.
    bool playing() const;
    /// Where the next play starts, chosen on the slider while the preview is not active.
    std::optional<double> pendingStart() const { return pendingStart_; }
    /// The boundaries drawn on the track now: the live take's while it is known, else the
    /// given ones; none for a tune.
    std::vector<double> shownBoundaries() const;

    StableSlider* progressSlider() const { return slider_; }
    QPushButton* toggleButton() const { return toggle_; }

    /// What the button does: stop while playing, else resume or play.
    void pressToggle();
    /// Moves to `progress` (already snapped): a seek while the take plays or is paused, else
    /// the start of the next play.
    void moveTo(double progress);
    /// Moves one measure on (`direction` 1) or back (−1) from the shown position.
    void stepMeasure(int direction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    StableSliderInputs sliderInputs();
    bool loading() const;

    state::PlaybackPort& controller_;
    PreviewTransportInputs inputs_;
    std::optional<double> pendingStart_;
    std::uint64_t listener_ = 0;
    StableSlider* slider_ = nullptr;
    QPushButton* toggle_ = nullptr;
    bool shownPlaying_ = false;
};

}  // namespace reelvane::widgets
