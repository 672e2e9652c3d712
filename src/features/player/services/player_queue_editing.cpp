// Editing the player queue: blocks added from a tune, a saved set, a play list or the
// favourites; moving, removing and clearing blocks; the repeats and tempo of a block, and the
// counts the queue's header shows.
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <nlohmann/json.hpp>

#include "core/foundation/json.h"
#include "core/foundation/uuids.h"
#include "core/playback/playback_segment.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/practice/playback_scene.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/preview_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/player/domain/player_queue_adjustments.h"
#include "features/player/services/player_shuffle_order.h"
#include "features/player/services/player_state.h"

namespace reelvane::player {

namespace {

using set_builder::SetEntry;
using set_builder::TradSet;

// Repeats stay between 1 and 5 for each entry. withEntryRepeats applies these limits, so both
// repeat setters share them.
constexpr int kFewestBlockRepeats = 1;
constexpr int kMostBlockRepeats = 5;

// Pulls a request outside the limits to the nearer one instead of refusing it: 0 becomes 1 and 9
// becomes 5.
int heldBlockRepeats(int repeats) {
    return std::clamp(repeats, kFewestBlockRepeats, kMostBlockRepeats);
}

/// The set with entry `index` (every entry when none) played `repeats` times; everything else
/// of each entry, its id included, stays.
TradSet withEntryRepeats(const TradSet& set, std::optional<int> index, int repeats) {
    std::vector<SetEntry> entries = set.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Without an index each entry matches. An index that fits no entry matches none, and the
        // set comes back with its repeats as they were.
        if (!index || static_cast<std::size_t>(*index) == i)
            entries[i] = entries[i].copyWith({.repeats = heldBlockRepeats(repeats)});
    }
    return set.copyWith({.entries = std::move(entries)});
}

// Compares the compact JSON the two sets are stored as, so a difference that toJson does not write
// counts as no change. replaceBlockSet uses this to skip pointless writes and restarts.
bool sameStoredSet(const TradSet& a, const TradSet& b) {
    return json::dumpCompact(a.toJson()) == json::dumpCompact(b.toJson());
}

/// True when both sets hold the same tunes, entry by entry.
bool sameTunes(const TradSet& a, const TradSet& b) {
    // The form of std::equal that takes both ends returns false for lists of different length, so
    // a shorter set does not match the start of a longer one. Order counts; tempo and repeats do
    // not.
    return std::equal(a.entries().begin(), a.entries().end(), b.entries().begin(),
                      b.entries().end(), [](const SetEntry& x, const SetEntry& y) {
                          return x.tune().id() == y.tune().id();
                      });
}

}  // namespace

// ---- Building blocks ----

PlayerQueueBlock PlayerState::playerBlock(const TradSet& set, PlayerSourceType sourceType,
                                          BlockSources sources) const {
    // Each entry gets an id of its own, at the same position as the entry in the set. Cursors name
    // entries by these ids, so a tune that stands twice in a set can still be told apart.
    std::vector<QString> entryIds;
    entryIds.reserve(set.entries().size());
    for (std::size_t i = 0; i < set.entries().size(); ++i) entryIds.push_back(uuids::v4());
    return PlayerQueueBlock({.id = links().context.newId(),
                             .sourceType = sourceType,
                             .title = set.name(),
                             .set = set,
                             .sourceSetId = std::move(sources.sourceSetId),
                             .sourceListId = std::move(sources.sourceListId),
                             .sourceSetName = std::move(sources.sourceSetName),
                             .sourceListName = std::move(sources.sourceListName),
                             .importBatchId = std::move(sources.importBatchId),
                             .entryIds = std::move(entryIds)});
}

// A lone tune is queued as a set with one entry, so the rest of the player handles a single kind
// of block. The session defaults for the tune's rhythm supply what is not replaced here.
TradSet PlayerState::singleTuneSet(const library::Tune& tune) const {
    return links().settings.newSessionDefaultsForRhythm(tune.rhythm())
        .copyWith({.name = tune.title(),
                   .entries = std::vector{state::SavedCollections::newSetEntry(tune, 1)},
                   .clearProfile = true});
}

// A block is live when the app is in player mode, the player is active and this block is the
// selected one. Edits to any other block change the stored queue without touching playback.
bool PlayerState::isLiveBlock(const QString& id) const {
    return links().practice.mainMode == state::MainMode::player && playerActive &&
           playerQueueItemId == id;
}

// Finds the place behind the current block and behind the blocks already queued to play next, so
// that several such additions play in the order they were made. With the current block at 2 and
// earlier additions at 3 and 4, the index goes 3, 4, 5.
int PlayerState::playerNextInsertionIndex() const {
    const int length = static_cast<int>(playerQueue->size());
    int index = std::min(playerBlockIndex + 1, length);
    for (const QString& id : *playerPriorityNextIds) {
        const int at = blockIndexOf(id);
        // A waiting block that has left the queue gives -1, and one that stands before the index
        // reached so far does not pull it back.
        if (at >= 0 && at >= index) index = at + 1;
    }
    return std::clamp(index, 0, length);
}

// ---- Adding ----

concurrency::UiTask<bool> PlayerState::enterPlayerScene(bool openPage) {
    const Links& l = links();
    // With no confirmer set there is no scene switch to ask for: the addition goes ahead, and the
    // page setting stays as it is.
    if (!l.scene.playbackSceneConfirmer) co_return true;
    const bool switched = co_await l.scene.requestPlaybackScene(state::MainMode::player);
    // The switch may be refused, or the context disposed of during the wait. In both cases the
    // callers give up before they change the queue.
    if (!switched || l.context.isDisposed()) co_return false;
    if (openPage) l.settings.setScorePreferences({.page = playbackPage});
    co_return true;
}

// Needs at least one block, because the first one's id is read without a check; the callers leave
// early or skip the call when they have none. With playNow the first added block is selected here,
// and starting it is left to the caller.
void PlayerState::appendBlocks(std::vector<PlayerQueueBlock> blocks, bool playNow) {
    std::vector<PlayerQueueBlock> queue = *playerQueue;
    // The id is copied out before the blocks are moved into the queue, since a moved-from block
    // can no longer be relied on to hold it.
    const QString first = blocks.front().id();
    queue.insert(queue.end(), std::make_move_iterator(blocks.begin()),
                 std::make_move_iterator(blocks.end()));
    playerQueue = sharedPlayerList(std::move(queue));
    if (playNow) selectPlayerBlock(first);
}

// Starts whatever block playerBlockIndex points at, so the block to be heard must have been
// selected before. The callers get here after a wait, hence the check that the context still
// exists.
QFuture<void> PlayerState::playCurrentBlockNow() {
    if (links().context.isDisposed()) return QtFuture::makeReadyFuture();
    PlayStart start;
    start.userInitiated = true;
    return playPlayerBlock(playerBlockIndex, start);
}

QFuture<void> PlayerState::addTuneToPlayer(const library::Tune& tune, TuneAddition addition) {
    return addTune(tune, addition);
}

// The tune is taken by value because the coroutine outlives the call that started it: a reference
// to the caller's tune could dangle after the first co_await. The other coroutines started from
// public methods copy their arguments for the same reason.
concurrency::UiTask<void> PlayerState::addTune(library::Tune tune, TuneAddition addition) {
    if (!co_await enterPlayerScene(true)) co_return;
    const PlayerQueueBlock block = playerBlock(singleTuneSet(tune), PlayerSourceType::single);
    std::vector<PlayerQueueBlock> queue = *playerQueue;
    // The place is worked out after the scene switch, from the queue as it is by then, since the
    // queue may have changed during the wait.
    const int at = addition.playNext && !queue.empty() ? playerNextInsertionIndex()
                                                       : static_cast<int>(queue.size());
    queue.insert(queue.begin() + at, block);
    playerQueue = sharedPlayerList(std::move(queue));
    // Remembering the id makes the next such addition land behind this one, and lets the block
    // come first when a successor is sought after a removal.
    if (addition.playNext) {
        std::vector<QString> next = *playerPriorityNextIds;
        next.push_back(block.id());
        playerPriorityNextIds = sharedPlayerList(std::move(next));
    }
    if (addition.playNow) {
        selectPlayerBlock(block.id());
    } else if (playerQueueItemId) {
        // Selecting the same id again looks up its index afresh, so that playerBlockIndex keeps
        // matching playerQueueItemId after the insertion.
        selectPlayerBlock(*playerQueueItemId);
    }
    co_await persistPlayerState();
    links().context.notify();
    // Playback starts last, once the queue with the new block has been handed to the store and
    // announced.
    if (addition.playNow) co_await playCurrentBlockNow();
}

QFuture<void> PlayerState::addSavedSetToPlayer(const QString& setId, SavedSetAddition addition) {
    return addSavedSet(setId, addition);
}

concurrency::UiTask<void> PlayerState::addSavedSet(QString setId, SavedSetAddition addition) {
    // When the player is to be opened, the page is left alone here and set after the block has
    // been added, so the page does not open on a queue that still lacks it.
    if (!co_await enterPlayerScene(!addition.openPlayer)) co_return;
    const Links& l = links();
    const std::vector<set_builder::SavedTradSet>& saved = l.collections.savedSets;
    const auto found = std::find_if(saved.begin(), saved.end(),
                                    [&setId](const auto& set) { return set.id() == setId; });
    // A set that is no longer saved, or that has no entries, adds nothing. The scene switch above
    // has been made by then and stays.
    if (found == saved.end() || found->set().entries().empty()) co_return;
    appendBlocks({playerBlock(found->set(), PlayerSourceType::set,
                              {.sourceSetId = setId, .sourceSetName = found->set().name()})},
                 addition.playNow);
    co_await persistPlayerState();
    // Opening the page notifies in place of the addition's own notification.
    if (addition.openPlayer) {
        if (!l.context.isDisposed()) l.settings.setScorePreferences({.page = playbackPage});
    } else {
        l.context.notify();
    }
    if (addition.playNow) co_await playCurrentBlockNow();
}

QFuture<void> PlayerState::addSavedListToPlayer(const QString& listId, bool playNow) {
    return addSavedList(listId, playNow);
}

concurrency::UiTask<void> PlayerState::addSavedList(QString listId, bool playNow) {
    if (!co_await enterPlayerScene(true)) co_return;
    const Links& l = links();
    const std::vector<set_builder::SavedTradList>& lists = l.collections.savedLists;
    const auto list = std::find_if(lists.begin(), lists.end(),
                                   [&listId](const auto& saved) { return saved.id() == listId; });
    if (list == lists.end()) co_return;
    // One batch id is shared by the blocks of this import, so they can be recognised as having
    // come in together, even when the same list is added twice.
    const QString batch = l.context.newId();
    std::vector<PlayerQueueBlock> blocks;
    // The outer loop runs over the list's ids, so the blocks follow the order of the list and not
    // that of the saved sets. A set listed twice gives two blocks, each with its own id.
    for (const QString& setId : list->setIds()) {
        for (const set_builder::SavedTradSet& saved : l.collections.savedSets) {
            // Sets that were deleted since the list was made find no match, and empty ones are
            // passed over; the rest of the list is still added.
            if (saved.id() != setId || saved.set().entries().empty()) continue;
            blocks.push_back(playerBlock(saved.set(), PlayerSourceType::setlist,
                                         {.sourceSetId = setId,
                                          .sourceListId = listId,
                                          .sourceSetName = saved.set().name(),
                                          .sourceListName = list->name(),
                                          .importBatchId = batch}));
        }
    }
    if (blocks.empty()) co_return;
    appendBlocks(std::move(blocks), playNow);
    co_await persistPlayerState();
    l.context.notify();
    if (playNow) co_await playCurrentBlockNow();
}

QFuture<void> PlayerState::addFavoritesToPlayer(bool shuffle) { return addFavorites(shuffle); }

concurrency::UiTask<void> PlayerState::addFavorites(bool shuffle) {
    const Links& l = links();
    // The shuffle below works on this copy, so the order of the favourites themselves does not
    // change.
    std::vector<library::Tune> tunes = *l.favorites.favoriteTunes();
    // This mixes the order in which the tunes enter the queue. It is separate from the player's
    // order mode, which stays as it is.
    if (shuffle) {
        PlayerShuffleGenerator generator = playerShuffleGenerator(l.context.clock());
        std::shuffle(tunes.begin(), tunes.end(), generator);
    }
    std::vector<PlayerQueueBlock> blocks;
    blocks.reserve(tunes.size());
    for (const library::Tune& tune : tunes)
        blocks.push_back(playerBlock(singleTuneSet(tune), PlayerSourceType::favorites));
    // appendBlocks cannot take an empty list, so having no favourites skips it. The state is still
    // written and announced.
    if (!blocks.empty()) appendBlocks(std::move(blocks), false);
    co_await persistPlayerState();
    l.context.notify();
}

// ---- Moving, removing, clearing ----

void PlayerState::movePlayerBlock(int from, int to) {
    std::vector<PlayerQueueBlock> queue = *playerQueue;
    if (from < 0 || static_cast<std::size_t>(from) >= queue.size()) return;
    PlayerQueueBlock moved = queue[static_cast<std::size_t>(from)];
    queue.erase(queue.begin() + from);
    // The target index counts in the queue without the moved block. Moving B from 1 to 2 in A B C
    // D first leaves A C D and then gives A C B D. Targets outside the queue end up at its nearer
    // end.
    const int at = std::clamp(to, 0, static_cast<int>(queue.size()));
    queue.insert(queue.begin() + at, std::move(moved));
    playerQueue = sharedPlayerList(std::move(queue));
    // The selection follows the block, not the position: the current block may have been moved
    // itself or shifted by the move, so its index is looked up again by id.
    if (playerQueueItemId) selectPlayerBlock(*playerQueueItemId);
    // The normal order keeps no shuffle order.
    if (playerOrderMode != PlayerOrderMode::normal) reconcilePlayerShuffleOrder();
    persistPlayerState();
    links().context.notify();
}

// Chooses the block to carry on with when the one at `index` is taken out. It has to run while
// that block is still in the queue, because its place in the play order is where the search
// starts.
std::optional<QString> PlayerState::successorAfterQueueRemoval(int index) {
    const std::vector<PlayerQueueBlock>& queue = *playerQueue;
    if (index < 0 || static_cast<std::size_t>(index) >= queue.size()) return std::nullopt;
    const QString removed = queue[static_cast<std::size_t>(index)].id();
    std::vector<QString> order;
    if (playerOrderMode == PlayerOrderMode::normal) {
        for (const PlayerQueueBlock& block : queue) order.push_back(block.id());
    } else {
        // Bringing the shuffle order in line first makes sure that it holds the removed block and
        // each block added since it was drawn; otherwise some could not be found as successors.
        reconcilePlayerShuffleOrder();
        order = *playerShuffleOrder;
    }
    // A candidate must be another block, still be in the queue and have at least one tune that can
    // be played.
    const auto canTakeOver = [this, &removed](const QString& id) {
        const PlayerQueueBlock* block = id == removed ? nullptr : findBlock(id);
        return block != nullptr && nextPlayableTuneIndex(*block, -1).has_value();
    };
    // Blocks queued to play next go before the play order, in the order they were added.
    for (const QString& id : *playerPriorityNextIds) {
        if (canTakeOver(id)) return id;
    }
    // After the removed block in play order, then round to the blocks before it.
    const auto at = std::find(order.begin(), order.end(), removed);
    // With the order A B C D and C removed, the search starts at 3 and tries D, A, B. With D
    // removed it starts at 4, which the remainder below turns into 0, so A comes first.
    const std::size_t start = at == order.end() ? 0 : static_cast<std::size_t>(at - order.begin()) + 1;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const QString& id = order[(start + k) % order.size()];
        if (canTakeOver(id)) return id;
    }
    return std::nullopt;
}

QFuture<void> PlayerState::removePlayerBlock(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= playerQueue->size())
        return QtFuture::makeReadyFuture();
    const Links& l = links();
    // Copied rather than referenced, because the list that holds the block is replaced further
    // down while the id is still needed.
    const QString removed = (*playerQueue)[static_cast<std::size_t>(index)].id();
    const bool wasCurrent = playerQueueItemId == removed;
    const bool wasPlaying = wasCurrent && playerActive;
    // The status is read before anything is stopped or restarted, so that a paused player can stay
    // paused on the successor.
    const bool paused = l.playback.status() == playback::PlaybackStatus::paused;
    // Has to come before the erase: successorAfterQueueRemoval looks up the block by its index in
    // the unchanged queue.
    const std::optional<QString> successor =
        wasCurrent ? successorAfterQueueRemoval(index) : std::nullopt;

    std::vector<PlayerQueueBlock> queue = *playerQueue;
    queue.erase(queue.begin() + index);
    // The history, the shuffle order and the waiting ids refer to blocks by id. They drop the
    // removed one together with the queue, so none of them keeps pointing at a block that is gone.
    std::vector<PlayerCursor> history = *playerHistory;
    std::erase_if(history, [&removed](const PlayerCursor& c) { return c.queueItemId() == removed; });
    std::vector<QString> shuffle = *playerShuffleOrder;
    std::erase(shuffle, removed);
    std::vector<QString> next = *playerPriorityNextIds;
    std::erase(next, removed);
    playerQueue = sharedPlayerList(std::move(queue));
    playerHistory = sharedPlayerList(std::move(history));
    playerShuffleOrder = sharedPlayerList(std::move(shuffle));
    playerPriorityNextIds = sharedPlayerList(std::move(next));

    const std::vector<PlayerQueueBlock>& left = *playerQueue;
    if (left.empty()) {
        playerBlockIndex = 0;
        playerTuneIndex = 0;
        setPlayerPosition(0.0);
        playerQueueItemId.reset();
    } else if (wasCurrent) {
        // With no playable successor the block that slid into the gap is selected, or the first
        // one when the last was removed: index 3 with three blocks left gives 3 % 3 = 0.
        selectPlayerBlock(successor.value_or(left[static_cast<std::size_t>(index) % left.size()].id()));
        playerTuneIndex = 0;
        setPlayerPosition(0.0);
    } else if (playerQueueItemId) {
        // Removing a block before the current one shifts it down by one, so its index is looked up
        // again by id. The tune and the position stay, as the same block remains current.
        selectPlayerBlock(*playerQueueItemId);
    }
    // The looped entry is given up along with the current block. Removing any other block leaves
    // the loop alone.
    if (wasCurrent) playerLoopEntryId.reset();

    if (wasPlaying && successor) {
        // The start writes the state and notifies.
        PlayStart start;
        start.startPaused = paused;
        // The successor was accepted for having a playable tune and is still in the queue, so both
        // the block and the index exist here. Counting from -1 finds its first playable tune.
        start.startTuneIndex = nextPlayableTuneIndex(*findBlock(*successor), -1);
        start.userInitiated = false;
        return playPlayerBlock(playerBlockIndex, start);
    }
    // Reached when the playing block is gone and nothing else can be played. Playback ends, and
    // the warning appears when blocks remain, since an empty queue explains itself.
    if (wasPlaying) {
        playerActive = false;
        syncPlayerNowPlaying(true);
        l.playback.stop();
        if (!left.empty()) l.context.warn(QString::fromUtf16(noPlayableEntry));
    }
    persistPlayerState();
    l.context.notify();
    return QtFuture::makeReadyFuture();
}

// Empties the queue with everything that refers to it: history, orders, place, loop and plan. The
// repeat mode and the order mode are settings of the player and survive.
void PlayerState::clearPlayerQueue() {
    const Links& l = links();
    playerQueue = sharedPlayerList<PlayerQueueBlock>();
    playerHistory = sharedPlayerList<PlayerCursor>();
    playerShuffleOrder = sharedPlayerList<QString>();
    playerPriorityNextIds = sharedPlayerList<QString>();
    playerBlockIndex = 0;
    playerTuneIndex = 0;
    setPlayerPosition(0.0);
    playerQueueItemId.reset();
    playerLoopEntryId.reset();
    playerPlanStartTuneIndex = 0;
    playerPlanTuneOnly = false;
    // playerActive is read before it is cleared on the next line; the other way round the playback
    // would not be stopped.
    if (playerActive) l.playback.stop();
    playerActive = false;
    syncPlayerNowPlaying(true);
    persistPlayerState();
    l.context.notify();
}

// ---- Repeats and tempo ----

QFuture<void> PlayerState::setPlayerSetRepeats(const QString& blockId, int repeats) {
    const int index = blockIndexOf(blockId);
    if (index < 0) return QtFuture::makeReadyFuture();
    const TradSet& set = (*playerQueue)[static_cast<std::size_t>(index)].set();
    return updatePlayerQueueSet(index, withEntryRepeats(set, std::nullopt, repeats), true);
}

QFuture<void> PlayerState::setPlayerTuneRepeats(const QString& blockId, int entryIndex,
                                                int repeats) {
    const int index = blockIndexOf(blockId);
    if (index < 0) return QtFuture::makeReadyFuture();
    const TradSet& set = (*playerQueue)[static_cast<std::size_t>(index)].set();
    // The entry is checked here because withEntryRepeats would quietly change nothing for an index
    // outside the set.
    if (entryIndex < 0 || static_cast<std::size_t>(entryIndex) >= set.entries().size())
        return QtFuture::makeReadyFuture();
    return updatePlayerQueueSet(index, withEntryRepeats(set, entryIndex, repeats), true);
}

QFuture<bool> PlayerState::setPlayerItemBpm(const QString& blockId, const TradSet& referenceSet,
                                            std::optional<int> entryIndex, double bpm) {
    return retimeBlock(blockId, referenceSet, entryIndex, bpm);
}

// Returns false, with nothing changed, when the block is gone, the entry is out of range or the
// tunes differ from the ones the control was showing. True means the new tempo was passed on, even
// if it equals the old one.
concurrency::UiTask<bool> PlayerState::retimeBlock(QString blockId, TradSet referenceSet,
                                                   std::optional<int> entryIndex, double bpm) {
    const int index = blockIndexOf(blockId);
    if (index < 0) co_return false;
    const TradSet set = (*playerQueue)[static_cast<std::size_t>(index)].set();
    if (entryIndex && (*entryIndex < 0 || static_cast<std::size_t>(*entryIndex) >= set.entries().size()))
        co_return false;
    // The tempo control showed another set than the block now holds.
    if (!sameTunes(set, referenceSet)) co_return false;
    TradSet retimed = PlayerQueueAdjustments::planBpm(set, entryIndex, bpm, referenceSet).set();
    co_await updatePlayerQueueSet(index, retimed);
    co_return true;
}

// Looks the block up by id at the moment of writing, so it works after a wait in which the queue
// was reordered. False tells the caller that the block is no longer there.
bool PlayerState::putBlockSet(const QString& id, const TradSet& set) {
    const int at = blockIndexOf(id);
    if (at < 0) return false;
    std::vector<PlayerQueueBlock> queue = *playerQueue;
    queue[static_cast<std::size_t>(at)] = queue[static_cast<std::size_t>(at)].withSet(set);
    playerQueue = sharedPlayerList(std::move(queue));
    return true;
}

QFuture<void> PlayerState::updatePlayerQueueSet(int index, const TradSet& set, bool repeatsChanged) {
    return replaceBlockSet(index, set, repeatsChanged);
}

// Puts a changed set into a block. A new tempo can be handed to the running playback, while new
// repeats change the length of the arrangement, so a live block is started again at the matching
// place.
concurrency::UiTask<void> PlayerState::replaceBlockSet(int index, TradSet set, bool repeatsChanged) {
    if (index < 0 || static_cast<std::size_t>(index) >= playerQueue->size()) co_return;
    const Links& l = links();
    // A copy, because the queue may be replaced during the waits below while the block's id and
    // old set are still needed.
    const PlayerQueueBlock block = (*playerQueue)[static_cast<std::size_t>(index)];
    const bool live = isLiveBlock(block.id());
    if (sameStoredSet(set, block.set())) {
        if (live && !repeatsChanged) l.playback.updateLiveTempo(set);
        co_return;
    }
    if (!repeatsChanged) {
        putBlockSet(block.id(), set);
        // While a preview is running the new tempo is stored but not sent to the playback.
        if (live && !l.previews.previewing) l.playback.updateLiveTempo(set);
        l.context.notify();
        co_await persistPlayerState();
        co_return;
    }
    std::optional<double> resumeAt;
    // The place is worked out while the old arrangement is still playing and before the new set
    // goes into the queue, as it depends on both.
    if (live) resumeAt = co_await resumeQuarterAfterRepeats(block.set(), set);
    // The block may have moved or gone while the maps loaded.
    if (l.context.isDisposed() || !putBlockSet(block.id(), set)) co_return;
    co_await persistPlayerState();
    l.context.notify();
    // The listener may have moved to another block or stopped during the waits. The new repeats
    // are then stored, and playback is left alone.
    if (!live || !isLiveBlock(block.id()) || l.context.isDisposed()) co_return;
    PlayStart start =
        plannedStart(0.0, l.playback.status() == playback::PlaybackStatus::paused, false);
    // resumeAt holds a value here, since this point is reached only by a block that was live. The
    // lower bound keeps the start from falling before the beginning.
    start.startQuarter = std::max(*resumeAt, 0.0);
    // The index is looked up again by id, as the one passed in may be out of date after the waits.
    co_await playPlayerBlock(blockIndexOf(block.id()), start);
}

// Translates the current place into the arrangement with the new repeats. It measures how far
// playback is into the current segment and passes that with the segment's pass and entry to
// resumeQuarter. The old set is read before the first wait; the new one is a copy.
concurrency::UiTask<double> PlayerState::resumeQuarterAfterRepeats(const TradSet& oldSet,
                                                                   TradSet set) {
    const Links& l = links();
    const state::PlaybackPort& playback = l.playback;
    // Both conversions use the old set's tempo, so their difference is the distance into the
    // segment. A position at quarter 70 in a segment starting at quarter 64 gives 6.
    const int quarterBpm = oldSet.bpm();
    const double positionQuarter = playback.scoreQuarterForPositionMilliseconds(
        std::llround(playback.positionMilliseconds()), quarterBpm);
    const std::shared_ptr<const playback::PlaybackSegment> segment = playback.currentSegment();
    // Without a segment or the score assets there is nothing to translate with, so the plain
    // position is kept.
    if (!segment || !l.scoreAssets) co_return positionQuarter;
    const double segmentQuarter =
        playback.scoreQuarterForPositionMilliseconds(segment->startMilliseconds, quarterBpm);
    // The take leaves out entries without a compiled score, and so does the arrangement the
    // maps describe; the segment's entry is counted among the entries that have one.
    std::vector<SetEntry> scored;
    std::vector<QFuture<score::ScoreSource>> loads;
    int scoredIndex = -1;
    for (std::size_t i = 0; i < set.entries().size(); ++i) {
        const SetEntry& entry = set.entries()[i];
        if (!entry.tune().playbackPath()) continue;
        // If A and C have a score and B has none, a segment with entry index 2 gets scored index
        // 1. It stays -1 when the segment's entry has no score.
        if (static_cast<int>(i) == segment->entryIndex) scoredIndex = static_cast<int>(scored.size());
        scored.push_back(entry);
        loads.push_back(l.scoreAssets->forTune(entry.tune()));
    }
    PlayerQueueAdjustments::PlaybackMaps maps;
    // The loads were all started in the loop above, so they can overlap. Awaiting them in the same
    // order keeps each map at the position of its entry in `scored`.
    for (QFuture<score::ScoreSource>& load : loads) maps.push_back(co_await load);
    co_return PlayerQueueAdjustments::resumeQuarter(set.copyWith({.entries = std::move(scored)}),
                                                    maps, segment->pass, scoredIndex,
                                                    positionQuarter - segmentQuarter);
}

// ---- Counts ----

int PlayerState::playerQueueTuneCount() const {
    std::size_t count = 0;
    // Counts entries, not different tunes: a tune that stands in two blocks counts twice, and
    // repeats add nothing.
    for (const PlayerQueueBlock& block : *playerQueue) count += block.set().entries().size();
    return static_cast<int>(count);
}

int PlayerState::playerUnavailableTuneCount() const {
    int count = 0;
    for (const PlayerQueueBlock& block : *playerQueue) {
        // Entries are counted one by one, so a block with two unplayable tunes out of three adds
        // 2.
        count += static_cast<int>(std::count_if(block.set().entries().begin(),
                                                block.set().entries().end(),
                                                [](const SetEntry& e) { return !isPlayerEntryAvailable(e); }));
    }
    return count;
}

}  // namespace reelvane::player
