/*
 * Turns random draws into a take's seed, places an arrangement's segments on the audio timeline,
 * and decides whether a set can be prepared ahead and whether a finished or running preparation
 * still fits. A prefetch fixes its set, auto-repair flag and score revisions at construction, and
 * matches() later holds them against what is asked for. Cancelling it makes matches() false
 * whatever else agrees.
 */
#include "core/playback/prepared_take.h"

#include <cmath>

#include "core/playback/export_match.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

std::int64_t takeSeedFromDraws(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // The mask keeps the low 21 bits of each draw, so the three fields cannot overlap or reach the
    // sign bit: draws 1, 2 and 3 give 2^42 + 2 × 2^21 + 3 = 4398050705411.
    constexpr std::uint32_t mask = (1u << 21) - 1;
    return (static_cast<std::int64_t>(a & mask) << 42) +
           (static_cast<std::int64_t>(b & mask) << 21) + static_cast<std::int64_t>(c & mask);
}

std::vector<PlaybackSegment> playbackSegmentsFor(const arrangement::PcArrangement& arrangement,
                                                 std::int64_t leadInMilliseconds,
                                                 const std::vector<int>& playableEntryIndexes) {
    const audio::TempoMap& tempo = arrangement.tempoMap();
    // Starts and ends go through the same rounding, so two segments that meet at one quarter share
    // a millisecond: 1234.5 ms after a lead-in of 2000 gives 2000 + 1235 = 3235.
    const auto at = [&](double quarter) {
        return leadInMilliseconds +
               static_cast<std::int64_t>(std::round(tempo.millisecondsAt(quarter)));
    };
    std::vector<PlaybackSegment> segments;
    segments.reserve(arrangement.segments().size());
    for (const arrangement::PcPlaybackSegment& segment : arrangement.segments()) {
        const int index = segment.entryIndex();
        // With playable indexes {0, 2}, index 1 becomes entry 2; an index outside the list, such
        // as -1 or 5, is passed on unchanged.
        const int entryIndex = index >= 0 && index < static_cast<int>(playableEntryIndexes.size())
                                   ? playableEntryIndexes[static_cast<std::size_t>(index)]
                                   : index;
        segments.push_back(PlaybackSegment{
            .tune = segment.tune(),
            .entryIndex = entryIndex,
            .pass = segment.repeat(),
            .repeats = segment.repeats(),
            .startMilliseconds = at(segment.startQuarter()),
            .endMilliseconds = at(segment.endQuarter()),
        });
    }
    return segments;
}

bool canPrefetch(const set_builder::TradSet& set) {
    if (set.entries().empty()) return false;
    for (const set_builder::SetEntry& entry : set.entries()) {
        if (!entry.tune().playbackPath()) return false;
    }
    return true;
}

PlaybackPrefetch::PlaybackPrefetch(std::shared_ptr<const set_builder::TradSet> set, bool autoRepair,
                                   int harmonyRevision, int sourceRevision,
                                   std::unique_ptr<TakeGenerator> generator)
    : set_(std::move(set)),
      autoRepair_(autoRepair),
      harmonyRevision_(harmonyRevision),
      sourceRevision_(sourceRevision),
      generator_(std::move(generator)) {}

bool PlaybackPrefetch::matches(const set_builder::TradSet& set, bool autoRepair,
                               int harmonyRevision, int sourceRevision) const {
    // The plain flags and revisions come first, so a mismatch there skips the comparison of the
    // sets; set_ is dereferenced and must not be null.
    return !cancelled_ && autoRepair_ == autoRepair && harmonyRevision_ == harmonyRevision &&
           sourceRevision_ == sourceRevision && set_->auditionProgram() == set.auditionProgram() &&
           exportMatchesPlayingSet(set, set_.get());
}

}  // namespace reelvane::playback
