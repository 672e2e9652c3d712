// What the user's collections survive from one start to the next when the user database is
// damaged, foreign, missing or unusable for a start: the real preference file and database in
// a temporary folder, started again and again.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/json.h"
#include "core/foundation/sqlite_database.h"
#include "core/state/persistence/repository_restore.h"
#include "core/state/practice/practice_session.h"
#include "core/state/stored_records.h"
#include "support/state/program_start.h"

namespace reelvane::state::user_data_recovery_tests {
namespace {

namespace keys = config::keys;

using library::Tune;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using testing::ProgramStart;
using testing::ShownCollections;
using testing::waitFor;

std::vector<Tune> catalogue() { return testing::numberedCatalogue(12); }

SavedTradSet savedSet(const QString& id, const QString& name, std::vector<int> tunes) {
    const std::vector<Tune> all = catalogue();
    TradSet::Fields f;
    f.storedName = name;
    for (int n : tunes) f.entries.emplace_back(all[static_cast<std::size_t>(n)]);
    return SavedTradSet(id, TradSet(f));
}

QString jsonText(const nlohmann::ordered_json& value) {
    return QString::fromStdString(json::dumpCompact(value));
}

class UserDataRecovery : public ::testing::Test {
public:
    QTemporaryDir folder;

    QString database() const { return folder.filePath(QStringLiteral("reelvane.sqlite3")); }
    QStringList keptAside() const {
        return QDir(folder.path()).entryList({QStringLiteral("reelvane.sqlite3.corrupt-*")},
                                             QDir::Files);
    }
    std::unique_ptr<ProgramStart> start() {
        auto program = std::make_unique<ProgramStart>(folder.path(), catalogue());
        EXPECT_TRUE(program->load());
        EXPECT_FALSE(program->state().health().loadError.has_value());
        return program;
    }
    /// Markers of an installation past its first start, so a start adds nothing of its own.
    void writeSettledPreferences(std::vector<config::PreferenceChange> more = {}) {
        config::JsonPreferenceStore store(folder.filePath(ProgramStart::preferenceFile));
        std::vector<config::PreferenceChange> changes{
            {keys::databaseDemoSetsInstalled, true},
            {keys::popularTop10Favorites, true},
            {keys::primaryPulseCompleted, true},
        };
        for (auto& change : more) changes.push_back(std::move(change));
        ASSERT_TRUE(store.commit(changes));
    }
    /// A first start with the database that saves two favourites, three sets and a list.
    ShownCollections writeCollections() {
        writeSettledPreferences();
        auto program = start();
        AppState& s = program->state();
        const std::vector<Tune> all = catalogue();
        s.favorites().favorites.push_back(all[0].id());
        s.favorites().favorites.push_back(all[1].id());
        s.collections().savedSets = {savedSet("a", "Alpha", {0, 1}), savedSet("b", "Beta", {2}),
                                     savedSet("c", "Gamma", {3, 4})};
        s.collections().savedLists = {SavedTradList("l", "Evening", {"a", "c"})};
        EXPECT_TRUE(program->persist());
        return program->shown();
    }
    /// A change a user makes: one more favourite and one more set.
    static void change(ProgramStart& program) {
        AppState& s = program.state();
        s.favorites().favorites.push_back(catalogue()[9].id());
        s.collections().savedSets.push_back(savedSet("new", "New", {5, 6}));
    }
    static ShownCollections changed(ShownCollections shown) {
        shown.favorites << catalogue()[9].id();
        shown.favorites.sort();
        shown.sets << QStringLiteral("new=New");
        shown.sets.sort();
        return shown;
    }
    static int damagedWarnings(ProgramStart& program) {
        const QString prefix =
            data::SqliteReelVaneRepository::damagedFileWarning.toString().section(u'%', 0, 0);
        int count = 0;
        for (const QString& warning : program.warnings()) count += warning.startsWith(prefix);
        return count;
    }
    bool patchDatabase(const QByteArray& from, const QByteArray& to, qsizetype begin = 0,
                       qsizetype end = -1) {
        QFile f(database());
        if (!f.open(QIODevice::ReadWrite)) return false;
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf(from, begin);
        if (at < 0 || (end >= 0 && at + from.size() > end) || from.size() != to.size()) {
            return false;
        }
        bytes.replace(at, from.size(), to);
        f.seek(0);
        return f.write(bytes) == bytes.size();
    }
    bool flipSetKeyIndex() {
        std::int64_t root = 0;
        std::int64_t pageSize = 0;
        {
            sqlite::Connection db(database(), "test");
            sqlite::Statement query(
                db, "SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_saved_sets_1'");
            if (!query.step()) return false;
            root = query.integer(0, "rootpage");
            sqlite::Statement size(db, "PRAGMA page_size");
            size.step();
            pageSize = size.integer(0, "page_size");
        }
        // The index's key "c" (the last, after its record header) becomes "d": a set the
        // table does not hold, still in order.
        return patchDatabase(QByteArray("\x0f\x01" "c", 3), QByteArray("\x0f\x01" "d", 3),
                             (root - 1) * pageSize, root * pageSize);
    }
    /// Overwrites the page that holds the favourites.
    bool favouritesPageOverwritten() {
        std::int64_t root = 0;
        std::int64_t pageSize = 0;
        {
            sqlite::Connection db(database(), "test");
            sqlite::Statement query(db, "SELECT rootpage FROM sqlite_master WHERE name = 'favorites'");
            if (!query.step()) return false;
            root = query.integer(0, "rootpage");
            sqlite::Statement size(db, "PRAGMA page_size");
            size.step();
            pageSize = size.integer(0, "page_size");
        }
        QFile f(database());
        if (!f.open(QIODevice::ReadWrite) || !f.seek((root - 1) * pageSize)) return false;
        return f.write(QByteArray(static_cast<qsizetype>(pageSize), '\x5a')) == pageSize;
    }
    void rawExecute(const char* sql) {
        sqlite::Connection db(database(), "test", sqlite::Access::readWriteCreate);
        db.execute(sql);
    }
};

struct DamageCase {
    const char* name;
    bool (*damage)(UserDataRecovery& test);
    /// Whether the damage leaves the play list readable.
    bool listKept;
};

class DamagedDatabaseStarts : public UserDataRecovery,
                              public ::testing::WithParamInterface<DamageCase> {};

// The start warns once and shows what can be read; the next change is saved; a restart shows
// all of it plus the change, and the damaged file is kept. No save error before a save fails.
TEST_P(DamagedDatabaseStarts, WarnOnceSaveTheNextChangeAndKeepTheFile) {
    ShownCollections before = writeCollections();
    ASSERT_TRUE(GetParam().damage(*this));
    if (!GetParam().listKept) before.lists.clear();

    auto first = start();
    EXPECT_EQ(first->shown(), before);
    EXPECT_FALSE(first->state().health().saveError.has_value());
    change(*first);
    EXPECT_TRUE(first->persist());
    // Damage that only a write meets is told then.
    EXPECT_EQ(damagedWarnings(*first), 1) << first->warnings().join(u'\n').toStdString();
    first->end();

    auto second = start();
    EXPECT_EQ(second->shown(), changed(before));
    EXPECT_EQ(damagedWarnings(*second), 0);
    EXPECT_EQ(keptAside().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedDatabaseStarts,
    ::testing::Values(
        DamageCase{"KeyIndexDisagreesWithItsTable",
                   [](UserDataRecovery& t) { return t.flipSetKeyIndex(); }, true},
        DamageCase{"SchemaNamesAMissingTable",
                   [](UserDataRecovery& t) {
                       return t.patchDatabase(
                           "REFERENCES saved_sets(id) ON DELETE CASCADE,\n  position",
                           "REFERENCES savdd_sets(id) ON DELETE CASCADE,\n  position");
                   },
                   true},
        DamageCase{"ListTablesMissing",
                   [](UserDataRecovery& t) {
                       t.rawExecute("DROP TABLE saved_list_items; DROP TABLE saved_lists;");
                       return true;
                   },
                   false}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(UserDataRecovery, AnUndecodableSetIsNamedAndItsRowOutlivesTheNextWrites) {
    writeCollections();
    rawExecute("UPDATE saved_sets SET settings_json = '{not json' WHERE id = 'b'");

    auto first = start();
    // Told in the user's words: the parser's account stays in the log.
    const QString warning =
        data::SqliteReelVaneRepository::damagedSetWarning.toString().arg(QStringLiteral("Beta"));
    const auto named = [&warning](ProgramStart& program) {
        return std::count_if(program.warnings().begin(), program.warnings().end(),
                             [&warning](const QString& w) { return w == warning; });
    };
    EXPECT_EQ(named(*first), 1) << first->warnings().join(u'\n').toStdString();
    EXPECT_FALSE(first->shown().sets.contains(QStringLiteral("b=Beta")));
    change(*first);
    EXPECT_TRUE(first->persist());
    first->end();

    auto second = start();
    EXPECT_EQ(named(*second), 1);
    EXPECT_TRUE(second->shown().sets.contains(QStringLiteral("new=New")));
    second->end();
    sqlite::Connection db(database(), "test");
    sqlite::Statement row(db, "SELECT settings_json FROM saved_sets WHERE id = 'b'");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.text(0, "settings_json"), QStringLiteral("{not json"));
}

TEST_F(UserDataRecovery, AnEmptyDatabaseAfterTheMoveIsToldAndTheCopiesComeBack) {
    const SavedTradSet kept = savedSet("old", "Kept in the store", {1});
    writeSettledPreferences(
        {{keys::sqliteMigrated, true},
         {keys::savedSets, jsonText(nlohmann::ordered_json::array({kept.toJson()}))},
         {keys::favorites, QStringList{catalogue()[2].id()}}});
    QFile empty(database());
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    auto first = start();
    EXPECT_TRUE(first->warnings().contains(
        QString::fromUtf16(RepositoryRestore::databaseFoundEmptyRestored)));
    EXPECT_EQ(first->shown().sets, QStringList{"old=Kept in the store"});
    EXPECT_EQ(first->shown().favorites, QStringList{catalogue()[2].id()});
    EXPECT_FALSE(first->state().health().saveError.has_value());
    first->end();

    auto second = start();
    EXPECT_EQ(second->shown().sets, QStringList{"old=Kept in the store"});
    EXPECT_FALSE(second->warnings().contains(
        QString::fromUtf16(RepositoryRestore::databaseFoundEmptyRestored)));
}

TEST_F(UserDataRecovery, AMissingDatabaseWithoutCopiesIsToldToo) {
    writeSettledPreferences({{keys::sqliteMigrated, true}});
    auto first = start();
    EXPECT_TRUE(
        first->warnings().contains(QString::fromUtf16(RepositoryRestore::databaseFoundEmpty)));
}

// An older release kept the collections in the preference file; its list names a set that no
// longer reads. The move must not fail on the list, and no later start may lose a favourite.
TEST_F(UserDataRecovery, AnOldReleaseFileWithADanglingListMemberMovesWhole) {
    const std::vector<Tune> all = catalogue();
    nlohmann::ordered_json sets = nlohmann::ordered_json::array(
        {savedSet("good", "Good", {0, 1}).toJson(),
         nlohmann::ordered_json{{"id", "bad"}, {"set", "not a set"}}});
    const SavedTradList list("l", "Both", {"good", "bad"});
    {
        config::JsonPreferenceStore store(folder.filePath(ProgramStart::preferenceFile));
        ASSERT_TRUE(store.commit({
            {keys::popularTop10Favorites, true},
            {keys::favorites, QStringList{all[3].id(), all[4].id(), QStringLiteral("gone_1")}},
            {keys::savedSets, jsonText(sets)},
            {keys::savedLists, jsonText(nlohmann::ordered_json::array({list.toJson()}))},
        }));
    }
    auto first = start();
    const ShownCollections shown = first->shown();
    EXPECT_TRUE(first->state().context().databaseAvailable());
    EXPECT_FALSE(first->state().health().saveError.has_value());
    EXPECT_TRUE(shown.favorites.contains(all[3].id()));
    EXPECT_TRUE(shown.lists.contains(QStringLiteral("l=good")));
    first->end();

    for (int again = 0; again < 2; ++again) {
        auto next = start();
        EXPECT_TRUE(next->shown().missingFrom(shown).isEmpty())
            << next->shown().missingFrom(shown).join(u'\n').toStdString();
    }
}

// One start cannot use the database (a newer program's file, for that start only): the user
// adds a favourite, creates a set and renames another. The next start with the database has
// all three, once each, and keeps what the database had changed since the store's copies.
TEST_F(UserDataRecovery, EditsOfAStartWithoutTheDatabaseAreMergedBackOnce) {
    const std::vector<Tune> all = catalogue();
    {
        config::JsonPreferenceStore store(folder.filePath(ProgramStart::preferenceFile));
        ASSERT_TRUE(store.commit({
            {keys::popularTop10Favorites, true},
            {keys::databaseDemoSetsInstalled, true},
            {keys::primaryPulseCompleted, true},
            {keys::favorites, QStringList{all[0].id()}},
            {keys::savedSets, jsonText(nlohmann::ordered_json::array(
                                  {savedSet("a", "Alpha", {0}).toJson(),
                                   savedSet("b", "Beta", {1}).toJson()}))},
        }));
    }
    {
        // The move, then an edit the store's copies never see.
        auto moved = start();
        for (auto& saved : moved->state().collections().savedSets) {
            if (saved.id() == "b") saved = SavedTradSet("b", saved.set().copyWith({.name = "Beta 2"}));
        }
        EXPECT_TRUE(moved->persist());
    }
    rawExecute("PRAGMA user_version = 3");
    {
        auto without = start();
        EXPECT_FALSE(without->state().context().databaseAvailable());
        AppState& s = without->state();
        s.favorites().favorites.push_back(all[5].id());
        s.collections().savedSets.push_back(savedSet("c", "Created", {2}));
        for (auto& saved : s.collections().savedSets) {
            if (saved.id() == "a") saved = SavedTradSet("a", saved.set().copyWith({.name = "Alpha renamed"}));
        }
        ASSERT_TRUE(waitFor(s.persist()));
        ASSERT_TRUE(waitFor(s.flushPersistence()));
    }
    rawExecute("PRAGMA user_version = 2");

    auto with = start();
    EXPECT_TRUE(with->state().context().databaseAvailable());
    const ShownCollections shown = with->shown();
    EXPECT_EQ(shown.favorites, (QStringList{all[0].id(), all[5].id()}));
    EXPECT_EQ(shown.sets, (QStringList{"a=Alpha renamed", "b=Beta 2", "c=Created"}));
    EXPECT_FALSE(with->store().contains(keys::sqliteCopiesBaseline));
    with->end();

    auto later = start();
    EXPECT_EQ(later->shown(), shown);
}

// --- Starts without the favourites --------------------------------------------------------

/// The favourites' learning levels as a start holds them ("id=level", sorted).
QStringList heldLevels(AppState& s) {
    QStringList shown;
    for (const auto& [id, level] : s.favorites().learningLevels) {
        shown << id + u'=' + library::name(level);
    }
    shown.sort();
    return shown;
}

/// The learning levels a start shows on the favourites ("id=level", sorted).
QStringList shownLevels(AppState& s) {
    QStringList shown;
    for (const Tune& tune : *s.library().tunes) {
        if (const auto level = s.favorites().favoriteLearningMarkFor(tune)) {
            shown << FavoritesState::favoriteKey(tune) + u'=' + library::name(*level);
        }
    }
    shown.sort();
    return shown;
}

/// How a case takes the user database away from a start, or damages what it holds of the
/// favourites; the test puts the original back afterwards.
struct AwayCase {
    const char* name;
    bool (*away)(UserDataRecovery& test);
    /// The start can use a database (a new one in place of a damaged file), whose favourites
    /// the user changes by one click.
    bool clicks;
};

class StartsWithoutTheFavourites : public UserDataRecovery,
                                   public ::testing::WithParamInterface<AwayCase> {
public:
    QTemporaryDir original;

    QString kept() const { return original.filePath(QStringLiteral("reelvane.sqlite3")); }
    /// Removes whatever stands at the database's names.
    void clearDatabase() {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString name = database() + QLatin1String(suffix);
            if (QFileInfo(name).isDir()) {
                QDir(name).removeRecursively();
            } else {
                QFile::remove(name);
            }
        }
    }
    bool putDatabaseBack() {
        clearDatabase();
        return QFile::copy(kept(), database());
    }
};

// Five favourites with their learning levels; then starts that cannot read the favourites,
// which write the collections (one of them after a favourite click). No level is dropped, in
// memory or in the file, and once the database is back every favourite shows its level.
TEST_P(StartsWithoutTheFavourites, KeepEveryLearningLevelUntilTheFavouritesAreBack) {
    const std::vector<Tune> all = catalogue();
    writeSettledPreferences();
    QStringList levels;
    {
        auto program = start();
        FavoritesState& favorites = program->state().favorites();
        const library::FavoriteLearningLevel chosen[] = {
            library::FavoriteLearningLevel::learning, library::FavoriteLearningLevel::learned,
            library::FavoriteLearningLevel::mastered, library::FavoriteLearningLevel::learning,
            library::FavoriteLearningLevel::learned};
        for (std::size_t i = 0; i < std::size(chosen); ++i) {
            favorites.toggleFavorite(all[i]);
            ASSERT_TRUE(waitFor(favorites.setFavoriteLearningLevel(all[i], chosen[i])));
        }
        ASSERT_TRUE(program->persist());
        levels = shownLevels(program->state());
        ASSERT_EQ(levels.size(), 5);
        EXPECT_EQ(heldLevels(program->state()), levels);
    }
    ASSERT_TRUE(QFile::copy(database(), kept()));
    ASSERT_FALSE(QFile::exists(database() + QStringLiteral("-wal")));
    ASSERT_TRUE(GetParam().away(*this));

    for (int away = 0; away < 2; ++away) {
        auto program = start();
        AppState& s = program->state();
        EXPECT_EQ(s.context().databaseAvailable(), GetParam().clicks);
        EXPECT_EQ(heldLevels(s), levels);
        if (GetParam().clicks && away == 0) s.favorites().toggleFavorite(all[9]);
        ASSERT_TRUE(waitFor(s.persist()));
        ASSERT_TRUE(waitFor(s.flushPersistence()));
        const StoredMemberObject stored =
            readStoredMemberObject(program->store(), keys::favoriteLearningLevels);
        EXPECT_EQ(stored.members.size(), 5u) << "start " << away;
    }

    ASSERT_TRUE(putDatabaseBack());
    for (int back = 0; back < 2; ++back) {
        auto program = start();
        AppState& s = program->state();
        ASSERT_TRUE(s.context().databaseAvailable());
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_TRUE(s.favorites().favorites.contains(all[i].id())) << i;
        }
        EXPECT_EQ(shownLevels(s), levels);
        ASSERT_TRUE(program->persist());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Homes, StartsWithoutTheFavourites,
    ::testing::Values(
        AwayCase{"DatabaseFileIsAFolder",
                 [](UserDataRecovery& t) {
                     return QFile::remove(t.database()) &&
                            QDir().mkdir(t.database());
                 },
                 false},
        AwayCase{"DatabaseFileIsAFifo",
                 [](UserDataRecovery& t) {
                     return QFile::remove(t.database()) &&
                            ::mkfifo(QFile::encodeName(t.database()).constData(), 0600) == 0;
                 },
                 false},
        AwayCase{"DatabaseOfANewerRelease",
                 [](UserDataRecovery& t) {
                     t.rawExecute("PRAGMA user_version = 99");
                     return true;
                 },
                 false},
        AwayCase{"FavouritesPageOverwritten",
                 [](UserDataRecovery& t) {
                     return t.favouritesPageOverwritten();
                 },
                 true}),
    [](const ::testing::TestParamInfo<AwayCase>& info) { return std::string(info.param.name); });

// --- Repairs that only add ------------------------------------------------------------------

/// The library of the repair cases: the starter sets' tunes, so that a start whose mark of
/// them is lost installs them again, and the numbered tunes.
std::vector<Tune> starterCatalogue() {
    std::vector<Tune> tunes = testing::starterSetTunes();
    for (Tune& tune : catalogue()) tunes.push_back(std::move(tune));
    return tunes;
}

/// An imported tune's stored record.
nlohmann::ordered_json importedRecord(int n) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["asset_path"] = QStringLiteral("user-abc/mine%1.abc").arg(n).toStdString();
    record["abc"] = QStringLiteral("X:1\nT:Mine %1\nM:6/8\nL:1/8\nR:jig\nK:G\n|:GAB cBA|BGE EDE:|\n")
                        .arg(n)
                        .toStdString();
    record["title"] = QStringLiteral("Mine %1").arg(n).toStdString();
    record["rhythm"] = "jig";
    record["meter"] = "6/8";
    record["key"] = "G";
    record["abc_hash"] = "";
    record["reference_number"] = "1";
    return record;
}

/// What the user made that a repair must leave: the favourites shown, the practice queue and
/// the stored drafts.
/// The drafts are compared as JSON whose members' order does not count: the one-shot tempo
/// repair writes a set draft's tempo members again, in its own order.
struct Made {
    QStringList favorites;
    QStringList practice;
    nlohmann::json setDraft;
    nlohmann::json listDraft;

    bool operator==(const Made&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Made& made) {
    return out << "favourites " << made.favorites.join(u',').toStdString() << "; practice "
               << made.practice.join(u',').toStdString() << "; set draft " << made.setDraft.dump()
               << "; list draft " << made.listDraft.dump();
}

nlohmann::json storedDraft(ProgramStart& program, const char* key) {
    const std::optional<QString> text = program.store().getString(QString::fromLatin1(key));
    if (!text) return nullptr;
    return nlohmann::json::parse(text->toStdString());
}

Made madeIn(ProgramStart& program) {
    Made made;
    made.favorites = program.shown().favorites;
    for (const auto& set : program.state().practice().practiceQueue) made.practice << set.name();
    made.setDraft = storedDraft(program, keys::setDraft);
    made.listDraft = storedDraft(program, keys::listDraft);
    return made;
}

/// Makes a practice queue, a set draft and a list draft, and writes them.
void makeWorkspaceAndDrafts(ProgramStart& program) {
    AppState& s = program.state();
    const std::vector<Tune> all = catalogue();
    TradSet::Fields practised;
    practised.storedName = QStringLiteral("Evening practice");
    practised.entries.emplace_back(all[3]);
    s.practice().loadPracticeQueue({TradSet(practised)}, PracticeKind::set,
                                   QStringLiteral("Evening practice"));
    ASSERT_TRUE(waitFor(s.practice().persistWorkspace()));
    TradSet::Fields drafted;
    drafted.storedName = QStringLiteral("RVX Draft Set");
    drafted.entries.emplace_back(all[4]);
    ASSERT_TRUE(waitFor(s.setEditing().saveSetEditorDraft(TradSet(), TradSet(drafted), std::nullopt)));
    ASSERT_TRUE(waitFor(s.setEditing().saveListEditorDraft(std::nullopt, QStringLiteral("RVX Draft List"), {})));
    ASSERT_TRUE(program.persist());
}

struct LostMarkCase {
    const char* name;
    /// Damages the preference file, held in `bytes`, so that the starter sets' mark is lost.
    QByteArray (*damage)(QByteArray bytes);
    /// The damaged file still reads whole.
    bool fileStillReads;
};

class RepairsOnlyAdd : public UserDataRecovery, public ::testing::WithParamInterface<LostMarkCase> {
public:
    QString preferences() const { return folder.filePath(ProgramStart::preferenceFile); }
    std::unique_ptr<ProgramStart> startWithStarters() {
        auto program = std::make_unique<ProgramStart>(folder.path(), starterCatalogue());
        EXPECT_TRUE(program->load());
        EXPECT_FALSE(program->state().health().loadError.has_value());
        return program;
    }
    static std::optional<QByteArray> read(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }
    static bool write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
};

// A home with favourites of imported tunes, a practice queue and two drafts loses the mark of
// the starter sets: the start installs them again and keeps all of it; so does the start after
// the user put the original preference file back.
TEST_P(RepairsOnlyAdd, ALostStarterSetMarkCostsNothingTheUserMade) {
    const std::vector<Tune> all = catalogue();
    writeSettledPreferences(
        {{keys::userAbc, jsonText(nlohmann::ordered_json::array({importedRecord(1), importedRecord(2)}))}});
    Made made;
    {
        auto program = startWithStarters();
        AppState& s = program->state();
        FavoritesState& favorites = s.favorites();
        favorites.toggleFavorite(all[0]);
        favorites.toggleFavorite(all[1]);
        int imported = 0;
        for (const Tune& tune : *s.library().tunes) {
            if (tune.assetPath().startsWith(u"user-abc/")) {
                favorites.toggleFavorite(tune);
                ++imported;
            }
        }
        ASSERT_EQ(imported, 2);
        makeWorkspaceAndDrafts(*program);
        made = madeIn(*program);
        ASSERT_EQ(made.favorites.size(), 4);
        ASSERT_EQ(made.practice, QStringList{"Evening practice"});
        ASSERT_TRUE(made.setDraft.is_object() && made.listDraft.is_object());
    }
    const std::optional<QByteArray> whole = read(preferences());
    ASSERT_TRUE(whole);
    ASSERT_TRUE(write(preferences(), GetParam().damage(*whole)));
    {
        auto damaged = startWithStarters();
        EXPECT_TRUE(damaged->store().getBool(QString::fromLatin1(keys::databaseDemoSetsInstalled)).value_or(false))
            << "the starter sets were installed again";
        ASSERT_TRUE(damaged->persist());
        sqlite::Connection db(database(), "test");
        sqlite::Statement count(db, "SELECT COUNT(*) FROM favorites");
        ASSERT_TRUE(count.step());
        EXPECT_EQ(count.integer(0, "favorites"), 4) << "the database keeps every favourite";
    }
    {
        // What the damaged file still held is all there; what it lost is in the file it was
        // moved to, which the user puts back next.
        auto again = startWithStarters();
        const Made now = madeIn(*again);
        EXPECT_EQ(now.favorites, made.favorites);
        if (GetParam().fileStillReads) {
            EXPECT_EQ(now, made);
        }
    }
    ASSERT_TRUE(write(preferences(), *whole));
    for (int restart = 0; restart < 2; ++restart) {
        auto program = startWithStarters();
        EXPECT_EQ(madeIn(*program), made) << "start " << restart;
        ASSERT_TRUE(program->persist());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Homes, RepairsOnlyAdd,
    ::testing::Values(
        LostMarkCase{"MarkStoredAsText",
                     [](QByteArray bytes) {
                         const QByteArray mark = "\"collections.database_demo_sets.v3.installed\": true";
                         const qsizetype at = bytes.indexOf(mark);
                         if (at >= 0) {
                             bytes.replace(at, mark.size(),
                                           "\"collections.database_demo_sets.v3.installed\": \"yes\"");
                         }
                         return bytes;
                     },
                     true},
        LostMarkCase{"EightBytesPutInBeforeTheMark",
                     [](QByteArray bytes) {
                         const qsizetype at =
                             bytes.indexOf("\"collections.database_demo_sets.v3.installed\"");
                         if (at >= 0) bytes.insert(at, QByteArray("\0garbage", 8));
                         return bytes;
                     },
                     false}),
    [](const ::testing::TestParamInfo<LostMarkCase>& info) { return std::string(info.param.name); });

// A new user's first starts cannot use the database; they make a practice queue and drafts.
// The first start with the database installs the starter sets and keeps both.
TEST_F(UserDataRecovery, DraftsAndPracticeOfStartsWithoutTheDatabaseOutliveItsFirstStart) {
    ASSERT_TRUE(QDir().mkdir(database()));
    Made made;
    {
        auto program = std::make_unique<ProgramStart>(folder.path(), starterCatalogue());
        ASSERT_TRUE(program->load());
        ASSERT_FALSE(program->state().context().databaseAvailable());
        makeWorkspaceAndDrafts(*program);
        made = madeIn(*program);
        ASSERT_EQ(made.practice, QStringList{"Evening practice"});
        ASSERT_TRUE(made.setDraft.is_object() && made.listDraft.is_object());
    }
    ASSERT_TRUE(QDir(database()).removeRecursively());
    for (int restart = 0; restart < 2; ++restart) {
        auto program = std::make_unique<ProgramStart>(folder.path(), starterCatalogue());
        ASSERT_TRUE(program->load());
        ASSERT_TRUE(program->state().context().databaseAvailable());
        EXPECT_TRUE(program->store().getBool(QString::fromLatin1(keys::databaseDemoSetsInstalled)).value_or(false));
        EXPECT_EQ(madeIn(*program), made) << "start " << restart;
        ASSERT_TRUE(program->persist());
    }
}

}  // namespace
}  // namespace reelvane::state::user_data_recovery_tests
