// The start-up restore of the user database, the starter sets and the one-shot repairs of
// stored collections.
#pragma once

#include <QFuture>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/data/collection_copy_merge.h"
#include "core/data/repository_snapshot.h"
#include "features/set_builder/domain/saved_trad_set.h"

class QObject;

namespace reelvane::data {
class ReelVaneRepository;
}

namespace reelvane::state {

class StateContext;
class SettingsState;
class LibraryState;
class FavoritesState;
class SavedCollections;
class PracticeSession;
class StateWriter;

/// An editor draft's stored text with the sets of its members "base", "initial" and "draft"
/// brought into the current tempo model: each set's tempo members are dropped and written
/// again as the set reads now. None when the text is not a JSON object; throws
/// ReelVaneError for a member set that does not read.
std::optional<QString> repairedTempoDraft(const QString& text,
                                          const set_builder::TradSet::TuneResolver& resolver);

/// Opens the user database during the library load and brings the collections from it (or,
/// when it cannot be used, keeps those of the preference store); installs the starter sets
/// once and repairs older stored data. Each one-shot step is guarded by a marker key and left
/// unmarked when it fails. The database is read and written on the write thread; the restore
/// is one task of the write chain. No notification. UI thread only.
class RepositoryRestore {
public:
    struct Links {
        StateContext& context;
        SettingsState& settings;
        LibraryState& library;
        FavoritesState& favorites;
        SavedCollections& collections;
        PracticeSession& practice;
        StateWriter& writer;
        data::ReelVaneRepository& repository;
    };

    /// The log line of a database the state stopped using; the error follows.
    static constexpr const char* unavailableLog = "ReelVane SQLite unavailable; using preferences: ";
    static constexpr const char16_t* unavailableWarning =
        u"SQLite 数据库暂不可用，已保留可读取的旧数据。";
    /// A database missing or empty although the collections were moved into it.
    static constexpr const char16_t* databaseFoundEmpty =
        u"用户数据库不见了或是空的，其中的收藏和组曲已不在。";
    static constexpr const char16_t* databaseFoundEmptyRestored =
        u"用户数据库不见了或是空的，其中的收藏和组曲已不在；已从偏好设置里的副本恢复。";
    static constexpr const char16_t* starterSetsMissing = u"示范组曲未安装:";
    static constexpr const char16_t* missingTunePrefix = u"找不到曲谱:";
    static constexpr const char16_t* missingTuneSuffix = u"；引用已保留。";
    /// Identifier prefixes and identifiers of starter sets, current and earlier.
    static constexpr const char* starterPrefix = "demo-db-v3-";
    static constexpr const char* earlierStarterPrefix = "demo-db-v2-";
    static constexpr std::array<const char*, 2> earlierStarterIds{
        "7dd39abfcf6a42a29cd8fc535f4e5f7a", "f02c3f9da44b4cd9913d32704b228ef6"};
    /// The build the legacy tempo copy records.
    static constexpr int tempoCopyBuild = 63;

    explicit RepositoryRestore(Links links);
    ~RepositoryRestore();

    /// Opens the database, merges the store's copies of the collections into it when they
    /// hold what the database lacks (the one-time move, a database found empty after it, or
    /// the edits of starts without the database), loads them, installs the starter sets once
    /// and sets the markers. Never fails: on any error the database is given up for this run,
    /// and the copies, kept current from then on, are marked for the next start's merge.
    QFuture<void> restoreRepositoryState();
    /// The same restore for a task of the write chain that runs now (the start-up merge reads
    /// its merged data back inside its own task, so that no write lands between the two).
    QFuture<void> restoreInRunningTask();
    /// The starter sets from all tunes and the default ensemble; none (with a warning) when a
    /// starter tune is missing.
    std::optional<std::vector<set_builder::SavedTradSet>> buildStarterSets();
    /// Drops saved sets without entries and the dropped ids from every list (a list left
    /// empty goes too); answers whether anything changed.
    bool removeEmptySavedCollections();
    /// Brings sets stored before the pulse-tempo model into it once, on the write chain; the
    /// returned future completes once that task ran (it never fails; a failed task sets
    /// `saveError`).
    QFuture<void> repairLegacySetTemposOnce(bool hasOlderData);
    /// Points the default ensemble at a listed SoundFont: the built-in one when listed (in any
    /// letter case), else the first; when that changed it, enqueues the write of the defaults
    /// alone, one commit: a stop after it leaves no part of the repair unwritten, where the
    /// full write's later commits would be lost for good (the next start, reading the repaired
    /// defaults, has nothing to repair and so writes nothing).
    void repairUnavailableSoundfonts();

    // Hooks of the practice and player parts, called by the tempo repair when set.
    /// Makes the current practice set the queue's set at the current index (outside single
    /// practice, when the queue is not empty).
    std::function<void()> refreshPracticeSetFromQueue;
    /// Rebuilds the player-queue blocks of saved sets and set lists from the sets' JSON.
    std::function<void()> rebuildPlayerSetBlocks;
    /// Writes the player state.
    std::function<QFuture<void>()> writePlayerState;

private:
    /// The restore's steps, run as one task of the write chain.
    QFuture<void> restoreSteps();
    /// Loads the database's collections, merges `copies` into them and writes the result.
    QFuture<void> mergeCopiesIntoDatabase(data::RepositorySnapshot copies,
                                          std::optional<data::CollectionBaseline> baseline);
    /// Keeps what the copies hold now as the baseline of the next merge, unless one is kept.
    void keepCopiesBaseline();
    void installStarterSets(std::vector<set_builder::SavedTradSet> starters);
    void giveUpDatabase(std::exception_ptr error);
    void warnMissingTunes();
    /// Once the copies of a start without the database were merged into it: tells where the
    /// copies that could not be read then were kept aside; forgets the places either way.
    void tellCopiesKeptAside(bool merged);
    void sortManagedCollections();
    /// Sets a boolean marker; throws StateError `failure` when the store refuses it.
    void mark(const char* key, const char* failure);
    QString legacyTempoCopy() const;
    /// The draft keys whose text changes under the tempo repair, with their new text.
    std::vector<std::pair<const char*, QString>> rewrittenTempoDrafts();
    QFuture<void> runTempoRepair(QString copy,
                                 std::vector<std::pair<const char*, QString>> drafts);

    Links l_;
    std::unique_ptr<QObject> context_;
    /// Whether a database found empty was dealt with (a second restore in the start finds
    /// the same open database).
    bool emptyDatabaseHandled_ = false;
    /// This restore merged the preference copies into the database.
    bool copiesMerged_ = false;
};

}  // namespace reelvane::state
