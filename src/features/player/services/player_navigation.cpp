// The player's transport: starting blocks, next and previous under the repeat and order
// modes, completion, finishing, seeking, the timeline, the now-playing display and the
// prepared next take.
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/concurrency/timer_source.h"
#include "core/playback/playback_segment.h"
#include "core/state/collaborators/now_playing_port.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/preview_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/player/services/player_state.h"

namespace reelvane::player {

using playback::PlaybackSegment;
using playback::PlaybackStatus;

namespace {

/// The position of `id` in `ids`; -1 when it is not there.
int positionOfId(const std::vector<QString>& ids, const std::optional<QString>& id) {
    if (!id) return -1;
    const auto found = std::find(ids.begin(), ids.end(), *id);
    return found == ids.end() ? -1 : static_cast<int>(found - ids.begin());
}

// llround has no defined result for NaN or infinity, so such a time becomes 0; other values round
// to the nearest whole millisecond, halves away from zero.
std::int64_t wholeMilliseconds(double milliseconds) {
    return std::isfinite(milliseconds) ? std::llround(milliseconds) : 0;
}

}  // namespace

// ---- Helpers ----

int PlayerState::currentBlockIndex() const {
    // The stored index is clamped instead of trusted, since the queue may have shrunk under it:
    // index 5 in a queue of 3 blocks gives 2. The result is -1 just for an empty queue, so callers
    // that have ruled that out can index the queue directly.
    const int count = static_cast<int>(playerQueue->size());
    return count == 0 ? -1 : std::clamp(playerBlockIndex, 0, count - 1);
}

// Searches from the front, so a repeated id resolves to its first block; -1 when no block has it.
int PlayerState::blockIndexOf(const QString& id) const {
    const std::vector<PlayerQueueBlock>& queue = *playerQueue;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (queue[i].id() == id) return static_cast<int>(i);
    }
    return -1;
}

// Rebuilds a start from the plan that playBlock stored, so that a take can begin again with the
// same shape: a one-tune plan goes back into tuneOnly and still ends after that tune, while any
// other plan only names the tune to begin with.
PlayerState::PlayStart PlayerState::plannedStart(double progress, bool startPaused,
                                                 bool userInitiated) const {
    PlayStart start{.startPaused = startPaused,
                    .startProgress = clampPosition(progress),
                    .userInitiated = userInitiated};
    if (playerPlanTuneOnly) {
        start.tuneOnly = playerPlanStartTuneIndex;
    } else {
        start.startTuneIndex = playerPlanStartTuneIndex;
    }
    return start;
}

// playBlock takes a new generation for every start and asks this after each suspension. A
// different number means that a later start now owns the player's state, so the older coroutine
// must stop writing to it.
bool PlayerState::startOvertaken(int generation) const {
    return links().context.isDisposed() || generation != playerPlayGeneration;
}

// With a timeline the jump goes to the start of the current tune; without one the tune's place in
// the take is unknown, and the whole block goes back to its beginning.
void PlayerState::restartPlayerEntry() {
    if (playerTimeline()) {
        seekPlayerEntry();
    } else {
        seekPlayer(0.0);
    }
}

// ---- Starting a block ----

QFuture<void> PlayerState::playPlayerBlock(int index, PlayStart start) {
    return playBlock(index, start);
}

// Starts one block: it takes a new generation, selects the block, ends a preview, finds the first
// playable entry, stores the plan and the position, and hands the set to the playback port. Each
// co_await lets other player calls run in between, so the code after it first checks whether this
// start still counts.
concurrency::UiTask<void> PlayerState::playBlock(int index, PlayStart start) {
    // Holding the links and the queue by shared ownership keeps both alive across the suspensions.
    // `block` below refers into this queue, which stays intact even when an edit puts a new list
    // into playerQueue.
    const std::shared_ptr<const Links> l = links_;
    const Queue queue = playerQueue;
    // An index outside the queue is turned away before the generation is raised, so it does not
    // overtake a start that is still loading.
    if (index < 0 || index >= static_cast<int>(queue->size())) co_return;
    // Usage counters, which a user's start from stopped would tell, do not exist here.
    const int generation = ++playerPlayGeneration;
    const PlayerQueueBlock& block = (*queue)[static_cast<std::size_t>(index)];
    const QString blockId = block.id();
    // A block that starts has had its priority turn, whichever way it was reached, and every
    // occurrence of its id is removed. The shared list is replaced by a new one rather than
    // changed in place, so holders of the old list keep what they had.
    if (std::find(playerPriorityNextIds->begin(), playerPriorityNextIds->end(), blockId) !=
        playerPriorityNextIds->end()) {
        std::vector<QString> rest = *playerPriorityNextIds;
        std::erase(rest, blockId);
        playerPriorityNextIds = sharedPlayerList(std::move(rest));
    }
    selectPlayerBlock(blockId);

    // A running preview is abandoned; nothing it interrupted comes back.
    ++l->previews.previewGeneration;
    l->previews.abandonPreview();

    const set_builder::TradSet played = l->settings.withGlobalPlaybackSettings(block.set());
    // Under repeatTrack a start that names no single tune is narrowed to one: the requested start
    // tune, or the first. The take then ends after that tune and completion can loop it.
    std::optional<int> tuneOnly = start.tuneOnly;
    if (!tuneOnly && playerRepeatMode == PlayerRepeatMode::repeatTrack) {
        tuneOnly = start.startTuneIndex.value_or(0);
    }
    const int startEntry = tuneOnly ? *tuneOnly : start.startTuneIndex.value_or(0);
    const std::vector<set_builder::SetEntry>& entries = block.set().entries();
    const int count = static_cast<int>(entries.size());
    if (startEntry < 0 || startEntry >= count) co_return;
    // Unavailable entries are skipped forwards only. In a block of 5, a start at 2 tries 2, 3 and
    // 4, whereas a one-tune start at 2 tries 2 alone, because playing a different tune would break
    // the request.
    std::optional<int> entry;
    for (int i = startEntry; i < (tuneOnly ? startEntry + 1 : count); ++i) {
        if (isPlayerEntryAvailable(entries[static_cast<std::size_t>(i)])) {
            entry = i;
            break;
        }
    }

    // Nothing can be played, so the player gives up its take before it waits for the stop. If
    // another start arrives during that wait, the warning and the saving are left out, since the
    // state then belongs to the newer start.
    if (!entry) {
        playerActive = false;
        setPlayerPosition(0.0);
        co_await l->playback.stop();
        if (startOvertaken(generation)) co_return;
        l->context.warn(QString::fromUtf16(noPlayableEntry));
        co_await persistPlayerState();
        if (!l->context.isDisposed()) l->context.notify();
        co_return;
    }

    // The plan records the entry that was found, not the one asked for, so that plannedStart later
    // leads to the same tune without another search.
    playerPlanStartTuneIndex = *entry;
    playerPlanTuneOnly = tuneOnly.has_value();
    playerTuneIndex = *entry;
    // The loop is remembered by entry id, because an index would point at a different tune once
    // the block's entries are reordered.
    if (playerRepeatMode == PlayerRepeatMode::repeatTrack) playerLoopEntryId = block.entryIdAt(*entry);
    playerActive = true;
    setPlayerPosition(start.startProgress);
    // Read back after the store, so that the take begins at the position the player now holds.
    const double progress = position_;
    try {
        // A tune index is passed only for a start at exactly 0. A progress such as 0.4 already
        // marks a place within the whole set, and a tune index beside it would name a second one.
        // The stop after one tune is independent of that and is passed in both cases.
        co_await l->playback.playPlayerSet(
            played, {.startProgress = progress,
                     .startScoreQuarter = start.startQuarter,
                     .startTuneIndex = progress == 0.0 ? entry : std::nullopt,
                     .stopAfterTuneIndex = tuneOnly ? entry : std::nullopt,
                     .startPaused = start.startPaused});
    } catch (...) {
        // The controller shows its own error; the player no longer owns a take.
        if (!startOvertaken(generation)) {
            playerActive = false;
            l->context.notify();
        }
        throw;
    }
    // A newer start has already written its own active flag, position and display, so this one
    // leaves without touching them.
    if (startOvertaken(generation)) co_return;

    // The call can return without an exception and still leave no take behind; the status decides
    // whether the player stays active.
    const PlaybackStatus status = l->playback.status();
    if (status == PlaybackStatus::idle || status == PlaybackStatus::error) {
        playerActive = false;
    } else if (!l->previews.previewing && playerQueue != queue) {
        // The block was edited while its take loaded: the take follows its tempo.
        const int now = currentBlockIndex();
        if (now >= 0) {
            const PlayerQueueBlock& current = (*playerQueue)[static_cast<std::size_t>(now)];
            // A new queue object does not mean that this block changed, so the id and then the
            // serialized content are compared. Only a real edit to the block being played reaches
            // the live tempo.
            if (current.id() == blockId && current.set().toJson() != block.set().toJson()) {
                l->playback.updateLiveTempo(current.set());
            }
        }
    }
    // Forced, because a new take may carry the same title and status as the last one and would
    // otherwise not be published.
    syncPlayerNowPlaying(true);
    co_await persistPlayerState();
    if (!startOvertaken(generation)) l->context.notify();
}

// Goes through the stored plan, so a one-tune take interrupted by a preview comes back as a
// one-tune take. The start does not count as the user's.
QFuture<void> PlayerState::resumePlayerAfterPreview(bool startPaused, double progress) {
    if (playerQueue->empty()) return QtFuture::makeReadyFuture();
    return playPlayerBlock(currentBlockIndex(), plannedStart(progress, startPaused, false));
}

// ---- Play and pause ----

QFuture<void> PlayerState::togglePlayerPlayback() { return togglePlayback(); }

// Chooses between three cases: a playing take is paused, a paused one resumed, and with neither
// the current block starts at the stored position under the stored plan. An empty queue leaves the
// last case with nothing to do.
concurrency::UiTask<void> PlayerState::togglePlayback() {
    const std::shared_ptr<const Links> l = links_;
    state::PlaybackPort& playback = l->playback;
    if (playerActive && playback.isPlaying()) {
        co_await playback.pause();
        if (l->context.isDisposed()) co_return;
        // The port knows the exact place of the pause. It is stored before saving, so that the
        // saved state holds that place.
        setPlayerPosition(playback.progress());
        co_await persistPlayerState();
    } else if (playerActive && playback.status() == PlaybackStatus::paused) {
        co_await playback.resume();
    } else if (!playerQueue->empty()) {
        co_await playPlayerBlock(currentBlockIndex(), plannedStart(position_, false, true));
    }
}

// ---- Next ----

QFuture<void> PlayerState::nextPlayerBlock(bool automatic) { return nextBlock(automatic); }

std::vector<QString> PlayerState::nextShuffleCycle() const {
    if (playerNextShuffleCycle && !playerNextShuffleCycle->empty() && playerQueueItemId &&
        playerNextShuffleCycle->front() == *playerQueueItemId) {
        QSet<QString> distinct;
        for (const PlayerQueueBlock& block : *playerQueue) distinct.insert(block.id());
        const QSet<QString> cycle(playerNextShuffleCycle->begin(), playerNextShuffleCycle->end());
        // Equal size and equal sets together prove that the kept cycle names each queued block
        // exactly once. For a queue of A, B, C, the cycle A, B, B passes the size test but not the
        // set test, and A, B, C, B fails on size. A queue edited since the draw therefore leads to
        // a new order.
        if (playerNextShuffleCycle->size() == static_cast<std::size_t>(distinct.size()) &&
            cycle == distinct) {
            return *playerNextShuffleCycle;
        }
    }
    return newPlayerShuffleOrder();
}

// Looks for the next thing to play in a fixed sequence: a further playable tune in this block,
// then the priority list, then the order mode, with a wrap under repeatQueue. If all of them yield
// nothing, the queue is finished. canAdvancePlayer and upcomingPlayerBlockIndex follow the same
// rules and must change together with this.
concurrency::UiTask<void> PlayerState::nextBlock(bool automatic) {
    const std::shared_ptr<const Links> l = links_;
    if (playerQueue->empty()) co_return;
    // A user who skips while paused or stopped gets the next tune loaded but silent; an automatic
    // advance always plays.
    const bool startPaused =
        !automatic && (!playerActive || l->playback.status() == PlaybackStatus::paused);
    // The place being left is recorded before anything moves, as previousBlock returns to it in
    // the shuffled modes. When the list exceeds historyLimit, the oldest cursors are dropped from
    // the front.
    if (const std::optional<PlayerCursor> cursor = currentPlayerCursor()) {
        std::vector<PlayerCursor> history = *playerHistory;
        history.push_back(*cursor);
        if (history.size() > historyLimit) {
            history.erase(history.begin(),
                          history.end() - static_cast<std::ptrdiff_t>(historyLimit));
        }
        playerHistory = sharedPlayerList(std::move(history));
    }

    const int current = currentBlockIndex();
    const PlayerQueueBlock& block = (*playerQueue)[static_cast<std::size_t>(current)];
    if (const std::optional<int> within = nextPlayableTuneIndex(block, playerTuneIndex)) {
        setPlayerPosition(0.0);
        co_await playPlayerBlock(current, {.startPaused = startPaused,
                                           .startTuneIndex = *within,
                                           .userInitiated = !automatic});
        co_return;
    }

    const QString currentId = block.id();
    int chosen = -1;
    if (!playerPriorityNextIds->empty()) {
        // Ids are taken from the front until one names another block that is still queued; those
        // passed over are gone for good. With B current and B, a removed X, C and D pending, C is
        // chosen and only D remains.
        std::vector<QString> pending = *playerPriorityNextIds;
        while (!pending.empty() && chosen < 0) {
            const QString id = pending.front();
            pending.erase(pending.begin());
            if (id != currentId) chosen = blockIndexOf(id);
        }
        playerPriorityNextIds = sharedPlayerList(std::move(pending));
    }
    const bool wraps = playerRepeatMode == PlayerRepeatMode::repeatQueue;
    if (chosen < 0 && playerOrderMode == PlayerOrderMode::normal) {
        if (current + 1 < static_cast<int>(playerQueue->size())) {
            chosen = current + 1;
        } else if (wraps) {
            chosen = 0;
        }
    } else if (chosen < 0) {
        reconcilePlayerShuffleOrder();
        const std::vector<QString>& order = *playerShuffleOrder;
        // The search starts from the current block's place in the order, so after a priority block
        // the shuffle goes on from where that block stands in it.
        const int at = positionOfId(order, currentId);
        if (at >= 0 && at + 1 < static_cast<int>(order.size())) {
            chosen = blockIndexOf(order[static_cast<std::size_t>(at) + 1]);
        } else if (wraps) {
            // The cycle is used up and a new one begins. Playing goes on after the current block's
            // place in it, so that block does not follow itself at once. With a single block there
            // is no place after it, and index 0 picks the same block again.
            std::vector<QString> cycle = nextShuffleCycle();
            const int from = positionOfId(cycle, currentId);
            const std::size_t next =
                from >= 0 && from + 1 < static_cast<int>(cycle.size()) ? from + 1 : 0;
            if (!cycle.empty()) chosen = blockIndexOf(cycle[next]);
            // The cycle becomes the order in force only after the choice has been read from it,
            // since the move empties it. The prepared cycle is then cleared, as it has been used.
            playerShuffleOrder = sharedPlayerList(std::move(cycle));
            playerNextShuffleCycle.reset();
        }
    }
    if (chosen < 0) {
        co_await finishPlayerQueue(automatic);
        co_return;
    }
    setPlayerPosition(0.0);
    co_await playPlayerBlock(chosen, {.startPaused = startPaused, .userInitiated = !automatic});
}

// ---- Previous ----

std::optional<PlayerCursor> PlayerState::previousPlayerCursor() const {
    const int current = currentBlockIndex();
    if (current < 0) return std::nullopt;
    // Finds the nearest playable entry strictly below `before`: with 3 it tries 2, 1 and 0, and
    // with 0 it finds nothing. The cap at the entry count covers a tune index left over from a
    // longer block.
    const auto lastPlayable = [](const PlayerQueueBlock& block,
                                 int before) -> std::optional<PlayerCursor> {
        const std::vector<set_builder::SetEntry>& entries = block.set().entries();
        for (int i = std::min(before, static_cast<int>(entries.size())) - 1; i >= 0; --i) {
            if (isPlayerEntryAvailable(entries[static_cast<std::size_t>(i)])) {
                return PlayerCursor(block.id(), block.entryIdAt(i));
            }
        }
        return std::nullopt;
    };
    const std::vector<PlayerQueueBlock>& queue = *playerQueue;
    if (auto within = lastPlayable(queue[static_cast<std::size_t>(current)], playerTuneIndex)) {
        return within;
    }
    // Earlier blocks are searched from their last entry backwards. There is no wrap, so the first
    // playable tune of the queue has no predecessor, even under repeatQueue.
    for (int b = current - 1; b >= 0; --b) {
        const PlayerQueueBlock& block = queue[static_cast<std::size_t>(b)];
        if (auto found = lastPlayable(block, static_cast<int>(block.set().entries().size()))) {
            return found;
        }
    }
    return std::nullopt;
}

QFuture<void> PlayerState::previousPlayerBlock() { return previousBlock(); }

// In normal order the predecessor comes from the queue itself; in the shuffled modes it comes from
// the history that nextBlock wrote. Going back adds nothing to that history.
concurrency::UiTask<void> PlayerState::previousBlock() {
    const std::shared_ptr<const Links> l = links_;
    if (playerQueue->empty()) co_return;
    const bool normal = playerOrderMode == PlayerOrderMode::normal;
    std::optional<PlayerCursor> target;
    if (normal) {
        target = previousPlayerCursor();
        if (!target) {
            restartPlayerEntry();
            co_return;
        }
    }
    const std::optional<PlayerTimelineSnapshot> timeline = playerTimeline();
    // Far enough into a tune, the first press only returns to its start. The history has not been
    // touched at this point, so a second press still finds the same predecessor.
    if (timeline && static_cast<double>(timeline->entryPositionMilliseconds()) >
                        previousRestartMilliseconds) {
        seekPlayerEntry();
        co_return;
    }
    const bool startPaused = !playerActive || l->playback.status() == PlaybackStatus::paused;
    if (!normal) {
        std::vector<PlayerCursor> history = *playerHistory;
        // Cursors that no longer exist in the queue are discarded on the way back, and the
        // shortened history is stored even when none of them fits.
        while (!history.empty() && !target) {
            PlayerCursor last = history.back();
            history.pop_back();
            if (cursorExists(last)) target = std::move(last);
        }
        playerHistory = sharedPlayerList(std::move(history));
        if (!target) {
            restartPlayerEntry();
            co_return;
        }
    }
    const int index = blockIndexOf(target->queueItemId());
    setPlayerPosition(0.0);
    co_await playPlayerBlock(
        index, {.startPaused = startPaused,
                .startTuneIndex = entryIndex((*playerQueue)[static_cast<std::size_t>(index)],
                                             target->entryId())});
}

// ---- Completion and the end of the queue ----

QFuture<void> PlayerState::handlePlayerCompletion() { return completion(); }

// Decides what follows a take that ended by itself. The repeat modes for a track and a set start
// the current block again; the other two go through nextBlock, which tells them apart by whether
// it wraps.
concurrency::UiTask<void> PlayerState::completion() {
    if (playerQueue->empty()) co_return;
    setPlayerPosition(0.0);
    const int current = currentBlockIndex();
    switch (playerRepeatMode) {
    case PlayerRepeatMode::repeatTrack: {
        const PlayerQueueBlock& block = (*playerQueue)[static_cast<std::size_t>(current)];
        const int count = static_cast<int>(block.set().entries().size());
        // The remembered id wins, so a looped entry moved from index 2 to 0 is found at 0. The
        // tune index serves only when no id was stored, and only within the block's range.
        const int loop = playerLoopEntryId
                             ? entryIndex(block, *playerLoopEntryId)
                             : (playerTuneIndex >= 0 && playerTuneIndex < count ? playerTuneIndex
                                                                                 : -1);
        if (loop < 0) {
            // The looped entry left its block: the queue plays on.
            playerRepeatMode = PlayerRepeatMode::repeatQueue;
            playerLoopEntryId.reset();
            co_await nextPlayerBlock(true);
        } else {
            playerTuneIndex = loop;
            co_await playPlayerBlock(current, {.tuneOnly = loop, .userInitiated = false});
        }
        break;
    }
    case PlayerRepeatMode::repeatSet:
        // No start tune is named, so playBlock begins again at the block's first playable entry.
        co_await playPlayerBlock(current, {.userInitiated = false});
        break;
    case PlayerRepeatMode::sequential:
    case PlayerRepeatMode::repeatQueue:
        // nextBlock looks within the block first. A one-tune take left over from repeatTrack
        // therefore goes on with the tune after it, not with the next block.
        co_await nextPlayerBlock(true);
        break;
    }
}

QFuture<void> PlayerState::finishPlayerQueue(bool automatic) { return finishQueue(automatic); }

concurrency::UiTask<void> PlayerState::finishQueue(bool automatic) {
    const std::shared_ptr<const Links> l = links_;
    // Both the pending timer and a set already being prepared are dropped, as no next take
    // follows.
    playerLookaheadTimer.reset();
    l->playback.cancelPlayerPrefetch();
    setPlayerPosition(0.0);
    // Cleared before the display is synced, because syncPlayerNowPlaying reads this flag to decide
    // between publishing a title and clearing it.
    playerActive = false;
    syncPlayerNowPlaying(true);
    // An automatic finish follows a take that ended on its own; only a user's skip past the end
    // can leave one to stop.
    if (!automatic && l->playback.status() != PlaybackStatus::idle) co_await l->playback.stop();
    co_await persistPlayerState();
    l->context.notify();
}

// ---- Seeking ----

void PlayerState::previewPlayerSeek(double fraction) {
    // Moves the shown position without touching playback or saving, which suits a drag in
    // progress; seekPlayer completes it with both.
    setPlayerPosition(fraction);
    links().context.notify();
}

void PlayerState::seekPlayer(double fraction) {
    previewPlayerSeek(fraction);
    // Without an active take only the position is stored; togglePlayback later starts from it.
    if (playerActive) links().playback.seek(position_);
    syncPlayerNowPlaying(true);
    persistPlayerState();
}

void PlayerState::seekPlayerEntry() {
    const std::optional<PlayerTimelineSnapshot> timeline = playerTimeline();
    if (!timeline || !timeline->canSeek()) return;
    const std::int64_t total = timeline->totalMilliseconds();
    // Turns the tune's start into a fraction of the timeline: 60000 of 240000 ms gives 0.25. A
    // total of 0 yields 0.0 instead of a division by zero.
    seekPlayer(total > 0 ? static_cast<double>(timeline->entryStartMilliseconds()) /
                               static_cast<double>(total)
                         : 0.0);
}

// ---- Modes ----

void PlayerState::setPlayerRepeatMode(PlayerRepeatMode mode) {
    if (mode == playerRepeatMode) return;
    const Links& l = links();
    playerRepeatMode = mode;
    const int current = currentBlockIndex();
    if (mode == PlayerRepeatMode::repeatTrack && current >= 0) {
        const PlayerQueueBlock& block = (*playerQueue)[static_cast<std::size_t>(current)];
        playerLoopEntryId = block.entryIdAt(playerTuneIndex);
        const std::shared_ptr<const PlaybackSegment> segment = l.playback.currentSegment();
        if (playerActive && segment) {
            // The same place, in a take that now ends after this entry.
            const double start = static_cast<double>(segment->startMilliseconds);
            const double length = static_cast<double>(segment->endMilliseconds) - start;
            // The place is measured within the segment and then carried over to the whole take.
            // For a segment from 60000 to 90000 ms, a position of 75000 is 0.5 inside; in a take
            // of 240000 ms that gives a progress of 75000 / 240000 = 0.3125. The clamp holds a
            // position outside the segment at its nearer edge.
            const double inside =
                length > 0.0
                    ? clampPosition((l.playback.positionMilliseconds() - start) / length)
                    : 0.0;
            const double duration = l.playback.durationMilliseconds();
            const double progress = duration > 0.0 ? (start + length * inside) / duration : 0.0;
            playPlayerBlock(current, {.startPaused = l.playback.status() == PlaybackStatus::paused,
                                      .startProgress = progress,
                                      .tuneOnly = playerTuneIndex});
        }
    } else if (mode != PlayerRepeatMode::repeatTrack) {
        // A running one-tune take still ends after its tune; the new mode's rules follow.
        playerLoopEntryId.reset();
    }
    persistPlayerState();
    l.context.notify();
}

void PlayerState::setPlayerOrderMode(PlayerOrderMode mode) {
    // Folded before the comparison, so choosing shuffleTracks while shuffleSets is in force
    // changes nothing and keeps the current order.
    if (mode == PlayerOrderMode::shuffleTracks) mode = PlayerOrderMode::shuffleSets;
    if (mode == playerOrderMode) return;
    playerOrderMode = mode;
    // Entering shuffle draws a new order; returning to normal empties it, since normal order reads
    // the queue directly.
    playerShuffleOrder = sharedPlayerList(mode == PlayerOrderMode::normal ? std::vector<QString>{}
                                                                      : newPlayerShuffleOrder());
    persistPlayerState();
    links().context.notify();
}

// ---- Queries ----

bool PlayerState::canAdvancePlayer() {
    const int current = currentBlockIndex();
    if (current < 0) return false;
    const PlayerQueueBlock& block = (*playerQueue)[static_cast<std::size_t>(current)];
    if (nextPlayableTuneIndex(block, playerTuneIndex)) return true;
    const QString currentId = block.id();
    for (const QString& id : *playerPriorityNextIds) {
        if (id != currentId && findBlock(id) != nullptr) return true;
    }
    // With a wrap there is a next block even in a queue of one, namely the same block again.
    if (playerRepeatMode == PlayerRepeatMode::repeatQueue) return true;
    if (playerOrderMode == PlayerOrderMode::normal) {
        return current + 1 < static_cast<int>(playerQueue->size());
    }
    reconcilePlayerShuffleOrder();
    const int at = positionOfId(*playerShuffleOrder, currentId);
    return at >= 0 && at + 1 < static_cast<int>(playerShuffleOrder->size());
}

// Names the block whose take should be prepared. Unlike canAdvancePlayer it ignores further tunes
// in the current block, and it answers the current block for the two modes in which completion
// starts that block again. Priority ids are only looked at here; nextBlock and playBlock remove
// them.
std::optional<int> PlayerState::upcomingPlayerBlockIndex() {
    const int current = currentBlockIndex();
    if (current < 0) return std::nullopt;
    if (playerRepeatMode == PlayerRepeatMode::repeatTrack ||
        playerRepeatMode == PlayerRepeatMode::repeatSet) {
        return current;
    }
    const QString currentId = (*playerQueue)[static_cast<std::size_t>(current)].id();
    for (const QString& id : *playerPriorityNextIds) {
        if (id == currentId) continue;
        if (const int index = blockIndexOf(id); index >= 0) return index;
    }
    const bool wraps = playerRepeatMode == PlayerRepeatMode::repeatQueue;
    if (playerOrderMode == PlayerOrderMode::normal) {
        if (current + 1 < static_cast<int>(playerQueue->size())) return current + 1;
        return wraps ? std::optional(0) : std::nullopt;
    }
    reconcilePlayerShuffleOrder();
    const std::vector<QString>& order = *playerShuffleOrder;
    const int at = positionOfId(order, currentId);
    if (at >= 0 && at + 1 < static_cast<int>(order.size())) {
        return blockIndexOf(order[static_cast<std::size_t>(at) + 1]);
    }
    if (!wraps) return std::nullopt;
    // Drawn now, so that the block prepared is the one the next cycle begins with.
    playerNextShuffleCycle = sharedPlayerList(nextShuffleCycle());
    const std::vector<QString>& cycle = *playerNextShuffleCycle;
    // A kept cycle has the current block at its front, so the next one is at index 1. A cycle of
    // one block has no such index and repeats the current block.
    if (cycle.size() < 2) return current;
    return blockIndexOf(cycle[1]);
}

std::optional<PlayerTimelineSnapshot> PlayerState::playerTimeline() const {
    const int current = currentBlockIndex();
    if (current < 0) return std::nullopt;
    const state::PlaybackPort& playback = links().playback;
    const double duration = playback.durationMilliseconds();
    // Written as a negation so that a NaN duration is rejected along with zero and negative ones.
    if (!(duration > 0.0)) return std::nullopt;
    const PlayerQueueBlock& block = (*playerQueue)[static_cast<std::size_t>(current)];
    const std::vector<set_builder::SetEntry>& entries = block.set().entries();
    if (playerTuneIndex < 0 || playerTuneIndex >= static_cast<int>(entries.size())) {
        return std::nullopt;
    }
    std::vector<PlaybackSegment> plan = playback.planSegments();
    std::optional<std::int64_t> entryStart;
    std::optional<std::int64_t> entryEnd;
    for (const PlaybackSegment& segment : plan) {
        // An entry may own several segments, so its bounds run from the earliest start to the
        // latest end: passes of 0 to 30000 and 30000 to 60000 ms give 0 to 60000.
        if (segment.entryIndex != playerTuneIndex) continue;
        entryStart = std::min(entryStart.value_or(segment.startMilliseconds), segment.startMilliseconds);
        entryEnd = std::max(entryEnd.value_or(segment.endMilliseconds), segment.endMilliseconds);
    }
    if (!entryStart) return std::nullopt;

    const int entryRepeats = entries[static_cast<std::size_t>(playerTuneIndex)].repeats();
    const std::shared_ptr<const PlaybackSegment> segment = playback.currentSegment();
    const double stopTime = playback.stopTimeMilliseconds();
    // A stop time of at least 1 ms replaces the duration, so the timeline of a take that ends
    // early runs only to its stop.
    const std::int64_t total = wholeMilliseconds(stopTime >= 1.0 ? stopTime : duration);
    std::vector<double> marks;
    std::stable_sort(plan.begin(), plan.end(), [](const PlaybackSegment& a, const PlaybackSegment& b) {
        return a.startMilliseconds < b.startMilliseconds;
    });
    std::optional<int> previousEntry;
    // A mark is set where the entry changes, not at each pass. With entry 0 starting at 0 and
    // 30000, entry 1 at 60000 and a total of 120000 ms, only 0.5 is kept: the mark at 0 is
    // dropped, as is any at or beyond the end. This relies on the sort by start time above.
    for (const PlaybackSegment& passage : plan) {
        if (previousEntry != passage.entryIndex && total > 0) {
            const double mark =
                static_cast<double>(passage.startMilliseconds) / static_cast<double>(total);
            if (mark > 0.0 && mark < 1.0) marks.push_back(mark);
        }
        previousEntry = passage.entryIndex;
    }
    const double position = playback.positionMilliseconds();
    const double musicEnd = playback.musicEndMilliseconds();
    PlayerTimelinePhase phase = PlayerTimelinePhase::ending;
    // Completion outranks the position. Otherwise the phase is music until the music's end, and
    // stays so when nothing follows it. With music to 95000 in a take of 100000 ms, a position of
    // 97000 is in the ending.
    if (playback.endReason() == reelvane::playback::PlaybackEndReason::completed) {
        phase = PlayerTimelinePhase::complete;
    } else if (position < musicEnd || !(musicEnd < duration)) {
        phase = PlayerTimelinePhase::music;
    }
    return PlayerTimelineSnapshot({
        .repeat = segment && segment->entryIndex == playerTuneIndex ? segment->pass : entryRepeats,
        .entryRepeats = entryRepeats,
        .positionMilliseconds = wholeMilliseconds(position),
        .entryStartMilliseconds = *entryStart,
        .entryEndMilliseconds = *entryEnd,
        .totalMilliseconds = total,
        .sectionMarks = std::move(marks),
        .phase = phase,
    });
}

// ---- The now-playing display and the prepared next take ----

void PlayerState::syncPlayerNowPlaying(bool force) {
    // Publishes title and status while the player mode is shown with an active take, and clears
    // the display otherwise. Unless forced, an unchanged pair or an already cleared display is not
    // published again, so frequent calls stay cheap.
    const Links& l = links();
    const int current = currentBlockIndex();
    if (l.practice.mainMode == state::MainMode::player && playerActive && current >= 0) {
        const std::vector<set_builder::SetEntry>& entries =
            (*playerQueue)[static_cast<std::size_t>(current)].set().entries();
        if (entries.empty()) return;
        const int entry = std::clamp(playerTuneIndex, 0, static_cast<int>(entries.size()) - 1);
        const QString title = entries[static_cast<std::size_t>(entry)].tune().title();
        const PlaybackStatus status = l.playback.status();
        if (!force && nowPlayingTitle == title && nowPlayingStatus == status) return;
        nowPlayingTitle = title;
        nowPlayingStatus = status;
    } else {
        if (!force && !nowPlayingTitle) return;
        nowPlayingTitle.reset();
        nowPlayingStatus.reset();
    }
    l.nowPlaying.publish(nowPlayingTitle, nowPlayingStatus);
}

// Asked when the timer is set and again when it fires, because playback may have paused or a
// preview begun during the delay.
bool PlayerState::lookaheadWanted() const {
    const Links& l = links();
    return !l.context.isDisposed() && playerActive && !l.previews.previewing &&
           l.playback.isPlaying();
}

// Each call drops the pending timer and starts the delay anew, so a burst of changes leads to one
// prefetch. Outside of playback the call only cancels.
void PlayerState::schedulePlayerLookahead() {
    playerLookaheadTimer.reset();
    if (!links_ || !lookaheadWanted()) return;
    playerLookaheadTimer = links().context.timers().startSingleShot(lookaheadDelay, [this] {
        // The handle is moved, not reset, so that the timer is not destroyed while its own
        // callback runs. It is released when a later timer takes its place.
        firedLookaheadTimer_ = std::move(playerLookaheadTimer);
        prefetchUpcoming();
    });
}

void PlayerState::prefetchUpcoming() {
    if (!lookaheadWanted() || playerQueue->empty()) return;
    const Links& l = links();
    if (const std::optional<int> upcoming = upcomingPlayerBlockIndex(); upcoming && *upcoming >= 0) {
        // The global settings are applied just as in playBlock, so the set prepared here matches
        // the one later handed over to play.
        l.playback.prefetchPlayerSet(l.settings.withGlobalPlaybackSettings(
            (*playerQueue)[static_cast<std::size_t>(*upcoming)].set()));
    } else {
        // With no block to follow, a set prepared under earlier modes or an earlier queue is given
        // up.
        l.playback.cancelPlayerPrefetch();
    }
}

}  // namespace reelvane::player
