// The practice tab: the following score of the current practice set with its title, set
// selector, tempo and auto-fullscreen controls and the transport, or, while practice plays with
// auto-fullscreen on, a focus view of the score alone.
#pragma once

#include "features/home/presentation/home_tab_pages.h"

#include <QFuture>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QCheckBox;
class QStackedLayout;
class QProgressBar;
class QTimer;
class QToolButton;

namespace reelvane::concurrency {
class TimerSource;
}
namespace reelvane::l10n {
class AppLocalizations;
}
namespace reelvane::library {
class Tune;
}
namespace reelvane::score {
class ScoreDocument;
class FollowingScoreView;
struct FollowingScoreViewFrames;
struct FollowingScoreViewInputs;
}  // namespace reelvane::score
namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class BpmStepper;
class DropdownButtonBase;
class PlaybackFailureBanner;
class RouteStack;
template <class T>
class AppDropdownButton;
}  // namespace reelvane::widgets

namespace reelvane::practice {

class AdaptiveTwoLineTitle;
class FocusPlaybackInfo;
class PracticeScoreGestures;
class PracticeTransport;

/// Owns view state only: the document it built and its signature, a pending position and the
/// remembered scroll offset. Everything else is read from the state on each notification and
/// changed through the state's operations. UI thread only.
class CurrentScorePage : public home::PracticeTabPage {
    Q_OBJECT

public:
    enum class Layout { suspended, empty, practice, focus };

    /// Documents come from `score::scoreDocumentLoading()`, read at each load.
    explicit CurrentScorePage(state::AppState& state, concurrency::TimerSource* timers = nullptr,
                              QWidget* parent = nullptr);
    ~CurrentScorePage() override;

    /// The shell's tab selection: true while the practice tab is the selected one.
    void setActive(bool active) override;
    bool active() const { return active_; }
    /// Whether no route covers the page; the page follows its window's route stack by itself
    /// once shown.
    void setRouteCurrent(bool current);
    /// Active, resumed and the route current.
    bool renderActive() const { return active_ && appResumed_ && routeCurrent_; }

    /// A double click and a held press on a measure of the score (its start quarter), and a
    /// context menu on it (the measure under the pointer, none from the keyboard); the page's
    /// score gestures fill them.
    std::function<void(double)> onMeasureDoubleTap;
    std::function<void(double)> onMeasureLongPress;
    std::function<void(std::optional<double>, QPoint)> onMeasureContextMenu;
    PracticeScoreGestures& gestures() { return *gestures_; }

    /// Shows the score at `quarter` until cleared (none), whatever the take reports.
    void setPendingQuarter(std::optional<double> quarter);
    /// The position the score shows: the pending one, else the place being heard while the
    /// practice take plays, else the practice position.
    double shownQuarter() const;

    /// The details line of the focus strip: "ID:" and the source id (else "imported tune"),
    /// the place in the set, the pass, the rhythm, the meter (the override when given) and the
    /// compact key, the empty ones left out, joined with "·".
    static QString debugFocusDetails(const std::optional<QString>& meterOverride, int repeats,
                                     int pass, const std::optional<QString>& sourceId,
                                     const l10n::AppLocalizations& texts,
                                     const library::Tune& tune, int entryCount, int entryIndex);
    /// The heading of the practice layout.
    QString heading() const;

    // What the page shows, for tests and the gallery.
    Layout layout() const { return layout_; }
    const QString& signature() const { return signature_; }
    std::shared_ptr<const score::ScoreDocument> document() const { return document_; }
    bool hasDocumentError() const { return documentError_.has_value(); }
    std::optional<double> pendingQuarter() const { return pendingQuarter_; }
    std::optional<double> rememberedOffset() const;
    score::FollowingScoreView* scoreView() const;
    PracticeTransport* transport() const { return transport_; }
    widgets::PlaybackFailureBanner* failureBanner() const { return failureBanner_; }
    FocusPlaybackInfo* focusInfo() const { return focusInfo_; }
    widgets::BpmStepper* bpmStepper() const { return stepper_; }
    widgets::DropdownButtonBase* setSelector() const;
    AdaptiveTwoLineTitle* title() const { return title_; }
    QLabel* scoreMessage() const { return scoreMessage_; }
    /// The page's identity of the score view: a new one starts scrolled to the top.
    std::uint64_t scoreKey() const { return scoreKey_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct ScrollMemo {
        QString mode;
        double offset = 0.0;
        QString signature;
    };

    void buildPages();
    void applicationStateChanged(Qt::ApplicationState state);
    /// Starts or ends the listening and the score widgets to match the render state.
    void syncListening();
    void stateNotified();
    void playbackNotified();
    /// Which document belongs to the page; starts its load when the signature moved on.
    void ensureDocument();
    void loadFinished(const QString& signature,
                      QFuture<std::shared_ptr<const score::ScoreDocument>> done);
    void scheduleIntroduction();
    /// Brings every shown widget up to date with the state.
    void refresh();
    Layout wantedLayout() const;
    bool focusApplies() const;
    void refreshControls();
    void refreshScore(QWidget* host, bool focus);
    score::FollowingScoreViewInputs scoreInputs(bool focus) const;
    void dropScoreWidgets();
    /// Runs the frame timer while the score follows a playing take.
    void syncFrameTimer();
    void pendingProgress(std::optional<double> progress);
    void exitFocus();
    void applyInsets();
    /// Follows the route stack of the page's window: covered while a route is open.
    void watchRoutes();

    state::AppState& state_;
    std::unique_ptr<PracticeScoreGestures> gestures_;
    concurrency::TimerSource* timers_ = nullptr;
    /// Moves the score's position on between the take's notifications, which come every 50 ms
    /// or more: the highlight then moves when its note is heard, in even steps.
    QTimer* frameTimer_ = nullptr;

    bool active_ = false;
    bool appResumed_ = true;
    bool routeCurrent_ = true;
    QPointer<widgets::RouteStack> watchedRoutes_;
    bool listeningState_ = false;
    std::optional<std::uint64_t> playbackListener_;

    std::optional<int> seenPracticeRevision_;
    QString signature_;
    std::shared_ptr<const score::ScoreDocument> document_;
    std::optional<QString> documentError_;
    std::optional<double> pendingQuarter_;
    std::uint64_t scoreKey_ = 1;
    std::optional<ScrollMemo> scrollMemo_;
    Layout layout_ = Layout::suspended;

    QStackedLayout* stack_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* practicePage_ = nullptr;
    QWidget* focusPage_ = nullptr;
    QToolButton* focusExit_ = nullptr;
    QWidget* controlRow_ = nullptr;
    QBoxLayout* controls_ = nullptr;
    QWidget* transportRow_ = nullptr;
    widgets::PlaybackFailureBanner* failureBanner_ = nullptr;
    AdaptiveTwoLineTitle* title_ = nullptr;
    widgets::AppDropdownButton<int>* selector_ = nullptr;
    QStringList selectorTexts_;
    widgets::BpmStepper* stepper_ = nullptr;
    QWidget* fullscreenControl_ = nullptr;
    QCheckBox* fullscreenSwitch_ = nullptr;
    QLabel* fullscreenLabel_ = nullptr;
    QWidget* practiceScoreHost_ = nullptr;
    QWidget* focusScoreHost_ = nullptr;
    FocusPlaybackInfo* focusInfo_ = nullptr;
    QLabel* emptyHeadline_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    QLabel* emptyIntro_ = nullptr;

    // The laid-out and painted frames each score area's view leaves for the next one, so that
    // showing the tab again repaints nothing that did not change.
    std::shared_ptr<score::FollowingScoreViewFrames> practiceFrames_;
    std::shared_ptr<score::FollowingScoreViewFrames> focusFrames_;
    // The score area's one child and what it was made for.
    QPointer<score::FollowingScoreView> scoreView_;
    QWidget* scoreViewHost_ = nullptr;
    std::uint64_t scoreViewKey_ = 0;
    /// The loading indicator or the failure message, in place of the score view.
    QWidget* scoreStatus_ = nullptr;
    QLabel* scoreMessage_ = nullptr;
    QProgressBar* scoreSpinner_ = nullptr;
    PracticeTransport* transport_ = nullptr;
};

}  // namespace reelvane::practice
