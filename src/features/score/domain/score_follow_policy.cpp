/*
 * Works out where a score view scrolls, what it paints and which event or measure lies at a
 * position. Nothing here keeps state: the caller passes in the offset, viewport and finished
 * layout each time. An event index found from a quarter can go to `followTarget`, which either
 * snaps to a system or falls back on the page rule, and an empty result leaves the view where it
 * is. Both index searches are binary, so events must be sorted by start.
 */
#include "features/score/domain/score_follow_policy.h"

#include "features/score/domain/score_event.h"
#include "features/score/domain/score_layout.h"
#include "features/score/domain/staff_geometry.h"

#include <algorithm>
#include <cmath>

namespace reelvane::score {

std::optional<double> ScoreFollowPolicy::pageTarget(double eventY, double offset,
                                                    double viewportHeight) {
    // Written as a negation so that a NaN height is turned away too.
    if (!(viewportHeight > 0)) return std::nullopt;
    const double distance = eventY - offset;
    // With a viewport of 600 and offset 1000, an event at 1400 is 400 down, so the target is 1400
    // - 144 = 1256. The event then sits 144 down, inside the quiet band of 60 to 400, so the next
    // call does not scroll again.
    if (distance >= viewportHeight * 2.0 / 3.0) {
        return std::max(0.0, eventY - 0.24 * viewportHeight);
    }
    if (distance < 0.1 * viewportHeight) return std::max(0.0, eventY - 0.32 * viewportHeight);
    return std::nullopt;
}

int activeEventIndex(const std::vector<ScoreEvent>& events, double quarter) {
    const auto after =
        std::upper_bound(events.begin(), events.end(), quarter + 0.0001,
                         [](double q, const ScoreEvent& event) { return q < event.startQuarter; });
    if (after == events.begin()) return -1;
    const ScoreEvent& event = *(after - 1);
    // The end is inclusive, and the 0.1 floor lets an event of no duration still be found.
    if (quarter > event.startQuarter + std::max(event.durationQuarter, 0.1)) return -1;
    return static_cast<int>(after - events.begin()) - 1;
}

int lastStartedEventIndex(const std::vector<ScoreEvent>& events, double quarter) {
    // An event counts only once the position is past its start: with starts 0, 1, 2, quarter 1.0
    // gives 0 and 1.002 gives 1.
    const auto after =
        std::lower_bound(events.begin(), events.end(), quarter - 0.001,
                         [](const ScoreEvent& event, double q) { return event.startQuarter < q; });
    return static_cast<int>(after - events.begin()) - 1;
}

double scoreLayoutWidth(double availableWidth) {
    // `std::max` alone would return a NaN width unchanged.
    return std::isfinite(availableWidth) ? std::max(availableWidth, 260.0) : 260.0;
}

double scoreViewportHeight(double availableHeight) {
    return std::isfinite(availableHeight) ? std::max(availableHeight, 1.0) : 640.0;
}

ScorePaintWindow scorePaintWindow(double contentHeight, double scrollOffset,
                                  double viewportHeight) {
    const double content = std::max(contentHeight, 1.0);
    const double viewport = scoreViewportHeight(viewportHeight);
    const double offset = std::clamp(std::isfinite(scrollOffset) ? scrollOffset : 0.0, 0.0,
                                     std::max(content - viewport, 0.0));
    // Whole pages keep the window unchanged while scrolling within one: viewport 500 and offsets
    // 1000 to 1499 all give 0 to 3000 of a long content.
    const double page = std::floor(offset / viewport);
    const double top = std::max((page - 2) * viewport, 0.0);
    const double bottom = std::max(std::min(content, (page + 4) * viewport), top + 1);
    return {top, bottom};
}

std::optional<double> followTarget(int index, const ScoreLayout& layout, ScoreNotationMode mode,
                                   double offset, double viewportHeight, double layoutWidth) {
    if (index < 0 || index >= static_cast<int>(layout.eventBoxes.size())) return std::nullopt;
    const QRectF& box = layout.eventBoxes[static_cast<std::size_t>(index)];
    std::optional<double> target;
    if (mode == ScoreNotationMode::staff && layoutWidth >= 500 && layoutWidth < 800 &&
        viewportHeight < layoutWidth) {
        const auto holds = [index](const SystemLayout& system) {
            return std::any_of(system.measures.begin(), system.measures.end(),
                               [index](const MeasureLayout& measure) {
                                   return measure.first <= index && index < measure.last;
                               });
        };
        const auto system = std::find_if(layout.systems.begin(), layout.systems.end(), holds);
        if (system != layout.systems.end() && system != layout.systems.begin() &&
            system->measures.front().first == index) {
            // This ignores the current offset, so it applies even when the system is already in
            // view.
            target = system->top - 8;
        }
    }
    if (!target) target = ScoreFollowPolicy::pageTarget(box.center().y(), offset, viewportHeight);
    if (!target) return std::nullopt;
    // In a low viewport, 24 % is less than half the box, and the page target alone would cut off
    // the box's top.
    return std::max(0.0, std::min(*target, box.top() - 8));
}

double resumeFollowTarget(const QRectF& eventBox, double viewportHeight) {
    return std::max(0.0,
                    std::min(eventBox.center().y() - 0.24 * viewportHeight, eventBox.top() - 8));
}

std::optional<double> measureStartAt(const ScoreLayout& layout, QPointF point,
                                     const std::function<double(const SystemLayout&)>& staffTop) {
    const double x = point.x();
    const double y = point.y();
    for (const SystemLayout& system : layout.systems) {
        if (y < system.top || y > system.top + system.height || system.measures.empty()) {
            continue;
        }
        if (staffTop) {
            const double top = staffTop(system);
            if (y < top - 8 || y > top + staffHeight + 8) return std::nullopt;
        }
        for (const MeasureLayout& measure : system.measures) {
            // On an edge shared by two measures the earlier one wins.
            if (measure.box.left() <= x && x <= measure.box.right()) return measure.start;
        }
        return x > system.measures.front().box.left() ? system.measures.back().start
                                                      : system.measures.front().start;
    }
    return std::nullopt;
}

std::optional<LayoutAnchor> layoutAnchorAt(const ScoreLayout& layout, double offset) {
    std::optional<LayoutAnchor> nearest;
    for (std::size_t i = 0; i < layout.eventBoxes.size(); ++i) {
        const double distance = offset - layout.eventBoxes[i].top();
        // The strict comparison keeps the first of several equally near events, such as those of
        // one system.
        if (!nearest || std::abs(distance) < std::abs(nearest->distance)) {
            nearest = LayoutAnchor{static_cast<int>(i), distance};
        }
    }
    return nearest;
}

}  // namespace reelvane::score
