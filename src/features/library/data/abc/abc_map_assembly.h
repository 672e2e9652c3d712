// The reading of an expanded body to a playback map: bar grid, bars and parts of events,
// ties, melody parts, generated accompaniment and the map's records.
#pragma once

#include "core/audio/meter.h"
#include "features/library/data/abc/abc_grid_bar.h"
#include "features/library/data/abc/abc_score_reader.h"

#include <QStringView>

#include <nlohmann/json.hpp>

#include <vector>

namespace reelvane::library {

class Tune;

/// Assembles the playback map (or the structure-only map) of one compiled tune.
class AbcMapAssembly {
public:
    AbcMapAssembly() = delete;

    /// Throws FormatException "没有可用于播放的 ABC 音符。" when no event sounds or the tune is
    /// too short to hold a bar.
    static nlohmann::ordered_json assemble(const Tune& tune, audio::Meter meter, QStringView body,
                                           AbcScoreReading reading, bool structureOnly);

    /// The bar grid of a reading: each meter segment cut into bars at its bar lines. A segment
    /// in the meter of the one before it (a repeat reading its meter field again) goes on
    /// with that one's bars.
    static std::vector<AbcGridBar> barGrid(const std::vector<double>& boundaries,
                                           const std::vector<AbcMeterSegment>& segments,
                                           double duration);

    /// Weight of each half-quarter position of one bar: 1.0 at 0, 0.5 on the other whole
    /// quarters, 0.125 between them; keys "0.0", "0.5", "1.0", ...
    static nlohmann::ordered_json beatStrengths(double barLength);
};

}  // namespace reelvane::library
