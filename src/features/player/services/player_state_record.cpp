/*
 * Turns the player's queue and the place in it into JSON and reads both back. Reading the place
 * needs the queue to be read first, because stored ids and indexes are checked against its blocks.
 * The small readers share one convention: an absent or null key gives none, and a value of the
 * wrong kind throws, except for enumeration names, which fall back to a default. Such an exception
 * ends the whole place and is turned into a text by readPlayerStateRecord, while readPlayerQueue
 * catches per element, so a bad block costs only itself.
 */
#include "features/player/services/player_state_record.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/player/services/player_state.h"

namespace reelvane::player {
namespace {

using json::Json;

/// The member `key`, or null when it is absent or null ("absent counts as null").
const Json* recordMember(const Json& record, std::string_view key) {
    // Folding null into absent lets playerTextOrNull write a missing text as null and have it read
    // back as none.
    const Json* member = json::find(record, key);
    return member == nullptr || member->is_null() ? nullptr : member;
}

// Being noreturn, it lets a reader use the member straight after its kind check, with no further
// branch.
[[noreturn]] void playerRecordWrongKind(std::string_view key, const char* kind) {
    throw TypeError("Player state \"" + std::string(key) + "\" must be " + kind + ".");
}

/// A number truncated toward zero and held to the integer's range.
int heldPlayerInt(const Json& number) {
    // Going through double lets a stored 3.0 or 2.9 serve as an index: 2.9 gives 2, -0.5 gives 0
    // and 1e12 gives 2147483647. The clamp has to come before the cast, since converting a double
    // outside the range of int is undefined.
    const double value = std::trunc(number.get<double>());
    return static_cast<int>(std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// None means that the key was absent or null, so the caller picks the fallback. A text such as "3"
// is not converted but throws.
std::optional<int> recordInt(const Json& record, std::string_view key) {
    const Json* member = recordMember(record, key);
    if (member == nullptr) return std::nullopt;
    if (!member->is_number()) playerRecordWrongKind(key, "a number");
    return heldPlayerInt(*member);
}

// An empty stored text still counts as present, so under "queue_item_id" it wins over the stored
// index like any other text.
std::optional<QString> recordText(const Json& record, std::string_view key) {
    const Json* member = recordMember(record, key);
    if (member == nullptr) return std::nullopt;
    if (!member->is_string()) playerRecordWrongKind(key, "text");
    return json::asText(*member);
}

// Null comes back only for an absent or null key; an empty list comes back as a list. The callers
// rely on that difference to decide whether a legacy key is looked at.
const Json* recordList(const Json& record, std::string_view key) {
    const Json* member = recordMember(record, key);
    if (member != nullptr && !member->is_array()) playerRecordWrongKind(key, "a list");
    return member;
}

/// The stored name of an enumeration; a value that is no name reads as none.
template <class Enum, class Lookup>
std::optional<Enum> recordNamed(const Json& record, std::string_view key, Lookup lookup) {
    // A number under "repeat_mode" gives none here instead of throwing, so the caller's default
    // applies and the rest of the record is still read.
    const Json* member = recordMember(record, key);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    return lookup(json::asText(*member));
}

// The first match wins if an id occurs twice. The -1 for an unknown id is also used by
// readRecordSteps, whose clamp turns it into block 0.
int blockIndexOf(const std::vector<PlayerQueueBlock>& queue, const QString& id) {
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (queue[i].id() == id) return static_cast<int>(i);
    }
    return -1;
}

/// The block at a legacy index list's element: a number inside the queue.
const PlayerQueueBlock* legacyBlock(const std::vector<PlayerQueueBlock>& queue,
                                    const Json& element) {
    if (!element.is_number()) return nullptr;
    const int index = heldPlayerInt(element);
    // An index outside the queue is dropped and not clamped: with three blocks, 3 and -1 give
    // null, while 2.7 is cut to 2 and gives the third block. The pointer leads into `queue`, so it
    // holds only while the queue is unchanged.
    if (index < 0 || static_cast<std::size_t>(index) >= queue.size()) return nullptr;
    return &queue[static_cast<std::size_t>(index)];
}

/// The elements of `list` whose text form names a block, as texts, in order.
std::vector<QString> knownBlockIds(const std::vector<PlayerQueueBlock>& queue, const Json& list) {
    std::vector<QString> ids;
    for (const Json& element : list) {
        // Elements are matched by text form and not checked for kind, so one that names no block
        // is skipped and does not fail the record. An id listed twice stays in twice.
        QString id = jsonTextForm(element);
        if (blockIndexOf(queue, id) >= 0) ids.push_back(std::move(id));
    }
    return ids;
}

std::vector<PlayerCursor> readHistory(const Json& record,
                                      const std::vector<PlayerQueueBlock>& queue) {
    std::vector<PlayerCursor> history;
    // A "history_v2" list closes the legacy path even when it is empty. Malformed elements are
    // skipped one by one, but a key that holds something other than a list throws and ends the
    // whole read.
    if (const Json* current = recordList(record, "history_v2")) {
        for (const Json& element : *current) {
            if (!element.is_object()) continue;
            const Json* block = json::find(element, "queue_item_id");
            const Json* entry = json::find(element, "entry_id");
            if (block == nullptr || entry == nullptr || !block->is_string() || !entry->is_string()) {
                continue;
            }
            history.emplace_back(json::asText(*block), json::asText(*entry));
        }
    } else if (const Json* legacy = recordList(record, "history")) {
        for (const Json& element : *legacy) {
            if (const PlayerQueueBlock* block = legacyBlock(queue, element)) {
                // A legacy element names only a block, so the cursor is completed with the block's
                // entry 0.
                history.emplace_back(block->id(), block->entryIdAt(0));
            }
        }
    }
    // Runs after both branches, so cursors from the legacy list pass the same test as stored ones.
    // The cursors that stay keep their order.
    std::erase_if(history, [&queue](const PlayerCursor& cursor) {
        return !PlayerState::cursorExists(queue, cursor);
    });
    return history;
}

std::vector<QString> readShuffleOrder(const Json& record,
                                      const std::vector<PlayerQueueBlock>& queue) {
    // Dropped ids are not replaced, so the result can be shorter than the queue, and it is empty
    // when neither key is stored.
    if (const Json* current = recordList(record, "shuffle_order_v2")) {
        return knownBlockIds(queue, *current);
    }
    std::vector<QString> order;
    if (const Json* legacy = recordList(record, "shuffle_order")) {
        for (const Json& element : *legacy) {
            if (const PlayerQueueBlock* block = legacyBlock(queue, element)) {
                order.push_back(block->id());
            }
        }
    }
    return order;
}

/// Reads the stored place into `record`; throws at the first fault, leaving what it read before
/// applied.
void readRecordSteps(const std::optional<config::PreferenceValue>& value,
                     const std::vector<PlayerQueueBlock>& queue, PlayerStateRecord& record) {
    // Tested before std::get, which would otherwise throw a variant error whose text says nothing
    // about the player state.
    if (value && !std::holds_alternative<QString>(*value)) {
        throw TypeError("Player state must be stored as text.");
    }
    // With nothing stored, the steps below run on an empty object and give their defaults: block
    // 0, tune 0, repeatQueue, normal order and empty lists.
    const Json stored = json::parse(value ? std::get<QString>(*value) : QStringLiteral("{}"));
    json::asObject(stored, "player state");

    const int count = static_cast<int>(queue.size());
    // With an empty queue "queue_item_id" and "block_index" are not looked at, so a wrong kind
    // there is no fault. The branch also keeps count - 1 from being -1, an upper bound below the
    // lower one, which std::clamp does not allow.
    if (count == 0) {
        record.blockIndex = 0;
    } else {
        // A stored id wins over the stored index, so a stale id lands on the first block.
        const std::optional<QString> id = recordText(stored, "queue_item_id");
        const int index = id ? blockIndexOf(queue, *id) : recordInt(stored, "block_index").value_or(0);
        // With five blocks and no stored id, an index of 9 becomes 4 and -3 becomes 0.
        record.blockIndex = std::clamp(index, 0, count - 1);
    }
    // Taken from the block settled on and not from the stored text, so that id and index name the
    // same block.
    record.queueItemId =
        count == 0 ? std::nullopt
                   : std::optional<QString>(queue[static_cast<std::size_t>(record.blockIndex)].id());

    record.tuneIndex = std::max(recordInt(stored, "tune_index").value_or(0), 0);
    if (count > 0) {
        const auto entries = static_cast<int>(
            queue[static_cast<std::size_t>(record.blockIndex)].set().entries().size());
        // A stored tune 7 in a set of four entries becomes 3. A set without entries is left out,
        // because the minimum with -1 would make the index negative.
        if (entries > 0) record.tuneIndex = std::min(record.tuneIndex, entries - 1);
    }

    const Json* position = recordMember(stored, "position");
    if (position != nullptr && !position->is_number()) playerRecordWrongKind("position", "a number");
    record.position = PlayerState::clampPosition(position ? position->get<double>() : 0.0);

    record.repeatMode = recordNamed<PlayerRepeatMode>(stored, "repeat_mode", playerRepeatModeFromName)
                            .value_or(PlayerRepeatMode::repeatQueue);
    record.orderMode = recordNamed<PlayerOrderMode>(stored, "order_mode", playerOrderModeFromName)
                           .value_or(PlayerOrderMode::normal);
    // A record that was read therefore never holds shuffleTracks, and writing it back stores the
    // name of shuffleSets.
    if (record.orderMode == PlayerOrderMode::shuffleTracks) {
        record.orderMode = PlayerOrderMode::shuffleSets;
    }

    record.history = readHistory(stored, queue);
    record.shuffleOrder = readShuffleOrder(stored, queue);
    // The order of these steps shows after a fault: a number under "loop_entry_id" leaves the
    // history and shuffle order just read in place, while the priority ids and plan fields keep
    // their earlier values.
    record.loopEntryId = recordText(stored, "loop_entry_id");
    const Json* next = recordList(stored, "priority_next_ids");
    record.priorityNextIds = next ? knownBlockIds(queue, *next) : std::vector<QString>();
    // Falls back to the tune index after that was held in range, so this must follow the steps
    // above.
    record.planStartTuneIndex =
        std::max(recordInt(stored, "plan_start_tune_index").value_or(record.tuneIndex), 0);

    const Json* tuneOnly = recordMember(stored, "plan_tune_only");
    if (tuneOnly != nullptr && !tuneOnly->is_boolean()) playerRecordWrongKind("plan_tune_only", "true or false");
    record.planTuneOnly = tuneOnly != nullptr && tuneOnly->get<bool>();
}

Json playerTextOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// Starts from an explicit array, since a default JSON value is null. An empty list is thus written
// as [], which on reading still counts as present and closes the legacy key.
Json playerIdListJson(const std::vector<QString>& ids) {
    Json list = Json::array();
    for (const QString& id : ids) list.push_back(id.toStdString());
    return list;
}

}  // namespace

Json playerQueueJson(const std::vector<PlayerQueueBlock>& queue) {
    Json list = Json::array();
    for (const PlayerQueueBlock& block : queue) list.push_back(block.toJson());
    return list;
}

PlayerQueueRead readPlayerQueue(const Json& list, const PlayerQueueBlock::SetReader& setReader) {
    PlayerQueueRead read;
    if (!list.is_array()) return read;
    for (const Json& element : list) {
        // The try stands inside the loop so that the next element is still read. Later blocks move
        // up: if the second of three fails, the third becomes block 1, where a stored index would
        // miss it but its id still finds it.
        try {
            json::asObject(element, "queue block");
            read.blocks.push_back(PlayerQueueBlock::fromJson(element, setReader));
        } catch (const std::exception& error) {
            read.errors.push_back(QString::fromUtf8(error.what()));
        }
    }
    return read;
}

Json playerStateRecordJson(const PlayerStateRecord& record) {
    // JSON has no NaN or infinity; the library would write null, which reads back as an absent
    // position.
    if (!std::isfinite(record.position)) {
        throw FormatException("Player position must be a finite number.");
    }
    Json history = Json::array();
    for (const PlayerCursor& cursor : record.history) history.push_back(cursor.toJson());
    Json out = Json::object();
    // ordered_json keeps members in insertion order, so the sequence of these calls is the
    // sequence of the keys in the text.
    auto& members = out.get_ref<Json::object_t&>();
    json::appendMember(members, "block_index", record.blockIndex);
    json::appendMember(members, "queue_item_id", playerTextOrNull(record.queueItemId));
    json::appendMember(members, "tune_index", record.tuneIndex);
    json::appendMember(members, "position", record.position);
    json::appendMember(members, "repeat_mode", playerRepeatModeName(record.repeatMode).toStdString());
    json::appendMember(members, "order_mode", playerOrderModeName(record.orderMode).toStdString());
    json::appendMember(members, "history_v2", std::move(history));
    json::appendMember(members, "shuffle_order_v2", playerIdListJson(record.shuffleOrder));
    json::appendMember(members, "loop_entry_id", playerTextOrNull(record.loopEntryId));
    json::appendMember(members, "priority_next_ids", playerIdListJson(record.priorityNextIds));
    json::appendMember(members, "plan_start_tune_index", record.planStartTuneIndex);
    json::appendMember(members, "plan_tune_only", record.planTuneOnly);
    return out;
}

std::optional<QString> readPlayerStateRecord(const std::optional<config::PreferenceValue>& stored,
                                             const std::vector<PlayerQueueBlock>& queue,
                                             PlayerStateRecord& record) {
    try {
        readRecordSteps(stored, queue, record);
        return std::nullopt;
    } catch (const std::exception& error) {
        record.blockIndex = 0;
        record.tuneIndex = 0;
        record.position = 0.0;
        // The id goes back together with the index, so both name the first block, or none when the
        // queue is empty.
        record.queueItemId =
            queue.empty() ? std::nullopt : std::optional<QString>(queue.front().id());
        return QString::fromUtf8(error.what());
    }
}

}  // namespace reelvane::player
