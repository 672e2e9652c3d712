// The player's state as the application state holds it: the queue, the current block and
// entry, the position, the repeat and order modes and the lists the navigation keeps.
#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/concurrency/ui_task.h"
#include "core/playback/playback_status.h"
#include "features/player/domain/player_queue.h"
#include "features/player/domain/player_timeline.h"
#include "features/player/services/player_state_record.h"
#include "features/set_builder/domain/set_entry.h"

namespace reelvane::concurrency {
class Timer;
}

namespace reelvane::state {
class StateContext;
class LibraryState;
class PlaybackPort;
class SettingsState;
class PreviewState;
class PracticeSession;
class NowPlayingPort;
class SavedCollections;
class FavoritesState;
class PlaybackScene;
class ScoreAssetsPort;
}  // namespace reelvane::state

namespace reelvane::library {
class Tune;
}

namespace reelvane::player {

/// How a block starts: `PlayerState::PlayStart`. Declared outside the class so that it can be
/// a defaulted argument of the class's own members.
struct PlayerPlayStart {
    /// Loads the take and leaves it paused.
    bool startPaused = false;
    /// Where to begin, as a fraction of the take.
    double startProgress = 0.0;
    /// A score quarter the controller begins at instead of the progress.
    std::optional<double> startQuarter = std::nullopt;
    /// The entry to begin at.
    std::optional<int> startTuneIndex = std::nullopt;
    /// The one entry to play, as a take that stops after it.
    std::optional<int> tuneOnly = std::nullopt;
    /// A start the user asked for (not a step after a completion or a preview).
    bool userInitiated = true;
};

/// A new shared constant list; the player's lists are replaced, never changed in place.
template <class T>
std::shared_ptr<const std::vector<T>> sharedPlayerList(std::vector<T> list = {}) {
    return std::make_shared<const std::vector<T>>(std::move(list));
}

// The options of the queue's additions, declared outside the class so that they can be
// defaulted arguments of its members.

/// Where a single tune goes and what follows its addition.
struct PlayerTuneAddition {
    /// After the current block and the tunes added before it this way.
    bool playNext = false;
    /// Makes it the current block and plays it.
    bool playNow = false;
};

/// What follows the addition of a saved set.
struct PlayerSavedSetAddition {
    /// Opens the playback page after the change (standing in for the notification).
    bool openPlayer = false;
    bool playNow = false;
};

/// The optional sources of a new block.
struct PlayerBlockSources {
    std::optional<QString> sourceSetId = std::nullopt;
    std::optional<QString> sourceListId = std::nullopt;
    std::optional<QString> sourceSetName = std::nullopt;
    std::optional<QString> sourceListName = std::nullopt;
    std::optional<QString> importBatchId = std::nullopt;
};

/// The player fields. Every list is a shared constant: an operation that changes the queue or
/// one of the id lists builds a new list and assigns it, so a screen holding the old one keeps
/// a stable copy. The queue and the place in it are kept in the preference store under
/// "player.queue.v1" and "player.state.v1", written directly (not on the write chain). The
/// operations that read or write them need the links the façade attaches; a part without them
/// only holds values. UI thread only.
class PlayerState {
public:
    struct Links {
        state::StateContext& context;
        /// Resolves the tunes of restored blocks.
        state::LibraryState& library;
        /// The controller the player's takes play on.
        state::PlaybackPort& playback;
        /// Lays the global playback settings over each take; the new-session defaults of a
        /// single tune and the open page.
        state::SettingsState& settings;
        /// A player start abandons a running preview.
        state::PreviewState& previews;
        /// Whether the player scene is the main mode.
        const state::PracticeSession& practice;
        state::NowPlayingPort& nowPlaying;
        /// The saved sets and lists the queue takes blocks from.
        state::SavedCollections& collections;
        /// The favourite tunes in the library's order.
        state::FavoritesState& favorites;
        /// The guarded switch to the player scene.
        state::PlaybackScene& scene;
        /// The compiled score maps a repeats change resumes by; may be null.
        std::shared_ptr<state::ScoreAssetsPort> scoreAssets;
    };

    // Warnings of the restore; the error's own text follows each.
    static constexpr const char16_t* brokenQueueItem = u"跳过一条损坏的播放器队列项目:";
    static constexpr const char16_t* brokenPlayerState = u"播放器状态损坏，已保留队列并从开头恢复:";
    /// The log line of a refused write; the reason follows.
    static constexpr const char* saveFailedLog = "ReelVane player state save failed: ";
    /// Raised when a block to play has no entry that can be played.
    static constexpr const char16_t* noPlayableEntry = u"当前播放器项目没有可用曲谱，已停止播放。";
    /// At most this many cursors are kept in the history.
    static constexpr std::size_t historyLimit = 50;
    /// "Previous" further into an entry than this restarts it.
    static constexpr double previousRestartMilliseconds = 3000.0;
    /// The delay before the next take is prepared.
    static constexpr std::chrono::milliseconds lookaheadDelay{100};
    /// The home shell's page that shows the player.
    static constexpr int playbackPage = 2;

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

    void attach(Links links);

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
    bool cursorExists(const PlayerCursor& cursor) const { return cursorExists(*playerQueue, cursor); }
    static bool cursorExists(const std::vector<PlayerQueueBlock>& queue, const PlayerCursor& cursor);
    /// The first block with `id`, or null.
    const PlayerQueueBlock* findBlock(const QString& id) const;

    // ---- Queue editing ----

    using TuneAddition = PlayerTuneAddition;
    using SavedSetAddition = PlayerSavedSetAddition;
    using BlockSources = PlayerBlockSources;

    /// Adds the tune as a block of its own (a one-entry set of the new-session defaults of its
    /// rhythm). With a scene confirmer the player scene is asked for first and the playback
    /// page opened; a refused switch adds nothing.
    QFuture<void> addTuneToPlayer(const library::Tune& tune, TuneAddition addition = {});
    /// Appends the saved set as a block; nothing for an unknown id or a set without entries.
    QFuture<void> addSavedSetToPlayer(const QString& setId, SavedSetAddition addition = {});
    /// Appends one block per non-empty saved set of the list, all of one addition batch; an
    /// unknown list or one whose sets are all empty changes nothing and notifies nobody.
    QFuture<void> addSavedListToPlayer(const QString& listId, bool playNow = false);
    /// Appends one block per favourite tune, in the library's favourites order or shuffled;
    /// neither switches the scene nor plays.
    QFuture<void> addFavoritesToPlayer(bool shuffle = false);

    /// Moves block `from` to `to`, counted after its removal and held inside the queue; the
    /// current block stays current. An index outside the queue changes nothing.
    void movePlayerBlock(int from, int to);
    /// Removes block `index`. A removed playing block hands playback to its successor (paused
    /// when the controller was), or stops with a warning when no other block can play. The
    /// future completes once the successor's start has. An index outside the queue changes
    /// nothing.
    QFuture<void> removePlayerBlock(int index);
    /// Empties the queue and the player's lists, stopping the player's take.
    void clearPlayerQueue();

    /// Plays every entry of the block `repeats` times (held to 1..5); nothing for an unknown
    /// block.
    QFuture<void> setPlayerSetRepeats(const QString& blockId, int repeats);
    /// Plays entry `entryIndex` of the block `repeats` times (held to 1..5); nothing unless the
    /// block and the entry exist.
    QFuture<void> setPlayerTuneRepeats(const QString& blockId, int entryIndex, int repeats);
    /// Retimes one entry, or every entry when `entryIndex` is none, towards `bpm` within each
    /// dance family's range. `referenceSet` is the block's set as the tempo control showed it;
    /// answers false, changing nothing, for an unknown block or entry, or a reference whose
    /// tunes no longer match the block's. Fails with what the retiming throws (a rate that is
    /// not finite and above 0).
    QFuture<bool> setPlayerItemBpm(const QString& blockId, const set_builder::TradSet& referenceSet,
                                   std::optional<int> entryIndex, double bpm);

    /// The entries of all blocks.
    int playerQueueTuneCount() const;
    /// The entries of all blocks that cannot be played.
    int playerUnavailableTuneCount() const;

    /// A new block of a copy of `set`, titled with its display name, with a new id and one new
    /// entry id per entry.
    PlayerQueueBlock playerBlock(const set_builder::TradSet& set, PlayerSourceType sourceType,
                                 BlockSources sources = {}) const;
    /// Where a play-next block goes: after the current block and after every play-next block
    /// that already follows it.
    int playerNextInsertionIndex() const;
    /// The block that takes over when block `index` is removed: the first block with a
    /// playable entry among the play-next blocks, then those after it in play order, then
    /// those before it. None when no other block can play.
    std::optional<QString> successorAfterQueueRemoval(int index);
    /// Gives block `index` the set. A tempo change reaches a live take in place; a repeats
    /// change restarts a live block at the same musical place in the new arrangement. A set
    /// whose stored form is unchanged stores nothing.
    QFuture<void> updatePlayerQueueSet(int index, const set_builder::TradSet& set,
                                       bool repeatsChanged = false);

    // ---- The stored records ----

    /// The fields the state record carries, as they stand.
    PlayerStateRecord stateRecord() const;
    /// Takes every field of `record` (the position through the clamp).
    void applyStateRecord(PlayerStateRecord record);

    /// Writes the queue record and the state record straight to the store and in full; first
    /// reschedules the prefetch, even when no store is open. A queue the store already holds
    /// is not written again; when both changed they go to the store in one commit. The future
    /// completes once the writes were answered; it never fails: when the store refuses the
    /// commit, the queue, then the state record, is written on its own; a write the store
    /// refuses (or a record that does not encode) is logged with `saveFailedLog` and the reason
    /// ("Could not save player.queue.v1."), does not stop the other write and is not retried,
    /// and the state in memory stays as it is.
    QFuture<void> persistPlayerState();
    /// Reads both records once at start-up: a damaged block is skipped with `brokenQueueItem`,
    /// a damaged state record keeps the queue and starts at its first block with
    /// `brokenPlayerState`. Neither notifies nor writes; `playerActive` stays false.
    void restorePlayerState();
    /// Reads every block made from a saved set or a set list again through its stored form,
    /// bringing its set into the current tempo model; other blocks stay. Throws what the set
    /// reader throws, changing nothing then.
    void rebuildPlayerSetBlocks();

    // ---- Playing ----

    using PlayStart = PlayerPlayStart;
    /// Plays the block at `index` as one take of the controller: the block becomes current,
    /// a running preview is abandoned, and the first playable entry from the start entry on
    /// plays (only `tuneOnly` in a one-tune take; `repeatTrack` makes every take one tune
    /// long). Without a playable entry the controller stops with `noPlayableEntry`. An index
    /// outside the queue or a start entry outside the block does nothing. Only the newest of
    /// overlapping starts writes the state and notifies.
    QFuture<void> playPlayerBlock(int index, PlayStart start = {});
    /// Pauses a playing player take (keeping its place), resumes a paused one, or plays the
    /// current block at the kept position with the last take's plan.
    QFuture<void> togglePlayerPlayback();
    /// The next playable entry of the block, else the next block by the play-next list, the
    /// order and the repeat mode; finishes the queue at its end. A manual step while paused
    /// or stopped loads the new take paused; `automatic` (after a completed take) plays.
    QFuture<void> nextPlayerBlock(bool automatic = false);
    /// Restarts the current entry when more than 3 s of it played, else goes back one
    /// playable entry (normal order, no wrap-around) or to the last cursor of the history
    /// still in the queue (shuffle order).
    QFuture<void> previousPlayerBlock();
    /// Keeps `fraction` as the position (clamped) and notifies; the controller is not moved.
    void previewPlayerSeek(double fraction);
    /// The same, then moves the player's take there when the player owns playback, and writes
    /// the state.
    void seekPlayer(double fraction);
    /// Seeks to the start of the current entry when the timeline can seek.
    void seekPlayerEntry();
    /// A new repeat mode; `repeatTrack` loops the current entry and turns a playing take into
    /// a one-tune take at the same place.
    void setPlayerRepeatMode(PlayerRepeatMode mode);
    /// A new order (`shuffleTracks` is taken as `shuffleSets`); shuffling draws a new order,
    /// the take that plays is not touched.
    void setPlayerOrderMode(PlayerOrderMode mode);
    /// Whether "next" leads somewhere. In shuffle order it reconciles the order first.
    bool canAdvancePlayer();
    /// The current entry's place in the take; none while the controller has no plan of it.
    std::optional<PlayerTimelineSnapshot> playerTimeline() const;

    // ---- Shuffle orders ----

    /// Every block id but the current one, shuffled with a generator seeded from the state's
    /// clock, the current id first when a block has it.
    std::vector<QString> newPlayerShuffleOrder() const;
    /// Brings `playerShuffleOrder` in line with the queue: each block id exactly once, the
    /// ids it kept in their order, the ones it lacked shuffled after them; an empty order is
    /// drawn anew.
    void reconcilePlayerShuffleOrder();

    // ---- What the relay, the previews and the settings call ----

    /// Prepares the take that plays next `lookaheadDelay` from now, while the player's take
    /// plays and no preview runs; restarts a pending preparation, never stacks one.
    void schedulePlayerLookahead();
    /// Hands the current title and status to the now-playing display when either changed
    /// (always with `force`); clears it while the player does not own playback.
    void syncPlayerNowPlaying(bool force = false);
    /// Goes on after a completed player take by the repeat mode.
    QFuture<void> handlePlayerCompletion();
    /// Stops at the end of the queue; the current block and entry stay. `automatic` leaves
    /// the controller alone (its take already ended).
    QFuture<void> finishPlayerQueue(bool automatic);
    /// Plays the current block at `progress` with the last take's plan after a preview.
    QFuture<void> resumePlayerAfterPreview(bool startPaused, double progress);
    /// The block the next take will play; none at the end of the queue.
    std::optional<int> upcomingPlayerBlockIndex();
    /// The last playable entry before the current one, in this block or the blocks before
    /// it; none on the first playable entry of the queue.
    std::optional<PlayerCursor> previousPlayerCursor() const;

    /// The position in the current take as a fraction of its timeline.
    double playerPosition() const { return position_; }
    /// Stores `position` clamped by `clampPosition`.
    void setPlayerPosition(double position) { position_ = clampPosition(position); }
    /// Keeps the controller's progress as the position and, when it is given and not
    /// negative, `entryIndex` as the current entry.
    void keepPlace(double progress, std::optional<int> entryIndex);

private:
    const Links& links() const;
    /// `playerBlockIndex` held to the queue; -1 for an empty queue.
    int currentBlockIndex() const;
    /// The index of the first block with `id`; -1 when none has it.
    int blockIndexOf(const QString& id) const;
    /// The current block again with the last take's plan.
    PlayStart plannedStart(double progress, bool startPaused, bool userInitiated) const;
    /// The state was disposed or a newer start began since the start of `generation`.
    bool startOvertaken(int generation) const;
    /// Seeks to the current entry's start, or to the take's start without a timeline.
    void restartPlayerEntry();
    /// The player owns playback, no preview runs and the take plays.
    bool lookaheadWanted() const;
    void prefetchUpcoming();
    /// `playerNextShuffleCycle` when it begins with the current block and names every block
    /// once; else a new order.
    std::vector<QString> nextShuffleCycle() const;
    concurrency::UiTask<void> playBlock(int index, PlayStart start);
    concurrency::UiTask<void> togglePlayback();
    concurrency::UiTask<void> nextBlock(bool automatic);
    concurrency::UiTask<void> previousBlock();
    concurrency::UiTask<void> completion();
    concurrency::UiTask<void> finishQueue(bool automatic);
    /// With a scene confirmer: asks for the player scene and, when `openPage`, opens the
    /// playback page; false when the switch was refused. Without one: true, nothing opened.
    concurrency::UiTask<bool> enterPlayerScene(bool openPage);
    concurrency::UiTask<void> addTune(library::Tune tune, TuneAddition addition);
    concurrency::UiTask<void> addSavedSet(QString setId, SavedSetAddition addition);
    concurrency::UiTask<void> addSavedList(QString listId, bool playNow);
    concurrency::UiTask<void> addFavorites(bool shuffle);
    concurrency::UiTask<bool> retimeBlock(QString blockId, set_builder::TradSet referenceSet,
                                          std::optional<int> entryIndex, double bpm);
    concurrency::UiTask<void> replaceBlockSet(int index, set_builder::TradSet set,
                                              bool repeatsChanged);
    /// The score quarter a repeats change of the live block resumes at in `set`, the block's
    /// new set: the controller's position, moved into the new arrangement through the
    /// compiled maps when a segment plays.
    concurrency::UiTask<double> resumeQuarterAfterRepeats(const set_builder::TradSet& oldSet,
                                                          set_builder::TradSet set);
    /// Appends `blocks` to the queue; with `playNow` the first becomes current.
    void appendBlocks(std::vector<PlayerQueueBlock> blocks, bool playNow);
    /// Plays the current block from its start, as a start the user asked for.
    QFuture<void> playCurrentBlockNow();
    /// Replaces the set of the block with `id` (id, sources, title and entry ids kept); false
    /// when no block has that id.
    bool putBlockSet(const QString& id, const set_builder::TradSet& set);
    /// The main mode is the player, the player owns playback and block `id` is current.
    bool isLiveBlock(const QString& id) const;
    /// A one-entry set of the tune, played once, with the new-session defaults of its rhythm.
    set_builder::TradSet singleTuneSet(const library::Tune& tune) const;
    /// Reads a block's set, resolving its tunes in the library and passing on its warnings.
    PlayerQueueBlock::SetReader setReader() const;

    std::shared_ptr<const Links> links_;
    double position_ = 0.0;
    /// The look-ahead timer that fired last, kept until the next one fires: a timer is never
    /// destroyed from inside its own callback.
    std::unique_ptr<concurrency::Timer> firedLookaheadTimer_;
};

}  // namespace reelvane::player
