// The texts of the player queue: the summary line, the block subtitles, the rhythms of a set and
// the tune rows' metadata lines. Pure functions of the queue, the position, the timeline and a
// locale.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "core/l10n/app_localizations.h"
#include "core/playback/playback_status.h"
#include "features/player/domain/player_queue.h"
#include "features/player/domain/player_timeline.h"

namespace reelvane::library {
class Tune;
}

namespace reelvane::player {

/// What the texts read of the player besides the block itself.
struct QueueTextContext {
    /// `PlayerState::playerActive`.
    bool playerActive = false;
    /// The index of the current block (`PlayerState::playerBlockIndex`).
    int blockIndex = 0;
    /// The current entry (`PlayerState::playerTuneIndex`).
    int tuneIndex = 0;
    std::optional<PlayerTimelineSnapshot> timeline;
    /// What the playback does with the player's take: only a take that plays is heard; one
    /// that loads (or counts in) is not yet, one that is paused no longer.
    playback::PlaybackStatus status = playback::PlaybackStatus::idle;

    /// The player's current item is being heard.
    bool heard() const { return playerActive && status == playback::PlaybackStatus::playing; }
    /// The player's current item stands paused part way.
    bool paused() const { return playerActive && status == playback::PlaybackStatus::paused; }
};

/// A tune the player cannot play: a missing-score placeholder or a blank ABC text.
bool isQueueTuneUnavailable(const library::Tune& tune);

/// The non-empty canonical rhythms of the set's entries, each once, in entry order.
std::vector<QString> queueRhythms(const set_builder::TradSet& set);

/// The block's subtitle: a single tune's rhythm, key, repeats and BPM ("Reel · Dmaj · 演奏2遍 ·
/// 112 BPM"), every other block's kind, rhythm (or "mixed"), tune count, BPM and source, each
/// part apart from the next. `index` is the block's place in the queue. Only the block being
/// heard says it is playing, with its repeat ("演奏1/2遍"); a paused one says where it stands
/// ("第 1/2 遍"); every other one, and one whose take still loads, its number of repeats.
QString queueSubtitle(const PlayerQueueBlock& block, int index, const QueueTextContext& context,
                      const l10n::AppLocalizations& loc);

/// The metadata line of entry `entryIndex`'s tune row: rhythm (with `showRhythm`), key, repeats
/// (for the `current` entry: the repeat progress while it is heard, where it stands while
/// paused), BPM (with `showRhythm` or a tempo multiplier other than 1) and " · 不可用" for an
/// unavailable tune.
QString queueTuneMetadata(const PlayerQueueBlock& block, int entryIndex, bool showRhythm,
                          bool current, const QueueTextContext& context,
                          const l10n::AppLocalizations& loc);

/// 0 for an empty queue, else the entries of the blocks before the current one plus the
/// current entry plus 1.
int currentTuneOrdinal(const std::vector<PlayerQueueBlock>& queue, int blockIndex, int tuneIndex);

/// The header's summary: empty for an empty queue, else the queue progress and, when some tunes
/// cannot be played, " · <n> 不可用".
QString queueSummary(const std::vector<PlayerQueueBlock>& queue, int blockIndex, int tuneIndex,
                     const l10n::AppLocalizations& loc);

/// A BPM of the tempo sheet's limit lines: rounded to one decimal, without decimals when whole
/// (131.25 → "131.3", 120.0 → "120").
QString formatLimitBpm(double bpm);

}  // namespace reelvane::player
