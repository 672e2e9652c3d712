// The user database on disk: the collections in one SQLite file, written whole per snapshot.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/data/reelvane_repository.h"
#include "core/foundation/errors.h"

namespace reelvane::sqlite {
class Connection;
class DatabaseError;
class Statement;
}

namespace reelvane::data {

namespace detail {

/// One stored entry of a saved set, as its saved_set_items row holds it.
struct StoredSetItem {
    QString versionId;
    std::int64_t repeats = 2;
    QString numberedBasis;
};

/// A saved set from its saved_sets row and its item rows: the stored set object with the
/// row's name, bpm and profile id, its entries rebuilt from the items (the tune the lookup
/// finds, else a missing placeholder; repeats 1 to 99; basis "auto" as "G"). Throws
/// FormatException or TypeError for a `settingsJson` that is not a readable set object.
set_builder::SavedTradSet decodeSavedSetRow(const QString& id, const QString& name,
                                            std::int64_t bpm,
                                            const std::optional<QString>& profileId,
                                            const QString& settingsJson,
                                            const std::vector<StoredSetItem>& items,
                                            const ReelVaneRepository::VersionLookup& lookup);

/// A profile from its profiles row; its settings read with no tunes. Throws as above.
set_builder::AccompanimentProfile decodeProfileRow(const QString& id, const QString& name,
                                                   const QString& rhythm,
                                                   const QString& settingsJson);

}  // namespace detail

/// Raised by `open` when no databases folder was given: the database engine was never set up.
/// Callers tell it apart by its type.
class DatabaseEngineNotSetUpError : public StateError {
public:
    DatabaseEngineNotSetUpError() : StateError("Database engine is not set up") {}
};

/// The user database in "<folder>/reelvane.sqlite3", schema version 2. Every value reaches
/// SQLite through bound parameters; the SQL text is fixed. The work runs on the calling thread
/// and the futures it answers are finished. Operations may come from several threads (the
/// write chain writes from its worker); they run one at a time.
///
/// A file that does not fit (SQLite reports it corrupt or not a database, or a table or
/// column the fixed SQL names is missing) when it is opened, loaded or written is moved aside
/// with its companion files as "reelvane.sqlite3.corrupt-<UTC time>" and never touched again;
/// every row SQLite can still read from it is carried, table by table, into a new database
/// that takes its place, and the warning sink hears of it once. A write that failed this way
/// is then made again on the new database. A file of a newer schema version is refused
/// untouched.
///
/// Rows that `load` could not read are kept: a later `replaceAll` leaves them in place unless
/// the snapshot holds a row of the same id.
class SqliteReelVaneRepository : public ReelVaneRepository {
public:
    /// The warning of a file that was moved aside; %1 is where it was kept.
    static constexpr QStringView damagedFileWarning =
        u"用户数据库已损坏，原文件已保留在 %1；能读出的内容已移入新的数据库。";
    /// The warnings of rows skipped by `load`; %1 names the row, the error follows.
    static constexpr QStringView skippedSetWarning = u"组曲「%1」无法读取，已跳过并原样保留:";
    static constexpr QStringView skippedProfileWarning =
        u"共享方案「%1」无法读取，已跳过并原样保留:";
    static constexpr QStringView skippedRowWarning = u"用户数据库中有一行无法读取，已跳过:";
    /// The warnings of rows whose stored JSON text does not parse; %1 names the row. The
    /// parser's own account goes to the log only.
    static constexpr QStringView damagedSetWarning =
        u"组曲「%1」的保存内容已损坏，无法读取，已跳过并原样保留。";
    static constexpr QStringView damagedProfileWarning =
        u"共享方案「%1」的保存内容已损坏，无法读取，已跳过并原样保留。";
    /// The policy under which `load` keeps its one copy of the collection tables.
    static constexpr const char* tempoCopyPolicy = "jig_reference_bpm_v5_80_140";
    static constexpr int schemaVersion = 2;

    /// `folder` is the databases folder; empty when the engine was not set up, which makes
    /// `open` fail with DatabaseEngineNotSetUpError. `onWarning` receives the warnings of
    /// `open`, `load` and `replaceAll`.
    explicit SqliteReelVaneRepository(QString folder, WarningSink onWarning = {});
    ~SqliteReelVaneRepository() override;

    void setWarningSink(WarningSink sink) override { onWarning_ = std::move(sink); }

    /// The database file's path.
    QString filePath() const;

    QFuture<void> open() override;
    bool isOpen() const override { return open_; }
    bool foundEmpty() const override { return foundEmpty_; }
    /// Reads the collections. A profile or saved set whose row cannot be read is skipped with
    /// a warning naming it (once per row while the database is open) and kept in the file; a
    /// set linked to a profile that was not read loses the link. A favourite or list row of
    /// the wrong kind is skipped with a warning.
    QFuture<RepositorySnapshot> load(const VersionLookup& versionLookup) override;
    QFuture<void> replaceAll(const RepositorySnapshot& snapshot) override;
    QFuture<void> mergePersonalBackup(
        const RepositorySnapshot& snapshot,
        const std::function<QFuture<void>()>& restorePreferences) override;
    QFuture<std::optional<QString>> pendingPersonalBackup() override;
    QFuture<void> stagePersonalBackup(const QString& payload) override;
    QFuture<void> clearAccompanimentProfiles() override;
    QFuture<void> close() override;

private:
    const sqlite::Connection& requireDatabase() const;
    /// Opens the file and checks it; DatabaseError from SQLite, StateError for a newer schema.
    std::unique_ptr<sqlite::Connection> openChecked() const;
    /// Moves the damaged file and its companions aside; the moved file's path.
    QString setAside(const QString& reason) const;
    /// Closes the file, moves it aside, opens a new database with every row still readable
    /// from the old one and warns.
    void salvage(const QString& reason);
    /// Whether a failed write shows a file that no longer fits rather than a refused value.
    bool showsUnfitFile(const sqlite::DatabaseError& error) const;
    void warn(const QString& warning) const;
    /// Notes the current row of `row` (id, name, …) as unread in `unread` and warns with
    /// `warning` naming it, once per row.
    void skipRow(const sqlite::Statement& row, std::set<QString>& unread, QStringView warning,
                 const std::exception& error) const;
    RepositorySnapshot loadNow(const VersionLookup& versionLookup);
    void writeSnapshot(const RepositorySnapshot& snapshot, bool replace,
                       const std::function<QFuture<void>()>& restorePreferences);
    /// Deletes the collection rows a replacing write rewrites, keeping the unread rows that
    /// `snapshot` does not replace.
    void deleteReplacedRows(const RepositorySnapshot& snapshot);
    /// Runs `work` in one BEGIN IMMEDIATE transaction, rolled back whole when it throws.
    void inTransaction(const std::function<void()>& work);

    QString folder_;
    WarningSink onWarning_;
    /// Held by every operation.
    mutable std::mutex mutex_;
    std::unique_ptr<sqlite::Connection> database_;
    /// Whether `database_` is set, read without the lock.
    std::atomic<bool> open_ = false;
    std::atomic<bool> foundEmpty_ = false;
    /// Ids of saved-set and profile rows that a load could not read.
    std::set<QString> unreadSetIds_;
    std::set<QString> unreadProfileIds_;
};

}  // namespace reelvane::data
