// The two preference records that keep the player across restarts: the queue
// ("player.queue.v1") and the place in it ("player.state.v1"), written and read as values.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/config/preference_store.h"
#include "features/player/domain/player_queue.h"

namespace reelvane::player {

/// What the state record carries, field by field.
struct PlayerStateRecord {
    int blockIndex = 0;
    std::optional<QString> queueItemId = {};
    int tuneIndex = 0;
    double position = 0.0;
    PlayerRepeatMode repeatMode = PlayerRepeatMode::repeatQueue;
    PlayerOrderMode orderMode = PlayerOrderMode::normal;
    std::vector<PlayerCursor> history = {};
    std::vector<QString> shuffleOrder = {};
    std::optional<QString> loopEntryId = {};
    std::vector<QString> priorityNextIds = {};
    int planStartTuneIndex = 0;
    bool planTuneOnly = false;

    bool operator==(const PlayerStateRecord&) const = default;
};

/// The queue record: one block object per block, in queue order. Throws what
/// `PlayerQueueBlock::toJson` throws.
nlohmann::ordered_json playerQueueJson(const std::vector<PlayerQueueBlock>& queue);

/// The blocks of a stored queue list that read, in order, and the error text of each element
/// that did not (an element that is not an object, or that `PlayerQueueBlock::fromJson`
/// refuses with what `setReader` raises).
struct PlayerQueueRead {
    std::vector<PlayerQueueBlock> blocks;
    std::vector<QString> errors;
};
/// Reads `list` (a JSON list; anything else reads as empty).
PlayerQueueRead readPlayerQueue(const nlohmann::ordered_json& list,
                                const PlayerQueueBlock::SetReader& setReader);

/// The state record with its twelve keys in order: "block_index", "queue_item_id",
/// "tune_index", "position", "repeat_mode", "order_mode", "history_v2", "shuffle_order_v2",
/// "loop_entry_id", "priority_next_ids", "plan_start_tune_index", "plan_tune_only". Throws
/// FormatException for a position that is not a finite number.
nlohmann::ordered_json playerStateRecordJson(const PlayerStateRecord& record);

/// Reads the stored state record (its text; "{}" when none) into `record`, validated against
/// `queue`, one key after another: stale ids are dropped, indexes and the position held in
/// range, "shuffleTracks" read as `shuffleSets`; the legacy "history" and "shuffle_order"
/// lists of block indexes count only while their "_v2" key is absent or null. A fault
/// anywhere (text that is not JSON, not an object, a key of another kind) is caught as a
/// whole (a stored value other than text is one too): the keys read before it stay read, the
/// later ones keep what `record` held, the block, tune and position go back to the start of
/// the queue, and the fault's text is answered. None when the record read whole.
std::optional<QString> readPlayerStateRecord(const std::optional<config::PreferenceValue>& stored,
                                             const std::vector<PlayerQueueBlock>& queue,
                                             PlayerStateRecord& record);

}  // namespace reelvane::player
