// The play queue's records: the block the user put into the queue, the cursor that names one
// entry of one block, and the enumerations of the player with their stored names.
#pragma once

#include "features/set_builder/domain/trad_set.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace reelvane::player {

// Every enumeration is stored by its member name exactly as declared here ("repeatTrack").
// Each has a `…Name` function for that text and a `…FromName` function that gives the member
// for a stored name, or none for any other text; each reader picks its own default.

/// Where a queue block came from.
enum class PlayerSourceType { single, favorites, set, setlist };

/// Repeat mode of the player.
enum class PlayerRepeatMode { sequential, repeatTrack, repeatSet, repeatQueue };

/// Play order of the player.
enum class PlayerOrderMode { normal, shuffleTracks, shuffleSets };

QString playerSourceTypeName(PlayerSourceType value);
std::optional<PlayerSourceType> playerSourceTypeFromName(QStringView name);
QString playerRepeatModeName(PlayerRepeatMode value);
std::optional<PlayerRepeatMode> playerRepeatModeFromName(QStringView name);
QString playerOrderModeName(PlayerOrderMode value);
std::optional<PlayerOrderMode> playerOrderModeFromName(QStringView name);

/// A stored id as text: a JSON text as it is, any other value as its compact JSON text (5 →
/// "5", 2.5 → "2.5", true → "true", null → "null").
QString jsonTextForm(const nlohmann::ordered_json& value);

/// One thing the user put into the queue: a tune, the favourites, a saved set or a set list.
/// Every block carries its tunes as a set, so playback works on sets only. Immutable; the
/// queue is stored as a list of these records and so is the personal backup.
class PlayerQueueBlock {
public:
    /// All fields in their canonical order.
    struct Fields {
        QString id = {};  ///< unique within the queue (the queue item id)
        PlayerSourceType sourceType = PlayerSourceType::single;
        QString title = {};  ///< empty when unknown
        set_builder::TradSet set = {};
        std::optional<QString> sourceSetId = std::nullopt;
        std::optional<QString> sourceListId = std::nullopt;
        std::optional<QString> sourceSetName = std::nullopt;
        std::optional<QString> sourceListName = std::nullopt;
        /// Shared by the blocks added to the queue in one step.
        std::optional<QString> importBatchId = std::nullopt;
        /// Stable ids of the set's entries by position; may be shorter than the entries.
        std::vector<QString> entryIds = {};
    };

    /// Reads the stored set of a block. It receives its own copy of the "set" object and
    /// raises whatever its reading raises.
    using SetReader = std::function<set_builder::TradSet(const nlohmann::ordered_json& set)>;

    explicit PlayerQueueBlock(Fields fields) : f_(std::move(fields)) {}

    const QString& id() const { return f_.id; }
    PlayerSourceType sourceType() const { return f_.sourceType; }
    const QString& title() const { return f_.title; }
    const set_builder::TradSet& set() const { return f_.set; }
    const std::optional<QString>& sourceSetId() const { return f_.sourceSetId; }
    const std::optional<QString>& sourceListId() const { return f_.sourceListId; }
    const std::optional<QString>& sourceSetName() const { return f_.sourceSetName; }
    const std::optional<QString>& sourceListName() const { return f_.sourceListName; }
    const std::optional<QString>& importBatchId() const { return f_.importBatchId; }
    const std::vector<QString>& entryIds() const { return f_.entryIds; }
    const Fields& fields() const { return f_; }

    /// The block object with exactly the keys "id", "source_type", "title", "set",
    /// "source_set_id", "source_list_id", "source_set_name", "source_list_name",
    /// "import_batch_id" and "entry_ids", in this order; absent values are written as null.
    /// Throws what `TradSet::toJson` throws.
    nlohmann::ordered_json toJson() const;

    /// Reads a stored block. "id" must be text; an unknown or missing "source_type" reads as
    /// single; "title" is text or null (empty); "set" must be an object and goes to
    /// `setReader`; the source ids, names and batch id are text or null (or absent);
    /// "entry_ids" is absent, null or a list. A text element of "entry_ids" is kept as it is;
    /// every other element becomes its compact JSON text, so an integer becomes its decimal
    /// digits (5 → "5"), a real its shortest form (2.5 → "2.5"), and true, false and null
    /// their literal names. Throws TypeError for a value of the wrong kind (the message names
    /// the key) and passes on whatever `setReader` throws; nothing is returned on failure.
    static PlayerQueueBlock fromJson(const nlohmann::ordered_json& json,
                                     const SetReader& setReader);

    /// Entry `index`'s stored id, or "<id>:entry:<index>" when `entryIds` has no element
    /// there (negative indices included).
    QString entryIdAt(long long index) const;

    /// True for a set or set list block, a block made from a saved set or list (a non-empty
    /// source id), or a set of two or more entries.
    bool isSet() const;

    /// A copy with the given set, and the given entry ids and title when they are given;
    /// everything else, the id included, is kept.
    PlayerQueueBlock withSet(set_builder::TradSet set,
                             std::optional<std::vector<QString>> entryIds = std::nullopt,
                             std::optional<QString> title = std::nullopt) const;

private:
    Fields f_;
};

/// Names one entry of one queue block; the play history is a list of these.
class PlayerCursor {
public:
    PlayerCursor(QString queueItemId, QString entryId)
        : queueItemId_(std::move(queueItemId)), entryId_(std::move(entryId)) {}

    /// A block's `id`.
    const QString& queueItemId() const { return queueItemId_; }
    /// An entry id of that block, as `PlayerQueueBlock::entryIdAt` gives it.
    const QString& entryId() const { return entryId_; }

    /// {"queue_item_id": …, "entry_id": …}.
    nlohmann::ordered_json toJson() const;

    /// None unless `json` is an object holding both keys with non-null values. Throws
    /// TypeError when either holds something other than text.
    static std::optional<PlayerCursor> fromJson(const nlohmann::ordered_json& json);

    bool operator==(const PlayerCursor&) const = default;

private:
    QString queueItemId_;
    QString entryId_;
};

}  // namespace reelvane::player
