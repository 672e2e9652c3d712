// What the user's collections survive from one start to the next when the user database is
// damaged, foreign, missing or unusable for a start: the real preference file and database in
// a temporary folder, started again and again.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/json.h"
#include "core/foundation/sqlite_database.h"
#include "core/state/persistence/repository_restore.h"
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

}  // namespace
}  // namespace reelvane::state::user_data_recovery_tests
