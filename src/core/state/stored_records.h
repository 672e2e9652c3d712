// Stored lists of records as the start-up restore reads them: each record on its own, so one
// damaged record costs only itself, and what could not be used is kept aside and told.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace reelvane::config {
class PreferenceStore;
}

namespace reelvane::state {

class StateContext;

/// The records of a stored JSON list text.
struct StoredRecordList {
    /// Every record that parses, in list order.
    std::vector<nlohmann::ordered_json> records;
    /// Stretches of the text that parse as no record: a damaged record, however many pieces
    /// its damage broke it into, counts once. A value that is no list at all counts once.
    int unreadable = 0;
};

/// Reads a stored JSON list record by record. A list that parses whole gives its elements. A
/// damaged one is split at its top-level commas, following strings and nesting; a '{' or '['
/// where an object expects a member's name starts a new record (the one before was cut
/// short), and a stray closing bracket belongs to the damaged stretch around it. Every piece
/// that parses on its own is a record. After a damaged stretch, the first record start (after a
/// comma) from which the rest reads as the rest of a whole list ends the damage, so a record
/// cut off inside a text costs only itself. Absent or blank text: no records.
StoredRecordList readStoredRecordList(const std::optional<QString>& text);
/// The same over UTF-8 text.
StoredRecordList readStoredRecordList(std::string_view text);

/// The members of a stored JSON object text, such as the ratings by tune.
struct StoredMemberObject {
    /// Every member that parses, in stored order.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> members;
    /// Stretches of the text that parse as no member, counted as `StoredRecordList` counts
    /// them; a value that is no object at all counts once.
    int unreadable = 0;
};

/// Reads a stored JSON object member by member, as `readStoredRecordList` reads a list: an
/// object that parses whole gives its members; a damaged one is split at its top-level commas
/// (following strings and nesting) and every piece that parses on its own as one `"name":
/// value` is a member. Absent or blank text: no members.
StoredMemberObject readStoredMemberObject(std::string_view text);
/// The members of the object stored under `key`; a value of another kind than text is one
/// unreadable stretch.
StoredMemberObject readStoredMemberObject(const config::PreferenceStore& store, const char* key);

/// The value stored under `key` as text: a text as it is, a value of another kind in the form
/// the preference file writes it; none when the key is absent.
std::optional<QString> storedText(const config::PreferenceStore& store, const char* key);

/// The records of the list stored under `key`; a value of another kind than text is one
/// unreadable stretch.
StoredRecordList readStoredRecordList(const config::PreferenceStore& store, const char* key);

/// What the restore could not use of the value stored under one key: records that did not
/// parse or failed their check. `report` keeps the stored text aside, byte for byte, before
/// anything can be written over it (`PreferenceStore::keepUnread`: while it cannot be kept,
/// writes of the key are refused) and tells the user how many records could not be read and
/// where the original is. UI thread.
class UnreadRecords {
public:
    UnreadRecords(const char* key, std::optional<QString> text)
        : key_(key), text_(std::move(text)) {}

    /// `count` more records could not be used.
    void add(int count = 1) { count_ += count; }
    int count() const { return count_; }
    /// When any record could not be used: keeps the text aside, logs it and warns. Nothing
    /// without a store or a text. The place of a collection copy kept aside is noted in the
    /// store too, to be told again once the user database is back.
    void report(StateContext& context) const;

    /// The warning for `count` unusable records of `key` kept at `path`, or, without a path,
    /// the one for records not kept yet.
    static QString warning(const char* key, int count, const std::optional<QString>& path);

    /// The warning, once the user database is back, for the copy of the collection under
    /// `key` that could not be read while it was away and was kept at `path`.
    static QString copyNotMergedWarning(const char* key, const QString& path);

    /// Not kept aside yet: "$1" records; writes of them wait until they are kept.
    static constexpr const char16_t* notKeptWarning =
        u"有 %1 条已保存的记录无法读取，原始记录暂时无法另存；另存成功之前不会覆盖它们，相关的保存会失败。";

private:
    const char* key_;
    std::optional<QString> text_;
    int count_ = 0;
};

}  // namespace reelvane::state
