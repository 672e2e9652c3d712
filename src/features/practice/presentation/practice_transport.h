// The practice page's bottom row: a progress slider with tune boundaries and loop markers, and
// the one button that plays, pauses, resumes and stops practice.
#pragma once

#include "core/playback/playback_status.h"
#include "features/practice/presentation/practice_transport_painters.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QStackedLayout;

namespace reelvane::concurrency {
class TimerSource;
}
namespace reelvane::score {
class ScoreDocument;
}
namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class StableSlider;
}

namespace reelvane::practice {

class PracticeTransportButton;

/// Reads the state and the playback port on every `refresh`; drives them through their
/// operations. The start point chosen while nothing plays lives here until a start or a stop
/// completes. UI thread only.
class PracticeTransport : public QWidget {
    Q_OBJECT

public:
    /// `onPendingProgress` learns the start point chosen while idle (none: forget it).
    using PendingProgress = std::function<void(std::optional<double>)>;

    PracticeTransport(state::AppState& state, PendingProgress onPendingProgress,
                      concurrency::TimerSource* timers = nullptr, QWidget* parent = nullptr);
    ~PracticeTransport() override;

    /// Reads the state and the port again with the document the page shows.
    void refresh(std::shared_ptr<const score::ScoreDocument> document);

    /// What the button acts on: loading while a count-in runs.
    playback::PlaybackStatus shownStatus() const { return shownStatus_; }
    std::optional<double> selectedProgress() const { return selectedProgress_; }
    /// Presses the play button (what a click, Space or Return does).
    void press();

    /// The position of a document quarter on the slider.
    double progressForQuarter(double quarter) const;
    /// Progresses strictly between 0 and 1 where another tune begins.
    std::vector<double> sectionBoundaries() const;
    /// The dragged value snapped to the nearest measure start.
    double measureProgress(double value) const;

    QAbstractButton* button() const;
    widgets::StableSlider* slider() const { return slider_; }
    bool showsLoadingBar() const;
    QLabel* loadingLabel() const { return loadingLabel_; }
    QProgressBar* loadingBar() const { return loadingBar_; }
    const PracticeLoopRangeOverlay* loopBand() const { return loopBand_; }
    const PracticeLoopBoundaryOverlay* loopStartMarker() const { return loopStart_; }
    const PracticeLoopBoundaryOverlay* loopEndMarker() const { return loopEnd_; }
    const PracticeSectionMarkerOverlay* sectionMarkers() const { return sectionMarkers_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct LoopPositions {
        double start = 0.0;
        std::optional<double> end;
    };

    void seek(double value);
    void stopPlayback();
    void playFromSelection();
    /// One measure forward (+1) or back (-1) from the slider's value.
    void stepMeasure(int direction);
    std::optional<LoopPositions> loopPositions() const;
    void placeOverlays();
    void refreshOverlays();
    void refreshButton();
    double takeLength() const;

    state::AppState& state_;
    PendingProgress onPendingProgress_;
    std::shared_ptr<const score::ScoreDocument> document_;
    std::optional<double> selectedProgress_;
    playback::PlaybackStatus shownStatus_ = playback::PlaybackStatus::idle;
    /// The take's own timing maps quarters to progress (else the document's tempo map).
    bool takeTiming_ = false;

    QStackedLayout* area_ = nullptr;
    QWidget* sliderLayer_ = nullptr;
    widgets::StableSlider* slider_ = nullptr;
    PracticeLoopRangeOverlay* loopBand_ = nullptr;
    PracticeSectionMarkerOverlay* sectionMarkers_ = nullptr;
    PracticeLoopBoundaryOverlay* loopStart_ = nullptr;
    PracticeLoopBoundaryOverlay* loopEnd_ = nullptr;
    QWidget* loadingPanel_ = nullptr;
    QLabel* loadingLabel_ = nullptr;
    QProgressBar* loadingBar_ = nullptr;
    PracticeTransportButton* button_ = nullptr;
};

}  // namespace reelvane::practice
