// The archive this build packed, read the way the program reads it.
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"
#include "core/platform/asset_bundle.h"
#include "core/platform/resource_archive.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/services/tune_catalog.h"
#include "features/score/data/score_source.h"
#include "reelvane_test_paths.h"

namespace reelvane::tools {
namespace {

// The archive alone, without a fallback folder.
class ArchiveBundle : public platform::AssetBundle {
public:
    explicit ArchiveBundle(const QString& path) : archive_(path) {}
    // The read happens inside this call, so the returned future is already finished and result()
    // does not wait. A failure is not thrown from here: it is stored in the future, and result()
    // throws it again in the test.
    QFuture<QByteArray> load(const QString& key) override {
        QPromise<QByteArray> promise;
        promise.start();
        try {
            const std::optional<QByteArray> bytes = archive_.read(key);
            // An absent key takes the same path as a failed read: the throw lands in the catch
            // below and reaches the caller through the future.
            if (!bytes) throw StateError("not archived: " + key.toStdString());
            promise.addResult(*bytes);
        } catch (...) {
            promise.setException(std::current_exception());
        }
        // Both paths must reach this. A promise destroyed unfinished cancels its future, and the
        // result or stored exception would not arrive as intended.
        promise.finish();
        return promise.future();
    }

private:
    platform::ResourceArchive archive_;
};

class BuiltArchive : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. The members are built before SetUp, so
        // bundle_ has already been given the path even when no file is there.
        if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE))) GTEST_SKIP() << "no archive";
    }
    ArchiveBundle bundle_{QStringLiteral(REELVANE_BUILT_ARCHIVE)};
    // Each test gets its own fixture object and so its own empty folder, removed with the fixture;
    // no working copy carries over from one test to the next.
    QTemporaryDir support_;
};

TEST_F(BuiltArchive, PacksTheApplicationFonts) {
    // TrueType or OpenType outlines, or a TrueType collection.
    for (const char* key : {"assets/NotoMusic-Regular.ttf", "assets/fonts/DejaVuSansMono-Bold.ttf",
                            "assets/fonts/wqy-microhei.ttc"}) {
        const QByteArray font = bundle_.load(QString::fromLatin1(key)).result();
        const QByteArray magic = font.left(4);
        // The explicit length is needed because the tag begins with a zero byte: read as a C
        // string it would be empty. A file shorter than four bytes matches none of the three tags.
        EXPECT_TRUE(magic == QByteArray("\x00\x01\x00\x00", 4) || magic == "OTTO" ||
                    magic == "ttcf")
            << key;
    }
}

TEST_F(BuiltArchive, PacksTheIcons) {
    for (const char* name : {"settings_outlined", "close", "heart", "heart_outlined", "star",
                             "star_outlined", "drag_handle", "more", "play"}) {
        const QString key = QStringLiteral("assets/icons/%1.svg").arg(QLatin1String(name));
        const QByteArray drawing = bundle_.load(key).result();
        // The drawing must open with the svg element at byte 0, so an XML declaration or blank
        // line in front fails; trailing white space is allowed.
        EXPECT_TRUE(drawing.startsWith("<svg") && drawing.trimmed().endsWith("</svg>")) << name;
    }
}

TEST_F(BuiltArchive, ShipsTheDatabaseOfTheReleaseHash) {
    const QByteArray database =
        bundle_.load(QString::fromLatin1(library::TuneCatalogDatabase::assetKey)).result();
    EXPECT_EQ(hashes::sha256Hex(database), library::TuneCatalog::releaseHash());
}

TEST_F(BuiltArchive, LegalTextsQuoteTheDigestOfThePackedDatabase) {
    const QByteArray bytes = bundle_.load(QStringLiteral("assets/l10n/legal.json")).result();
    const json::Json legal = json::parse(std::string_view(bytes.constData(), bytes.size()));
    const json::Json& pinned = legal.at("曲库固定版本说明");
    // The loop below would pass on an empty object, so the count is fixed first. Adding or
    // removing a language means changing this number.
    ASSERT_EQ(pinned.size(), 5u);
    const QString digest = library::TuneCatalog::releaseHash();
    for (const auto& [language, text] : pinned.items()) {
        const QString cell = QString::fromStdString(text.get<std::string>());
        EXPECT_TRUE(cell.contains(digest)) << language;
        // Checked apart from the digest, since a text could hold the digest once and still have an
        // unfilled placeholder elsewhere.
        EXPECT_FALSE(cell.contains(QStringLiteral("{catalogue_sha256}"))) << language;
    }
}

TEST_F(BuiltArchive, CatalogueAndAliasesLoadThroughTheWorkingCopy) {
    const library::TuneCatalog catalog(bundle_, support_.filePath(QStringLiteral("Databases")));
    const std::vector<library::Tune> tunes = catalog.load().result();
    EXPECT_GT(tunes.size(), 0u);
    for (const library::Tune& tune : tunes) {
        // ASSERT ends the test at the first tune that differs instead of reporting one failure per
        // tune.
        ASSERT_EQ(tune.comparableAbcHash(), tune.abcHash()) << qPrintable(tune.id());
    }
    EXPECT_NO_THROW(catalog.loadAliases().result());
    EXPECT_TRUE(catalog.previousRatings().result().empty());
}

TEST_F(BuiltArchive, ShipsTheUnharmonisedMapOfEveryCatalogueTune) {
    const library::TuneCatalog catalog(bundle_, support_.filePath(QStringLiteral("Databases")));
    const std::vector<library::Tune> tunes = catalog.load().result();
    // Guards front() below, which is undefined on an empty vector, and keeps the loop from passing
    // without checking anything.
    ASSERT_GT(tunes.size(), 0u);
    for (const library::Tune& tune : tunes) {
        const std::optional<QString> key = score::precompiledScoreKey(tune.assetPath());
        ASSERT_TRUE(key) << qPrintable(tune.assetPath());
        // result() is what throws for a missing key; load() alone would let the test pass.
        EXPECT_NO_THROW(bundle_.load(*key).result()) << qPrintable(*key);
    }
    // Every tune's map is checked for presence, but only the first is compiled afresh and compared
    // by content.
    const library::Tune& first = tunes.front();
    const json::Json shipped = library::PackedJsonAsset::decode(
        bundle_.load(*score::precompiledScoreKey(first.assetPath())).result());
    const json::Json compiled = library::UserAbcImport::compileBundledDatabase(
                                    {first.assetPath(), first.abc(), first.title(), first.rhythm(),
                                     first.meter(), first.key()})
                                    .playback();
    // Both sides go through the same compact dump, so the spacing of the packed JSON does not
    // matter.
    EXPECT_EQ(json::dumpCompact(shipped), json::dumpCompact(compiled));
}

}  // namespace
}  // namespace reelvane::tools
