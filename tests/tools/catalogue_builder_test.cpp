/*
 * Checks how tune transcriptions become a catalogue: how rhythms and titles are read, which
 * transcriptions are grouped as versions of one tune, which are left out, and whether the written
 * bytes are reproducible. The first tests feed small made-up transcriptions to CatalogueBuilder
 * and CatalogueSources, and two more run the fixture tune files through the builder and into a
 * database. The BuiltCatalogue tests instead read the database that the build produced, and are
 * skipped when it is missing or was made without the real tune sources. Those check the agreement
 * between the catalogue and the fixed ids that other parts of the program look tunes up by.
 */
#include "catalogue_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "catalogue_reserved_ids.h"
#include "features/instruments/data/kerry_polka_solo_preview.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/domain/default_popular_favorites.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "reelvane_test_paths.h"

namespace reelvane::tools {
namespace {

// Fills in a transcription that compiles, so a test states only the fields it is about. It keeps a
// pointer to `collection`, which therefore has to outlive the result.
SourceTranscription transcription(const CatalogueCollection& collection, const QString& reference,
                                  const QString& title, const QString& rhythm = {},
                                  const QString& meter = QStringLiteral("4/4"),
                                  const QString& body = QStringLiteral("|:ABcd efga:|")) {
    SourceTranscription t;
    t.collection = &collection;
    t.file = collection.folder + QStringLiteral("/f") + reference + QStringLiteral(".abc");
    t.reference = reference;
    t.titles = {title};
    t.rhythm = rhythm;
    t.meter = meter;
    t.key = QStringLiteral("D");
    t.unitLength = QStringLiteral("1/8");
    t.body = body;
    return t;
}

// Finds a collection by its folder. An unknown folder gives the fixture collection rather than an
// error, so a misspelt name shows up only as an unexpected result.
const CatalogueCollection& collection(const char* folder) {
    for (const CatalogueCollection& c : CatalogueSources::collections()) {
        if (c.folder == QLatin1String(folder)) return c;
    }
    return CatalogueSources::fixtures();
}

// One row of the rhythm table: the rhythm written in the source and the one expected for that book
// number. `name` ends up in the test's name, so it may hold only letters, digits and underscores.
struct RhythmCase {
    std::string name;
    int bookNumber;
    QString written;
    QString expected;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct when a case fails.
void PrintTo(const RhythmCase& c, std::ostream* os) { *os << c.name; }

class OneillsRhythm : public ::testing::TestWithParam<RhythmCase> {};

TEST_P(OneillsRhythm, FollowsTheBookNumber) {
    const RhythmCase& c = GetParam();
    // For this collection the reference is the book number, and rhythmOf takes the rhythm from it.
    SourceTranscription t = transcription(collection("oneills1850"), QString::number(c.bookNumber),
                                          QStringLiteral("T"), c.written);
    EXPECT_EQ(CatalogueBuilder::rhythmOf(t), c.expected);
}

// The cases sit on both sides of the borders between number ranges: 625 and 626, 1115 and 1116,
// 1555 and 1556. At 625 and 1115 a different rhythm is written in the source, and the number still
// wins. At 1800 the written March is kept, while 1850 with nothing written becomes a Set Dance.
INSTANTIATE_TEST_SUITE_P(CatalogueBuilder, OneillsRhythm,
                         ::testing::Values(RhythmCase{"air_625", 625, "Jig", "Air"},
                                           RhythmCase{"carolan_626", 626, "", "Carolan"},
                                           RhythmCase{"double_jig_701", 701, "", "Jig"},
                                           RhythmCase{"double_jig_1115", 1115, "Reel", "Jig"},
                                           RhythmCase{"slip_jig_1116", 1116, "", "Slip Jig"},
                                           RhythmCase{"reel_1555", 1555, "", "Reel"},
                                           RhythmCase{"hornpipe_1556", 1556, "", "Hornpipe"},
                                           RhythmCase{"march_1800", 1800, "March", "March"},
                                           RhythmCase{"set_dance_1850", 1850, "", "Set Dance"}),
                         [](const auto& info) { return info.param.name; });

TEST(CatalogueBuilderRhythm, OtherCollectionsReadTheirFieldOrGuessFromTheMeter) {
    const CatalogueCollection& ryans = collection("ryans_mammoth");
    // A leading blank and the missing space in "slipjig" don't prevent a match, and the case of
    // the letters doesn't matter either.
    EXPECT_EQ(CatalogueBuilder::rhythmOf(transcription(ryans, "1", "T", " slipjig")), "Slip Jig");
    EXPECT_EQ(CatalogueBuilder::rhythmOf(transcription(ryans, "1", "T", "REEL")), "Reel");
    // With no rhythm written the meter decides, and 6/8 gives a jig.
    EXPECT_EQ(CatalogueBuilder::rhythmOf(transcription(ryans, "1", "T", "", "6/8")), "Jig");
    // The field names two dances, and the 9/8 meter leads to a third name that neither of them
    // spells.
    EXPECT_EQ(CatalogueBuilder::rhythmOf(transcription(ryans, "1", "T", "Reel|Jig", "9/8")),
              "Slip Jig");
}

TEST(CatalogueSources, TitlesAreCleaned) {
    // Covers three steps at once: the outer blank goes, the dance name after the double dash goes,
    // and capitals become title case without a capital after the apostrophe.
    EXPECT_EQ(CatalogueSources::cleanTitle(" A'WILLIE, WE HAVE MISS'D YOU -- STRATHSPEY"),
              "A'willie, We Have Miss'd You");
    EXPECT_EQ(CatalogueSources::cleanTitle("Banshee, The"), "The Banshee");
    EXPECT_EQ(CatalogueSources::cleanTitle("\"All Aboard\" -- Reel"), "All Aboard");
    EXPECT_EQ(CatalogueSources::cleanTitle("A Bunch of Haws."), "A Bunch of Haws");
    EXPECT_EQ(CatalogueSources::cleanTitle("Hunt, The."), "The Hunt");
    // The article moves to the front, and the full stop left before the comma goes with it.
    EXPECT_EQ(CatalogueSources::cleanTitle("Cock and Hen., The"), "The Cock and Hen");
    // Only the last full stop is dropped; the number stays, because it tells this tune from others
    // of the same title.
    EXPECT_EQ(CatalogueSources::cleanTitle("The Hare in the Corn. No. 1."),
              "The Hare in the Corn. No. 1");
    // The setting mark is cut from the title, so both settings end up with the same one;
    // settingMark reads the number separately, as checked below.
    EXPECT_EQ(CatalogueSources::cleanTitle("Out With the Boys. 2nd Setting."), "Out With the Boys");
    // An ellipsis belongs to the title and is not taken for a closing full stop.
    EXPECT_EQ(CatalogueSources::cleanTitle("Wait a Little..."), "Wait a Little...");
    // The closing full stop stays here, in a title that also has full stops inside its words.
    EXPECT_EQ(CatalogueSources::cleanTitle("an ga.ba mea.dra.c."), "an ga.ba mea.dra.c.");
    EXPECT_EQ(CatalogueSources::settingMark("\"1st Setting\" \"Collected by F. O'Neill\""), 1);
    EXPECT_EQ(CatalogueSources::settingMark("Out With the Boys. 2nd Setting."), 2);
    // Zero means that the text has no setting mark.
    EXPECT_EQ(CatalogueSources::settingMark("Tilde (~) used for trill"), 0);
}

TEST(CatalogueBuilder, TheNumberedSettingsOfOneBookAreVersionsOfOneTune) {
    std::vector<SourceTranscription> input{
        transcription(collection("oneills1850"), "1799", "The Hunt", "", "4/4", "|:GABG AGED:|"),
        transcription(collection("oneills1850"), "1800", "The Hunt", "", "4/4", "|:GABG AGEG:|"),
        // Two tunes of one title without setting marks stay apart.
        transcription(collection("oneills1850"), "1801", "The Chase", "", "4/4", "|:GABc:|"),
        transcription(collection("oneills1850"), "1802", "The Chase", "", "4/4", "|:FGAB:|"),
    };
    // The helper leaves `setting` alone, so only these two transcriptions carry a mark. That is
    // the difference between The Hunt, which is merged, and The Chase, which is not.
    input[0].setting = 1;
    input[1].setting = 2;
    // The second argument lists the titles to leave out, and the third is the number of threads.
    const CatalogueContent content = CatalogueBuilder::build(input, {}, 1);
    // Four transcriptions make three tunes: one Hunt with two versions and two separate Chases.
    ASSERT_EQ(content.tunes.size(), 3u);
    const auto hunt = std::find_if(content.tunes.begin(), content.tunes.end(),
                                   [](const CatalogueTune& t) { return t.title == "The Hunt"; });
    ASSERT_NE(hunt, content.tunes.end());
    ASSERT_EQ(hunt->versions.size(), 2u);
    EXPECT_EQ(hunt->versions[0].sourceSettingId, 1799);
    EXPECT_EQ(hunt->versions[1].sourceSettingId, 1800);
}

TEST(CatalogueBuilder, GroupsTranscriptionsOfOneTitleAcrossCollections) {
    const std::vector<SourceTranscription> input{
        transcription(collection("ryans_mammoth"), "1", "The Banshee", "reel"),
        transcription(collection("tunebook"), "2", "Banshee", "Reel", "4/4", "|:dcBA:|"),
        transcription(collection("oneills1850"), "1200", "The Banshee", "", "4/4", "|:GABc:|"),
        // Another book number of the same title is another tune.
        transcription(collection("oneills1850"), "1201", "The Banshee", "", "4/4", "|:FGAB:|"),
        // Same title, another dance: another tune.
        transcription(collection("tunebook"), "3", "The Banshee", "Jig", "6/8", "|:ABc:|"),
    };
    // Transcriptions 1, 2 and 1200 form one tune, as "Banshee" and "The Banshee" count as the same
    // title. 1201 stays apart as a second number of the same book, and 3 because it is a jig.
    const CatalogueContent content = CatalogueBuilder::build(input, {}, 2);
    ASSERT_EQ(content.tunes.size(), 3u);
    std::vector<std::size_t> versionCounts;
    for (const CatalogueTune& tune : content.tunes) versionCounts.push_back(tune.versions.size());
    // Sorted so that the check doesn't depend on the order in which the builder lists the tunes.
    std::sort(versionCounts.begin(), versionCounts.end());
    EXPECT_EQ(versionCounts, (std::vector<std::size_t>{1, 1, 3}));
    const auto grouped =
        std::find_if(content.tunes.begin(), content.tunes.end(),
                     [](const CatalogueTune& t) { return t.versions.size() == 3; });
    EXPECT_EQ(grouped->title, "Banshee");  // the tunebook's version leads
    EXPECT_EQ(grouped->stars, 5);
    EXPECT_EQ(grouped->source,
              "Tuneworks Tunebook; O'Neill's Music of Ireland (1903); "
              "Ryan's Mammoth Collection (1883)");
    // Versions follow the order of the collections in `source`, not the input order: 1200 came in
    // third but stands second.
    EXPECT_EQ(grouped->versions[1].sourceSettingId, 1200);
    // The spelling that didn't become the title is kept as an alias, once, although two versions
    // use it.
    EXPECT_EQ(grouped->aliases, QStringList{"The Banshee"});
}

TEST(CatalogueBuilder, LeavesOutCopyrightTunesAndUncompilableOnesWithALogLine) {
    // Each of the first three tunes is left out for its own reason: its title is on the list, it
    // has a composer, or its body holds nothing but rests. The fourth shows that an ordinary tune
    // still gets through.
    std::vector<SourceTranscription> input{
        transcription(collection("tunebook"), "1", "Spootiskerry", "Reel"),
        transcription(collection("tunebook"), "2", "Modern", "Reel"),
        transcription(collection("tunebook"), "3", "Silent", "Reel", "4/4", "|: z4 :|"),
        transcription(collection("tunebook"), "4", "Kept", "Reel"),
    };
    input[1].composer = QStringLiteral("Composed by Someone");
    // The listed title has blanks around it and a small first letter, so this also checks that
    // such differences don't matter when titles are compared.
    const CatalogueContent content =
        CatalogueBuilder::build(input, {QStringLiteral(" spootiskerry ")}, 1);
    ASSERT_EQ(content.tunes.size(), 1u);
    EXPECT_EQ(content.tunes[0].title, "Kept");
    // Has to stop the test on failure, since the third entry is read next.
    ASSERT_EQ(content.leftOut.size(), 3);
    EXPECT_TRUE(content.leftOut[2].contains(QStringLiteral("does not compile")))
        << qPrintable(content.leftOut[2]);
}

TEST(CatalogueBuilder, UnitLengthOtherThanAnEighthIsKeptInTheBody) {
    SourceTranscription t =
        transcription(collection("ryans_mammoth"), "1", "Fast", "reel", "2/4", "|:d2fe dcBA:|");
    t.unitLength = QStringLiteral("1/16");
    const CatalogueContent content = CatalogueBuilder::build({t}, {}, 1);
    ASSERT_EQ(content.tunes.size(), 1u);
    // The body must carry its own unit length. "d2fe dcBA" is 8 units long: at 1/16 it fills a 2/4
    // bar, while at 1/8 it would last twice as long.
    EXPECT_EQ(content.tunes[0].versions[0].body, "[L:1/16]\n|:d2fe dcBA:|");
}

// Reads every fixture tune file, in file order.
std::vector<SourceTranscription> fixtureTunes() {
    const QDir dir(QStringLiteral(REELVANE_FIXTURE_TUNES_DIR));
    QStringList problems;
    std::vector<SourceTranscription> all;
    // Sorted by name, because the order in which a folder lists its files may differ between
    // machines and the input order should not.
    for (const QString& name : dir.entryList({QStringLiteral("*.abc")}, QDir::Files, QDir::Name)) {
        for (SourceTranscription& t : CatalogueSources::readFile(
                 CatalogueSources::fixtures(), dir.absolutePath(), name, problems)) {
            all.push_back(std::move(t));
        }
    }
    return all;
}

TEST(CatalogueBuilder, SameSourcesGiveTheSameDatabaseAndAliasBytesWhateverTheThreads) {
    QTemporaryDir dir;
    const std::vector<SourceTranscription> input = fixtureTunes();
    // Without any input both builds would be empty and the comparisons below would hold without
    // showing anything.
    ASSERT_FALSE(input.empty());
    const CatalogueContent one = CatalogueBuilder::build(input, {}, 1);
    const CatalogueContent three = CatalogueBuilder::build(input, {}, 3);
    // Each call gets a path of its own in the temporary folder, so the second database can't pick
    // up anything from the first.
    EXPECT_EQ(CatalogueBuilder::databaseBytes(one, dir.filePath("a.db")),
              CatalogueBuilder::databaseBytes(three, dir.filePath("b.db")));
    EXPECT_EQ(CatalogueBuilder::aliasesBytes(one), CatalogueBuilder::aliasesBytes(three));
}

TEST(CatalogueBuilder, FixtureCatalogueLoadsAndEveryVersionCompiled) {
    QTemporaryDir dir;
    const CatalogueContent content = CatalogueBuilder::build(fixtureTunes(), {}, 2);
    EXPECT_TRUE(content.leftOut.isEmpty()) << qPrintable(content.leftOut.join(u'\n'));
    const QString path = dir.filePath(QStringLiteral("c.db"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(CatalogueBuilder::databaseBytes(content, dir.filePath("scratch.db")));
    // Closed before reading, so that the buffered bytes are on disk when the database is opened.
    file.close();
    const std::vector<library::Tune> tunes = library::TuneCatalogDatabase::readTunes(path);
    // readTunes lists the settings of one tune as separate entries, as the Hunt check further down
    // relies on. The counts agree only while each fixture tune has a single version.
    EXPECT_EQ(tunes.size(), content.tunes.size());
    for (const library::Tune& tune : tunes) {
        // The hash held for a tune must equal one computed afresh from its ABC text, otherwise the
        // two can't be compared with each other.
        EXPECT_EQ(tune.comparableAbcHash(), library::normalizedAbcHash(tune.abc()))
            << qPrintable(tune.title());
    }
}

// --- The catalogue this build made -------------------------------------------------------

class BuiltCatalogue : public ::testing::Test {
protected:
    // Skips for two different reasons: there is no database, or it was built from the fixture
    // tunes, which lack the tunes named below.
    void SetUp() override {
        const QString path =
            QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/reelvane_library.db");
        if (!QFile::exists(path)) GTEST_SKIP() << "no built catalogue";
        if (!QDir(QStringLiteral(REELVANE_TUNE_SOURCES_DIR)).exists()) {
            GTEST_SKIP() << "built from the fixture tunes only";
        }
        tunes_ = library::TuneCatalogDatabase::readTunes(path);
    }
    std::vector<library::Tune> tunes_;
};

TEST_F(BuiltCatalogue, FirstFavouritesAreTheTenTunesInTableOrder) {
    const std::vector<library::Tune> chosen = library::DefaultPopularFavorites::select(tunes_);
    // Stops here on a wrong count, because the loop uses the same index for the fixed id tables.
    ASSERT_EQ(chosen.size(), 10u);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        EXPECT_EQ(chosen[i].sourceTuneId(),
                  QString::fromLatin1(library::DefaultPopularFavorites::sourceTuneIds[i]));
        // Titles are compared by their key, so a change in spelling that leaves the key alone
        // doesn't fail the test.
        EXPECT_EQ(CatalogueBuilder::titleKey(chosen[i].title()),
                  CatalogueBuilder::titleKey(
                      QString::fromUtf8(CatalogueReservedIds::firstFavourites[i].title)));
    }
    std::vector<library::Tune> withoutOne;
    for (const library::Tune& tune : tunes_) {
        // The selection is all or nothing: with tune 182 gone the result is empty, not the nine
        // tunes that remain.
        if (tune.sourceTuneId() != u"182") withoutOne.push_back(tune);
    }
    EXPECT_TRUE(library::DefaultPopularFavorites::select(withoutOne).empty());
}

TEST_F(BuiltCatalogue, ReservedVersionsCarryTunesOfTheirDance) {
    for (const ReservedVersion& entry : CatalogueReservedIds::versions) {
        // The asset path is made of both ids, so tune 1 with version 11 would be
        // library-db/1/11.abc. Finding it proves that the version sits under the reserved tune.
        const QString path =
            QStringLiteral("library-db/%1/%2.abc").arg(entry.tuneId).arg(entry.versionId);
        const auto found = std::find_if(tunes_.begin(), tunes_.end(), [&](const library::Tune& t) {
            return t.assetPath() == path;
        });
        ASSERT_NE(found, tunes_.end()) << qPrintable(path);
        EXPECT_EQ(found->rhythm(), QString::fromUtf8(entry.rhythm)) << qPrintable(path);
        EXPECT_EQ(CatalogueBuilder::titleKey(found->title()),
                  CatalogueBuilder::titleKey(QString::fromUtf8(entry.title)))
            << qPrintable(path);
    }
}

TEST_F(BuiltCatalogue, TitlesEndWithoutAFullStopAndTheBooksSettingsAreOneTune) {
    std::map<QString, std::set<QString>> huntVersions;  // tune id → its versions
    for (const library::Tune& tune : tunes_) {
        // A closing full stop is wrong unless it is part of an ellipsis, the same exception that
        // cleanTitle makes.
        EXPECT_FALSE(tune.title().endsWith(u'.') && !tune.title().endsWith(u"..."))
            << qPrintable(tune.title());
        // The rhythm is checked too, so that another dance called The Hunt doesn't add a second
        // tune id.
        if (tune.title() == u"The Hunt" && tune.rhythm() == u"Set Dance")
            huntVersions[*tune.catalogTuneId()].insert(*tune.catalogSettingId());
    }
    // O'Neill's 1799 and 1800: the 1st and 2nd setting of "The Hunt".
    ASSERT_EQ(huntVersions.size(), 1u);
    // One tune id with two setting ids means that the settings were grouped and that neither was
    // lost.
    EXPECT_EQ(huntVersions.begin()->second.size(), 2u);
}

TEST_F(BuiltCatalogue, BothAuditionTunesArePreparedFromTheCatalogue) {
    QStringList registered;
    // Stands in for the place where scores are registered: it checks that each score exists and
    // notes the paths in the order of the calls.
    const auto sink = [&registered](const QString& path, score::ScoreSource map) {
        EXPECT_NE(map, nullptr);
        registered.append(path);
    };
    const library::Tune polka = instruments::KerryPolkaSoloPreview::prepareTune(tunes_, sink);
    EXPECT_EQ(polka.title(), QStringLiteral("Kerry Polka"));
    EXPECT_EQ(polka.rhythm(), QStringLiteral("Polka"));
    const std::optional<library::Tune> jig =
        instruments::KerryPolkaSoloPreview::prepareSupportJig(tunes_, sink);
    // Unlike the polka, the jig is returned as an optional, so its presence is asserted before it
    // is read.
    ASSERT_TRUE(jig.has_value());
    EXPECT_EQ(jig->rhythm(), QStringLiteral("Jig"));
    // Exactly these two paths, polka first: each prepare call registers one score under its fixed
    // asset path.
    EXPECT_EQ(registered,
              QStringList({instruments::KerryPolkaSoloPreview::polkaAssetPath.toString(),
                           instruments::KerryPolkaSoloPreview::supportJigAssetPath.toString()}));
}

}  // namespace
}  // namespace reelvane::tools
