/*
 * Turns playback readings into the score quarter to show, and snaps a transport progress to a
 * measure start. The functions keep no state of their own. Both mappings through the controller,
 * from quarter to progress and from time to quarter, use the set's quarter tempo rounded the same
 * way, so they agree with each other.
 */
#include "features/library/presentation/score_preview/preview_score_position.h"

#include "core/playback/playback_segment.h"
#include "core/playback/playback_status.h"
#include "core/state/collaborators/playback_port.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_loop_selection.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <cmath>

namespace reelvane::library {

double previewScorePositionQuarter(bool previewRunning, double quarter, double totalQuarters) {
    if (!previewRunning) return 0.0;
    // std::clamp needs an upper bound not below the lower one, so a negative total counts as 0.
    // With a total of 128, quarter 130 gives 128.
    return std::clamp(quarter, 0.0, std::max(0.0, totalQuarters));
}

double previewMeasureProgress(bool previewActive, const state::PlaybackPort& controller,
                              const score::ScoreDocument* document,
                              const set_builder::TradSet& set, double progress) {
    if (document == nullptr) return progress;
    const playback::PlaybackStatus status = controller.status();
    const double stopAt = controller.stopTimeMilliseconds();
    // A stop time of at least 1 ms replaces the duration: a stop at 30000 in a take of 45000 gives
    // 30000, a stop at 0 gives 45000.
    const double length = stopAt >= 1.0 ? stopAt : controller.durationMilliseconds();
    const bool takeCounts =
        previewActive &&
        (status == playback::PlaybackStatus::playing || status == playback::PlaybackStatus::paused) &&
        !controller.planSegments().empty() && length > 0.0;
    const int quarterBpm = static_cast<int>(std::lround(set.baseQuarterBpm()));
    const auto progressOfQuarter = [&](double quarter) {
        return takeCounts ? controller.progressForScoreQuarter(quarterBpm, quarter)
                          : document->progressForQuarter(set, quarter);
    };
    return score::ScoreLoopSelection::nearestMeasureProgress(*document, progressOfQuarter,
                                                             progress);
}

double previewShownQuarter(std::optional<double> pendingQuarter,
                           std::optional<double> dragProgress, bool previewActive,
                           const state::PlaybackPort& controller,
                           const score::ScoreDocument& document,
                           const set_builder::TradSet& set) {
    // Returned unclamped and even while no preview runs, because the double tap may be just
    // starting one.
    if (pendingQuarter) return *pendingQuarter;
    if (dragProgress) return document.quarterForProgress(set, *dragProgress);
    const double playing = controller.scoreQuarterForPositionMilliseconds(
        static_cast<std::int64_t>(controller.positionMilliseconds()),
        static_cast<int>(std::lround(set.baseQuarterBpm())));
    return previewScorePositionQuarter(previewActive, playing, document.totalQuarters());
}

}  // namespace reelvane::library
