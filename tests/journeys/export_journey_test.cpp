// Journey 3, export: a saved set of two reels, one transposed, played and then exported through
// its export sheet as MP3, as the ensemble-score PDF and as both ABC zips, each to a file chosen
// in the save dialog. The MP3 decodes to the length of the take that plays, the PDF has the
// pages its footers count, and every ABC file compiles through the program's own import to the
// melody it stands for. A set named with 240 Chinese characters exports and shares under the
// name the save dialog offers, cut to the file system's limit.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state/app_state.h"
#include "core/state/library/library_state.h"
#include "features/export/domain/export_file_names.h"
#include "features/imports/services/share_file_bridge.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/score/services/pc_score_assets.h"
#include "features/set_builder/domain/trad_set.h"
#include "features/set_builder/presentation/collections/collection_rows.h"
#include "journeys/set_journey_steps.h"
#include "support/pdf_reading.h"

namespace reelvane::journeys {
namespace {

using Json = nlohmann::ordered_json;

const QString kSet = QStringLiteral("Export Reels");

/// The frames the host's offline render adds after the take's end (its reverb tail).
constexpr std::int64_t kRenderTailFrames = 88'200;

/// One sounding note of a melody: tied continuations joined to their start.
struct Sounding {
    double onset;
    double duration;
    std::vector<int> pitches;
};

std::vector<Sounding> melodyOf(const Json& map) {
    std::vector<Sounding> notes;
    for (const Json& e : map.at("events")) {
        if (e.value("is_rest", false) || e.value("midi_pitches", Json::array()).empty()) continue;
        const std::string tie = e.value("tie", "");
        const double duration = e.at("duration_quarter").get<double>();
        if ((tie == "stop" || tie == "continue") && !notes.empty()) {
            notes.back().duration += duration;
            continue;
        }
        notes.push_back({e.at("start_quarter").get<double>(), duration,
                         e.at("midi_pitches").get<std::vector<int>>()});
    }
    return notes;
}

/// `text` compiled as the import page compiles a tune: its own header gives the form.
std::vector<Sounding> importedMelody(const QString& text) {
    const library::UserAbcDraft draft = library::UserAbcImport::inspect(text);
    const library::CompiledUserAbc compiled =
        library::UserAbcImport::compile({.assetPath = QStringLiteral("user-abc/journey-export.abc"),
                                         .source = text,
                                         .title = draft.title(),
                                         .rhythm = draft.rhythm(),
                                         .meter = draft.meter(),
                                         .key = draft.key()});
    return melodyOf(compiled.playback());
}

/// Compares two melodies note by note; false (with a failure naming the first difference)
/// when they differ.
bool sameMelody(const std::vector<Sounding>& actual, const std::vector<Sounding>& expected,
                int shift = 0) {
    if (actual.size() != expected.size()) {
        ADD_FAILURE() << actual.size() << " notes instead of " << expected.size();
        return false;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::vector<int> pitches = expected[i].pitches;
        for (int& pitch : pitches) pitch += shift;
        if (std::abs(actual[i].onset - expected[i].onset) > 1e-4 ||
            std::abs(actual[i].duration - expected[i].duration) > 1e-4 ||
            actual[i].pitches != pitches) {
            ADD_FAILURE() << "note " << i << " at " << actual[i].onset << " for "
                          << actual[i].duration << " instead of " << expected[i].onset << " for "
                          << expected[i].duration;
            return false;
        }
    }
    return true;
}

/// The entries of a zip archive in their order: name and bytes.
std::vector<std::pair<QString, QByteArray>> unzip(const QString& path) {
    std::vector<std::pair<QString, QByteArray>> entries;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        ADD_FAILURE() << path.toStdString() << " is no zip archive (" << error << ")";
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            file == nullptr) {
            ADD_FAILURE() << "entry " << i << " of " << path.toStdString() << " unreadable";
            if (file != nullptr) zip_fclose(file);
            break;
        }
        QByteArray bytes(static_cast<qsizetype>(stat.size), '\0');
        const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        if (read != static_cast<zip_int64_t>(stat.size)) ADD_FAILURE() << "short entry " << i;
        entries.emplace_back(QString::fromUtf8(stat.name), bytes);
    }
    zip_close(archive);
    return entries;
}

/// The stereo frames the system's mpg123 decodes from `mp3` (gapless, through the file's
/// information frame); -1 when it fails.
/// The decoded samples of an MP3 file, left and right interleaved; none when it cannot be read.
std::vector<std::int16_t> decodedSamples(const QString& mp3) {
    QProcess decoder;
    decoder.start(QStringLiteral("mpg123"),
                  {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("-e"),
                   QStringLiteral("s16"), mp3});
    if (!decoder.waitForFinished(60'000) || decoder.exitStatus() != QProcess::NormalExit ||
        decoder.exitCode() != 0)
        return {};
    const QByteArray bytes = decoder.readAllStandardOutput();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

/// The longest stretch of frames, among the first `frames`, in which neither side rises above
/// `level`.
std::int64_t longestQuiet(const std::vector<std::int16_t>& samples, std::int64_t frames,
                          int level) {
    std::int64_t longest = 0;
    std::int64_t run = 0;
    for (std::int64_t frame = 0; frame < frames && 2 * frame + 1 < std::ssize(samples); ++frame) {
        const bool quiet = std::abs(int{samples[2 * frame]}) <= level &&
                           std::abs(int{samples[2 * frame + 1]}) <= level;
        run = quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

class ExportJourney : public SetJourneySteps {
protected:
    /// The saved set called `name`, as the program holds it.
    std::optional<set_builder::TradSet> savedSet(const QString& name) {
        for (const auto& saved : program().state().collections().savedSets) {
            if (saved.set().name() == name) return saved.set();
        }
        return std::nullopt;
    }

    /// On the collections' set list: opens the menu of the row of the set called `name`.
    bool openSetMenu(const QString& name = kSet) {
        if (!openTab(1) || !click(QStringLiteral("collection-tab-set"))) return false;
        auto* sets =
            waitForWidget<set_builder::CollectionListView>(QStringLiteral("collection-list-set"));
        int row = -1;
        if (sets == nullptr || !waitFor([&] { return (row = rowWhere(sets, name)) >= 0; }))
            return false;
        sets->scrollTo(sets->model()->index(row, 0));
        clickIn(sets, sets->menuRectOf(row).center());
        return true;
    }

    /// Exports the set from its row's menu as `format` (the export sheet's row) to `path`,
    /// chosen in the save dialog, and waits for the file.
    bool exportTo(const QString& format, const QString& path, const QString& name = kSet) {
        if (!openSetMenu(name) || !click(QStringLiteral("collection-export-mp3-action")) ||
            waitForWidget(QStringLiteral("music-export-options-body")) == nullptr)
            return false;
        dialogs.answer(path);
        if (!click(format)) return false;
        // The host writes the chosen file whole (through a temporary file it renames).
        if (!waitFor([&] { return dialogs.pending() == 0 && QFile::exists(path); })) {
            ADD_FAILURE() << "no file " << path.toStdString() << "\n"
                          << describeVisibleWidgets().toStdString();
            return false;
        }
        return waitGone(QStringLiteral("mp3-export-progress-sheet"));
    }

    /// The melody the program plays for `entry` of `set`: its score source with the set's
    /// harmony request and the program's repair switch.
    std::vector<Sounding> playedMelody(const set_builder::TradSet& set, std::size_t entry) {
        score::PcScoreAssets& assets = score::PcScoreAssets::shared();
        const set_builder::TradSet exportSet =
            program().state().settings().withGlobalPlaybackSettings(set);
        QFuture<score::ScoreSource> loading = assets.forTune(
            exportSet.entries()[entry].tune(),
            {.autoRepair = program().state().playback().autoRepair(),
             .includeNotation = false,
             .request = assets.requestFor(exportSet)});
        if (!waitFor([&] { return loading.isFinished(); }) || loading.result() == nullptr) {
            ADD_FAILURE() << "no score source for entry " << entry;
            return {};
        }
        return melodyOf(*loading.result());
    }
};

TEST_F(ExportJourney, ASetExportsAsAnMp3APdfAndBothAbcZipsThatReadBack) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(beginSet(kSet, {QStringLiteral("Drowsy Maggie"), QStringLiteral("The Banshee")}));
    ASSERT_TRUE(transposeEntry(0, QStringLiteral("D")));
    ASSERT_TRUE(saveSet(kSet));
    const std::optional<set_builder::TradSet> set = savedSet(kSet);
    ASSERT_TRUE(set.has_value());
    ASSERT_EQ(set->entries().size(), 2u);
    const int semitones = set->entries()[0].tune().semitones().value_or(0);
    ASSERT_EQ(semitones, -2);

    // The set plays: the exports take the take that plays.
    ASSERT_TRUE(openSetMenu());
    ASSERT_TRUE(click(QStringLiteral("set-player-now-action")));
    auto& playback = program().state().playback();
    ASSERT_TRUE(waitFor([&] {
        return playback.status() == playback::PlaybackStatus::playing &&
               playback.durationMilliseconds() > 0;
    }));
    const double takeMilliseconds = playback.durationMilliseconds();

    // MP3: the take's length and the render's tail, to within one MP3 frame.
    const QString mp3 = home.path(QStringLiteral("Export Reels.mp3"));
    ASSERT_TRUE(exportTo(QStringLiteral("music-export-mp3"), mp3));
    if (QStandardPaths::findExecutable(QStringLiteral("mpg123")).isEmpty()) {
        ADD_FAILURE() << "mpg123 is not installed (scripts/install-deps)";
    } else {
        const auto expected =
            static_cast<double>(static_cast<std::int64_t>(std::trunc(takeMilliseconds * 44.1)) +
                                kRenderTailFrames);
        const std::vector<std::int16_t> samples = decodedSamples(mp3);
        EXPECT_NEAR(static_cast<double>(samples.size() / 2), expected, 1152.0)
            << "a take of " << takeMilliseconds << " ms";
        // The band sounds from its first bar to its last, with no gap a second of the
        // render went missing in (about -50 dBFS counts as quiet).
        EXPECT_LT(longestQuiet(samples, static_cast<std::int64_t>(takeMilliseconds * 44.1), 100),
                  22'050);
    }
    // Playback paused for the export and goes on after it.
    EXPECT_TRUE(waitFor([&] { return playback.status() == playback::PlaybackStatus::playing; }));

    // The ensemble score: as many pages as its footers count, each numbered, both tunes in it.
    const QString pdf = home.path(QStringLiteral("Export Reels.pdf"));
    ASSERT_TRUE(exportTo(QStringLiteral("music-export-pdf"), pdf));
    {
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const testing::PdfReadBack read = testing::readPdf(file.readAll());
        ASSERT_EQ(read.error, QString());
        const QRegularExpression pagesLine(QStringLiteral("Pages:\\s+(\\d+)"));
        const int pages = pagesLine.match(read.info).captured(1).toInt();
        ASSERT_GE(pages, 1) << read.info.toStdString();
        ASSERT_EQ(read.pages.size(), pages);
        for (int page = 1; page <= pages; ++page) {
            EXPECT_TRUE(read.pages[page - 1].contains(QStringLiteral("%1/%2").arg(page).arg(pages)))
                << "page " << page << ": " << read.pages[page - 1].toStdString();
        }
        EXPECT_TRUE(read.text.contains(QStringLiteral("Drowsy Maggie")));
        EXPECT_TRUE(read.text.contains(QStringLiteral("The Banshee")));
    }

    // ABC as written: each tune's own text, which compiles to the melody of the tune as
    // written (the transposed one as its transposed text).
    const QString written = home.path(QStringLiteral("Export Reels written.zip"));
    ASSERT_TRUE(exportTo(QStringLiteral("music-export-originalAbc"), written));
    const auto writtenFiles = unzip(written);
    ASSERT_EQ(writtenFiles.size(), 2u);
    EXPECT_EQ(writtenFiles[0].first, QStringLiteral("01-Drowsy Maggie.abc"));
    EXPECT_EQ(writtenFiles[1].first, QStringLiteral("02-The Banshee.abc"));
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(writtenFiles[i].first.toStdString());
        EXPECT_EQ(QString::fromUtf8(writtenFiles[i].second), set->entries()[i].tune().abc());
        EXPECT_TRUE(sameMelody(importedMelody(QString::fromUtf8(writtenFiles[i].second)),
                               importedMelody(set->entries()[i].tune().abc())));
    }

    // ABC as ReelVane plays it: each file compiles back to the melody the program plays,
    // the transposed tune two semitones down from the catalogue's.
    const QString processed = home.path(QStringLiteral("Export Reels processed.zip"));
    ASSERT_TRUE(exportTo(QStringLiteral("music-export-reelvaneAbc"), processed));
    const auto processedFiles = unzip(processed);
    ASSERT_EQ(processedFiles.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(processedFiles[i].first.toStdString());
        const QString text = QString::fromUtf8(processedFiles[i].second);
        EXPECT_TRUE(text.contains(QStringLiteral("S:ReelVane"))) << text.toStdString();
        EXPECT_TRUE(sameMelody(importedMelody(text), playedMelody(*set, i)));
    }
    const std::optional<QString> catalogueVersion = set->entries()[0].tune().sourceVersionId();
    ASSERT_TRUE(catalogueVersion.has_value());
    const std::optional<library::Tune> catalogue =
        program().state().library().resolveTuneVersion(*catalogueVersion);
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_TRUE(sameMelody(importedMelody(QString::fromUtf8(processedFiles[0].second)),
                           importedMelody(catalogue->abc()), semitones));
}

// The two ABC exports of one set offer names of their own: saved under the names offered, in
// one folder, they land as two files, the second never replacing the first.
TEST_F(ExportJourney, BothAbcZipsOfOneSetLandAsTwoFiles) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(beginSet(kSet, {QStringLiteral("Drowsy Maggie")}));
    ASSERT_TRUE(saveSet(kSet));
    const QString folder = home.path(QStringLiteral("zips"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList offered;
    for (const QString& format :
         {QStringLiteral("music-export-originalAbc"), QStringLiteral("music-export-reelvaneAbc")}) {
        SCOPED_TRACE(format.toStdString());
        const std::size_t asked = dialogs.requests().size();
        // Answered with the name the export is to offer, which the dialog must have offered.
        const QString expected = exports::fittedFileNameWithSuffix(
            exports::safeName(kSet),
            (format.endsWith(u"originalAbc") ? QStringLiteral("-original")
                                             : QStringLiteral("-ReelVane")) +
                QStringLiteral(".zip"));
        ASSERT_TRUE(exportTo(format, folder + u'/' + expected));
        ASSERT_GT(dialogs.requests().size(), asked);
        offered << QFileInfo(dialogs.requests().back().proposed).fileName();
        EXPECT_EQ(offered.back(), expected);
    }
    EXPECT_NE(offered[0], offered[1]);
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.sort();
    offered.sort();
    EXPECT_EQ(files, offered);
}

// A set named with 240 Chinese characters (720 bytes) is offered under its name cut to the file
// system's 255 bytes, and every export, and the share file, is saved under the name offered,
// nothing left beside it.
TEST_F(ExportJourney, ASetWithALongNameExportsAndSharesUnderTheNameOffered) {
    const QString name = QString(QChar(0x8c03)).repeated(240);
    ASSERT_TRUE(start());
    ASSERT_TRUE(beginSet(name, {QStringLiteral("Drowsy Maggie")}));
    ASSERT_TRUE(saveSet(name));
    const QString folder = home.path(QStringLiteral("long"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::pair<QString, QString> formats[] = {
        {QStringLiteral("music-export-mp3"), QStringLiteral("mp3")},
        {QStringLiteral("music-export-pdf"), QStringLiteral("pdf")},
        {QStringLiteral("music-export-originalAbc"), QStringLiteral("zip")},
        {QStringLiteral("music-export-reelvaneAbc"), QStringLiteral("zip")},
    };
    for (const auto& [format, extension] : formats) {
        SCOPED_TRACE(format.toStdString());
        const QString suffix =
            format.endsWith(u"originalAbc")   ? QStringLiteral("-original")
            : format.endsWith(u"reelvaneAbc") ? QStringLiteral("-ReelVane")
                                              : QString();
        const QString offered = exports::fittedFileNameWithSuffix(exports::safeName(name),
                                                                  suffix + u'.' + extension);
        // 83 characters and the extension, or 80 and the ABC exports' own ending.
        ASSERT_EQ(offered.toUtf8().size(), 253);
        const QString path = folder + u'/' + offered;
        ASSERT_TRUE(exportTo(format, path, name));
        ASSERT_FALSE(dialogs.requests().empty());
        EXPECT_EQ(QFileInfo(dialogs.requests().back().proposed).fileName(), offered);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{offered});
        EXPECT_TRUE(findLabels(QStringLiteral("File name too long")).empty());
        QFile::remove(path);
    }

    // The share file: the name and its extension, cut alike.
    const QString shared = imports::ShareFileBridge::safeFilename(name);
    const QString sharePath = folder + u'/' + shared;
    dialogs.answer(sharePath);
    ASSERT_TRUE(openSetMenu(name));
    ASSERT_TRUE(click(QStringLiteral("set-share-action")));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(sharePath) && dialogs.pending() == 0; }))
        << describeVisibleWidgets().toStdString();
    EXPECT_EQ(QFileInfo(dialogs.requests().back().proposed).fileName(), shared);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{shared});
}

}  // namespace
}  // namespace reelvane::journeys
