// The following score: a vertically scrolling view of one score document in staff, numbered
// or ABC notation that keeps the sounding note in sight, gives way to the player's own
// scrolling, and turns a double tap into a seek and a long press into a loop request.
#pragma once

#include "core/l10n/app_localizations.h"
#include "core/theme/brightness.h"
#include "features/score/domain/score_follow_policy.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/score_painter.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRgb>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QVariantAnimation;
class QScrollEvent;
class QTouchEvent;

namespace reelvane::concurrency {
class Timer;
class TimerSource;
}  // namespace reelvane::concurrency

namespace reelvane::score {

class ScoreDocument;

/// What a view keeps of its frames: the layout with what it was laid out for, and the retained
/// picture with the painter that drew it. A host that makes a new view of the same score (after
/// a tab switch, say) hands it the object the last view left its frames in, so that the new view
/// lays out and paints again only what changed. UI thread only.
struct FollowingScoreViewFrames {
    std::shared_ptr<const ScoreLayout> layout;
    std::shared_ptr<const ScoreDocument> document;
    ScoreNotationMode mode = ScoreNotationMode::staff;
    bool headers = false;
    std::optional<int> measuresPerSystem;
    double width = -1.0;
    double height = -1.0;
    std::optional<ScorePainter> painter;
    QImage picture;
    std::optional<ScorePaintWindow> paintedWindow;
};

/// Everything the host decides. The host hands over a whole new value for every change; the
/// view's own state (scroll position, following, the held-off state) carries over.
struct FollowingScoreViewInputs {
    /// Compared by identity.
    std::shared_ptr<const ScoreDocument> document;
    ScoreNotationMode mode = ScoreNotationMode::staff;
    /// Playback position in score quarters.
    double positionQuarter = 0.0;
    /// Scroll to keep the sounding event in view.
    bool follow = true;
    /// Playback (or its count-in) is running.
    bool playing = false;
    bool showSectionHeaders = false;
    /// None chooses by width.
    std::optional<int> measuresPerSystem;
    /// Extra text of a set entry's details line, by entry index.
    std::map<int, QString> sectionDetail;
    /// Learning-level colour of a set entry's title, by entry index.
    std::map<int, QRgb> entryColors;
    bool showChords = false;
    bool showAccents = false;
    /// The scroll offset to open at.
    std::optional<double> initialScrollOffset;
    std::optional<double> loopStartQuarter;
    std::optional<double> loopEndQuarter;
    l10n::AppLocalizations localizations = l10n::AppLocalizations::fallback();
    theme::Brightness brightness = theme::Brightness::light;
    /// Where the view takes up the frames of an earlier view and leaves its own when it goes;
    /// none: they go with the view.
    std::shared_ptr<FollowingScoreViewFrames> frames;

    /// Receives the scroll offset on every change, and the last one when the view goes.
    std::function<void(double)> onViewportChanged;
    /// A plain tap anywhere on the score.
    std::function<void()> onTap;
    /// The start quarter of a double-tapped measure.
    std::function<void(double)> onMeasureDoubleTap;
    /// The start quarter of a long-pressed measure; only while not playing.
    std::function<void(double)> onMeasureLongPress;
    /// A context menu asked for on the score, at `globalPos`: with the start quarter of the
    /// measure under the pointer for the mouse, with none for the Menu key or Shift+F10.
    std::function<void(std::optional<double> quarter, QPoint globalPos)> onMeasureContextMenu;
};

class FollowingScoreView : public QAbstractScrollArea {
    Q_OBJECT

public:
    /// Hold and tap timers come from `timers`; it must outlive the view.
    FollowingScoreView(FollowingScoreViewInputs inputs, concurrency::TimerSource& timers,
                       QWidget* parent = nullptr);
    /// With the Qt event loop's timers.
    explicit FollowingScoreView(FollowingScoreViewInputs inputs, QWidget* parent = nullptr);
    /// Reports the last scroll offset.
    ~FollowingScoreView() override;

    /// Takes the host's new inputs: pins or unpins the viewport, drops a held-off state that
    /// no longer applies, and follows again after a restart or a seek backwards.
    void setInputs(FollowingScoreViewInputs inputs);
    const FollowingScoreViewInputs& inputs() const { return inputs_; }
    /// While playing, the position alone moves on (the host reads it at every display frame):
    /// the highlight and the following change when the position reaches another event, and
    /// nothing else is redone. Ignored while not playing.
    void followPosition(double quarter);

    /// The current layout; null before the view has been laid out.
    std::shared_ptr<const ScoreLayout> layout() const { return layout_; }
    double layoutWidth() const { return layoutWidth_; }
    double scrollOffset() const;
    int activeIndex() const { return activeIndex_; }
    int lastStartedIndex() const { return lastStartedIndex_; }
    /// The window the retained picture holds, once painted.
    std::optional<ScorePaintWindow> paintedWindow() const { return paintedWindow_; }
    /// The player's own scrolling holds following off.
    bool followingHeld() const { return touchHold_; }
    /// Where a running follow animation ends.
    std::optional<double> animationTarget() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    FollowingScoreView(FollowingScoreViewInputs inputs, concurrency::TimerSource* timers,
                       std::unique_ptr<concurrency::TimerSource> ownTimers, QWidget* parent);

    /// Lays out (when needed), finds the active event, schedules following and repaints.
    void rebuild();
    std::shared_ptr<const ScoreLayout> layoutFor(double width, double height);
    void scheduleFollow(int index, double viewportHeight);
    void runFollow(std::uint64_t generation, std::shared_ptr<const ScoreLayout> layout, int index,
                   double viewportHeight, bool resume);
    void updateScrollRange();
    double maxScrollExtent() const;
    void animateTo(double target);
    void jumpTo(double offset);
    void stopAnimation();
    void rememberViewport();
    void updateAccessibleName();
    /// Takes up the frames an earlier view left in `inputs_.frames` when they were laid out
    /// for this document, these settings and this size.
    bool adoptFrames(double width, double height);
    /// Leaves this view's frames in `inputs_.frames`.
    void leaveFrames();

    ScorePainterInputs painterInputs(double segmentTop, double segmentBottom) const;
    ScorePaintWindow currentPaintWindow() const;

    // Touch hold.
    void pointerDown(int id);
    void pointerUp(int id);
    void dragScrollStart();
    void instantScroll();
    void holdTimeout();
    /// Presses and releases of the fingers on the viewport, as the window receives them.
    void trackTouches(const QTouchEvent& event);

    // Gestures.
    std::optional<double> measureAt(QPoint viewportPoint, bool staffBandOnly) const;
    void longPressFired();
    void cancelLongPress();
    /// Where a menu opened from the keyboard appears: a third down the viewport, centred.
    QPoint keyboardMenuPosition() const;

    FollowingScoreViewInputs inputs_;
    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    concurrency::TimerSource& timers_;

    // The cached layout and what it was built from.
    std::shared_ptr<const ScoreLayout> layout_;
    std::shared_ptr<const ScoreDocument> layoutDocument_;
    ScoreNotationMode layoutMode_ = ScoreNotationMode::staff;
    bool layoutHeaders_ = false;
    std::optional<int> layoutMeasuresPerSystem_;
    double layoutWidth_ = -1.0;
    double layoutHeight_ = -1.0;
    double viewportHeight_ = 640.0;
    std::optional<double> pendingInitialOffset_;

    int activeIndex_ = -1;
    int lastStartedIndex_ = -1;
    int followedIndex_ = -2;
    /// A scheduled scroll runs only while this is unchanged.
    std::uint64_t generation_ = 0;
    std::optional<double> pinnedQuarter_;
    std::unique_ptr<concurrency::Timer> holdTimer_;
    bool touchHold_ = false;
    bool resumePending_ = false;
    std::set<int> pointers_;
    /// The touch points pressed on the viewport and not yet released.
    std::set<int> touches_;
    QVariantAnimation* animation_ = nullptr;
    bool programmaticScroll_ = false;

    // The retained picture of the paint window.
    std::optional<ScorePainter> painter_;
    QImage window_;
    std::optional<ScorePaintWindow> paintedWindow_;

    // Gesture state of the mouse (and of touches turned into mouse events).
    std::unique_ptr<concurrency::Timer> longPressTimer_;
    std::unique_ptr<concurrency::Timer> tapTimer_;
    QPoint pressPoint_;
    bool pressMoved_ = false;
    bool longPressDone_ = false;
    bool secondPress_ = false;
};

}  // namespace reelvane::score
