// A tune record's ABC to its playback map: body preparation, repeat expansion, the token
// pass and the map assembly, in that order.
#pragma once

#include "features/library/data/abc/abc_bar_timeline.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace reelvane::library {

class Tune;

/// The score compilation every road into the playback map goes through: user imports, the
/// catalogue and the playback repair, which passes bodies it has already expanded.
class AbcScoreCompiler {
public:
    AbcScoreCompiler() = delete;

    /// The playback map of a tune record (its ABC, key, meter and rhythm are read) in the meter
    /// `numerator`/`denominator` parsed from the record's meter. Without `expandedBody` the
    /// record's body is prepared and its repeats expanded; with it, that text is read as it
    /// stands and repair markers in it take effect. `structureOnly` returns just duration,
    /// events (with token offsets) and bar grid.
    ///
    /// Throws FormatException: "没有可用于播放的 ABC 音符。" without a sounding note, the meter
    /// message for an unreadable inline meter, the length-cap message for a tune beyond
    /// `AbcCompileLimits`, and "Invalid ABC key: …" for a key without a tonic.
    static nlohmann::ordered_json compileScore(const Tune& tune, int numerator, int denominator,
                                               const std::optional<QString>& expandedBody = {},
                                               bool structureOnly = false);

    /// A prepared body of the tune with its repeats unrolled as a musician plays them
    /// (`AbcBarTimeline::expandRepeats`, in the play order of its P: header): where the play
    /// returns to the start of a part that opens with a pickup, and the bar before the return
    /// is already full, the pickup is not played again. `onRepeatJump`
    /// hears each repeat taken, with the chunk the play goes on from.
    static QString playedBody(const Tune& tune, int numerator, int denominator,
                              const QString& prepared, const RepeatJumpCallback& onRepeatJump = {});
};

}  // namespace reelvane::library
