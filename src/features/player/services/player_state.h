// The player's state as the application state holds it: the queue, the current block and
// entry, the position, the repeat and order modes and the lists the navigation keeps.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core/playback/playback_status.h"
#include "features/player/domain/player_queue.h"
#include "features/set_builder/domain/set_entry.h"

namespace reelvane::concurrency {
class Timer;
}

namespace reelvane::player {

/// The player fields. Every list is a shared constant: an operation that changes the queue or
/// one of the id lists builds a new list and assigns it, so a screen holding the old one keeps
/// a stable copy. UI thread only.
class PlayerState {
public:
    using Queue = std::shared_ptr<const std::vector<PlayerQueueBlock>>;
    using IdList = std::shared_ptr<const std::vector<QString>>;
    using History = std::shared_ptr<const std::vector<PlayerCursor>>;

    /// The largest position a take is held at: a stored position always resumes inside it.
    static constexpr double maxPosition = 0.999999;
    /// `position` held to 0.0..`maxPosition`; a value that is not a number gives 0.0. Every
    /// position the player keeps goes through this.
    static double clampPosition(double position);

    PlayerState();
    ~PlayerState();
    PlayerState(const PlayerState&) = delete;
    PlayerState& operator=(const PlayerState&) = delete;

    /// The queue in play order of the queue (not the shuffle order).
    Queue playerQueue;
    /// The current block's index; 0 when the queue is empty.
    int playerBlockIndex = 0;
    /// The current block's id; none only while the queue is empty or nothing was selected.
    /// Set together with `playerBlockIndex` by `selectPlayerBlock`.
    std::optional<QString> playerQueueItemId;
    /// The current entry of the current block's set.
    int playerTuneIndex = 0;
    PlayerRepeatMode playerRepeatMode = PlayerRepeatMode::repeatQueue;
    /// `normal` or `shuffleSets`; `shuffleTracks` is never held.
    PlayerOrderMode playerOrderMode = PlayerOrderMode::normal;
    /// Entries left by "next", oldest first, at most 50.
    History playerHistory;
    /// Block ids in shuffled play order; empty in normal order.
    IdList playerShuffleOrder;
    /// Blocks queued with "play next", in the order they are to play.
    IdList playerPriorityNextIds;
    /// The entry id that `repeatTrack` loops; none in the other modes.
    std::optional<QString> playerLoopEntryId;
    /// The entry the last player take began at, and whether it played that entry only.
    int playerPlanStartTuneIndex = 0;
    bool playerPlanTuneOnly = false;
    /// True while the player owns playback.
    bool playerActive = false;
    /// Raised at every player start; a start overtaken while it waited drops its result.
    int playerPlayGeneration = 0;
    /// The pending prefetch of the next take; null when none.
    std::unique_ptr<concurrency::Timer> playerLookaheadTimer;
    /// The shuffle order of the next cycle of a repeated shuffled queue, drawn ahead.
    IdList playerNextShuffleCycle;
    /// What was last handed to the now-playing display.
    std::optional<QString> nowPlayingTitle;
    std::optional<playback::PlaybackStatus> nowPlayingStatus;

    // ---- Rules every player operation relies on ----

    /// An entry can be played when its tune is not a missing placeholder and its ABC text is
    /// not blank.
    static bool isPlayerEntryAvailable(const set_builder::SetEntry& entry);
    /// The first index whose `entryIdAt` is `entryId`, else -1.
    static int entryIndex(const PlayerQueueBlock& block, const QString& entryId);
    /// The first playable entry after `after` (-1 gives the first playable one); none when
    /// there is none.
    static std::optional<int> nextPlayableTuneIndex(const PlayerQueueBlock& block, int after);

    /// Makes the first block with `id` the current one (id and index); no block with that
    /// id changes nothing.
    void selectPlayerBlock(const QString& id);
    /// The current block and its entry at `playerTuneIndex` (held to the entries); none for
    /// an empty queue, an index outside it, or a block without entries.
    std::optional<PlayerCursor> currentPlayerCursor() const;
    /// True when a block has the cursor's id and holds its entry id.
    bool cursorExists(const PlayerCursor& cursor) const;
    /// The first block with `id`, or null.
    const PlayerQueueBlock* findBlock(const QString& id) const;

    /// The position in the current take as a fraction of its timeline.
    double playerPosition() const { return position_; }
    /// Stores `position` clamped by `clampPosition`.
    void setPlayerPosition(double position) { position_ = clampPosition(position); }

private:
    double position_ = 0.0;
};

}  // namespace reelvane::player
