/*
 * Keeps the player's queue and place, answers lookups on them and carries both to and from the
 * preference store. Links must be attached before anything that reaches the store, the library or
 * the context. Saving writes two records, one for the queue and one for the place in it; restoring
 * reads the queue first, because the place is checked against it. The selection is held as both an
 * id and an index, and selectPlayerBlock sets the two together.
 */
#include "features/player/services/player_state.h"

#include <QtDebug>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/concurrency/timer_source.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/library/library_state.h"
#include "core/state/state_context.h"
#include "core/state/stored_records.h"
#include "features/player/services/player_shuffle_order.h"

namespace reelvane::player {

namespace {

// These blocks are the ones rebuildPlayerSetBlocks reads anew; blocks from single tunes and
// favourites are kept as they are.
bool isSavedCollectionBlock(const PlayerQueueBlock& block) {
    return block.sourceType() == PlayerSourceType::set ||
           block.sourceType() == PlayerSourceType::setlist;
}

}  // namespace

double PlayerState::clampPosition(double position) {
    // NaN has to be caught first: its comparisons are all false, so std::clamp would hand it back
    // unchanged.
    if (std::isnan(position)) return 0.0;
    return std::clamp(position, 0.0, maxPosition);
}

PlayerState::PlayerState()
    : playerQueue(sharedPlayerList<PlayerQueueBlock>()),
      playerHistory(sharedPlayerList<PlayerCursor>()),
      playerShuffleOrder(sharedPlayerList<QString>()),
      playerPriorityNextIds(sharedPlayerList<QString>()) {}

PlayerState::~PlayerState() = default;

// A tune can be played when it is not missing and its text holds more than white space.
bool PlayerState::isPlayerEntryAvailable(const set_builder::SetEntry& entry) {
    const library::Tune& tune = entry.tune();
    return !tune.isMissing() && !tune.abc().trimmed().isEmpty();
}

int PlayerState::entryIndex(const PlayerQueueBlock& block, const QString& entryId) {
    const int count = static_cast<int>(block.set().entries().size());
    for (int i = 0; i < count; ++i) {
        if (block.entryIdAt(i) == entryId) return i;
    }
    return -1;
}

// Searches behind `after` without going round to the start. Passing -1 begins at the first entry;
// with four entries and `after` at 1, entries 2 and 3 are tried.
std::optional<int> PlayerState::nextPlayableTuneIndex(const PlayerQueueBlock& block, int after) {
    const std::vector<set_builder::SetEntry>& entries = block.set().entries();
    const int count = static_cast<int>(entries.size());
    for (int i = std::max(after + 1, 0); i < count; ++i) {
        if (isPlayerEntryAvailable(entries[static_cast<std::size_t>(i)])) return i;
    }
    return std::nullopt;
}

// An unknown id leaves the old selection in place. The tune index and the position are not
// touched, so a caller that changes to another block resets them itself.
void PlayerState::selectPlayerBlock(const QString& id) {
    const int index = blockIndexOf(id);
    if (index < 0) return;
    playerQueueItemId = id;
    playerBlockIndex = index;
}

std::optional<PlayerCursor> PlayerState::currentPlayerCursor() const {
    const std::vector<PlayerQueueBlock>& queue = *playerQueue;
    if (playerBlockIndex < 0 || static_cast<std::size_t>(playerBlockIndex) >= queue.size()) {
        return std::nullopt;
    }
    const PlayerQueueBlock& block = queue[static_cast<std::size_t>(playerBlockIndex)];
    const int count = static_cast<int>(block.set().entries().size());
    if (count == 0) return std::nullopt;
    // The tune index may lie beyond the end of the block, so it is held to its entries: index 5 in
    // a block of three gives the last one, 2.
    return PlayerCursor(block.id(), block.entryIdAt(std::clamp(playerTuneIndex, 0, count - 1)));
}

bool PlayerState::cursorExists(const std::vector<PlayerQueueBlock>& queue,
                               const PlayerCursor& cursor) {
    // Both parts must match within one block; an entry id found in another block does not count.
    return std::any_of(queue.begin(), queue.end(), [&cursor](const PlayerQueueBlock& block) {
        return block.id() == cursor.queueItemId() && entryIndex(block, cursor.entryId()) >= 0;
    });
}

// The pointer leads into the current queue list, so it should not be kept across an edit that
// replaces playerQueue. Null means the id is not in the queue.
const PlayerQueueBlock* PlayerState::findBlock(const QString& id) const {
    for (const PlayerQueueBlock& block : *playerQueue) {
        if (block.id() == id) return &block;
    }
    return nullptr;
}

void PlayerState::keepPlace(double progress, std::optional<int> entryIndex) {
    setPlayerPosition(progress);
    // A missing or negative index keeps the tune and changes the position alone.
    if (entryIndex && *entryIndex >= 0) playerTuneIndex = *entryIndex;
}

// ---- The stored records ----

void PlayerState::attach(Links links) { links_ = std::make_shared<const Links>(std::move(links)); }

const PlayerState::Links& PlayerState::links() const {
    Q_ASSERT(links_);
    return *links_;
}

PlayerStateRecord PlayerState::stateRecord() const {
    return PlayerStateRecord{.blockIndex = playerBlockIndex,
                             .queueItemId = playerQueueItemId,
                             .tuneIndex = playerTuneIndex,
                             .position = position_,
                             .repeatMode = playerRepeatMode,
                             .orderMode = playerOrderMode,
                             .history = *playerHistory,
                             .shuffleOrder = *playerShuffleOrder,
                             .loopEntryId = playerLoopEntryId,
                             .priorityNextIds = *playerPriorityNextIds,
                             .planStartTuneIndex = playerPlanStartTuneIndex,
                             .planTuneOnly = playerPlanTuneOnly};
}

void PlayerState::applyStateRecord(PlayerStateRecord record) {
    playerBlockIndex = record.blockIndex;
    playerQueueItemId = std::move(record.queueItemId);
    playerTuneIndex = record.tuneIndex;
    // The position goes through setPlayerPosition, while the other fields are taken over as they
    // are in the record.
    setPlayerPosition(record.position);
    playerRepeatMode = record.repeatMode;
    playerOrderMode = record.orderMode;
    playerHistory = sharedPlayerList(std::move(record.history));
    playerShuffleOrder = sharedPlayerList(std::move(record.shuffleOrder));
    playerLoopEntryId = std::move(record.loopEntryId);
    playerPriorityNextIds = sharedPlayerList(std::move(record.priorityNextIds));
    playerPlanStartTuneIndex = record.planStartTuneIndex;
    playerPlanTuneOnly = record.planTuneOnly;
}

// The reader holds references to the library and the context, so it must not be used after either
// is gone. Tunes are resolved through the library as it is at the time of reading.
PlayerQueueBlock::SetReader PlayerState::setReader() const {
    state::LibraryState& library = links().library;
    state::StateContext& context = links().context;
    return [&library, &context](const nlohmann::ordered_json& set) {
        return set_builder::TradSet::fromJson(
            set,
            [&library](const QString& path, int index, const QString& reference) {
                return library.resolveTune(path, index, reference);
            },
            [&context](const QString& warning) { context.warn(warning); });
    };
}

// The future returned is finished at once on every path; failures are logged and not reported to
// the caller. The lookahead is scheduled first, so it happens even when there is no store to write
// to.
QFuture<void> PlayerState::persistPlayerState() {
    schedulePlayerLookahead();
    config::PreferenceStore* store = links().context.preferences();
    if (store == nullptr) return QtFuture::makeReadyFuture();
    const auto log = [](const QString& reason) {
        qWarning().noquote() << QLatin1String(saveFailedLog) + reason;
    };
    // Each record is encoded on its own. One that throws is logged and left without text, and the
    // other can still be saved.
    const auto encode = [&log](const auto& record) -> std::optional<QString> {
        try {
            return QString::fromStdString(json::dumpCompact(record()));
        } catch (const std::exception& error) {
            log(QString::fromUtf8(error.what()));
            return std::nullopt;
        }
    };
    const QString queueKey = QString::fromLatin1(config::keys::playerQueue);
    const QString stateKey = QString::fromLatin1(config::keys::playerState);
    std::optional<QString> queueText = encode([this] { return playerQueueJson(*playerQueue); });
    const std::optional<QString> stateText =
        encode([this] { return playerStateRecordJson(stateRecord()); });
    // A queue the store already holds is not written again: most writes (a seek, a pause)
    // change only the place, and every write rewrites the whole preference file.
    if (queueText) {
        const std::optional<config::PreferenceValue> held = store->get(queueKey);
        // A stored value that is not text counts as different, so the queue is written over it.
        const QString* heldText = held ? std::get_if<QString>(&*held) : nullptr;
        if (heldText != nullptr && *heldText == *queueText) queueText.reset();
    }
    // Both records in one rewrite of the file when both changed, written behind the caller
    // where the store can. Should the store refuse that, each is tried on its own, so that
    // one refused record does not hold back the other.
    if (queueText && stateText &&
        store->commitBehind({{queueKey, *queueText}, {stateKey, *stateText}})) {
        return QtFuture::makeReadyFuture();
    }
    // A record without text is passed over: it is either the queue the store already holds or one
    // that could not be encoded.
    const auto write = [store, &log](const QString& key, const std::optional<QString>& text) {
        if (text && !store->set(key, *text)) log(QStringLiteral("Could not save %1.").arg(key));
    };
    // The queue goes first: a restart between the two writes finds the new queue with the
    // old place in it, which the restore checks against the queue.
    write(queueKey, queueText);
    write(stateKey, stateText);
    return QtFuture::makeReadyFuture();
}

void PlayerState::restorePlayerState() {
    const Links& l = links();
    const config::PreferenceStore* store = l.context.preferences();
    if (store == nullptr) return;
    // Broken entries do not stop the restore. Records that cannot be read and blocks that cannot
    // be built are left out, and the remaining ones form the queue.
    state::StoredRecordList records = state::readStoredRecordList(*store, config::keys::playerQueue);
    json::Json list = json::Json::array();
    for (json::Json& record : records.records) list.push_back(std::move(record));
    PlayerQueueRead queue = readPlayerQueue(list, setReader());
    for (const QString& error : queue.errors) {
        l.context.warn(QString::fromUtf16(brokenQueueItem) + error);
    }
    playerQueue = sharedPlayerList(std::move(queue.blocks));
    state::UnreadRecords unread(config::keys::playerQueue,
                                state::storedText(*store, config::keys::playerQueue));
    // Both kinds of loss are added up for the report: one unreadable record and two blocks with
    // errors make 3.
    unread.add(records.unreadable + static_cast<int>(queue.errors.size()));
    unread.report(l.context);

    // Reading starts from the present state, so a field that the stored record does not set keeps
    // the value it has now. A fault is warned about, and the record is applied all the same.
    PlayerStateRecord record = stateRecord();
    const std::optional<QString> fault = readPlayerStateRecord(
        store->get(QString::fromLatin1(config::keys::playerState)), *playerQueue, record);
    if (fault) l.context.warn(QString::fromUtf16(brokenPlayerState) + *fault);
    applyStateRecord(std::move(record));
}

void PlayerState::rebuildPlayerSetBlocks() {
    const PlayerQueueBlock::SetReader reader = setReader();
    std::vector<PlayerQueueBlock> rebuilt;
    rebuilt.reserve(playerQueue->size());
    for (const PlayerQueueBlock& block : *playerQueue) {
        // Writing a block out and reading it back resolves its tunes through the library again,
        // which picks up changes made there. The number and order of the blocks stay the same.
        rebuilt.push_back(isSavedCollectionBlock(block)
                              ? PlayerQueueBlock::fromJson(block.toJson(), reader)
                              : block);
    }
    playerQueue = sharedPlayerList(std::move(rebuilt));
}

// ---- Shuffle orders ----

namespace {

std::vector<QString> blockIdsOfQueue(const std::vector<PlayerQueueBlock>& queue) {
    std::vector<QString> ids;
    ids.reserve(queue.size());
    for (const PlayerQueueBlock& block : queue) ids.push_back(block.id());
    return ids;
}

}  // namespace

// Draws an order with the current block first and returns it without storing it.
std::vector<QString> PlayerState::newPlayerShuffleOrder() const {
    PlayerShuffleGenerator generator = playerShuffleGenerator(links().context.clock());
    // The namespace has to be named, because inside the class the plain name would find this
    // method and not the free function.
    return player::newPlayerShuffleOrder(blockIdsOfQueue(*playerQueue), playerQueueItemId, generator);
}

// Unlike the method above, this one replaces the stored order. It is meant to run after the queue
// has changed, and an empty order leads to a wholly new one.
void PlayerState::reconcilePlayerShuffleOrder() {
    PlayerShuffleGenerator generator = playerShuffleGenerator(links().context.clock());
    playerShuffleOrder = sharedPlayerList(player::reconcilePlayerShuffleOrder(
        *playerShuffleOrder, blockIdsOfQueue(*playerQueue), playerQueueItemId, generator));
}

}  // namespace reelvane::player
