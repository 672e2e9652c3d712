// The built-in catalogue database: its working copy in the databases folder, and the reading
// of its versions into tune records and of its rating history.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "features/library/domain/tune.h"

namespace reelvane::library {

/// Synchronous operations behind the asynchronous catalogue loader; each opens its own
/// connection and closes it before returning, also when it fails.
class TuneCatalogDatabase {
public:
    TuneCatalogDatabase() = delete;

    /// The archive asset of the shipped database.
    static constexpr const char* assetKey = "assets/library/reelvane_library.db";
    /// Rows per page of the version query.
    static constexpr int pageSize = 2000;

    /// "<folder>/reelvane_library_<hash>.db" (no second "/" when the folder ends with one).
    static QString workingCopyPath(const QString& folder, const QString& libraryHash);

    /// The working copy when it can be used as it is: it exists, is not empty and SQLite
    /// opens it as a database. Creates the folder with its parents first (StateError when
    /// that fails). None when the copy must be written.
    static std::optional<QString> usableWorkingCopy(const QString& folder,
                                                    const QString& libraryHash);

    /// Writes the shipped database's bytes as the working copy: into a temporary file in
    /// the same folder, flushed to disk and renamed into place, so an interrupted write never
    /// leaves a broken copy behind. Raises FormatException "Catalogue database does not match
    /// its release hash" when the bytes' SHA-256 is not `libraryHash`, StateError when the
    /// file cannot be written.
    static QString writeWorkingCopy(const QString& folder, const QString& libraryHash,
                                    const QByteArray& shippedBytes);

    /// Reads every version in pages of `pageSize` rows after the last version id seen, turns
    /// each into a catalogue tune (rows without ABC or title are skipped) and sorts the list
    /// by lower-cased title. `onPage` hears the row count of each page queried. Raises
    /// StateError for an open or query failure and FormatException for a value of the wrong
    /// type; no partial list is returned.
    static std::vector<Tune> readTunes(const QString& databasePath,
                                       const std::function<void(int rows)>& onPage = {});

    /// Catalogue tune id -> previous rating, one entry per row of rating_history (a later row
    /// replaces an earlier one). Raises StateError when the table is missing.
    static std::map<QString, int> readPreviousRatings(const QString& databasePath);

    /// The completed ABC of a version: X, T, R, M, "L:1/8" and K header lines (each value on
    /// one line, trimmed), the body, and a final line feed.
    static QString completedAbc(const QString& referenceNumber, const QString& title,
                                const QString& rhythm, const QString& meter, const QString& key,
                                const QString& body);
};

}  // namespace reelvane::library
