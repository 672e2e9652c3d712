// The arithmetic of a score that follows the sound: which event sounds at a position, where
// the view scrolls to keep it in sight, which slice of the content is painted, and which
// measure lies under a point.
#pragma once

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace reelvane::score {

class ScoreLayout;
struct ScoreEvent;
struct SystemLayout;
enum class ScoreNotationMode;

class ScoreFollowPolicy {
public:
    /// The scroll offset that brings content at `eventY` into a comfortable place: 24 % from
    /// the top when it lies two thirds or more down the viewport, 32 % when it lies above 10 %
    /// of it; none while it sits in between, or for a viewport of no height. Never below 0.
    static std::optional<double> pageTarget(double eventY, double offset, double viewportHeight);
};

/// The last event (events sorted by start) starting at or before q + 0.0001; -1 for none or
/// when q lies past that event's start plus its duration (at least 0.1 quarter).
int activeEventIndex(const std::vector<ScoreEvent>& events, double quarter);

/// The last event starting before q - 0.001, -1 for none: it and the events before it have
/// been played.
int lastStartedEventIndex(const std::vector<ScoreEvent>& events, double quarter);

/// The width a view lays its score out at: the available width, at least 260.
double scoreLayoutWidth(double availableWidth);
/// The viewport height a view counts with: 640 when unbounded or not a number, else at
/// least 1.
double scoreViewportHeight(double availableHeight);

/// The painted slice of the content, in content pixels.
struct ScorePaintWindow {
    double top = 0.0;
    double bottom = 0.0;

    bool operator==(const ScorePaintWindow&) const = default;
};

/// Two viewport heights above the current page to four below it, within the content. A
/// viewport height that is infinite or not a number counts as 640.
ScorePaintWindow scorePaintWindow(double contentHeight, double scrollOffset, double viewportHeight);

/// The scroll target that keeps event `index` in view, or none when the view should stay.
/// On a wide (not tablet) staff view in landscape the first note of a later system snaps the
/// view to that system; otherwise the page rule applies. The target never passes the event
/// box's top - 8 and is never below 0.
std::optional<double> followTarget(int index, const ScoreLayout& layout, ScoreNotationMode mode,
                                   double offset, double viewportHeight, double layoutWidth);

/// The target when following resumes after the player's own scrolling: the event 24 % from the
/// top or 8 pixels below it, whichever is higher, and never below 0.
double resumeFollowTarget(const QRectF& eventBox, double viewportHeight);

/// The start quarter of the measure under a content point. With `staffTop` (staff mode) the
/// point must lie within 8 of the staff band. A point beside the measures of its system takes
/// the nearest end measure; none outside every system.
std::optional<double> measureStartAt(
    const ScoreLayout& layout, QPointF point,
    const std::function<double(const SystemLayout&)>& staffTop = {});

/// The event whose box top is nearest to a scroll offset, with the offset's distance below
/// that top; a view keeps it in place across a new layout.
struct LayoutAnchor {
    int index = 0;
    double distance = 0.0;

    bool operator==(const LayoutAnchor&) const = default;
};
std::optional<LayoutAnchor> layoutAnchorAt(const ScoreLayout& layout, double offset);

}  // namespace reelvane::score
