/*
 * Runs TuneCatalog against a tiny fixture database held in an in-memory bundle. A load checks the
 * shipped bytes against an expected SHA-256 hash, writes a working copy to a folder and reads
 * tunes from it; later catalogs on the same folder reuse that copy. Title aliases come from a
 * separate gzipped JSON asset and are checked for order and for the kinds of their values.
 */
#include "features/library/services/tune_catalog.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/platform/asset_bundle.h"
#include "features/library/data/catalogue/catalog_fixture_db.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "support/memory_bundle.h"

namespace reelvane::library {
namespace {

using reelvane::testing::MemoryBundle;

// Compresses in a single deflate call. Window bits of 31 mean the largest window (15) plus 16,
// which asks zlib for a gzip header and trailer instead of its own wrapper.
QByteArray gzip(const QByteArray& bytes) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so Z_FINISH can complete in one call; the unused
    // tail is cut off below by total_out.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, bytes.size()) + 32), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

class TuneCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString source = dir_.filePath(QStringLiteral("shipped.db"));
        {
            // The inner scope ends the fixture's life before the file is read back as the shipped
            // bytes.
            reelvane::testing::CatalogFixtureDb db(source);
            // Tune 2 goes in before tune 1, so the order the load returns cannot be mere insertion
            // order.
            db.tune("2", "'Banshee'", "NULL", "3", "'reel'", "NULL", "NULL", "'2'");
            db.tune("1", "'Ash Plant'", "NULL", "4", "'reel'", "NULL", "NULL", "'1'");
            db.version("10", "2", "'ABcd|'");
            db.version("11", "1", "'dcBA|'");
            db.rating("'2'", "1");
        }
        QFile file(source);
        file.open(QIODevice::ReadOnly);
        shipped_ = file.readAll();
        bundle_.assets.insert(QString::fromLatin1(TuneCatalogDatabase::assetKey), shipped_);
    }
    QString folder() const { return dir_.filePath(QStringLiteral("support/Databases")); }
    // Builds a new catalog on every call, so anything reused between calls comes from the folder
    // on disk. With no hash given it uses the true hash of the shipped bytes.
    TuneCatalog catalog(QString hash = {}) {
        return TuneCatalog(bundle_, folder(), hash.isEmpty() ? hashes::sha256Hex(shipped_) : hash);
    }
    QTemporaryDir dir_;
    MemoryBundle bundle_;
    QByteArray shipped_;
};

TEST_F(TuneCatalogTest, FirstLoadWritesTheWorkingCopyAndLaterOnesReuseIt) {
    const std::vector<Tune> tunes = catalog().load().result();
    ASSERT_EQ(tunes.size(), 2u);
    EXPECT_EQ(tunes[0].title(), "Ash Plant");
    EXPECT_EQ(bundle_.loads, 1);
    EXPECT_EQ(catalog().previousRatings().result(), (std::map<QString, int>{{"2", 1}}));
    EXPECT_EQ(catalog().load().result().size(), 2u);
    // Still one bundle read after three catalogs: the second and third found the working copy.
    EXPECT_EQ(bundle_.loads, 1);
}

TEST_F(TuneCatalogTest, ShippedBytesOfAnotherReleaseFailAndLeaveNoCopy) {
    // A well-formed hash that does not match the bytes. The check must leave no file behind, or
    // the next load could take it for a good copy.
    EXPECT_THROW(catalog(QString(64, u'a')).load().result(), FormatException);
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(TuneCatalogTest, MissingAssetFailsTheLoad) {
    bundle_.assets.clear();
    EXPECT_THROW(catalog().load().result(), StateError);
}

TEST_F(TuneCatalogTest, AliasesKeepTheDataSetsOrder) {
    bundle_.assets.insert(QString::fromLatin1(TuneCatalog::aliasesKey),
                          gzip(R"({"aliases":{"Zed":["Z1"],"Alpha":["A1","A2"]}})"));
    const TitleAliases aliases = catalog().loadAliases().result();
    ASSERT_EQ(aliases.entries().size(), 2u);
    EXPECT_EQ(aliases.entries()[0].first, "Zed");
    EXPECT_EQ(aliases.of(QStringLiteral("Alpha")), (std::vector<QString>{"A1", "A2"}));
    // An unknown title has no aliases, which is an empty list and not an error.
    EXPECT_TRUE(aliases.of(QStringLiteral("Beta")).empty());
}

TEST_F(TuneCatalogTest, AliasesOfTheWrongKindAreATypeError) {
    // In turn: a list in place of the object, text in place of a list, a number inside a list, and
    // no aliases key at all.
    for (const char* text :
         {R"({"aliases":[]})", R"({"aliases":{"A":"B"}})", R"({"aliases":{"A":[1]}})", R"({})"}) {
        bundle_.assets.insert(QString::fromLatin1(TuneCatalog::aliasesKey), gzip(text));
        EXPECT_THROW(catalog().loadAliases().result(), TypeError) << text;
    }
}

}  // namespace
}  // namespace reelvane::library
