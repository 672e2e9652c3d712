// The queue's tempo sheet ("速度调整"): the subject, a stepper and a slider over the dance
// family's range, and the tunes whose wished tempo had to be held at its edge. Every change
// applies at once; closing the sheet ends it.
#pragma once

#include <QFuture>
#include <QWidget>

#include <optional>
#include <vector>

#include "features/player/domain/player_queue.h"
#include "features/player/domain/player_queue_adjustments.h"

class QLabel;
class QVBoxLayout;

namespace reelvane::concurrency {
class TimerSource;
}

namespace reelvane::state {
class AppState;
}

namespace reelvane::widgets {
class BpmStepper;
class BpmRangeSlider;
}  // namespace reelvane::widgets

namespace reelvane::player {

class PlayerTempoSheet : public QWidget {
    Q_OBJECT

public:
    PlayerTempoSheet(state::AppState& state, PlayerQueueBlock block, std::optional<int> entryIndex,
                     concurrency::TimerSource* timers = nullptr, QWidget* parent = nullptr);

    /// Retimes towards `bpm`: the limits of the plan over the set as the menu held it, then the
    /// state's change of the block (not awaited; its answer is ignored).
    void change(int bpm);

    double current() const { return current_; }
    std::optional<int> live() const { return live_; }
    const std::vector<PlayerTempoLimit>& limits() const { return limits_; }
    widgets::BpmStepper* stepper() const { return stepper_; }
    widgets::BpmRangeSlider* slider() const { return slider_; }
    /// The limit lines as shown (empty without limits).
    QStringList limitLines() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    state::AppState& state_;
    PlayerQueueBlock block_;
    std::optional<int> entryIndex_;
    int min_ = 0;
    int max_ = 0;
    double current_ = 0.0;
    std::optional<int> live_;
    std::vector<PlayerTempoLimit> limits_;
    QLabel* subject_ = nullptr;
    widgets::BpmStepper* stepper_ = nullptr;
    widgets::BpmRangeSlider* slider_ = nullptr;
    QWidget* limitsBox_ = nullptr;
    QLabel* limitsHeading_ = nullptr;
    QLabel* limitsText_ = nullptr;
};

/// Opens the tempo sheet of the block (entry `entryIndex`, or the whole block) on `context`'s
/// window; completes when it closes.
QFuture<void> showPlayerTempoSheet(QWidget* context, state::AppState& state,
                                   const PlayerQueueBlock& block, std::optional<int> entryIndex,
                                   concurrency::TimerSource* timers = nullptr);

/// The subject of the tempo and repeats sheets: the block's title for a block menu, else the
/// entry tune's title.
QString playerSheetSubject(const PlayerQueueBlock& block, std::optional<int> entryIndex);

}  // namespace reelvane::player
