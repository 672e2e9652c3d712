// The restore of the player's two records over a preference file holding the input: whatever
// the file holds, the restore ends without an error and leaves a place inside the queue it
// read, and the records it then writes read back to the same player.
#include "../../tests/support/state/state_fakes.h"
#include "features/player/services/player_state.h"
#include "fuzz_preferences.h"

#include <QSet>

#include <cstdlib>

using namespace reelvane;

namespace {

bool insideQueue(const player::PlayerState& player) {
    const auto& queue = *player.playerQueue;
    if (player.playerPosition() < 0.0 || player.playerPosition() > player::PlayerState::maxPosition) {
        return false;
    }
    if (queue.empty()) return player.playerBlockIndex == 0 && !player.playerQueueItemId;
    if (player.playerBlockIndex < 0 || static_cast<std::size_t>(player.playerBlockIndex) >= queue.size()) {
        return false;
    }
    const auto& block = queue[static_cast<std::size_t>(player.playerBlockIndex)];
    if (player.playerQueueItemId != block.id() || player.playerTuneIndex < 0) return false;
    for (const player::PlayerCursor& cursor : *player.playerHistory) {
        if (!player.cursorExists(cursor)) return false;
    }
    for (const auto* ids : {player.playerShuffleOrder.get(), player.playerPriorityNextIds.get()}) {
        for (const QString& id : *ids) {
            if (player.findBlock(id) == nullptr) return false;
        }
    }
    return true;
}

/// Ids name one block each; a queue read with a repeated id selects the first of them.
bool uniqueIds(const player::PlayerState& player) {
    QSet<QString> ids;
    for (const player::PlayerQueueBlock& block : *player.playerQueue) ids.insert(block.id());
    return static_cast<std::size_t>(ids.size()) == player.playerQueue->size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::shared_ptr<config::InMemoryPreferenceStore> store = fuzz::preferenceStoreOf(data, size);
    if (!store) return 0;
    state::testing::StateHarness harness;
    harness.useStore(store);

    player::PlayerState& player = harness.state->player();
    player.restorePlayerState();
    if (!insideQueue(player)) std::abort();

    // What was restored writes and reads back unchanged.
    player.persistPlayerState().waitForFinished();
    if (!uniqueIds(player)) return 0;
    state::testing::StateHarness restarted;
    restarted.useStore(store);
    player::PlayerState& again = restarted.state->player();
    again.restorePlayerState();
    if (again.stateRecord() != player.stateRecord() ||
        player::playerQueueJson(*again.playerQueue) != player::playerQueueJson(*player.playerQueue)) {
        std::abort();
    }
    return 0;
}
