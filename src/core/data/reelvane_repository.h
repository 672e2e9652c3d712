// The user database as the application state uses it: whole-snapshot loads and writes, the
// staged personal backup, and its open and close.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

#include "core/data/repository_snapshot.h"
#include "features/library/domain/tune.h"

namespace reelvane::data {

/// The user database. Every operation but `open` and `close` fails with StateError
/// "Repository is not open" while it is closed. Called from the UI thread and from the write
/// chain's worker; writes are ordered by the caller's persistence chain.
class ReelVaneRepository {
public:
    /// The database's file name in the databases folder.
    static constexpr const char* fileName = "reelvane.sqlite3";
    /// Finds the library tune of a version id; none when the library does not have it.
    using VersionLookup = std::function<std::optional<library::Tune>(const QString& versionId)>;
    /// Receives the problems `open` and `load` worked around (a damaged file set aside, an
    /// unreadable row skipped).
    using WarningSink = std::function<void(const QString& warning)>;

    virtual ~ReelVaneRepository() = default;

    /// Where the warnings go from now on; a repository that works around nothing ignores it.
    virtual void setWarningSink(WarningSink sink) { (void)sink; }

    /// Opens the database unless it is open already.
    virtual QFuture<void> open() = 0;
    virtual bool isOpen() const = 0;
    /// True when the last `open` found no database file, or an empty one, and started a new
    /// database in its place.
    virtual bool foundEmpty() const { return false; }
    /// The stored collections; saved sets, lists and profiles in the database's name order.
    virtual QFuture<RepositorySnapshot> load(const VersionLookup& versionLookup) = 0;
    /// Writes `snapshot` as the whole content of the collections, in one transaction.
    virtual QFuture<void> replaceAll(const RepositorySnapshot& snapshot) = 0;
    /// Adds the snapshot's rows, runs `restorePreferences` and drops the staged backup, in one
    /// transaction.
    virtual QFuture<void> mergePersonalBackup(
        const RepositorySnapshot& snapshot,
        const std::function<QFuture<void>()>& restorePreferences) = 0;
    /// The staged backup's payload, or none.
    virtual QFuture<std::optional<QString>> pendingPersonalBackup() = 0;
    virtual QFuture<void> stagePersonalBackup(const QString& payload) = 0;
    /// Unlinks every saved set from its profile and deletes every profile.
    virtual QFuture<void> clearAccompanimentProfiles() = 0;
    /// Closes the database when it is open.
    virtual QFuture<void> close() = 0;
};

}  // namespace reelvane::data
