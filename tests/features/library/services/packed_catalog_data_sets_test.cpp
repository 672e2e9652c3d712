/*
 * Drives PackedCatalogDataSets with small gzipped JSON files and checks when a file is read, how
 * often, and what a failure leaves behind. Bytes come through an AssetBytesSource: a counting fake
 * for most tests, a hand-held promise for the concurrent case and a real folder for the
 * worker-thread case. Lookups return futures; with the inline executor the tests read results
 * straight away. The read counters carry the main rule: a data set is read once, and its later
 * lookups share that outcome, whether it was data or an error.
 */
#include "features/library/services/packed_catalog_data_sets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "core/concurrency/background.h"
#include "core/foundation/errors.h"
#include "core/platform/file_asset_bundle.h"
#include "features/library/gzip_json.h"
#include "features/library/services/packed_json_asset_loader.h"

namespace reelvane::library {
namespace {

using testing::gzip;

const QString kRecordings = TheSessionRecording::assetKey;
const QString kCovers = BundledAlbumCovers::assetKey;
const QString kPublishers = TheSessionPublisher::assetKey;
const QString kSets = TheSessionCatalogSet::assetKey;
const QString kLq = LqReferenceLinks::assetKey;

/// Assets by key, counting reads; a key without bytes fails like a missing asset.
struct FakeAssets {
    QMap<QString, QByteArray> bytes;
    // Counted before the key is checked, so a failed read shows up here too.
    QMap<QString, int> reads;

    // The returned function holds a pointer to this object, so the FakeAssets must outlive
    // whatever uses the source. Bytes are looked up at call time, so a test may still change them
    // after handing the source over.
    AssetBytesSource source() {
        return [this](const QString& key) {
            ++reads[key];
            if (!bytes.contains(key)) {
                return QtFuture::makeExceptionalFuture<QByteArray>(std::make_exception_ptr(
                    StateError("Unable to load asset: " + key.toStdString())));
            }
            return QtFuture::makeReadyFuture(bytes.value(key));
        };
    }
};

// Turns a future into its error text so that two failures can be compared. Waiting is inside the
// try block because it can rethrow the stored exception before result() is reached.
template <class T>
std::string errorOf(QFuture<T> future) {
    try {
        future.waitForFinished();
        future.result();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

class PackedCatalogDataSetsTest : public ::testing::Test {
protected:
    // The body runs after dataSets has been built. That works because building it reads nothing;
    // the bytes need to be there only at the first lookup.
    PackedCatalogDataSetsTest() {
        // Tune 100 is on both albums and tune 200 only on album 12, so a lookup of both tunes has
        // to merge tracks per album.
        assets.bytes[kRecordings] = gzip(R"({
            "albums": {"12": ["Morning Star", null, 1998], "7": ["Blackbird", null, null]},
            "tunes": {"100": {"12": ["2"], "7": ["5", "2"]}, "200": {"12": ["9"]}},
            "contents": {"12": [["1", "", "The Banshee", "100"]]}
        })");
        assets.bytes[kSets] = gzip(R"({
            "tunes": {"100": ["42"]},
            "sets": {"42": [["100", "1000", "The Banshee"], ["200", "2000", "Tom Ward's"]]}
        })");
        assets.bytes[kPublishers] = gzip(R"({"publishers": {"7": [5, null]}})");
    }

    FakeAssets assets;
    concurrency::InlineExecutor executor;
    // Declared last because it is built from assets and executor and must be destroyed before
    // them.
    PackedCatalogDataSets dataSets{assets.source(), executor};
};

TEST_F(PackedCatalogDataSetsTest, LookupsThatNeedNoDataLoadNothing) {
    EXPECT_TRUE(dataSets.lookupRecordings({}).result().empty());
    EXPECT_TRUE(dataSets.lookupCatalogSets({}).result().empty());
    // An id with a leading zero, or zero itself, is answered with no value before any file is
    // touched.
    EXPECT_EQ(dataSets.lookupPublisher("07").result(), std::nullopt);
    EXPECT_EQ(dataSets.lookupVersionPublisher("0").result(), std::nullopt);
    // None of these holds a usable set number: zero, no digits, digits followed by a letter, and
    // nothing.
    for (const char* query : {"0", "set", "set 12a", ""}) {
        EXPECT_TRUE(dataSets.findCatalogSetById(query).result().empty()) << query;
    }
    EXPECT_EQ(dataSets.started(),
              (PackedCatalogDataSets::Started{false, false, false, false, false}));
    EXPECT_TRUE(assets.reads.isEmpty());
}

TEST_F(PackedCatalogDataSetsTest, AnswersLookupsFromOneLoadPerDataSet) {
    // Album 12 collects track 2 from tune 100 and track 9 from tune 200, giving {"2", "9"}.
    const auto albums = dataSets.lookupRecordings({"100", "200"}).result();
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums[1].id(), "12");
    EXPECT_EQ(albums[1].tracks(), (std::vector<QString>{"2", "9"}));
    // Contents live in the same file as the albums, so this must not add a read.
    EXPECT_EQ(dataSets.recordingContents(albums[1]).result().at(0).title(), "The Banshee");

    // Free text around the number is accepted and leading zeros are dropped, so "SET ID 0042"
    // finds set 42. The set's name is its tune titles joined with a comma.
    EXPECT_EQ(dataSets.findCatalogSetById("SET ID 0042").result().at(0).name(),
              "The Banshee, Tom Ward's");
    EXPECT_EQ(dataSets.lookupCatalogSets({"100"}).result().size(), 1u);
    EXPECT_EQ(dataSets.lookupPublisher("7").result(), TheSessionPublisher(5, std::nullopt));

    EXPECT_EQ(assets.reads.value(kRecordings), 1);
    EXPECT_EQ(assets.reads.value(kSets), 1);
    EXPECT_EQ(assets.reads.value(kPublishers), 1);
    // The two false flags belong to the data sets this test never asked for, which shows that
    // loading one does not start the others.
    EXPECT_EQ(dataSets.started(), (PackedCatalogDataSets::Started{true, false, true, true, false}));
}

TEST_F(PackedCatalogDataSetsTest, ADamagedFileFailsEveryLaterLookupTheSameWay) {
    QByteArray damaged = assets.bytes[kRecordings];
    // Half a gzip stream cannot be unpacked to the end, so the load itself fails.
    damaged.truncate(damaged.size() / 2);
    assets.bytes[kRecordings] = damaged;

    const std::string first = errorOf(dataSets.lookupRecordings({"100"}));
    EXPECT_NE(first, "no error");
    assets.bytes[kRecordings] = gzip(R"({"albums":{},"tunes":{}})");  // never read again
    // Valid bytes are in place by now, so the same message can only come from the remembered
    // failure.
    EXPECT_EQ(errorOf(dataSets.lookupRecordings({"200"})), first);
    // Contents share the recordings load and therefore its failure, even for an album built by
    // hand.
    EXPECT_EQ(errorOf(dataSets.recordingContents(TheSessionRecording({.id = "12",
                                                                      .title = std::nullopt,
                                                                      .artist = std::nullopt,
                                                                      .year = std::nullopt,
                                                                      .tracks = {}}))),
              first);
    EXPECT_EQ(assets.reads.value(kRecordings), 1);
}

TEST_F(PackedCatalogDataSetsTest, AMissingAssetStaysMissing) {
    const std::string first = errorOf(dataSets.lookupLqReferenceLinks({"1"}));
    EXPECT_EQ(first, "Unable to load asset: " + kLq.toStdString());
    EXPECT_EQ(errorOf(dataSets.lookupLqReferenceLinks({"2"})), first);
    EXPECT_EQ(assets.reads.value(kLq), 1);
}

TEST_F(PackedCatalogDataSetsTest, AFilteredDataSetKeepsTheFailureOfItsFilter) {
    // The gzip and the JSON are both well formed. The failure comes from albums being a list,
    // which is found after decoding.
    assets.bytes[kCovers] = gzip(R"({"albums": ["not", "an", "object"]})");
    const std::string first = errorOf(dataSets.albumCoverAssetFor("12"));
    EXPECT_NE(first, "no error");
    EXPECT_EQ(errorOf(dataSets.albumCoverAssetFor("13")), first);
    EXPECT_EQ(assets.reads.value(kCovers), 1);
}

TEST_F(PackedCatalogDataSetsTest, ALookupFailureLeavesTheLoadedDataSetUsable) {
    // Here the file loads, and the bad value under tune 1 matters only when that tune is looked
    // up. Tune 2 is absent and still gives an empty answer.
    assets.bytes[kRecordings] = gzip(R"({"albums": {}, "tunes": {"1": ["not an object"]}})");
    EXPECT_NE(errorOf(dataSets.lookupRecordings({"1"})), "no error");
    EXPECT_TRUE(dataSets.lookupRecordings({"2"}).result().empty());
    EXPECT_EQ(assets.reads.value(kRecordings), 1);
}

TEST(PackedCatalogDataSetsPendingTest, ConcurrentFirstLookupsShareOneLoad) {
    int reads = 0;
    // Shared because QPromise cannot be copied, while the lambda that captures it may be.
    auto pending = std::make_shared<QPromise<QByteArray>>();
    pending->start();
    const AssetBytesSource source = [&reads, pending](const QString&) {
        ++reads;
        return pending->future();
    };
    concurrency::InlineExecutor executor;
    PackedCatalogDataSets dataSets(source, executor);

    auto first = dataSets.lookupLqReferenceLinks({"1"});
    auto second = dataSets.lookupLqReferenceLinks({"2", "1"});
    // Both lookups have been made but the bytes have not arrived, so neither can have an answer
    // yet.
    EXPECT_FALSE(first.isFinished());

    // Tune 1 lists 9 before 3, yet 3 comes out first, so results are ordered by number. For tunes
    // 2 and 1 together the numbers 3, 4, 9 and 3 shrink to three, because the shared 3 counts
    // once.
    pending->addResult(gzip(R"({"by_thesession_tune_id": {"1": [9, 3], "2": [3, 4]}})"));
    pending->finish();

    EXPECT_EQ(reads, 1);
    ASSERT_EQ(first.result().size(), 2u);
    EXPECT_EQ(first.result()[0].number(), 3);
    EXPECT_EQ(second.result().size(), 3u);
}

TEST(PackedCatalogDataSetsWorkerTest, ReadsABundlesFilesAndDecodesOnAWorkerThread) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath("assets/library"));
    const std::string hash(64, 'a');
    QFile file(QDir(folder.path()).filePath(kCovers));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Both keys carry the same valid hash, so a difference in the answers can come only from the
    // key.
    file.write(gzip(R"({"albums": {"12": ")" + hash + R"(", "0123": ")" + hash + "\"}}"));
    // Closing flushes the data to disk before the bundle reads the file.
    file.close();
    platform::FileAssetBundle bundle(folder.path());
    concurrency::ThreadPoolExecutor executor;
    PackedCatalogDataSets dataSets(assetBytesOf(bundle), executor);

    // Three lookups are started before any is waited for, so loads may overlap on the pool.
    auto cover = dataSets.albumCoverAssetFor("12");
    auto none = dataSets.albumCoverAssetFor("0123");
    auto missing = dataSets.lookupPublisher("5");
    cover.waitForFinished();
    none.waitForFinished();

    EXPECT_EQ(cover.result(), "assets/album_covers/" + QString::fromStdString(hash) + ".jpg");
    // The file does list "0123", but an id with a leading zero is refused.
    EXPECT_EQ(none.result(), std::nullopt);
    EXPECT_EQ(errorOf(missing), "Unable to load asset: " + kPublishers.toStdString());
}

TEST(LoadPackedJsonAssetTest, KeepsTheMembersInFileOrder) {
    FakeAssets assets;
    assets.bytes["assets/library/thesession_aliases.json.gz"] =
        gzip(R"({"aliases": {"Zeta": ["Z"], "Alpha": ["A"]}})");
    concurrency::InlineExecutor executor;
    const json::Json aliases =
        loadPackedJsonAsset(assets.source(), executor, "assets/library/thesession_aliases.json.gz")
            .result();
    // A key-sorted JSON object would put Alpha first.
    EXPECT_EQ(aliases["aliases"].begin().key(), "Zeta");
    EXPECT_THROW(loadPackedJsonAsset(assets.source(), executor, "assets/missing.json.gz").result(),
                 StateError);
}

}  // namespace
}  // namespace reelvane::library
