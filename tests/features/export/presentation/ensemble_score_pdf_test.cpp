// The ensemble score PDF end to end over real score sources (a resolver compiles the tunes)
// and the packed fonts, read back with poppler's tools; the reuse of a playing take; the
// failures; and the export sheet's PDF row with this builder installed.
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"

#include "core/concurrency/background.h"
#include "core/foundation/errors.h"
#include "core/theme/app_fonts.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/tune.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"
#include "reelvane_test_paths.h"
#include "support/memory_bundle.h"
#include "support/pdf_reading.h"
#include "support/recording_plugin.h"
#include "support/score_test_fonts.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace reelvane::exports::ensemble_score_pdf_tests {
namespace {

using reelvane::testing::Await;

/// Runs each job at once and counts it.
class CountingExecutor : public concurrency::Executor {
public:
    // Runs the job before returning, so a test can read the count as soon as the future is done.
    // The count goes up before the work starts, so a job that throws, or one that starts another,
    // is still counted.
    void execute(std::function<void()> work) override {
        ++jobs;
        work();
    }
    int jobs = 0;
};

// Gives an empty array when the file can't be opened, so a wrong font path shows up later, in the
// test that reads the asset, and not here.
QByteArray fileBytes(const char* path) {
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A fixture tune of the arrangement tests under a catalogue path.
library::Tune fixtureTune(const QString& name, const QString& path) {
    QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR "/arrangement/") + name);
    file.open(QIODevice::ReadOnly);
    const QString abc = QString::fromUtf8(file.readAll());
    // Reads one ABC header field. The multiline option lets ^ and $ match at each line of the
    // tune, and the first match wins: with "K:D" in the text, header("K") gives "D". A field that
    // isn't there gives an empty string.
    const auto header = [&abc](const char* field) {
        const QRegularExpression line(QStringLiteral("^%1:(.*)$").arg(QLatin1String(field)),
                                      QRegularExpression::MultilineOption);
        return line.match(abc).captured(1).trimmed();
    };
    library::Tune::Fields fields;
    fields.assetPath = path;
    fields.abc = abc;
    fields.title = header("T");
    fields.rhythm = header("R");
    fields.meter = header("M");
    fields.key = header("K");
    return library::Tune(std::move(fields));
}

// Compiles under the meter named in the tune's own header, so 4/4 passes 4 and 4. The result is
// shared and const, so its holders can't change each other's score.
score::ScoreSource compiled(const library::Tune& tune) {
    const audio::Meter meter = library::AbcTextPreparation::parseMeter(tune.meter());
    return std::make_shared<const nlohmann::ordered_json>(
        library::AbcScoreCompiler::compileScore(tune, meter.numerator, meter.denominator));
}

class EnsembleScorePdfTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the builder holds a reference to the
    // font bundle before the fonts are put in it. A test can likewise take a font out later and
    // the builder will miss it.
    EnsembleScorePdfTest() {
        testing::registerScoreFonts(REELVANE_MUSIC_FONT, REELVANE_MONO_FONT, REELVANE_TEXT_FONT);
        fonts.assets.insert(EnsembleScorePdf::textFontKey, fileBytes(REELVANE_TEXT_FONT));
        fonts.assets.insert(EnsembleScorePdf::musicFontKey, fileBytes(REELVANE_MUSIC_FONT));
        // The tunes are looked up at the time of the call, which is why the map may be filled
        // after this. An unknown path gives nullopt. Compiling happens here and never passes
        // through the counting executor, so the job counts in the tests cover the builder's work
        // alone.
        assets.configureLibrarySourceResolver(
            [this](const QString& asset) -> std::optional<QFuture<score::ScoreSource>> {
                const auto found = tunes.find(asset);
                if (found == tunes.end()) return std::nullopt;
                return QtFuture::makeReadyFuture(compiled(found->second));
            },
            nullptr);
        // The position decides the catalogue path: the pickup reel is second, so it becomes
        // library-db/2/1.abc, the path that oneTune() asks for.
        const char* files[] = {"plain_reel.abc", "pickup_reel.abc", "short_end_reel.abc"};
        for (int i = 0; i < 3; ++i) {
            const QString path = QStringLiteral("library-db/%1/1.abc").arg(i + 1);
            tunes.emplace(path, fixtureTune(QString::fromLatin1(files[i]), path));
        }
    }

    /// The default ensemble (no lead; guitar, fiddle, accordion, bodhrán) over the three
    /// reels played 3, 2 and 2 times.
    set_builder::TradSet threeReels() const {
        set_builder::TradSet::Fields fields;
        fields.storedName = QStringLiteral("Layout Reels");
        fields.leadInstrumentProgram = -2;
        // Guitar, fiddle, accordion and bodhrán, in that order; the part names expected in the
        // three-tune test depend on these programs.
        fields.accompanimentPrograms = {24, 110, 21, -1};
        const int repeats[] = {3, 2, 2};
        for (int i = 0; i < 3; ++i) {
            set_builder::SetEntry::Fields entry;
            entry.tune = tunes.at(QStringLiteral("library-db/%1/1.abc").arg(i + 1));
            entry.repeats = repeats[i];
            fields.entries.emplace_back(entry);
        }
        return set_builder::TradSet(fields);
    }

    // The pickup reel alone, with the name, lead, accompaniment and repeats left at the defaults
    // of their fields.
    set_builder::TradSet oneTune() const {
        set_builder::TradSet::Fields fields;
        set_builder::SetEntry::Fields entry;
        entry.tune = tunes.at(QStringLiteral("library-db/2/1.abc"));
        fields.entries.emplace_back(entry);
        return set_builder::TradSet(fields);
    }

    // Declaration order matters from here on: members are built top to bottom, and the later ones
    // take references to the earlier ones. The notation needs the folder's path, the assets need
    // the worker and the notation, and the builder needs the assets, the fonts and the counter.
    QTemporaryDir folder;
    // Kept apart from the bundle of the score services below, so removing a font touches the PDF
    // builder only.
    testing::MemoryBundle fonts;
    testing::MemoryBundle bundle;
    concurrency::InlineExecutor executor;
    score::ScoreSourceWorker worker{executor};
    score::NotationSemantics notation{bundle, executor, folder.path()};
    score::PcScoreAssets assets{bundle, executor, worker, notation};
    CountingExecutor jobs;
    EnsembleScorePdf pdf{assets, fonts, jobs};
    std::map<QString, library::Tune> tunes;
};

/// Whether `pdffonts` lists a font whose name contains `name` as embedded.
bool embedded(const QString& fontList, const QString& name) {
    for (const QString& line : fontList.split(u'\n')) {
        if (!line.contains(name)) continue;
        const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
        // Counted from the right because a font type may itself contain a space. A line ends with
        // emb, sub, uni and an object ID of two numbers, so emb is fifth from the end: in "X CID
        // TrueType Identity-H yes yes yes 12 0" there are 9 columns and index 4 is the first
        // "yes". The size check keeps the index from going negative.
        if (columns.size() >= 5 && columns[columns.size() - 5] == QStringLiteral("yes")) return true;
    }
    return false;
}

TEST_F(EnsembleScorePdfTest, AThreeTuneSetReadsBackWithItsHeadersStavesAndFooters) {
    const set_builder::TradSet set = threeReels();
    // With nullopt there is no take to reuse, so the builder has to make an arrangement first.
    const QByteArray bytes = Await(pdf.build(set, false, false, std::nullopt));
    EXPECT_EQ(jobs.jobs, 2) << "the arrangement and the writing run on the executor";
    const testing::PdfReadBack read = testing::readPdf(bytes);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();

    EXPECT_TRUE(read.info.contains(QStringLiteral("Title:           Layout Reels \u2014 ensemble score")))
        << read.info.toStdString();
    EXPECT_TRUE(read.info.contains(QStringLiteral("595 x 842 pts (A4)"))) << read.info.toStdString();
    EXPECT_TRUE(embedded(read.fonts, QStringLiteral("WenQuanYi"))) << read.fonts.toStdString();
    EXPECT_TRUE(embedded(read.fonts, QStringLiteral("NotoMusic"))) << read.fonts.toStdString();

    const QString& text = read.text;
    for (const QString& header :
         {QStringLiteral("1/3 Layout Plain Reel \u00B7 Reel \u00B7 4/4 \u00B7 D \u00B7 Performance 3x"),
          QStringLiteral("2/3 Layout Pickup Reel \u00B7 Reel \u00B7 4/4 \u00B7 Ador \u00B7 Performance 2x"),
          QStringLiteral("3/3 Layout Short End Reel \u00B7 Reel \u00B7 4/4 \u00B7 G \u00B7 Performance 2x"),
          QStringLiteral("Guitar rhythm"), QStringLiteral("Fiddle"),
          QStringLiteral("Button Accordion"), QStringLiteral("Bodhran"), QStringLiteral("Ending")}) {
        EXPECT_TRUE(text.contains(header)) << header.toStdString() << "\n" << text.toStdString();
    }
    // A missing text has index -1 and would pass as the smaller side, so these order checks rely
    // on the loop above having found each header.
    EXPECT_LT(text.indexOf(QStringLiteral("1/3 ")), text.indexOf(QStringLiteral("2/3 ")));
    EXPECT_LT(text.indexOf(QStringLiteral("3/3 ")), text.indexOf(QStringLiteral("Ending")));
    const int count = static_cast<int>(read.pages.size());
    ASSERT_GE(count, 2);
    // Compares the tool's own page count with the pages read back. The newline after the number
    // keeps a count of 3 from matching 30.
    EXPECT_TRUE(read.info.contains(QRegularExpression(QStringLiteral("Pages: +%1\n").arg(count))))
        << read.info.toStdString();
    for (int p = 0; p < count; ++p) {
        EXPECT_TRUE(read.pages[p].contains(QStringLiteral("ReelVane \u00B7 %1/%2").arg(p + 1).arg(count)))
            << read.pages[p].toStdString();
    }
}

TEST_F(EnsembleScorePdfTest, ASingleTuneIsItsMelodyWithoutAnEnding) {
    // The third argument asks for the melody alone, so the only job is the writing, and neither an
    // accompanying part nor an ending may appear in the text.
    const QByteArray bytes = Await(pdf.build(oneTune(), false, true, std::nullopt));
    EXPECT_EQ(jobs.jobs, 1) << "nothing is arranged for a melody";
    const testing::PdfReadBack read = testing::readPdf(bytes);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    EXPECT_TRUE(read.text.contains(QStringLiteral("Melody")));
    EXPECT_FALSE(read.text.contains(QStringLiteral("Ending")));
    EXPECT_FALSE(read.text.contains(QStringLiteral("Fiddle")));
    EXPECT_TRUE(read.text.contains(QStringLiteral("1/1 Layout Pickup Reel")));
    for (int p = 0; p < read.pages.size(); ++p) {
        EXPECT_TRUE(read.pages[p].contains(
            QStringLiteral("ReelVane \u00B7 %1/%2").arg(p + 1).arg(read.pages.size())));
    }
}

TEST_F(EnsembleScorePdfTest, APlayingTakeWithItsSourcesIsUsedAsItIs) {
    const set_builder::TradSet set = threeReels();
    std::vector<arrangement::PcArrangement::HarmonySource> sources;
    // One source per entry, in the order of the set. They are compiled directly, which leaves the
    // job counter at zero before the build.
    for (const set_builder::SetEntry& entry : set.entries()) sources.push_back(compiled(entry.tune()));
    // The seed is fixed, so the take is made from the same inputs on each run.
    const arrangement::PcArrangement take =
        arrangement::PcArrangement::fromSetSources(sources, set, 7);
    const QByteArray reused = Await(pdf.build(set, false, false, take));
    EXPECT_EQ(jobs.jobs, 1) << "no arrangement job";
    EXPECT_TRUE(testing::readPdf(reused).text.contains(QStringLiteral("Ending")));

    // A take without sources is ignored: a fresh arrangement is made.
    jobs.jobs = 0;
    const arrangement::PcArrangement derived = take.withPracticeTrack({}, take.programs());
    // Guards the premise of the second half: if the derived take still had its sources, it could
    // be reused and the count below would mean something else.
    ASSERT_TRUE(derived.harmonySources().empty());
    Await(pdf.build(set, false, false, derived));
    // Counted since the reset; without it the earlier writing job would make this 3.
    EXPECT_EQ(jobs.jobs, 2);
}

TEST_F(EnsembleScorePdfTest, FailuresGiveNoBytes) {
    // Turns the outcome into a string: "bytes" for a result, "nothing" for a future that ended
    // without one, otherwise the exception's text. waitForFinished() rethrows an exception stored
    // in the future, so it has to stand inside the try.
    const auto failure = [](QFuture<QByteArray> future) -> std::string {
        testing::WaitFor(future);
        try {
            future.waitForFinished();
            return future.resultCount() > 0 ? "bytes" : "nothing";
        } catch (const std::exception& error) {
            return error.what();
        }
    };
    // The build call is evaluated before the lambda's try is entered, so the failure must arrive
    // through the future; an exception thrown by build itself would end the test.
    EXPECT_EQ(failure(pdf.build(set_builder::TradSet(), false, false, std::nullopt)),
              "The Set has no tunes.");

    // The font stays out for the rest of this test. Other tests are unaffected, since each gets a
    // new fixture.
    fonts.assets.remove(EnsembleScorePdf::musicFontKey);
    EXPECT_EQ(failure(pdf.build(oneTune(), false, true, std::nullopt)),
              "missing assets/NotoMusic-Regular.ttf")
        << "the bundle's own error";

    set_builder::TradSet::Fields fields;
    set_builder::SetEntry::Fields entry;
    library::Tune::Fields unknown;
    // The resolver knows only the paths 1 to 3, so this one gives nullopt.
    unknown.assetPath = QStringLiteral("library-db/9/1.abc");
    unknown.title = QStringLiteral("Nowhere");
    entry.tune = library::Tune(unknown);
    fields.entries.emplace_back(entry);
    const std::string missing = failure(pdf.build(set_builder::TradSet(fields), false, false, std::nullopt));
    // The wording of the error is left open; any exception text passes.
    EXPECT_NE(missing, "bytes");
    EXPECT_NE(missing, "nothing");
    // The counter is never reset in this test, so zero covers all three builds: each failed before
    // handing its first job to the executor.
    EXPECT_EQ(jobs.jobs, 0) << "nothing was arranged or written";
}

}  // namespace
}  // namespace reelvane::exports::ensemble_score_pdf_tests
