/*
 * Runs the SQLite repository against real files in a temporary folder: snapshots are written,
 * loaded back and compared, often after the file was altered through a separate connection or byte
 * by byte. Small builders derive tunes, sets and whole snapshots from integers, so the expected
 * outcome follows from the same numbers, and lookup turns stored ids back into those tunes.
 * Snapshots are compared through summary, a sorted text of their main contents. The fixture holds
 * one repository at a time, which has to be opened before it can load or write, and it is closed
 * while the file is altered from outside. The last test kills a second process in the middle of
 * its writes and checks what is left.
 */
#include "core/data/sqlite_reelvane_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

#include "core/foundation/json.h"
#include "core/foundation/sqlite_database.h"
#include "support/killed_child.h"

namespace reelvane::data::sqlite_reelvane_repository_tests {
namespace {

using library::Tune;
using set_builder::AccompanimentProfile;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;

// The number goes into both the path and the title, so tune(1) sits at library-db/101/501.abc and
// is called "Reel 1", while the music text is the same for every number. Building a tune twice
// from one number gives equal tunes, which lookup and the comparisons with tune(4) and tune(7)
// rely on.
Tune tune(int n) {
    Tune::Fields f;
    f.assetPath = QStringLiteral("library-db/%1/%2.abc").arg(100 + n).arg(500 + n);
    f.title = QStringLiteral("Reel %1").arg(n);
    f.rhythm = QStringLiteral("Reel");
    f.meter = QStringLiteral("4/4");
    f.referenceNumber = QStringLiteral("1");
    f.abc = QStringLiteral("X:1\nT:Reel\nM:4/4\nK:D\nABcd|\n");
    return Tune(f);
}

/// Finds the tunes 0 to 49.
std::optional<Tune> lookup(const QString& versionId) {
    // Tunes are rebuilt and compared by id, so no table has to be kept in step with tune().
    // Builders must stay within 0 to 49, or their tunes load as unresolved.
    for (int n = 0; n < 50; ++n) {
        if (tune(n).id() == versionId) return tune(n);
    }
    // An id outside the range gives no tune; the load test uses this to get a placeholder entry.
    return std::nullopt;
}

// Entries are made from the tune alone, so repeats and basis keep their defaults, and their order
// is that of the numbers. A profileId is just a link: the snapshot being written must also hold
// that profile, or the write fails on the foreign key.
TradSet makeSet(const QString& name, std::vector<int> tunes,
                std::optional<QString> profileId = std::nullopt) {
    TradSet::Fields f;
    f.storedName = name;
    for (int n : tunes) f.entries.emplace_back(tune(n));
    f.profileId = std::move(profileId);
    return TradSet(f);
}

// The profile's settings are a nameless set without entries, since these tests look at a profile's
// id, name and links.
AccompanimentProfile profile(const QString& id, const QString& name) {
    return AccompanimentProfile(id, name, QStringLiteral("Reel"), makeSet(QString(), {}));
}

/// A short text of what a snapshot holds, for comparing two; the order of the rows does not
/// count.
QString summary(const RepositorySnapshot& s) {
    QStringList parts;
    for (const QString& id : s.favorites()) parts << id;
    for (const SavedTradSet& saved : s.savedSets()) {
        // The first set of snapshot(1) becomes "s1-0:Set 1 0:2:p1", with "-" in the last place
        // when no profile is linked. Entries are counted, not named, so a test that cares about
        // tunes, repeats or basis has to check them itself.
        parts << saved.id() + QLatin1Char(':') + saved.set().name() + QLatin1Char(':') +
                     QString::number(saved.set().entries().size()) + QLatin1Char(':') +
                     saved.set().profileId().value_or(QStringLiteral("-"));
    }
    for (const SavedTradList& list : s.savedLists()) {
        // The set ids are joined before the sort, so the order inside a list does count. The
        // list's name is left out, as is a profile's name below.
        parts << list.id() + QLatin1Char(':') + list.setIds().join(QLatin1Char(','));
    }
    for (const AccompanimentProfile& p : s.profiles()) parts << p.id();
    // Sorting the finished parts makes the row order irrelevant. A snapshot with nothing in it
    // gives an empty string.
    parts.sort();
    return parts.join(QLatin1Char('|'));
}

/// Two different snapshots: their sets, lists, favourites and profiles all differ.
RepositorySnapshot snapshot(int variant, int sets = 3) {
    // The variant is part of the set, list and profile ids, so two variants share none of these
    // and can be merged without a clash. Their favourites may overlap: variants 1 and 2 both hold
    // tunes 2 and 3.
    std::vector<QString> favorites;
    std::vector<SavedTradSet> saved;
    QStringList ids;
    for (int i = 0; i < sets; ++i) {
        const QString id = QStringLiteral("s%1-%2").arg(variant).arg(i);
        std::vector<int> tunes;
        // A set gets (i + variant) % 4 + 1 tunes. For variant 1 the first three sets hold 2, 3 and
        // 4 tunes, which is where the three item rows expected for s1-1 come from. The % 50 keeps
        // the numbers within what lookup can find.
        for (int k = 0; k <= (i + variant) % 4; ++k) tunes.push_back((i + k + variant) % 50);
        // The first set alone is linked to the profile, so linked and unlinked sets are both
        // covered.
        saved.emplace_back(
            id, makeSet(QStringLiteral("Set %1 %2").arg(variant).arg(i), tunes,
                        i == 0 ? std::optional(QStringLiteral("p%1").arg(variant)) : std::nullopt));
        ids << id;
        favorites.push_back(tune(i + variant).id());
    }
    // One list names the sets in order, and the single profile is the one the first set points to,
    // so the snapshot satisfies its own references.
    return RepositorySnapshot(
        favorites, saved,
        {SavedTradList(QStringLiteral("l%1").arg(variant), QStringLiteral("List"), ids)},
        {profile(QStringLiteral("p%1").arg(variant), QStringLiteral("Profile"))});
}

// The repository is created on demand and dropped by resetting repo. Warnings gather in the
// fixture rather than in the repository, so they add up across a reopen and can show that a
// message came once.
class SqliteRepositoryTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("reelvane.sqlite3")); }

    // Creates the object without opening it. After repo.reset() the next call gives a new, closed
    // repository on the same folder, so a test must call openRepository() again before it loads or
    // writes.
    SqliteReelVaneRepository& repository() {
        if (!repo) {
            repo = std::make_unique<SqliteReelVaneRepository>(
                dir.path(), [this](const QString& w) { warnings << w; });
        }
        return *repo;
    }
    // Waiting on the future blocks until the work is done and rethrows an error stored in it, so a
    // failed open surfaces here.
    void openRepository() { repository().open().waitForFinished(); }
    RepositorySnapshot load() { return repository().load(lookup).result(); }
    void reopen() {
        // The old object goes first, so what is loaded afterwards comes from the file and not from
        // the earlier object's memory.
        repo.reset();
        openRepository();
    }
    /// Runs SQL on the file through a connection of its own, with the repository closed.
    void rawExecute(const char* sql) {
        repo.reset();
        // Create access lets a test build a file before the repository has made one, as the
        // newer-version test does. The connection closes on return, so the bytes can be read or
        // the repository opened straight after.
        sqlite::Connection db(path(), "test", sqlite::Access::readWriteCreate);
        db.execute(sql);
    }
    // Returns the first column of the first row. The repository is not closed here: a caller that
    // wants to see the file after closing resets repo itself.
    std::int64_t rawInteger(const char* sql) {
        sqlite::Connection db(path(), "test");
        sqlite::Statement query(db, sql);
        EXPECT_TRUE(query.step());
        return query.integer(0, "value");
    }
    QByteArray fileBytes(const QString& file) const {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    void writeFile(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        // ASSERT_TRUE returns from this helper alone, which is also why it must be void. Opening
        // for writing truncates, so empty bytes leave a file of length zero.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Members are destroyed in reverse order: the repository goes before the warnings its callback
    // appends to, and before the folder that holds its open file.
    QTemporaryDir dir;
    QStringList warnings;
    std::unique_ptr<SqliteReelVaneRepository> repo;
};

// ---- Schema and versions ----

TEST_F(SqliteRepositoryTest, NewFileHasVersionTwoSixTablesTheUniqueIndexesAndForeignKeys) {
    openRepository();
    repo.reset();
    EXPECT_EQ(rawInteger("PRAGMA user_version"), 2);
    sqlite::Connection db(path(), "test");
    // SQLite's own tables, such as the one it adds for AUTOINCREMENT, are filtered out. Ordering
    // by rowid lists the tables as they were created, so the expected names also fix the creation
    // order.
    sqlite::Statement tables(db,
                             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                             "LIKE 'sqlite_%' ORDER BY rowid");
    QStringList names;
    while (tables.step()) names << tables.text(0, "name");
    EXPECT_EQ(names, QStringList({"favorites", "profiles", "saved_sets", "saved_set_items",
                                  "saved_lists", "saved_list_items"}));
    for (const char* index : {"saved_set_item_order", "saved_list_item_order"}) {
        sqlite::Statement unique(db, "SELECT \"unique\" FROM pragma_index_list(?) WHERE name = ?");
        unique.bind(1, QString::fromLatin1(index).startsWith(u"saved_set")
                           ? QStringLiteral("saved_set_items")
                           : QStringLiteral("saved_list_items"));
        unique.bind(2, QString::fromLatin1(index));
        ASSERT_TRUE(unique.step()) << index;
        EXPECT_EQ(unique.integer(0, "unique"), 1) << index;
    }
    // Foreign keys hold on the repository's own connection.
    openRepository();
    // The set points to the profile "nobody", which the snapshot does not hold. SQLite enforces
    // foreign keys per connection, so this has to go through the repository and not through the
    // raw connection above.
    const RepositorySnapshot dangling(
        {},
        {SavedTradSet(QStringLiteral("s"),
                      makeSet(QStringLiteral("S"), {1}, QStringLiteral("nobody")))},
        {}, {});
    EXPECT_THROW(repository().replaceAll(dangling).waitForFinished(), StateError);
}

TEST_F(SqliteRepositoryTest, VersionOneFileIsUpgradedAndItsItemsReadWithBasisG) {
    // These settings carry no entries, so the tune and the 3 repeats found after loading can come
    // only from the item row inserted below.
    const std::string settings = json::dumpCompact(makeSet(QStringLiteral("Old"), {}).toJson());
    {
        sqlite::Connection db(path(), "test", sqlite::Access::readWriteCreate);
        // The version 1 item table has no numbered_basis column, so the "G" expected later cannot
        // have been stored in this file.
        db.execute(
            "CREATE TABLE favorites (version_id TEXT PRIMARY KEY, added_at TEXT NOT NULL DEFAULT "
            "CURRENT_TIMESTAMP);"
            "CREATE TABLE profiles (id TEXT PRIMARY KEY, name TEXT NOT NULL, rhythm TEXT NOT NULL "
            "DEFAULT '', settings_json TEXT NOT NULL, updated_at TEXT NOT NULL DEFAULT "
            "CURRENT_TIMESTAMP);"
            "CREATE TABLE saved_sets (id TEXT PRIMARY KEY, name TEXT NOT NULL, bpm INTEGER NOT "
            "NULL, "
            "profile_id TEXT REFERENCES profiles(id) ON DELETE SET NULL, settings_json TEXT NOT "
            "NULL, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
            "CREATE TABLE saved_set_items (id INTEGER PRIMARY KEY AUTOINCREMENT, set_id TEXT NOT "
            "NULL REFERENCES saved_sets(id) ON DELETE CASCADE, position INTEGER NOT NULL, "
            "version_id TEXT NOT NULL, repeats INTEGER NOT NULL DEFAULT 2);"
            "CREATE TABLE saved_lists (id TEXT PRIMARY KEY, name TEXT NOT NULL, updated_at TEXT "
            "NOT "
            "NULL DEFAULT CURRENT_TIMESTAMP);"
            "CREATE TABLE saved_list_items (id INTEGER PRIMARY KEY AUTOINCREMENT, list_id TEXT NOT "
            "NULL REFERENCES saved_lists(id) ON DELETE CASCADE, position INTEGER NOT NULL, set_id "
            "TEXT NOT NULL REFERENCES saved_sets(id) ON DELETE CASCADE);"
            "PRAGMA user_version = 1;");
        sqlite::Statement set(
            db,
            "INSERT INTO saved_sets (id, name, bpm, settings_json) VALUES ('old', 'Old', 120, ?)");
        set.bind(1, QString::fromStdString(settings));
        set.step();
        sqlite::Statement item(db,
                               "INSERT INTO saved_set_items (set_id, position, version_id, "
                               "repeats) VALUES ('old', 0, ?, 3)");
        item.bind(1, tune(4).id());
        item.step();
    }
    // The raw connection and its statements ended with the block above, so the upgrade meets no
    // other open user of the file.
    openRepository();
    const RepositorySnapshot loaded = load();
    repo.reset();
    EXPECT_EQ(rawInteger("PRAGMA user_version"), 2);
    ASSERT_EQ(loaded.savedSets().size(), 1u);
    const auto& entries = loaded.savedSets()[0].set().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].numberedBasis(), QStringLiteral("G"));
    EXPECT_EQ(entries[0].repeats(), 3);
    EXPECT_EQ(entries[0].tune(), tune(4));
}

TEST_F(SqliteRepositoryTest, NewerVersionIsRefusedAndLeftByteForByte) {
    // Version 3 is one above the version a new file gets, the nearest case that must be refused.
    rawExecute("CREATE TABLE favorites (version_id TEXT PRIMARY KEY); PRAGMA user_version = 3;");
    const QByteArray before = fileBytes(path());
    EXPECT_THROW(repository().open().waitForFinished(), StateError);
    EXPECT_FALSE(repository().isOpen());
    EXPECT_THROW(repository().load(lookup).waitForFinished(), StateError);
    // Closing comes before the comparison, so a write made on closing would be noticed too. The
    // empty warnings show that a newer file is not handled as a damaged one.
    repo.reset();
    EXPECT_EQ(fileBytes(path()), before);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(SqliteRepositoryTest, OperationsNeedAnOpenDatabaseAndAFolder) {
    // A try block is used because the message is checked as well as the type; FAIL() catches the
    // case where nothing is thrown.
    try {
        repository().replaceAll(snapshot(1)).waitForFinished();
        FAIL() << "replaceAll on a closed repository";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Repository is not open");
    }
    // Braces are needed: with parentheses this line would declare a function. Without a folder,
    // open itself throws, and the repository stays closed.
    SqliteReelVaneRepository unset{QString()};
    EXPECT_THROW(unset.open().waitForFinished(), DatabaseEngineNotSetUpError);
    EXPECT_FALSE(unset.isOpen());
}

// ---- load ----

TEST_F(SqliteRepositoryTest, LoadRebuildsEntriesFromTheItemRows) {
    openRepository();
    // Stored entries that carry only their paths, so the item rows decide repeats and basis.
    nlohmann::ordered_json settings = makeSet(QStringLiteral("Mixed"), {}).toJson();
    // Five entries face five item rows, paired by position. The last two paths belong to no tune
    // that lookup knows.
    settings["entries"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json::object({{"path", tune(1).assetPath().toStdString()}}),
         nlohmann::ordered_json::object({{"path", tune(2).assetPath().toStdString()}}),
         nlohmann::ordered_json::object({{"path", tune(3).assetPath().toStdString()}}),
         nlohmann::ordered_json::object({{"path", "library-db/9/999.abc"}}),
         nlohmann::ordered_json::object(
             {{"path", "missing-catalog/77.abc"}, {"abc_index", 0}, {"reference_number", "9"}})});
    repo.reset();
    {
        sqlite::Connection db(path(), "test", sqlite::Access::readWriteCreate);
        sqlite::Statement set(
            db,
            "INSERT INTO saved_sets (id, name, bpm, settings_json) VALUES ('m', 'Mixed', 120, ?)");
        set.bind(1, QString::fromStdString(json::dumpCompact(settings)));
        set.step();
        sqlite::Statement item(db,
                               "INSERT INTO saved_set_items (set_id, position, version_id, "
                               "repeats, numbered_basis) VALUES ('m', ?, ?, ?, ?)");
        // The rows differ from the entries on purpose: repeats lie outside 1 to 99, a basis is
        // "auto", and the fourth id is unknown to lookup. The fifth row names tune 7 while its
        // entry has a missing-catalog path, so getting tune 7 back proves that the row's id
        // decides.
        const std::vector<std::tuple<QString, int, QString>> rows{
            {tune(1).id(), 0, QStringLiteral("D")},
            {tune(2).id(), 150, QStringLiteral("auto")},
            {tune(3).id(), 2, QStringLiteral("A")},
            {QStringLiteral("library-db/9/999.abc::x=1"), 2, QStringLiteral("G")},
            {tune(7).id(), 2, QStringLiteral("G")}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A stepped statement must be reset before new values can be bound to it.
            item.reset();
            // The loop index becomes the position, which ties a row to the entry with the same
            // index.
            item.bind(1, static_cast<std::int64_t>(i));
            item.bind(2, std::get<0>(rows[i]));
            item.bind(3, static_cast<std::int64_t>(std::get<1>(rows[i])));
            item.bind(4, std::get<2>(rows[i]));
            item.step();
        }
    }
    openRepository();
    const RepositorySnapshot loaded = load();
    ASSERT_EQ(loaded.savedSets().size(), 1u);
    const auto& entries = loaded.savedSets()[0].set().entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].repeats(), 1);                          // 0 reads as 1
    EXPECT_EQ(entries[1].repeats(), 99);                         // 150 reads as 99
    EXPECT_EQ(entries[1].numberedBasis(), QStringLiteral("G"));  // "auto" reads as "G"
    EXPECT_EQ(entries[2].numberedBasis(), QStringLiteral("A"));
    EXPECT_TRUE(entries[3].tune().isMissing());  // unresolved: kept, as a placeholder
    EXPECT_EQ(entries[3].tune().id(), QStringLiteral("library-db/9/999.abc::x=1"));
    EXPECT_EQ(entries[4].tune(), tune(7));  // the missing-catalog entry now resolves
}

TEST_F(SqliteRepositoryTest, FavouritesWrittenTogetherComeBackByVersionId) {
    openRepository();
    // The ids go in as v3, v1, v2 and come back sorted, so the order given to replaceAll is not
    // kept. They name no known tune, which shows that a favourite is returned even when lookup
    // cannot resolve it.
    repository().replaceAll(RepositorySnapshot({"v3", "v1", "v2"}, {}, {}, {})).waitForFinished();
    EXPECT_EQ(load().favorites(), (std::vector<QString>{"v1", "v2", "v3"}));
}

TEST_F(SqliteRepositoryTest, RoundTripKeepsSetsListsProfilesAndOddNames) {
    openRepository();
    // The quote would end a string literal and the rest would run as SQL if names were pasted into
    // statements; the text comes back unchanged only if it is treated as data.
    const QString hostile = QStringLiteral("x'); DROP TABLE saved_sets; --");
    const RepositorySnapshot original(
        {tune(1).id()},
        {SavedTradSet(QStringLiteral("a"), makeSet(hostile, {1, 2}, QStringLiteral("p"))),
         SavedTradSet(QStringLiteral("b"), makeSet(QStringLiteral("Zed"), {3}))},
        {SavedTradList(QStringLiteral("l"), hostile, {"b", "a"})},
        {profile(QStringLiteral("p"), hostile)});
    repository().replaceAll(original).waitForFinished();
    reopen();
    const RepositorySnapshot loaded = load();
    // Names of lists and profiles are not part of summary, hence the separate checks below. The
    // list holds b before a, so its own order is tested here as well.
    EXPECT_EQ(summary(loaded), summary(original));
    EXPECT_EQ(loaded.savedSets()[0].set().name(), hostile);
    EXPECT_EQ(loaded.savedLists()[0].name(), hostile);
    EXPECT_EQ(loaded.profiles()[0].name(), hostile);
}

TEST_F(SqliteRepositoryTest, TempoCopyIsTakenByTheFirstLoadOnly) {
    openRepository();
    repository().replaceAll(snapshot(1)).waitForFinished();
    // This load is called for its effect: it stores the copy that payload() reads.
    load();
    const auto payload = [this] {
        sqlite::Connection db(path(), "test");
        sqlite::Statement query(db, "SELECT payload FROM tempo_policy_backups");
        EXPECT_TRUE(query.step());
        // The text is taken before the next step, which moves off the row. That second step must
        // find nothing, so a second copy would fail the test.
        const QString text = query.text(0, "payload");
        EXPECT_FALSE(query.step());
        return text;
    };
    const QString first = payload();
    // The ordered JSON type keeps members as they were written, so their sequence can be compared
    // and not just their presence.
    const nlohmann::ordered_json copy = json::parse(first);
    std::vector<std::string> members;
    for (const auto& [key, value] : copy.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"saved_sets", "saved_set_items", "saved_lists",
                                                 "saved_list_items", "profiles"}));
    EXPECT_EQ(copy["saved_sets"].size(), 3u);
    EXPECT_EQ(copy["saved_sets"][0]["id"], "s1-0");

    // By the second load the tables hold other sets, so a copy taken again would name s2-0 and
    // differ from the first.
    repository().replaceAll(snapshot(2)).waitForFinished();
    load();
    EXPECT_EQ(payload(), first);
}

TEST_F(SqliteRepositoryTest, PersonalBackupIsStagedAndDroppedByTheMerge) {
    openRepository();
    // Asking for a backup when none is staged gives no value and, as the next check shows, does
    // not create the table.
    EXPECT_EQ(repository().pendingPersonalBackup().result(), std::nullopt);
    EXPECT_EQ(
        rawInteger("SELECT count(*) FROM sqlite_master WHERE name = 'pending_personal_backup'"), 0);

    repository().stagePersonalBackup(QStringLiteral("{\"a\":1}")).waitForFinished();
    // The second staging replaces the first: a single backup is pending at a time.
    repository().stagePersonalBackup(QStringLiteral("{\"b\":2}")).waitForFinished();
    EXPECT_EQ(repository().pendingPersonalBackup().result(), QStringLiteral("{\"b\":2}"));

    // The stored ids begin with s1 and the merged ones with s5, so nothing overlaps and 3 + 3 sets
    // remain. A replacement instead of a merge would leave 3.
    repository().replaceAll(snapshot(1)).waitForFinished();
    bool restored = false;
    repository()
        .mergePersonalBackup(snapshot(5),
                             [&] {
                                 restored = true;
                                 return QtFuture::makeReadyFuture();
                             })
        .waitForFinished();
    EXPECT_TRUE(restored);
    EXPECT_EQ(repository().pendingPersonalBackup().result(), std::nullopt);
    EXPECT_EQ(load().savedSets().size(), 6u);
}

// ---- Transactions ----

TEST_F(SqliteRepositoryTest, FailedWritesLeaveEveryTableAsItWas) {
    openRepository();
    repository().replaceAll(snapshot(1)).waitForFinished();
    repository().stagePersonalBackup(QStringLiteral("staged")).waitForFinished();
    const QString before = summary(load());

    // Besides the unknown profile, this snapshot brings a different favourite and set, so tables
    // cleared or filled before the failure would show up in the summary.
    const RepositorySnapshot dangling(
        {"other"},
        {SavedTradSet(QStringLiteral("s"),
                      makeSet(QStringLiteral("S"), {1}, QStringLiteral("nobody")))},
        {}, {});
    EXPECT_THROW(repository().replaceAll(dangling).waitForFinished(), StateError);
    EXPECT_EQ(summary(load()), before);

    // A merge whose restore fails keeps the rows and the staged backup.
    EXPECT_THROW(repository()
                     .mergePersonalBackup(
                         snapshot(2), []() -> QFuture<void> { throw StateError("restore failed"); })
                     .waitForFinished(),
                 StateError);
    // The callback throws at once instead of returning a failed future. Neither the sets of
    // snapshot(2) nor the removal of the staged text may remain after that.
    EXPECT_EQ(summary(load()), before);
    EXPECT_EQ(repository().pendingPersonalBackup().result(), QStringLiteral("staged"));
}

TEST_F(SqliteRepositoryTest, ClearingProfilesUnlinksEverySet) {
    openRepository();
    repository().replaceAll(snapshot(1)).waitForFinished();
    repository().clearAccompanimentProfiles().waitForFinished();
    repo.reset();
    EXPECT_EQ(rawInteger("SELECT count(*) FROM profiles"), 0);
    EXPECT_EQ(rawInteger("SELECT count(*) FROM saved_sets WHERE profile_id IS NOT NULL"), 0);
    // A link could also survive inside the settings text, so the column and the JSON are checked
    // separately.
    EXPECT_EQ(rawInteger("SELECT count(*) FROM saved_sets WHERE settings_json LIKE '%profile_id%'"),
              0);
    openRepository();
    const RepositorySnapshot loaded = load();
    // Unlinking must not cost a set: the three sets written before are still there.
    ASSERT_EQ(loaded.savedSets().size(), 3u);
    for (const SavedTradSet& saved : loaded.savedSets()) EXPECT_FALSE(saved.set().profileId());
}

// ---- Damaged files ----

/// Replaces the one occurrence of `from` in the bytes of `file` (within [begin, end) when
/// given) by `to`, of the same length; false when it is not found exactly once.
bool patchBytes(const QString& file, const QByteArray& from, const QByteArray& to,
                qsizetype begin = 0, qsizetype end = -1) {
    QFile f(file);
    // Equal lengths keep the other bytes at their offsets, which a file made of fixed pages
    // depends on. Opening for reading and writing does not truncate.
    if (!f.open(QIODevice::ReadWrite) || from.size() != to.size()) return false;
    QByteArray bytes = f.readAll();
    if (end < 0) end = bytes.size();
    const qsizetype at = bytes.indexOf(from, begin);
    // The search for a second hit starts one byte after the first, so overlapping matches are seen
    // too. A hit at or beyond end does not count, which lets the same text occur elsewhere in the
    // file.
    const qsizetype again = at < 0 ? -1 : bytes.indexOf(from, at + 1);
    // The first match must lie wholly inside the range; one that begins before end and runs past
    // it is refused.
    if (at < 0 || at + from.size() > end || (again >= 0 && again < end)) return false;
    bytes.replace(at, from.size(), to);
    // Reading left the position at the end, so without the seek the bytes would be appended.
    f.seek(0);
    return f.write(bytes) == bytes.size();
}

/// A file written by this program, then damaged so that opening it still passes.
struct UnfitFileCase {
    const char* name;
    /// Damages the file at `path` holding `snapshot(1)`; false when it could not.
    bool (*damage)(const QString& path);
    /// The sets and lists the first load still shows.
    std::size_t sets;
    std::size_t lists;
};

// Adds a parameter to the fixture, so each kind of damage runs as its own test with its own
// folder.
class UnfitFile : public SqliteRepositoryTest, public ::testing::WithParamInterface<UnfitFileCase> {};

// The file is kept aside byte for byte, the user hears of it once, the readable rows are shown
// and the next write lands in the new database, so a restart shows everything.
TEST_P(UnfitFile, IsKeptAsideItsReadableRowsCarriedAndTheNextWriteSaved) {
    openRepository();
    repository().replaceAll(snapshot(1)).waitForFinished();
    // The repository is closed before the damage, so its writes are in the file and the damage
    // functions can open it themselves.
    repo.reset();
    ASSERT_TRUE(GetParam().damage(path()));

    openRepository();
    const RepositorySnapshot first = load();
    EXPECT_EQ(first.savedSets().size(), GetParam().sets);
    EXPECT_EQ(first.savedLists().size(), GetParam().lists);
    EXPECT_EQ(first.favorites().size(), 3u);
    // The next write starts from what the load showed, plus one set, just as a user's edit would.
    // Rows missing from that load are therefore missing from the expected result too.
    std::vector<SavedTradSet> sets = first.savedSets();
    sets.emplace_back(QStringLiteral("new"), makeSet(QStringLiteral("New"), {7, 8}));
    const RepositorySnapshot changed(first.favorites(), sets, first.savedLists(), first.profiles());
    ASSERT_NO_THROW(repository().replaceAll(changed).waitForFinished());

    reopen();
    // The comparison follows a reopen, so a write that reached only the file set aside would be
    // noticed.
    EXPECT_EQ(summary(load()), summary(changed));
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("reelvane.sqlite3.corrupt-*")},
                                                         QDir::Files, QDir::Name);
    // The file was opened, loaded, written and opened again, yet one copy and one warning are
    // allowed, and the warning must name that copy.
    ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
    EXPECT_EQ(warnings, QStringList{SqliteReelVaneRepository::damagedFileWarning.toString().arg(
                            dir.filePath(aside[0]))});
    // The kept file is the damaged one as the program met it (a load may have written its
    // tempo copy first): it still holds the user's sets.
    sqlite::Connection kept(dir.filePath(aside[0]), "kept");
    sqlite::Statement rows(kept, "SELECT count(*) FROM saved_sets");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.integer(0, "count"), 3);
}

// Changes a key in the index SQLite keeps for the text primary key of saved_sets and leaves the
// table alone. The inner block ends the connection before the bytes are edited.
bool flipSavedSetKeyIndex(const QString& path) {
    std::int64_t root = 0;
    std::int64_t pageSize = 0;
    {
        sqlite::Connection db(path, "test");
        sqlite::Statement rootQuery(
            db, "SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_saved_sets_1'");
        if (!rootQuery.step()) return false;
        // Pages are numbered from 1, so page r covers the bytes from (r - 1) * pageSize up to r *
        // pageSize: page 5 of 4096 bytes is 16384 to 20480. Three short keys fit on the root page,
        // and the range keeps the same id in other pages out of the search.
        root = rootQuery.integer(0, "rootpage");
        sqlite::Statement sizeQuery(db, "PRAGMA page_size");
        sizeQuery.step();
        pageSize = sizeQuery.integer(0, "page_size");
    }
    // The last key of the index names a set the table does not hold; the order stays sorted.
    return patchBytes(path, "s1-2", "s1-3", (root - 1) * pageSize, root * pageSize);
}

// SQLite stores the CREATE TABLE text as written, so a changed letter there changes the schema.
// The columns after the reference are part of the pattern because saved_list_items refers to the
// same table and a shorter text would match twice.
bool misnameReferencedTable(const QString& path) {
    return patchBytes(path, "REFERENCES saved_sets(id) ON DELETE CASCADE,\n  position INTEGER NOT NULL,\n  version_id",
                      "REFERENCES savdd_sets(id) ON DELETE CASCADE,\n  position INTEGER NOT NULL,\n  version_id");
}

bool dropListTables(const QString& path) {
    sqlite::Connection db(path, "test", sqlite::Access::readWriteCreate);
    // The item table goes first because its rows refer to saved_lists.
    db.execute("DROP TABLE saved_list_items; DROP TABLE saved_lists;");
    return true;
}

// The rows and values stay as they are and one column name changes; the test still expects the
// three sets back.
bool renameSettingsColumn(const QString& path) {
    sqlite::Connection db(path, "test", sqlite::Access::readWriteCreate);
    db.execute("ALTER TABLE saved_sets RENAME COLUMN settings_json TO settings");
    return true;
}

// The numbers are the sets and lists expected from the first load of snapshot(1), which has 3 and
// 1. Dropping the list tables is the one case that loses something. The last argument turns the
// case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Damage, UnfitFile,
    ::testing::Values(UnfitFileCase{"KeyIndexDisagreesWithItsTable", flipSavedSetKeyIndex, 3, 1},
                      UnfitFileCase{"SchemaNamesAMissingTable", misnameReferencedTable, 3, 1},
                      UnfitFileCase{"ListTablesMissing", dropListTables, 3, 0},
                      UnfitFileCase{"SetColumnRenamed", renameSettingsColumn, 3, 1}),
    [](const ::testing::TestParamInfo<UnfitFileCase>& info) { return std::string(info.param.name); });

TEST_F(SqliteRepositoryTest, NoiseIsMovedAsideAndAnEmptyDatabaseTakesOver) {
    QByteArray noise(64 * 1024, '\0');
    // Random bytes do not begin with the SQLite file header, barring a vanishingly unlikely draw,
    // so the damage is met on opening, unlike in the cases above.
    for (char& byte : noise) byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    writeFile(path(), noise);
    // A neighbouring file in the same folder is included to show that the recovery moves the
    // database and nothing else.
    const QString preferences = dir.filePath(QStringLiteral("reelvane_preferences.json"));
    writeFile(preferences, R"({"collections.sets.v1": "[]"})");
    const QByteArray preferenceBytes = fileBytes(preferences);

    openRepository();
    ASSERT_TRUE(repository().isOpen());
    // The new database has no rows, yet foundEmpty is false because the file met on opening did
    // hold bytes.
    EXPECT_FALSE(repository().foundEmpty());
    const QStringList aside =
        QDir(dir.path())
            .entryList({QStringLiteral("reelvane.sqlite3.corrupt-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
    const QString moved = dir.filePath(aside[0]);
    EXPECT_EQ(fileBytes(moved), noise);
    EXPECT_EQ(warnings, QStringList{SqliteReelVaneRepository::damagedFileWarning.toString().arg(moved)});
    EXPECT_EQ(summary(load()), QString());
    repository().replaceAll(snapshot(1)).waitForFinished();
    EXPECT_EQ(load().savedSets().size(), 3u);
    EXPECT_EQ(fileBytes(preferences), preferenceBytes);
}

TEST_F(SqliteRepositoryTest, AMissingOrZeroLengthFileIsFoundEmpty) {
    openRepository();
    EXPECT_TRUE(repository().foundEmpty());
    repository().replaceAll(snapshot(1)).waitForFinished();
    reopen();
    // Once a snapshot has been written, the same folder no longer counts as empty.
    EXPECT_FALSE(repository().foundEmpty());
    repo.reset();
    // A file of length zero is treated like a missing one: found empty, with no warning and not as
    // damage.
    writeFile(path(), QByteArray());
    openRepository();
    EXPECT_TRUE(repository().foundEmpty());
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(SqliteRepositoryTest, UnreadableRowsAreSkippedByNameAndKeptByLaterWrites) {
    openRepository();
    repository().replaceAll(snapshot(1)).waitForFinished();
    // Two kinds of unreadable settings: "{broken" does not parse, while "[]" is valid JSON of the
    // wrong shape. The list row for s1-1 goes too, so the list names only sets that still load.
    rawExecute(
        "UPDATE saved_sets SET settings_json = '{broken' WHERE id = 's1-1';"
        "UPDATE profiles SET settings_json = '[]' WHERE id = 'p1';"
        "DELETE FROM saved_list_items WHERE set_id = 's1-1';");
    openRepository();
    const RepositorySnapshot loaded = load();
    ASSERT_EQ(loaded.savedSets().size(), 2u);
    EXPECT_EQ(loaded.savedSets()[0].id(), QStringLiteral("s1-0"));
    EXPECT_EQ(loaded.savedSets()[1].id(), QStringLiteral("s1-2"));
    EXPECT_FALSE(loaded.savedSets()[0].set().profileId());  // its profile was skipped
    EXPECT_TRUE(loaded.profiles().empty());
    // The profile's warning comes before the set's. It is compared by its beginning because more
    // text may follow, whereas the set's message must match in full.
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].startsWith(
        SqliteReelVaneRepository::skippedProfileWarning.toString().arg("Profile")))
        << warnings[0].toStdString();
    // A row whose JSON does not parse is told without the parser's words.
    EXPECT_EQ(warnings[1], SqliteReelVaneRepository::damagedSetWarning.toString().arg("Set 1 1"));
    EXPECT_TRUE(repository().isOpen());

    // Written back (twice, as a session does), the unread rows stay where they are; a load
    // in the same session does not warn again.
    repository().replaceAll(loaded).waitForFinished();
    EXPECT_EQ(summary(load()), summary(loaded));
    repository().replaceAll(loaded).waitForFinished();
    EXPECT_EQ(warnings.size(), 2);
    repo.reset();
    // The snapshot written back held neither s1-1 nor p1, so these rows exist only because the
    // write spared them. The three items are those snapshot(1) gave s1-1: (1 + 1) % 4 + 1.
    EXPECT_EQ(rawInteger("SELECT count(*) FROM saved_sets WHERE id = 's1-1' AND settings_json = '{broken'"), 1);
    EXPECT_EQ(rawInteger("SELECT count(*) FROM saved_set_items WHERE set_id = 's1-1'"), 3);
    EXPECT_EQ(rawInteger("SELECT count(*) FROM profiles WHERE id = 'p1'"), 1);

    // A snapshot that holds a set of the unread id replaces the row.
    openRepository();
    load();
    std::vector<SavedTradSet> sets = loaded.savedSets();
    // Reusing the id of the kept row must not collide with it. The result is s1-0, s1-2 and the
    // mended s1-1, so three sets load.
    sets.emplace_back(QStringLiteral("s1-1"), makeSet(QStringLiteral("Mended"), {4}));
    repository().replaceAll(RepositorySnapshot({}, sets, {}, {})).waitForFinished();
    EXPECT_EQ(load().savedSets().size(), 3u);
}

// ---- Kill safety ----

constexpr const char* kWriterFolder = "REELVANE_KILLED_WRITER_FOLDER";

// Not a test of its own: the child process of the kill test, which writes two snapshots in
// turn until it is killed.
TEST(SqliteRepositoryKilledWriter, WritesUntilKilled) {
    const QString folder = qEnvironmentVariable(kWriterFolder);
    // In an ordinary run the variable is not set and the test skips; otherwise its endless loop
    // would hang the run.
    if (folder.isEmpty()) GTEST_SKIP() << "runs as the kill test's child only";
    SqliteReelVaneRepository repository(folder);
    repository.open().waitForFinished();
    // Both snapshots are built beforehand, so the loop spends its time on writing and a kill is
    // likely to land inside a write.
    const RepositorySnapshot snapshots[2] = {snapshot(1, 40), snapshot(2, 40)};
    // One whole snapshot is stored before the ready line, so the parent cannot find an empty
    // database after a kill.
    repository.replaceAll(snapshots[0]).waitForFinished();
    std::printf("writer-ready\n");
    // Output to a pipe is buffered and the loop does not return, so without the flush the parent
    // could wait for the line in vain.
    std::fflush(stdout);
    // The first turn writes snapshots[1], the next snapshots[0], so each write changes the whole
    // content.
    for (int turn = 1;; ++turn) repository.replaceAll(snapshots[turn % 2]).waitForFinished();
}

TEST_F(SqliteRepositoryTest, KilledWriterLeavesOneWholeSnapshot) {
    const QString first = summary(snapshot(1, 40));
    const QString second = summary(snapshot(2, 40));
    // The rounds share one folder, so a later child also has to open what an earlier killed one
    // left behind.
    for (int round = 0; round < 20; ++round) {
        QProcess child;
        reelvane::testing::startChildUntil(child, "SqliteRepositoryKilledWriter.*", kWriterFolder,
                                           dir.path(), "writer-ready");
        // A fatal failure inside the helper returns from the helper alone; this check stops the
        // test as well.
        ASSERT_FALSE(HasFatalFailure());
        // The upper bound is exclusive, so the pause is 1 to 59 ms and the kill falls at a
        // different point of the writes from round to round.
        QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
        child.kill();
        ASSERT_TRUE(child.waitForFinished());

        // A new repository per round reads what is on disk, and it closes before the next child
        // starts.
        SqliteReelVaneRepository reader(dir.path());
        reader.open().waitForFinished();
        const QString found = summary(reader.load(lookup).result());
        // Either snapshot is acceptable, since the kill may come before or after a commit. A
        // mixture of the two, or a part of one, equals neither text.
        EXPECT_TRUE(found == first || found == second) << "round " << round;
    }
}

}  // namespace
}  // namespace reelvane::data::sqlite_reelvane_repository_tests
