/*
 * Converts the play queue's records to and from JSON and answers questions about a block.
 * Enumerations pass through name tables indexed by enumerator value. Reading a block fills in
 * defaults for some missing members but throws for a missing id or set. Blocks are not edited in
 * place: `withSet` copies the fields into a new block, and `entryIdAt` supplies an id even where
 * none was stored.
 */
#include "features/player/domain/player_queue.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <string_view>

namespace reelvane::player {
namespace {

using nlohmann::ordered_json;

// Each table must list its names in the enumerator order of the header, because `nameOf` indexes
// by value and `valueNamed` casts the index back. The texts are stored, so changing one makes
// older data unreadable under that name.
constexpr std::array<QStringView, 4> kSourceTypeNames{u"single", u"favorites", u"set", u"setlist"};
constexpr std::array<QStringView, 4> kRepeatModeNames{u"sequential", u"repeatTrack", u"repeatSet",
                                                      u"repeatQueue"};
constexpr std::array<QStringView, 3> kOrderModeNames{u"normal", u"shuffleTracks", u"shuffleSets"};

// `at` throws `std::out_of_range` for a value beyond the table, such as one cast from a bad
// integer.
template <class Enum, std::size_t N>
QString nameOf(const std::array<QStringView, N>& names, Enum value) {
    return names.at(static_cast<std::size_t>(value)).toString();
}

// The match is exact and case-sensitive: "repeatSet" is found at index 2 and gives
// `PlayerRepeatMode::repeatSet`, while "repeatset" gives none.
template <class Enum, std::size_t N>
std::optional<Enum> valueNamed(const std::array<QStringView, N>& names, QStringView name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// An empty text is written as "" and stays distinct from an absent value, which becomes null.
ordered_json optionalText(const std::optional<QString>& value) {
    return value ? ordered_json(value->toStdString()) : ordered_json(nullptr);
}

}  // namespace

QString jsonTextForm(const ordered_json& value) {
    // Dumping a text would wrap it in quotes and escape it, so an id would no longer equal its
    // original.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(json::dumpCompact(value));
}

QString playerSourceTypeName(PlayerSourceType value) { return nameOf(kSourceTypeNames, value); }
std::optional<PlayerSourceType> playerSourceTypeFromName(QStringView name) {
    return valueNamed<PlayerSourceType>(kSourceTypeNames, name);
}
QString playerRepeatModeName(PlayerRepeatMode value) { return nameOf(kRepeatModeNames, value); }
std::optional<PlayerRepeatMode> playerRepeatModeFromName(QStringView name) {
    return valueNamed<PlayerRepeatMode>(kRepeatModeNames, name);
}
QString playerOrderModeName(PlayerOrderMode value) { return nameOf(kOrderModeNames, value); }
std::optional<PlayerOrderMode> playerOrderModeFromName(QStringView name) {
    return valueNamed<PlayerOrderMode>(kOrderModeNames, name);
}

// ---- PlayerQueueBlock ----

ordered_json PlayerQueueBlock::toJson() const {
    ordered_json ids = ordered_json::array();
    for (const QString& id : f_.entryIds) ids.push_back(id.toStdString());
    ordered_json out = ordered_json::object();
    auto& members = out.get_ref<ordered_json::object_t&>();
    // `ordered_json` keeps insertion order, so the order of these calls decides the key order of
    // the stored text.
    json::appendMember(members, "id", f_.id.toStdString());
    json::appendMember(members, "source_type", playerSourceTypeName(f_.sourceType).toStdString());
    json::appendMember(members, "title", f_.title.toStdString());
    json::appendMember(members, "set", f_.set.toJson());
    json::appendMember(members, "source_set_id", optionalText(f_.sourceSetId));
    json::appendMember(members, "source_list_id", optionalText(f_.sourceListId));
    json::appendMember(members, "source_set_name", optionalText(f_.sourceSetName));
    json::appendMember(members, "source_list_name", optionalText(f_.sourceListName));
    json::appendMember(members, "import_batch_id", optionalText(f_.importBatchId));
    json::appendMember(members, "entry_ids", std::move(ids));
    return out;
}

PlayerQueueBlock PlayerQueueBlock::fromJson(const ordered_json& json, const SetReader& setReader) {
    json::asObject(json, "queue block");
    Fields fields;
    const ordered_json* id = json::find(json, "id");
    // There is no default for the id, as cursors name a block by it; a missing one throws like one
    // of the wrong kind.
    if (id == nullptr || !id->is_string()) throw TypeError("Queue block \"id\" must be text.");
    fields.id = QString::fromStdString(id->get<std::string>());

    const ordered_json* sourceType = json::find(json, "source_type");
    // A `source_type` that is not text, such as 3 or null, is passed over and leaves the field's
    // default, `single`; an unknown name ends at the same value through `value_or`.
    if (sourceType != nullptr && sourceType->is_string()) {
        fields.sourceType =
            playerSourceTypeFromName(QString::fromStdString(sourceType->get<std::string>()))
                .value_or(PlayerSourceType::single);
    }
    fields.title = json::optText(json, "title").value_or(QString());

    const ordered_json* set = json::find(json, "set");
    if (set == nullptr || !set->is_object()) {
        throw TypeError("Queue block \"set\" must be an object.");
    }
    // Calling an empty `std::function` would throw `std::bad_function_call`; this reports the
    // caller's mistake by name instead.
    if (!setReader) throw ArgumentError("A queue block needs a set reader.");
    // The copy lives only until this function returns, so the reader must not keep a reference
    // into it.
    const ordered_json setCopy = *set;
    fields.set = setReader(setCopy);

    fields.sourceSetId = json::optText(json, "source_set_id");
    fields.sourceListId = json::optText(json, "source_list_id");
    fields.sourceSetName = json::optText(json, "source_set_name");
    fields.sourceListName = json::optText(json, "source_list_name");
    fields.importBatchId = json::optText(json, "import_batch_id");

    const ordered_json* ids = json::find(json, "entry_ids");
    if (ids != nullptr && !ids->is_null()) {
        if (!ids->is_array()) throw TypeError("Queue block \"entry_ids\" must be a list.");
        fields.entryIds.reserve(ids->size());
        // No element is dropped, so positions still line up with the set's entries: ["a", 7, null]
        // becomes "a", "7", "null".
        for (const ordered_json& element : *ids) fields.entryIds.push_back(jsonTextForm(element));
    }
    return PlayerQueueBlock(std::move(fields));
}

// With id "q1" and two stored ids, index 1 gives the second stored id, 2 gives "q1:entry:2" and -1
// gives "q1:entry:-1". A derived id depends on the position alone, so it does not follow an entry
// that moves.
QString PlayerQueueBlock::entryIdAt(long long index) const {
    if (index >= 0 && static_cast<unsigned long long>(index) < f_.entryIds.size()) {
        return f_.entryIds[static_cast<std::size_t>(index)];
    }
    return f_.id + QStringLiteral(":entry:") + QString::number(index);
}

// The source names play no part. A favourites block with three entries counts as a set through the
// last test; a `single` block with one entry and an empty `sourceSetId` does not.
bool PlayerQueueBlock::isSet() const {
    if (f_.sourceType == PlayerSourceType::set || f_.sourceType == PlayerSourceType::setlist) {
        return true;
    }
    if (f_.sourceSetId && !f_.sourceSetId->isEmpty()) return true;
    if (f_.sourceListId && !f_.sourceListId->isEmpty()) return true;
    return f_.set.entries().size() >= 2;
}

PlayerQueueBlock PlayerQueueBlock::withSet(set_builder::TradSet set,
                                           std::optional<std::vector<QString>> entryIds,
                                           std::optional<QString> title) const {
    Fields fields = f_;
    fields.set = std::move(set);
    // Without new ids the old ones stay, even if the new set has another length or order: three
    // kept ids with a set of four leave entry 3 to a derived id. Pass an empty vector to clear
    // them.
    if (entryIds) fields.entryIds = std::move(*entryIds);
    if (title) fields.title = std::move(*title);
    return PlayerQueueBlock(std::move(fields));
}

// ---- PlayerCursor ----

ordered_json PlayerCursor::toJson() const {
    ordered_json out = ordered_json::object();
    auto& members = out.get_ref<ordered_json::object_t&>();
    json::appendMember(members, "queue_item_id", queueItemId_.toStdString());
    json::appendMember(members, "entry_id", entryId_.toStdString());
    return out;
}

std::optional<PlayerCursor> PlayerCursor::fromJson(const ordered_json& json) {
    if (!json.is_object()) return std::nullopt;
    std::optional<QString> queueItemId = json::optText(json, "queue_item_id");
    // Both members are read before either is tested, so an entry id of the wrong kind throws even
    // when the queue item id is absent.
    std::optional<QString> entryId = json::optText(json, "entry_id");
    if (!queueItemId || !entryId) return std::nullopt;
    // Nothing is compared with a queue here, so the cursor may name a block or entry that no
    // longer exists.
    return PlayerCursor(std::move(*queueItemId), std::move(*entryId));
}

}  // namespace reelvane::player
