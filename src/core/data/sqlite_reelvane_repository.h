// The user database on disk: the collections in one SQLite file, written whole per snapshot.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/data/reelvane_repository.h"
#include "core/foundation/errors.h"

namespace reelvane::sqlite {
class Connection;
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
/// and the futures it answers are finished.
///
/// A damaged file (SQLite reports it corrupt or not a database when it is opened, its schema
/// read or checked) is moved aside with its companion files as
/// "reelvane.sqlite3.corrupt-<UTC time>", logged and reported to the warning sink, and an
/// empty database takes its place. A file of a newer schema version is refused untouched.
class SqliteReelVaneRepository : public ReelVaneRepository {
public:
    /// The warning texts of a damaged file and of skipped rows.
    static constexpr QStringView damagedFileWarning = u"用户数据库已损坏，已移至 %1。";
    static constexpr QStringView skippedSetWarning = u"跳过一条损坏的组曲:";
    static constexpr QStringView skippedProfileWarning = u"跳过一条损坏的共享方案:";
    /// The policy under which `load` keeps its one copy of the collection tables.
    static constexpr const char* tempoCopyPolicy = "jig_reference_bpm_v5_80_140";
    static constexpr int schemaVersion = 2;

    /// `folder` is the databases folder; empty when the engine was not set up, which makes
    /// `open` fail with DatabaseEngineNotSetUpError. `onWarning` receives the warnings of
    /// `open` and `load`.
    explicit SqliteReelVaneRepository(QString folder, WarningSink onWarning = {});
    ~SqliteReelVaneRepository() override;

    void setWarningSink(WarningSink sink) override { onWarning_ = std::move(sink); }

    /// The database file's path.
    QString filePath() const;

    QFuture<void> open() override;
    bool isOpen() const override { return database_ != nullptr; }
    /// Reads the collections. A profile or saved set whose row cannot be read is skipped with
    /// a warning ("跳过一条损坏的共享方案:" / "跳过一条损坏的组曲:" and the error); a set
    /// linked to a profile that was not read loses the link.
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
    void warn(const QString& warning) const;
    RepositorySnapshot loadNow(const VersionLookup& versionLookup);
    void writeSnapshot(const RepositorySnapshot& snapshot, bool replace,
                       const std::function<QFuture<void>()>& restorePreferences);
    /// Runs `work` in one BEGIN IMMEDIATE transaction, rolled back whole when it throws.
    void inTransaction(const std::function<void()>& work);

    QString folder_;
    WarningSink onWarning_;
    std::unique_ptr<sqlite::Connection> database_;
};

}  // namespace reelvane::data
