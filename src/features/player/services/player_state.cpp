#include "features/player/services/player_state.h"

#include <algorithm>
#include <cmath>

#include "core/concurrency/timer_source.h"

namespace reelvane::player {

namespace {

template <class T>
std::shared_ptr<const std::vector<T>> emptyPlayerList() {
    return std::make_shared<const std::vector<T>>();
}

}  // namespace

double PlayerState::clampPosition(double position) {
    if (std::isnan(position)) return 0.0;
    return std::clamp(position, 0.0, maxPosition);
}

PlayerState::PlayerState()
    : playerQueue(emptyPlayerList<PlayerQueueBlock>()),
      playerHistory(emptyPlayerList<PlayerCursor>()),
      playerShuffleOrder(emptyPlayerList<QString>()),
      playerPriorityNextIds(emptyPlayerList<QString>()) {}

PlayerState::~PlayerState() = default;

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

std::optional<int> PlayerState::nextPlayableTuneIndex(const PlayerQueueBlock& block, int after) {
    const std::vector<set_builder::SetEntry>& entries = block.set().entries();
    const int count = static_cast<int>(entries.size());
    for (int i = std::max(after + 1, 0); i < count; ++i) {
        if (isPlayerEntryAvailable(entries[static_cast<std::size_t>(i)])) return i;
    }
    return std::nullopt;
}

void PlayerState::selectPlayerBlock(const QString& id) {
    const std::vector<PlayerQueueBlock>& queue = *playerQueue;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (queue[i].id() != id) continue;
        playerQueueItemId = id;
        playerBlockIndex = static_cast<int>(i);
        return;
    }
}

std::optional<PlayerCursor> PlayerState::currentPlayerCursor() const {
    const std::vector<PlayerQueueBlock>& queue = *playerQueue;
    if (playerBlockIndex < 0 || static_cast<std::size_t>(playerBlockIndex) >= queue.size()) {
        return std::nullopt;
    }
    const PlayerQueueBlock& block = queue[static_cast<std::size_t>(playerBlockIndex)];
    const int count = static_cast<int>(block.set().entries().size());
    if (count == 0) return std::nullopt;
    return PlayerCursor(block.id(), block.entryIdAt(std::clamp(playerTuneIndex, 0, count - 1)));
}

bool PlayerState::cursorExists(const PlayerCursor& cursor) const {
    const PlayerQueueBlock* block = findBlock(cursor.queueItemId());
    return block != nullptr && entryIndex(*block, cursor.entryId()) >= 0;
}

const PlayerQueueBlock* PlayerState::findBlock(const QString& id) const {
    for (const PlayerQueueBlock& block : *playerQueue) {
        if (block.id() == id) return &block;
    }
    return nullptr;
}

}  // namespace reelvane::player
