// The ABC export over real score sources (a counting resolver feeds compiled maps): files and
// their names, the archive, the single-tune check and the failures.
#include "features/export/services/abc_export.h"

#include "core/concurrency/background.h"
#include "core/foundation/build_info.h"
#include "core/foundation/errors.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "features/score/score_test_support.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/recording_plugin.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <memory>
#include <vector>

namespace reelvane::exports {
namespace {

using reelvane::testing::Await;

// Rhythm, meter and key are fixed, so tests vary only the path, the title and the ABC text. Used
// directly, it leaves the path unknown to the fixture's resolver; the fixture's tune() also
// registers the text.
library::Tune tuneOf(const QString& path, const QString& title, const QString& abc) {
    library::Tune::Fields fields;
    fields.assetPath = path;
    fields.abc = abc;
    fields.title = title;
    fields.rhythm = QStringLiteral("reel");
    fields.meter = QStringLiteral("4/4");
    fields.key = QStringLiteral("D");
    return library::Tune(std::move(fields));
}

// The T: line inside the ABC is set apart from the Tune's own title, so a test can give the two
// different values and see which one an export uses.
QString reelAbc(const QString& title) {
    return QStringLiteral("X:1\nT:%1\nR:reel\nM:4/4\nL:1/8\nK:D\n"
                          "|:d2fd Adfd|efge fdec|d2fd Adfd|edcB A2AB:|\n")
        .arg(title);
}

set_builder::TradSet setOf(std::vector<library::Tune> tunes, const QString& name = "Set") {
    set_builder::TradSet::Fields fields;
    fields.storedName = name;
    for (library::Tune& tune : tunes) fields.entries.emplace_back(std::move(tune));
    return set_builder::TradSet(std::move(fields));
}

/// One entry of an archive as read back.
struct ZipEntry {
    QString name;
    QByteArray bytes;
    zip_uint32_t mode = 0;
    zip_uint8_t system = 0;
};

// Reads each entry fully into memory so that tests can compare names, bytes and attributes after
// the archive is closed. Bytes that do not open as a zip record a test failure and give an empty
// list, which the callers' size assertions then stop on.
std::vector<ZipEntry> readZip(const QByteArray& archiveBytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 after the size tells libzip not to free the buffer. It reads straight from
    // archiveBytes, which therefore has to outlive the archive handle.
    zip_source_t* source =
        zip_source_buffer_create(archiveBytes.constData(), archiveBytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::vector<ZipEntry> entries;
    // A successful open hands the source over to the archive; after a failed one it still belongs
    // to this function and has to be freed here.
    if (archive == nullptr) {
        zip_source_free(source);
        ADD_FAILURE() << "not a zip archive: " << zip_error_strerror(&error);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        ZipEntry entry;
        // The raw flag returns the stored name bytes without libzip's own charset conversion, so
        // the UTF-8 decoding here shows what was really written.
        entry.name = QString::fromUtf8(zip_get_name(archive, index, ZIP_FL_ENC_RAW));
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, index, 0, &entry.system, &attributes);
        // Unix hosts keep the file mode in the upper 16 bits of the external attributes: 0644 is
        // stored as 0x01A40000, and shifting right by 16 gives 0644 back.
        entry.mode = attributes >> 16;
        zip_stat_t stat;
        zip_stat_index(archive, index, 0, &stat);
        // The stat size is the uncompressed length, so a single read into a buffer of that size
        // gets the whole entry.
        entry.bytes.resize(static_cast<qsizetype>(stat.size));
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        zip_fread(file, entry.bytes.data(), stat.size);
        zip_fclose(file);
        entries.push_back(entry);
    }
    // Discard closes the archive without trying to write anything back.
    zip_discard(archive);
    return entries;
}

// Wires a real exporter to in-memory parts. The resolver looks up texts by asset path and compiles
// what it finds, while loads shows whether an export needed a score source at all.
class AbcExportTest : public ::testing::Test {
protected:
    AbcExportTest() {
        // Every "library-db/" path compiles from the tune text the test gave it.
        assets.configureLibrarySourceResolver(
            [this](const QString& asset) -> std::optional<QFuture<score::ScoreSource>> {
                // Counted before the lookup, so a request for an unknown path counts too and a
                // zero means the resolver was never asked.
                ++loads;
                const auto found = texts.find(asset);
                if (found == texts.end()) return std::nullopt;
                const library::CompiledUserAbc compiled = library::UserAbcImport::compile(
                    {.assetPath = asset, .source = found->second, .title = "T", .rhythm = "reel",
                     .meter = "4/4", .key = "D"});
                return QtFuture::makeReadyFuture<score::ScoreSource>(
                    std::make_shared<const nlohmann::ordered_json>(compiled.playback()));
            },
            nullptr);
    }

    // Registers the text under the path before building the Tune, so the score source and the
    // Tune's own ABC agree.
    library::Tune tune(const QString& path, const QString& title, const QString& abc) {
        texts[path] = abc;
        return tuneOf(path, title, abc);
    }

    // Members are constructed in declaration order and the later ones are built from the earlier
    // ones: worker needs executor, notation needs the bundle, executor and folder, assets needs
    // all of these but the folder, and exporter needs assets. Keep that order when adding one.
    QTemporaryDir folder;
    score::testing::MemoryBundle bundle;
    concurrency::InlineExecutor executor;
    score::ScoreSourceWorker worker{executor};
    score::NotationSemantics notation{bundle, executor, folder.path()};
    score::PcScoreAssets assets{bundle, executor, worker, notation};
    AbcExport exporter{assets};
    std::map<QString, QString> texts;
    int loads = 0;
};

// Both tunes have the same title, so only the 01- and 02- prefixes keep the entry names apart. The
// second text is altered so that swapped contents would show.
TEST_F(AbcExportTest, ASetZipsNumberedOriginalFilesInOrderWithMode0644) {
    const QString first = QStringLiteral("\n\n") + reelAbc("Reel");
    const QString second = reelAbc("Reel").replace("d2fd", "d2 f2");
    const set_builder::TradSet set = setOf(
        {tune("library-db/1/1.abc", "Reel", first), tune("library-db/2/1.abc", "Reel", second)});
    const std::vector<ZipEntry> entries = readZip(Await(exporter.build(set, false, true, false)));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, QStringLiteral("01-Reel.abc"));
    EXPECT_EQ(entries[1].name, QStringLiteral("02-Reel.abc"));
    EXPECT_EQ(entries[0].bytes, first.toUtf8()) << "leading blank lines are kept";
    EXPECT_EQ(entries[1].bytes, second.toUtf8());
    // The mode is compared whole, so file type bits beside the permissions, as in 0100644, would
    // fail here.
    for (const ZipEntry& entry : entries) {
        EXPECT_EQ(entry.mode, 0644u);
        EXPECT_EQ(entry.system, ZIP_OPSYS_UNIX);
    }
    EXPECT_EQ(loads, 0) << "the original export reads no score source";
}

// The third argument of build picks the archive. With it set, even one tune is zipped and
// numbered; without it the result is the bare ABC bytes. The colon in the title becomes an
// underscore in the entry name and the space stays.
TEST_F(AbcExportTest, AOneEntrySetStillZipsAndASingleTuneIsTheFileItself) {
    const set_builder::TradSet set = setOf({tune("library-db/1/1.abc", "Kesh: Jig", reelAbc("K"))});
    const std::vector<ZipEntry> entries = readZip(Await(exporter.build(set, false, true, false)));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, QStringLiteral("01-Kesh_ Jig.abc"));
    EXPECT_EQ(Await(exporter.build(set, false, false, false)), reelAbc("K").toUtf8());
}

// With the last argument set, the file is rebuilt from the score source. The header title comes
// from the Tune, with its line break turned into a space, and not from the T:Long line; the unit
// length is 1/4 although the source says 1/8.
TEST_F(AbcExportTest, AProcessedFileCarriesTheExportHeaderAndTheTunesNotes) {
    const set_builder::TradSet set =
        setOf({tune("library-db/1/1.abc", "The Long\nReel", reelAbc("Long"))});
    const QString text = QString::fromUtf8(Await(exporter.build(set, false, false, true)));
    const QString expectedHead =
        QStringLiteral("X:1\nM:4/4\nL:1/4\nT:The Long Reel\nR:reel\nS:ReelVane ") +
        QString::fromUtf8(build::kProductWebPage) + QStringLiteral("\nK:D\n");
    EXPECT_TRUE(text.startsWith(expectedHead)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("|]\n")));
    EXPECT_EQ(AbcExport::sourceLine(),
              QStringLiteral("ReelVane https://www.") + build::kWebsiteDomain + u'/');
    EXPECT_EQ(loads, 1);
}

// Processed output is requested on purpose: it would normally load a source for a tune, so a count
// of zero proves that the entry count is checked first.
TEST_F(AbcExportTest, ASingleTuneExportOfTwoEntriesFailsBeforeLoadingAnything) {
    const set_builder::TradSet set = setOf(
        {tune("library-db/1/1.abc", "A", reelAbc("A")), tune("library-db/2/1.abc", "B", reelAbc("B"))});
    // The call and the Await share one try block, so the test holds whether the error is thrown at
    // once or carried by the future.
    try {
        Await(exporter.build(set, false, false, true));
        FAIL() << "a two-entry single-tune export succeeded";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "A single-tune export requires one tune.");
    }
    EXPECT_EQ(loads, 0);
}

// Spaces, tabs and line feeds alone count as missing ABC, and the message names the tune by its
// title. The empty set is checked through files(), the blank tune through build().
TEST_F(AbcExportTest, BlankAbcAndEmptySetsFailWithTheirMessages) {
    const set_builder::TradSet blank = setOf({tune("library-db/1/1.abc", "Lost Reel", " \n\t")});
    try {
        Await(exporter.build(blank, false, true, true));
        FAIL() << "a blank tune exported";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Missing ABC: Lost Reel");
    }
    try {
        Await(exporter.files(setOf({}), false, false));
        FAIL() << "an empty set exported";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "The Set has no tunes.");
    }
}

TEST_F(AbcExportTest, AScoreSourceFailureEndsTheExport) {
    // The second entry's path has no source: the whole export fails, no partial archive.
    const set_builder::TradSet set = setOf(
        {tune("library-db/1/1.abc", "A", reelAbc("A")), tuneOf("library-db/9/9.abc", "B", reelAbc("B"))});
    // The first entry does resolve, because tune() stored its text; tuneOf() did not do so for the
    // second, and the resolver answers nullopt.
    EXPECT_THROW(Await(exporter.build(set, false, true, true)), StateError);
}

// The limit is in UTF-8 bytes, not characters. Uncut, the name would take 3 + 300 + 4 = 307 bytes;
// beside the prefix and the extension 248 bytes remain, room for at most 82 whole characters of
// three bytes.
TEST_F(AbcExportTest, LongTitlesGiveEntryNamesWithinTheFileNameLimit) {
    const QString title = QString(100, QChar(0x66F2));  // 300 bytes of one Chinese character
    const set_builder::TradSet set = setOf({tune("library-db/1/1.abc", title, reelAbc("A"))});
    const std::vector<ZipEntry> entries = readZip(Await(exporter.build(set, false, true, false)));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_LE(entries[0].name.toUtf8().size(), 255);
    EXPECT_TRUE(entries[0].name.startsWith(QStringLiteral("01-\u66F2")));
    EXPECT_TRUE(entries[0].name.endsWith(QStringLiteral(".abc")));
}

}  // namespace
}  // namespace reelvane::exports
