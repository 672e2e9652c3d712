// The library update notice: which changed catalogue versions the user uses, and where.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>
#include <vector>

#include "features/set_builder/domain/saved_trad_set.h"

namespace reelvane::library {

/// A changed field's value before the first and after the last transition walked, as text:
/// "—" for a missing or null value.
struct LibraryFieldChange {
    QString before;
    QString after;
    bool operator==(const LibraryFieldChange&) const = default;
};

/// Where the user uses a changed version: kind "favorite" (empty name), "set" (the saved set's
/// display name) or "list" (the play list's name).
struct LibraryTuneUse {
    QString kind;
    QString name;
    bool operator==(const LibraryTuneUse&) const = default;
};

/// One changed catalogue version that the user uses.
class LibraryChangedTune {
public:
    struct Fields {
        QString title;
        QString settingId;
        std::vector<QString> fields;  ///< changed field names, each once, first seen first
        std::vector<std::pair<QString, LibraryFieldChange>>
            details;                         ///< by field, first seen first
        std::vector<LibraryTuneUse> usedIn;  ///< each use once
        bool operator==(const Fields&) const = default;
    };

    explicit LibraryChangedTune(Fields fields) : f_(std::move(fields)) {}

    const QString& title() const { return f_.title; }
    const QString& settingId() const { return f_.settingId; }
    const std::vector<QString>& fields() const { return f_.fields; }
    const std::vector<std::pair<QString, LibraryFieldChange>>& details() const {
        return f_.details;
    }
    const std::vector<LibraryTuneUse>& usedIn() const { return f_.usedIn; }

    bool operator==(const LibraryChangedTune&) const = default;

private:
    Fields f_;
};

/// The changes between the catalogue the user last acknowledged and the current one.
class LibraryUpdateNotice {
public:
    LibraryUpdateNotice(QString fromLabel, QString toLabel, std::vector<LibraryChangedTune> changes)
        : fromLabel_(std::move(fromLabel)),
          toLabel_(std::move(toLabel)),
          changes_(std::move(changes)) {}

    const QString& fromLabel() const { return fromLabel_; }
    const QString& toLabel() const { return toLabel_; }
    /// Sorted by lower-cased title.
    const std::vector<LibraryChangedTune>& changes() const { return changes_; }

    bool operator==(const LibraryUpdateNotice&) const = default;

private:
    QString fromLabel_;
    QString toLabel_;
    std::vector<LibraryChangedTune> changes_;
};

/// A saved play list as the notice reads it: its name and the ids of its saved sets.
struct LibraryNoticeSavedList {
    QString name;
    std::vector<QString> setIds;
};

/// Walks the change log ("assets/legal/library-changes.json", schema 1) from `lastSeenHash`
/// (none: the first transition's "from") to `currentLibraryHash`, merges the changes of every
/// transition walked, and reports the changed versions that are favourites or entries of saved
/// sets (set-local transpositions do not count), each with its uses; a set is named by its
/// display name. None when the user has seen the current catalogue, the log has no
/// transitions, or nothing used changed. `currentLibraryHash` is the shipped catalogue's hash.
///
/// Raises FormatException "Unknown library changes schema", "Library change cycle" or "Missing
/// library transition", and TypeError for a member of the wrong kind; no partial notice.
std::optional<LibraryUpdateNotice> findLibraryUpdates(
    const std::vector<QString>& favoriteIds, const nlohmann::ordered_json& changeLog,
    const std::vector<LibraryNoticeSavedList>& savedLists,
    const std::optional<QString>& lastSeenHash,
    const std::vector<set_builder::SavedTradSet>& savedSets, const QString& currentLibraryHash);

}  // namespace reelvane::library
