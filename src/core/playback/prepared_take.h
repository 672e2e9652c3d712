// A take ready to play (its arrangement, audio timeline and score sources), and a take being
// prepared ahead of time for a set that will play next.
#pragma once

#include <QFuture>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/accompaniment/bodhran_audio_timeline.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/playback/performance_generation.h"
#include "core/playback/playback_segment.h"

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::playback {

/// Everything the transport needs to play one set.
struct PreparedTake {
    arrangement::PcArrangement arrangement;
    /// The timeline the synthesizer plays.
    accompaniment::BodhranAudioTimeline audio;
    /// One score source per set entry, in entry order.
    std::vector<arrangement::PcArrangementHarmonySource> sources;
};

/// A take's seed from three draws of 0 .. 2^21 - 1: a × 2^42 + b × 2^21 + c, a non-negative
/// 63-bit integer.
std::int64_t takeSeedFromDraws(std::uint32_t a, std::uint32_t b, std::uint32_t c);

/// The segments of a take on its audio timeline: one per played pass of the arrangement, the
/// entry index mapped back to the requested set through `playableEntryIndexes` (the
/// arrangement counts entries of the playable-only set), times the lead-in plus the tempo
/// map's milliseconds at the segment's quarters, rounded half away from zero.
std::vector<PlaybackSegment> playbackSegmentsFor(const arrangement::PcArrangement& arrangement,
                                                 std::int64_t leadInMilliseconds,
                                                 const std::vector<int>& playableEntryIndexes);

/// Whether every entry of a set can be prepared ahead of time: at least one entry, and each
/// entry's tune has a playback map.
bool canPrefetch(const set_builder::TradSet& set);

/// A take prepared ahead of time. It is created in a slot of the controller, prepares in the
/// background with a generator of its own, and is taken over by a start, dropped (cancelled),
/// or replaced.
class PlaybackPrefetch {
public:
    PlaybackPrefetch(std::shared_ptr<const set_builder::TradSet> set, bool autoRepair,
                     int harmonyRevision, int sourceRevision,
                     std::unique_ptr<TakeGenerator> generator);

    /// The set it is prepared for (after the fiddle settings).
    const std::shared_ptr<const set_builder::TradSet>& set() const { return set_; }
    bool autoRepair() const { return autoRepair_; }
    int harmonyRevision() const { return harmonyRevision_; }
    int sourceRevision() const { return sourceRevision_; }
    /// Resolves to none when the preparation failed or was overtaken.
    const QFuture<std::optional<PreparedTake>>& take() const { return take_; }
    void setTake(QFuture<std::optional<PreparedTake>> take) { take_ = std::move(take); }
    bool isCancelled() const { return cancelled_; }
    /// Stops the preparation at its next check.
    void cancel() { cancelled_ = true; }
    /// The number of the full start that took it over; none until then.
    std::optional<std::int64_t> adoptingGeneration() const { return adoptingGeneration_; }
    void adopt(std::int64_t generation) { adoptingGeneration_ = generation; }
    TakeGenerator& generator() { return *generator_; }

    /// True when not cancelled, prepared with the same auto-repair flag and the current score
    /// revisions, for a set with the same audition program that is performed the same way.
    bool matches(const set_builder::TradSet& set, bool autoRepair, int harmonyRevision,
                 int sourceRevision) const;

private:
    std::shared_ptr<const set_builder::TradSet> set_;
    bool autoRepair_;
    int harmonyRevision_;
    int sourceRevision_;
    QFuture<std::optional<PreparedTake>> take_;
    bool cancelled_ = false;
    std::optional<std::int64_t> adoptingGeneration_;
    std::unique_ptr<TakeGenerator> generator_;
};

}  // namespace reelvane::playback
