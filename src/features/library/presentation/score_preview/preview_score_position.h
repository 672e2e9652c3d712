// Where a preview's score stands, and the measure a transport position snaps to: pure
// functions of the playback controller's reading, the score document and the previewed set.
#pragma once

#include <optional>

namespace reelvane::score {
class ScoreDocument;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::state {
class PlaybackPort;
}

namespace reelvane::library {

/// 0 while no preview runs; otherwise `quarter` clamped to 0 … `totalQuarters`.
double previewScorePositionQuarter(bool previewRunning, double quarter, double totalQuarters);

/// `progress` snapped to the nearest measure start of `document` (unchanged without one). The
/// live take's mapping counts while the preview plays or is paused with a planned take of
/// positive length; otherwise the document's own.
double previewMeasureProgress(bool previewActive, const state::PlaybackPort& controller,
                              const score::ScoreDocument* document,
                              const set_builder::TradSet& set, double progress);

/// The quarter the preview's score shows: a double tap's pending quarter, else the quarter of
/// the start chosen on the transport, else the playing position (0 while no preview runs).
double previewShownQuarter(std::optional<double> pendingQuarter,
                           std::optional<double> dragProgress, bool previewActive,
                           const state::PlaybackPort& controller,
                           const score::ScoreDocument& document,
                           const set_builder::TradSet& set);

}  // namespace reelvane::library
