// Every tune of the session tunebook compiles, and its played melody matches what an
// independent ABC-to-MIDI converter (abc2midi) plays for the same tune.
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "reelvane_test_paths.h"
#include "support/abc2midi_reference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Its own namespace: this file's helpers share a unity build unit with other test files.
namespace reelvane::library::tunebook_compile_tests {
namespace {

using Json = nlohmann::ordered_json;
using abc2midi_reference::compiledMelody;
using abc2midi_reference::firstDifference;
using abc2midi_reference::referenceMelody;

// Lists the files of "abc" before those of "abc2", each folder sorted by name, so failures come
// out in the same order on every run. A missing folder adds nothing, and an empty result makes
// both tests skip.
QStringList tunebookFiles() {
    const QDir root(QStringLiteral(REELVANE_TUNE_SOURCES_DIR) + "/tunebook");
    QStringList files;
    for (const char* folder : {"abc", "abc2"}) {
        const QDir dir(root.filePath(folder));
        // Tunes are numbered ("0101_speed-the-plough.abc"); the folder also holds a template.
        for (const QString& name : dir.entryList({"[0-9]*.abc"}, QDir::Files, QDir::Name)) {
            files.append(dir.filePath(name));
        }
    }
    return files;
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Compiles the whole file text, but takes the title, rhythm, meter and key from its first record.
CompiledUserAbc compileFile(const QString& path) {
    const QString text = readText(path);
    const std::vector<Tune> records = AbcParser::parseRecords(text);
    // at() throws std::out_of_range when the text yields no record, so a file that could not be
    // read, which readText() returns as empty text, cannot pass unnoticed.
    const Tune& record = records.at(0);
    return UserAbcImport::compile({.assetPath = "user-abc/tunebook.abc",
                                   .source = text,
                                   .title = record.title(),
                                   .rhythm = record.rhythm(),
                                   .meter = record.meter(),
                                   .key = record.key()});
}

// Properties every compiled map holds: bars tile the tune without gaps, every event lies in
// its bar, and the melody parts hold one note per sounding event.
void expectConsistentMap(const Json& map, const std::string& name) {
    const Json& guitar = map["runtime"]["guitars"]["strum"];
    const Json& bars = guitar["bar_grid"];
    // front() and back() below need at least one bar. ASSERT leaves only this helper, so the
    // calling loop still goes on to the next tune.
    ASSERT_FALSE(bars.empty()) << name;
    EXPECT_DOUBLE_EQ(bars.front()["start"].get<double>(), 0) << name;
    EXPECT_NEAR(bars.back()["end"].get<double>(), map["duration"].get<double>(), 1e-6) << name;
    for (std::size_t i = 1; i < bars.size(); ++i) {
        // Together with the checks on the first start and the last end, this proves that the bars
        // cover the tune from 0 to its duration with neither gap nor overlap beyond 1e-6.
        EXPECT_NEAR(bars[i]["start"].get<double>(), bars[i - 1]["end"].get<double>(), 1e-6)
            << name << " bar " << i;
    }
    std::size_t sounding = 0;
    double lastStart = 0;
    for (const Json& e : map["events"]) {
        const double start = e["start_quarter"].get<double>();
        // measure_number counts from zero here, since it indexes bar_grid directly.
        const Json& bar = bars[e["measure_number"].get<std::size_t>()];
        EXPECT_GT(e["duration_quarter"].get<double>(), 0) << name;
        // Equal starts are allowed; only a step back in time fails.
        EXPECT_GE(start, lastStart) << name;
        // The slack of 1e-5 absorbs rounding at bar lines: in a bar from 4 to 8, a start of
        // 3.999995 still passes.
        EXPECT_GE(start, bar["start"].get<double>() - 1e-5) << name;
        EXPECT_LT(start, bar["end"].get<double>() + 1e-5) << name;
        lastStart = start;
        if (!e["is_rest"].get<bool>()) ++sounding;
    }
    for (const char* part : {"78", "110", "21"}) {
        // Rests have an event but no note: 10 events with 2 rests need exactly 8 entries in each
        // of these parts.
        EXPECT_EQ(guitar["parts"][part].size(), sounding) << name << " part " << part;
    }
    // These two parts need not follow the melody note for note, so they only have to hold
    // something.
    EXPECT_FALSE(guitar["parts"]["24"].empty()) << name;
    EXPECT_FALSE(guitar["parts"]["0"].empty()) << name;
}

TEST(AbcTunebookCompileTest, EveryTuneCompiles) {
    const QStringList files = tunebookFiles();
    if (files.isEmpty()) GTEST_SKIP() << "tunebook collection not found";
    EXPECT_GE(files.size(), 100);
    for (const QString& path : files) {
        // The try sits inside the loop so that a tune that throws is reported by path and the
        // remaining tunes are still compiled.
        try {
            const CompiledUserAbc compiled = compileFile(path);
            EXPECT_FALSE(compiledMelody(compiled.playback()).empty()) << path.toStdString();
            expectConsistentMap(compiled.playback(), path.toStdString());
        } catch (const std::exception& error) {
            ADD_FAILURE() << path.toStdString() << ": " << error.what();
        }
    }
}

TEST(AbcTunebookCompileTest, MelodyMatchesAbc2midi) {
    const QStringList files = tunebookFiles();
    if (files.isEmpty()) GTEST_SKIP() << "tunebook collection not found";
    const QString abc2midi = QStandardPaths::findExecutable("abc2midi");
    if (abc2midi.isEmpty()) GTEST_SKIP() << "abc2midi is not installed";
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& path : files) {
        const std::optional<std::vector<int>> theirs = referenceMelody(abc2midi, path, dir);
        // The value is dereferenced below, so a missing reference has to end the test here.
        ASSERT_TRUE(theirs.has_value()) << path.toStdString();
        // Two empty melodies would compare equal, so an empty reference counts as a failure of its
        // own.
        EXPECT_FALSE(theirs->empty()) << path.toStdString();
        const std::vector<int> ours = compiledMelody(compileFile(path).playback());
        EXPECT_EQ(ours, *theirs) << path.toStdString() << ": " << firstDifference(ours, *theirs);
    }
}

}  // namespace
}  // namespace reelvane::library::tunebook_compile_tests
