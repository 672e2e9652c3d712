/*
 * Builds small SQLite catalogues on disk and checks what TuneCatalogDatabase makes of them. The
 * first tests cover reading: rows come in pages of at most 2000, are filtered, turned into Tune
 * objects and sorted by title. Later ones cover ratings and the working copy, a file named after
 * the hash of the shipped bytes: usableWorkingCopy answers its path or nothing, and
 * writeWorkingCopy creates or replaces it.
 */
#include "features/library/data/catalogue/tune_catalog_database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "features/library/data/catalogue/catalog_fixture_db.h"

namespace reelvane::library {
namespace {

using reelvane::testing::CatalogFixtureDb;

// Gives each test its own temporary folder, which QTemporaryDir deletes together with the database
// when the fixture is destroyed.
class CatalogDatabase : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("catalogue.db")); }
    QTemporaryDir dir_;
};

// Collects the row count that readTunes reports for each page, in order. These are rows read, not
// tunes kept; the tunes are counted separately through tuneCount.
std::vector<int> pagesOf(const QString& path, std::size_t* tuneCount = nullptr) {
    std::vector<int> pages;
    const std::vector<Tune> tunes =
        TuneCatalogDatabase::readTunes(path, [&](int rows) { pages.push_back(rows); });
    if (tuneCount) *tuneCount = tunes.size();
    return pages;
}

void fillVersions(CatalogFixtureDb& db, int count) {
    db.tune("1", "'Reel'");
    // Ids go up in steps of three, 3, 6, 9 and so on, so paging that took an id for a row position
    // would show wrong counts.
    for (int id = 1; id <= count; ++id) db.version(std::to_string(id * 3), "1", "'ABcd|'");
}

TEST_F(CatalogDatabase, FourThousandVersionsAreReadInThreePages) {
    {
        CatalogFixtureDb db(path());
        fillVersions(db, 4000);
    }
    std::size_t count = 0;
    // The second page is full, so it can't be known to be the last; a third, empty read ends the
    // loop.
    EXPECT_EQ(pagesOf(path(), &count), (std::vector<int>{2000, 2000, 0}));
    EXPECT_EQ(count, 4000u);
}

TEST_F(CatalogDatabase, ThreeThousandNineHundredNinetyNineVersionsAreReadInTwoPages) {
    {
        CatalogFixtureDb db(path());
        fillVersions(db, 3999);
    }
    EXPECT_EQ(pagesOf(path()), (std::vector<int>{2000, 1999}));
}

TEST_F(CatalogDatabase, RowsWithoutBodyOrTitleAreSkippedAndPagingGoesOn) {
    {
        CatalogFixtureDb db(path());
        db.tune("1", "'Kept'");
        db.tune("2", "NULL");
        db.tune("3", "'  '");
        // The whole first page yields no tune: odd ids have a blank body, even ids NULL. Versions
        // 2001 and 2002 fall out because their tunes have no title, leaving 2003. Paging that
        // stopped at a page without tunes would never reach it.
        for (int id = 1; id <= 2000; ++id) {
            db.version(std::to_string(id), "1", id % 2 ? "' \n\t '" : "NULL");
        }
        db.version("2001", "2", "'ABcd|'");
        db.version("2002", "3", "'ABcd|'");
        db.version("2003", "1", "'ABcd|'");
    }
    std::size_t count = 0;
    EXPECT_EQ(pagesOf(path(), &count), (std::vector<int>{2000, 3}));
    EXPECT_EQ(count, 1u);
}

TEST_F(CatalogDatabase, RowBecomesACatalogueTune) {
    {
        CatalogFixtureDb db(path());
        // The arguments are written as SQL literals, hence the inner quotes; that lets a test tell
        // NULL from an empty text or pass a blob.
        db.tune("11", "' The\r\nMaid '", "'TheSession'", "7", "' slip  JIG '", "'6/8'", "27",
                "'cat-11'");
        db.version("40", "11", "'\n|:ABc d2e:|\n  '", "' 9/8 '", "' Ador '", "NULL", "2");
    }
    const std::vector<Tune> tunes = TuneCatalogDatabase::readTunes(path());
    ASSERT_EQ(tunes.size(), 1u);
    const Tune& tune = tunes[0];
    EXPECT_EQ(tune.assetPath(), "library-db/11/40.abc");
    EXPECT_EQ(tune.playbackPath(), "library-db/11/40.abc.playback");
    // Only the ends are trimmed here, so the line break stays in the title, while the T line of
    // the abc text below joins it into The Maid.
    EXPECT_EQ(tune.title(), "The\r\nMaid");
    EXPECT_EQ(tune.source(), "The Session");
    EXPECT_EQ(tune.rhythm(), "Slip Jig");
    EXPECT_EQ(tune.meter(), "9/8");
    EXPECT_EQ(tune.key(), "Ador");
    EXPECT_EQ(tune.referenceNumber(), "40");
    EXPECT_EQ(tune.id(), "library-db/11/40.abc::x=40");
    EXPECT_EQ(tune.stars(), 5);
    EXPECT_EQ(tune.abcIndex(), 2);
    EXPECT_EQ(tune.catalogTuneId(), "cat-11");
    EXPECT_EQ(tune.sourceTuneId(), "27");
    EXPECT_EQ(tune.abcHash(), "");
    EXPECT_FALSE(tune.isMissing());
    EXPECT_EQ(tune.abc(), "X:40\nT:The Maid\nR:Slip Jig\nM:9/8\nL:1/8\nK:Ador\n|:ABc d2e:|\n");
}

struct FieldCase {
    std::string name;
    std::string source;
    std::string stars;
    std::string versionMeter;
    std::string tuneMeter;
    QString expectedSource;
    int expectedStars;
    QString expectedMeter;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class CatalogFields : public CatalogDatabase, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(CatalogFields, FollowTheRowRules) {
    const FieldCase& c = GetParam();
    {
        CatalogFixtureDb db(path());
        db.tune("1", "'T'", c.source, c.stars, "'reel'", c.tuneMeter);
        db.version("5", "1", "'A|'", c.versionMeter);
    }
    const Tune tune = TuneCatalogDatabase::readTunes(path()).at(0);
    EXPECT_EQ(tune.source(), c.expectedSource);
    EXPECT_EQ(tune.stars(), c.expectedStars);
    EXPECT_EQ(tune.meter(), c.expectedMeter);
}

// Stars are held between 0 and 5, so -1 gives 0 and 7 gives 5. For the meter only NULL in the
// version falls back to the tune: an empty text counts as a value and stays empty.
INSTANTIATE_TEST_SUITE_P(
    TuneCatalogDatabase, CatalogFields,
    ::testing::Values(
        FieldCase{"session_source_any_case", "' thesession '", "3", "'4/4'", "NULL", "The Session",
                  3, "4/4"},
        FieldCase{"empty_source", "''", "-1", "'4/4'", "NULL", u"内置曲库"_qs, 0, "4/4"},
        FieldCase{"null_source_and_stars", "NULL", "NULL", "'4/4'", "NULL", u"内置曲库"_qs, 0,
                  "4/4"},
        FieldCase{"other_source_kept", "'Ryan''s'", "7", "'4/4'", "NULL", "Ryan's", 5, "4/4"},
        FieldCase{"empty_version_meter_does_not_fall_back", "NULL", "1", "''", "'6/8'",
                  u"内置曲库"_qs, 1, ""},
        FieldCase{"null_version_meter_takes_the_tunes", "NULL", "1", "NULL", "' 6/8 '",
                  u"内置曲库"_qs, 1, "6/8"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CatalogDatabase, SortsByLowerCasedTitle) {
    {
        CatalogFixtureDb db(path());
        db.tune("1", "'banish misfortune'");
        db.tune("2", "'Apples'");
        db.tune("3", "'Cooley''s'");
        db.version("1", "1", "'A|'");
        db.version("2", "2", "'A|'");
        db.version("3", "3", "'A|'");
    }
    std::vector<QString> titles;
    for (const Tune& tune : TuneCatalogDatabase::readTunes(path())) titles.push_back(tune.title());
    // By plain character codes the lower-case b would sort after the C of Cooley's.
    EXPECT_EQ(titles, (std::vector<QString>{"Apples", "banish misfortune", "Cooley's"}));
}

TEST_F(CatalogDatabase, ValueOfTheWrongTypeFailsTheWholeLoad) {
    {
        CatalogFixtureDb db(path());
        // Both tunes hold a value of the wrong type, a blob as title and a text as stars. Such
        // values throw, whereas a NULL or blank title merely drops its row.
        db.tune("1", "X'41'");
        db.tune("2", "'T'", "NULL", "'many'");
        db.version("1", "1", "'A|'");
        db.version("2", "2", "'A|'");
    }
    EXPECT_THROW(TuneCatalogDatabase::readTunes(path()), FormatException);
    {
        CatalogFixtureDb db(path());
        db.tune("2", "'T'", "NULL", "'many'");
        db.version("2", "2", "'A|'");
    }
    EXPECT_THROW(TuneCatalogDatabase::readTunes(path()), FormatException);
}

TEST_F(CatalogDatabase, NonIntegerVersionIdFails) {
    {
        CatalogFixtureDb db(path());
        db.exec("CREATE TABLE tv2 AS SELECT * FROM tune_versions");
        db.exec("DROP TABLE tune_versions");
        // Columns declared without a type have no affinity, so SQLite stores the text v1 in id
        // just as given.
        db.exec(
            "CREATE TABLE tune_versions (id, tune_id, source_setting_id, abc, key_signature,"
            " meter, version_index, catalog_setting_id, abc_hash)");
        db.tune("1", "'T'");
        db.exec(
            "INSERT INTO tune_versions VALUES ('v1', 1, NULL, 'A|', 'D', '4/4', 0, NULL, NULL)");
    }
    EXPECT_THROW(TuneCatalogDatabase::readTunes(path()), FormatException);
}

TEST_F(CatalogDatabase, PreviousRatingsKeepTheLastRowPerId) {
    {
        CatalogFixtureDb db(path());
        db.rating("'7'", "3");
        db.rating("'8'", "1");
        db.rating("'7'", "5");
    }
    // Id 7 was rated 3 and then 5, and the later row wins.
    EXPECT_EQ(TuneCatalogDatabase::readPreviousRatings(path()),
              (std::map<QString, int>{{"7", 5}, {"8", 1}}));
}

TEST_F(CatalogDatabase, PreviousRatingsFailWithoutTheTable) {
    {
        CatalogFixtureDb db(path());
        db.exec("DROP TABLE rating_history");
    }
    EXPECT_THROW(TuneCatalogDatabase::readPreviousRatings(path()), StateError);
}

TEST(CatalogWorkingCopy, PathJoinsFolderAndHashOnce) {
    EXPECT_EQ(TuneCatalogDatabase::workingCopyPath(QStringLiteral("/d/Databases"), "ab"),
              "/d/Databases/reelvane_library_ab.db");
    EXPECT_EQ(TuneCatalogDatabase::workingCopyPath(QStringLiteral("/d/Databases/"), "ab"),
              "/d/Databases/reelvane_library_ab.db");
}

class WorkingCopy : public CatalogDatabase {
protected:
    QByteArray shipped() {
        {
            CatalogFixtureDb db(path());
            db.tune("1", "'T'");
            db.version("1", "1", "'A|'");
        }
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QString folder() const { return dir_.filePath(QStringLiteral("support/Databases")); }
};

TEST_F(WorkingCopy, IsWrittenOnceIntoACreatedFolderAndThenUsable) {
    const QByteArray bytes = shipped();
    const QString hash = hashes::sha256Hex(bytes);
    // The folder doesn't exist yet at this point, so this call is what creates it, though it finds
    // no copy.
    EXPECT_EQ(TuneCatalogDatabase::usableWorkingCopy(folder(), hash), std::nullopt);
    EXPECT_TRUE(QDir(folder()).exists());
    const QString copy = TuneCatalogDatabase::writeWorkingCopy(folder(), hash, bytes);
    EXPECT_EQ(TuneCatalogDatabase::usableWorkingCopy(folder(), hash), copy);
    EXPECT_EQ(TuneCatalogDatabase::readTunes(copy).size(), 1u);
    // Exactly one file may remain, so any helper file used while writing must be gone.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QFileInfo(copy).fileName()});
}

TEST_F(WorkingCopy, BytesThatDoNotMatchTheReleaseHashAreNeverWritten) {
    const QByteArray bytes = shipped();
    QDir().mkpath(folder());
    // The cut-off bytes are refused because they don't have the given hash, and the folder must
    // stay empty after the throw.
    EXPECT_THROW(
        TuneCatalogDatabase::writeWorkingCopy(folder(), QString(64, u'0'), bytes.left(100)),
        FormatException);
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

struct BrokenCopyCase {
    std::string name;
    QByteArray content;
};
void PrintTo(const BrokenCopyCase& c, std::ostream* os) { *os << c.name; }

class BrokenWorkingCopy : public WorkingCopy,
                          public ::testing::WithParamInterface<BrokenCopyCase> {};

TEST_P(BrokenWorkingCopy, IsReplaced) {
    const QByteArray bytes = shipped();
    const QString hash = hashes::sha256Hex(bytes);
    QDir().mkpath(folder());
    // The broken file sits under the very name that a good copy would have, so its presence alone
    // must not make it usable.
    QFile broken(TuneCatalogDatabase::workingCopyPath(folder(), hash));
    broken.open(QIODevice::WriteOnly);
    broken.write(GetParam().content);
    broken.close();
    EXPECT_EQ(TuneCatalogDatabase::usableWorkingCopy(folder(), hash), std::nullopt);
    const QString copy = TuneCatalogDatabase::writeWorkingCopy(folder(), hash, bytes);
    EXPECT_EQ(TuneCatalogDatabase::readTunes(copy).size(), 1u);
}

// SQLite opens a zero-length file as a valid empty database, so that case needs a look at what is
// inside, not just at whether it opens.
INSTANTIATE_TEST_SUITE_P(TuneCatalogDatabase, BrokenWorkingCopy,
                         ::testing::Values(BrokenCopyCase{"empty_file", QByteArray()},
                                           BrokenCopyCase{"not_a_database", QByteArray(4096, 'x')}),
                         [](const auto& info) { return info.param.name; });

TEST(CatalogCompletedAbc, HeaderValuesComeOutOnOneLineEach) {
    // A line break inside a value would cut its header line in two. The run of breaks between A
    // and B becomes one blank, the ends are trimmed, and the key loses its final newline.
    EXPECT_EQ(TuneCatalogDatabase::completedAbc("12", " A\r\n\nB ", "Reel", "4/4", "D\n", "ABc|"),
              "X:12\nT:A B\nR:Reel\nM:4/4\nL:1/8\nK:D\nABc|\n");
}

}  // namespace
}  // namespace reelvane::library
