// The personal backup document: everything the user made, as one JSON text, with its decoder.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/foundation/errors.h"

namespace reelvane::data {

/// Raised for a backup of a later schema than this program reads, so the caller can ask the
/// user to update the program instead of calling the file damaged.
class NewerPersonalBackup : public ReelVaneError {
public:
    NewerPersonalBackup();
};

/// A decoded personal backup: the document's `data` object, keys in their stored order.
/// Immutable. The decoder checks only the envelope; the sections are checked by the merge
/// planning as it reads them.
class PersonalBackup {
public:
    static constexpr const char* format = "reelvane-personal-backup";
    static constexpr int schemaVersion = 1;
    /// Longest text accepted, in UTF-16 code units for `decode` and in UTF-8 bytes for a
    /// file written or staged.
    static constexpr std::size_t maxTextLength = 16777216;
    /// Deepest nesting of a document; a real backup reaches about ten levels.
    static constexpr int maxNestingDepth = 32;
    /// Most members of one object or array, far above a real "ratings".
    static constexpr std::size_t maxContainerMembers = 100000;
    /// The error of a text over `maxTextLength` or of a container over `maxContainerMembers`.
    static constexpr const char* tooLargeError = "Backup too large.";

    /// Takes `data`, which must be an object.
    explicit PersonalBackup(nlohmann::ordered_json data);

    const nlohmann::ordered_json& data() const { return *data_; }

    /// {"format", "schema_version", "data"} as compact JSON, in this order.
    std::string encode() const;

    /// Decodes a document. FormatException "Backup too large." for a text longer than
    /// `maxTextLength` or holding a container wider than `maxContainerMembers` (both before
    /// any tree is built), the parser's message for malformed JSON or nesting deeper than
    /// `maxNestingDepth`, "Not a ReelVane backup." without the format tag or an integer schema
    /// version, NewerPersonalBackup for a later schema, "Invalid backup version." for a schema
    /// below 1 or a missing or non-object `data`.
    static PersonalBackup decode(const QString& text);
    /// As above, from UTF-8 bytes; the length limit counts their UTF-16 code units.
    static PersonalBackup decode(std::string_view utf8);

    /// `data[key]` when it is an object, else FormatException "Invalid <key>.".
    const nlohmann::ordered_json& object(std::string_view key) const;
    /// `data[key]` when it is an array, else FormatException "Invalid <key>.".
    const nlohmann::ordered_json& list(std::string_view key) const;

    bool operator==(const PersonalBackup& other) const;

private:
    std::shared_ptr<const nlohmann::ordered_json> data_;
};

/// The bytes an imported score's stored record (`UserAbcImport::storedRecord`) takes in an
/// encoded backup, its texts escaped as JSON writes them; counted without encoding it.
std::size_t backupScoreBytes(const nlohmann::ordered_json& record);

/// The imported scores' part of an encoded backup, by the same count.
struct BackupScoreSize {
    QString title;
    std::size_t bytes = 0;
};

/// The scores of `records` (stored records), largest first.
std::vector<BackupScoreSize> largestBackupScores(const nlohmann::ordered_json& records);

/// Numbers of incoming items a merge adds, and of those it skips as already present.
struct BackupMergeCounts {
    int added = 0;
    int skipped = 0;

    bool operator==(const BackupMergeCounts&) const = default;
};

/// A record of a backup that a merge leaves out: it breaks a rule the readers keep. The rest
/// of the backup merges without it.
struct BackupLeftOutRecord {
    enum class Kind { profile, set, list, queueBlock };
    Kind kind;
    /// The record's name as the backup holds it; its id when it has none.
    QString name;
    /// The rule it breaks, as the merge words it ("Invalid set name.").
    QString reason;

    /// The notice that names the record ("备份中的组曲「…」未合并。"), a long name shortened.
    QString notice() const;
    /// Why, in the user's words ("名称超过 256 个字符。").
    QString cause() const;
    /// The notice for `count` more records left out that are not named one by one.
    static QString moreNotice(int count);

    bool operator==(const BackupLeftOutRecord&) const = default;
};

/// What merging a backup would do, shown before the user confirms it.
struct PersonalBackupPreview {
    explicit PersonalBackupPreview(PersonalBackup previewed) : backup(std::move(previewed)) {}

    PersonalBackup backup;
    int newFavorites = 0;
    int newProfiles = 0;
    /// Distinct catalogue setting ids the backup uses that this catalogue lacks.
    int missingCatalogReferences = 0;
    BackupMergeCounts setCounts;
    BackupMergeCounts listCounts;
    BackupMergeCounts scoreCounts;
    /// The merge adds at least one collection item.
    bool hasChanges = false;
    /// The backup holds settings or player modes the merge can apply.
    bool hasSettings = false;
    /// The records the merge leaves out, in the order the backup holds them.
    std::vector<BackupLeftOutRecord> leftOut;
};

/// How a setting's value is held: a map is JSON text in the preference store and the decoded
/// object in a backup.
enum class BackupSettingType { string, boolean, integer, map };

/// One setting a backup carries: its key in the backup, its preference key, its value type.
struct BackupSettingKey {
    const char* backupKey;
    const char* preferenceKey;
    BackupSettingType type;
};

/// The settings a backup carries, in the order an export writes them.
const std::array<BackupSettingKey, 26>& backupSettingKeys();

/// The row of `backupKey`, or null for a key the table does not have.
const BackupSettingKey* findBackupSetting(std::string_view backupKey);

}  // namespace reelvane::data
