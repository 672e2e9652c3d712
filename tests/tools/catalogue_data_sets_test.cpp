/*
 * Checks the data sets that accompany the catalogue: sets of tunes, publishers, the change log,
 * and the files that exist but hold no entries. A small made-up tunebook is passed through
 * CatalogueDataSets, and the results are compared as JSON or read back through the lookups that
 * the library itself uses. A table of cases covers how a person's name is taken out of a free-text
 * transcriber field. The last test opens the sets file that the build made and resolves its
 * entries against the built database.
 */
#include "catalogue_data_sets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "features/library/data/catalogue/packed_data_set.h"
#include "features/library/data/catalogue/thesession_publisher.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/domain/library_update_notice.h"
#include "reelvane_test_paths.h"

// Its own namespace: this file's helpers share a unity build unit with other test files.
namespace reelvane::tools::data_sets_tests {
namespace {

// Gives the fixture collection for an unknown folder, so a wrong name in a test doesn't fail here.
const CatalogueCollection& collection(const char* folder) {
    for (const CatalogueCollection& c : CatalogueSources::collections()) {
        if (c.folder == QLatin1String(folder)) return c;
    }
    return CatalogueSources::fixtures();
}

SourceTranscription record(const char* folder, const QString& reference) {
    SourceTranscription t;
    t.collection = &collection(folder);
    t.reference = reference;
    return t;
}

// With no transcriber given, the publisher is expected to be the name of the collection alone.
CatalogueVersion version(int id, const char* folder, const QString& reference,
                         const QString& transcriber = {}) {
    CatalogueVersion v;
    v.id = id;
    v.collection = &collection(folder);
    v.reference = reference;
    v.transcriber = transcriber;
    return v;
}

CatalogueTune tune(int id, const QString& title, std::vector<CatalogueVersion> versions) {
    CatalogueTune t;
    t.id = id;
    t.title = title;
    t.versions = std::move(versions);
    return t;
}

// Page 8 is whole in the catalogue (its second tune grouped under an O'Neill's tune), page 9
// has one tune only, page 10 lost a tune to the build.
struct Tunebook {
    // What the build kept, while `transcriptions` holds all that was read. A page counts as whole
    // only when the two agree, so both are needed.
    CatalogueContent content;
    std::vector<SourceTranscription> transcriptions;
};

Tunebook tunebook() {
    Tunebook book;
    // The last two digits are the place on the page and the rest is the set id: 10801 and 10802
    // both belong to set 108. 11002 is never added to `content`, which makes it the tune lost from
    // set 110.
    for (const char* reference : {"10801", "10802", "10901", "11001", "11002"}) {
        book.transcriptions.push_back(record("tunebook", reference));
    }
    book.transcriptions.push_back(record("oneills1850", "1300"));
    book.content.tunes = {
        tune(1, "Speed the Plough", {version(11, "tunebook", "10801", "Jon Warbrick <j@x.org>")}),
        tune(2, "The Banshee",
             {version(21, "oneills1850", "1300", "Transcribed by Bob Safranek, rjs@gsp.org"),
              version(22, "tunebook", "10802")}),
        tune(3, "Saint Anne's", {version(31, "tunebook", "10901")}),
        tune(4, "Harvest Home", {version(41, "tunebook", "11001")}),
    };
    return book;
}

TEST(CatalogueDataSets, SetsAreWholeTunebookPagesOfCatalogueVersions) {
    const Tunebook book = tunebook();
    // Each entry holds the tune id, the version id and the title. Set 109 is missing because it
    // has one tune, set 110 because it isn't whole, and the O'Neill's transcription makes no set
    // at all.
    const json::Json sets = CatalogueDataSets::catalogueSets(book.content, book.transcriptions);
    EXPECT_EQ(sets, json::parse(R"({
        "tunes": {"1": ["108"], "2": ["108"]},
        "sets": {"108": [["1", "11", "Speed the Plough"], ["2", "22", "The Banshee"]]}
    })"));
}

TEST(CatalogueDataSets, PublishersAreTheCollectionAndTranscriber) {
    const json::Json publishers = CatalogueDataSets::publishers(tunebook().content);
    const std::string tunebookName = collection("tunebook").name.toStdString();
    const std::string oneills = collection("oneills1850").name.toStdString();
    // The first slot is null and the second holds the text, from which the address has been
    // removed.
    EXPECT_EQ(publishers["publishers"]["1"],
              (json::Json{nullptr, tunebookName + " (Jon Warbrick)"}));
    // A tune takes the publisher of its first version. Tune 2 is led by version 21, so its
    // tunebook version 22 shows up only among the version publishers below.
    EXPECT_EQ(publishers["publishers"]["2"][1], oneills + " (Bob Safranek)");
    EXPECT_EQ(publishers["version_publishers"]["22"][1], tunebookName);
}

TEST(CatalogueDataSets, FilesReadBackThroughTheLookups) {
    const Tunebook book = tunebook();
    std::map<QString, nlohmann::json> decoded;
    for (const auto& [name, bytes] : CatalogueDataSets::files(book.content, book.transcriptions)) {
        decoded[name] = library::PackedDataSet::decode(bytes);
    }
    // Must stop the test on a wrong count: operator[] on the map would quietly add a null value
    // for a missing name.
    ASSERT_EQ(decoded.size(), 5u);
    // The search text is "set 108", not the bare id, so this also covers how the lookup reads what
    // a user types.
    const auto found =
        library::TheSessionCatalogSet::findBySetId(decoded["thesession_sets.json.gz"], "set 108");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name(), "Speed the Plough, The Banshee");
    EXPECT_TRUE(library::TheSessionPublisher::lookupVersion(
        decoded["thesession_publishers.json.gz"], "21"));
    // These files are written even without content, and each must hold an empty object under the
    // key shown, not lack it.
    EXPECT_EQ(decoded["thesession_recordings.json.gz"]["albums"], nlohmann::json::object());
    EXPECT_EQ(decoded["thesession_album_covers.json.gz"]["albums"], nlohmann::json::object());
    EXPECT_EQ(decoded["lq_reference_links.json.gz"]["by_thesession_tune_id"],
              nlohmann::json::object());
    // Gzip data can hold a time stamp in its header, so equal content alone would not make the
    // bytes equal.
    EXPECT_EQ(CatalogueDataSets::files(book.content, book.transcriptions),
              CatalogueDataSets::files(book.content, book.transcriptions));
}

TEST(CatalogueDataSets, ChangeLogOfAFirstReleaseHasNoTransitions) {
    const json::Json log = json::parse(CatalogueDataSets::libraryChanges().toStdString());
    EXPECT_EQ(log["schema"], 1);
    // With no transitions in the log there is nothing to report, even for a favourite that names
    // an existing asset path.
    EXPECT_EQ(library::findLibraryUpdates({"library-db/1/11.abc::x=1"}, log, {}, std::nullopt, {},
                                          "any hash"),
              std::nullopt);
}

// One row of the table: the field as the source has it and the name to be taken from it, empty
// when there is none.
struct TranscriberCase {
    std::string name;
    QString field;
    QString expected;
};
void PrintTo(const TranscriberCase& c, std::ostream* os) { *os << c.name; }

class TranscriberName : public ::testing::TestWithParam<TranscriberCase> {};

TEST_P(TranscriberName, KeepsThePersonOnly) {
    EXPECT_EQ(CatalogueDataSets::transcriberName(GetParam().field), GetParam().expected);
}

// Addresses, dates, software names and remarks after the name are cut, and so is the wording in
// front of it. A field with nothing else in it gives an empty string. A name repeated on several
// lines appears once, while two different people in one field are both kept.
INSTANTIATE_TEST_SUITE_P(
    Fields, TranscriberName,
    ::testing::Values(
        TranscriberCase{"plain", "Transcribed by Trish O'Neil", "Trish O'Neil"},
        TranscriberCase{"quoted_with_address", "\"Transcribed by Bob Safranek, rjs@gsp.org\"",
                        "Bob Safranek"},
        TranscriberCase{"address_only", "Transcribed by henrik@mailbox.example.se", ""},
        TranscriberCase{"year_and_angle_address", "1997 by John Chambers <jc@trillian.mit.edu>",
                        "John Chambers"},
        TranscriberCase{"disguised_address", "Contributed by Ray Davies,  ray:davies99.example.uk",
                        "Ray Davies"},
        TranscriberCase{"address_in_brackets", "Transcribed by Stephen Foy (shf@access.example)",
                        "Stephen Foy"},
        TranscriberCase{"date_after", "Bob Puckette <bpuckette:msn.com> 2003-3-10", "Bob Puckette"},
        TranscriberCase{"software_version", "abc 1.6", ""},
        TranscriberCase{"short_date", "John B. Walsh, 8/23/96", "John B. Walsh"},
        TranscriberCase{"software_after", "Robert Thorpe, ABCMUS 1.0", "Robert Thorpe"},
        TranscriberCase{"compact_date_inside", "Contributed 20080902 by John Chambers",
                        "John Chambers"},
        TranscriberCase{"two_lines", "Jon Warbrick; abc 1.6; Jon Warbrick", "Jon Warbrick"},
        TranscriberCase{"note_after_name", "Bob Safranek, All ornaments (~) are turns.",
                        "Bob Safranek"},
        TranscriberCase{"note_only", "The key is wrong--it's really in G.", ""},
        TranscriberCase{"time_stamp", "Contributed 20000418022750 by John Chambers, Ray Davies.",
                        "John Chambers, Ray Davies"},
        TranscriberCase{"verb_without_by", "Contributed Bob Puckette", "Bob Puckette"},
        TranscriberCase{"empty", "", ""}),
    [](const auto& info) { return info.param.name; });

// --- The data sets this build made --------------------------------------------------------

TEST(BuiltCatalogueDataSets, SetsHoldTheTunebooksSetsAndResolveToCatalogueVersions) {
    const QString folder = QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR);
    QFile setsFile(folder + QStringLiteral("/thesession_sets.json.gz"));
    if (!setsFile.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no built data sets";
    const nlohmann::json sets = library::PackedDataSet::decode(setsFile.readAll());
    const std::vector<library::Tune> tunes =
        library::TuneCatalogDatabase::readTunes(folder + QStringLiteral("/reelvane_library.db"));
    // Checked before the skip, since GTEST_SKIP leaves the test at once: a catalogue built from
    // the fixtures must have no sets.
    if (!QDir(QStringLiteral(REELVANE_TUNE_SOURCES_DIR) + QStringLiteral("/tunebook")).exists()) {
        EXPECT_TRUE(sets["sets"].empty());
        GTEST_SKIP() << "built from the fixture tunes only";
    }

    ASSERT_GE(sets["sets"].size(), 20u);
    for (const auto& [setId, entries] : sets["sets"].items()) {
        // A set of fewer than two tunes should never have been written.
        EXPECT_GE(entries.size(), 2u) << setId;
        for (const nlohmann::json& entry : entries) {
            const QString tuneId = QString::fromStdString(entry[0].get<std::string>());
            const QString settingId = QString::fromStdString(entry[1].get<std::string>());
            const auto version =
                std::find_if(tunes.begin(), tunes.end(), [&](const library::Tune& t) {
                    // Both ids must match the same entry, so a setting listed under the wrong tune
                    // is caught as well.
                    return t.catalogTuneId() == tuneId && t.catalogSettingId() == settingId;
                });
            ASSERT_NE(version, tunes.end()) << setId << ": " << entry.dump();
            // The title is stored a second time in the sets file, and the two copies must not
            // drift apart.
            EXPECT_EQ(version->title().toStdString(), entry[2].get<std::string>());
        }
    }
}

}  // namespace
}  // namespace reelvane::tools::data_sets_tests
