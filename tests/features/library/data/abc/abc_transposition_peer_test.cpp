#include "features/library/data/abc/abc_transposition.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/abc/abc_transpose_scanner.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "reelvane_test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace reelvane::library {
namespace {

struct Record {
    QString name;
    QString abc;
};

// The records of the tune book collection beside the checkout, when it is there.
std::vector<Record> tunebook() {
    std::vector<Record> records;
    const QString root = QStringLiteral(REELVANE_TUNE_SOURCES_DIR);
    if (root.isEmpty()) return records;
    // Tunes are numbered ("0101_speed-the-plough.abc"); the folders also hold a template.
    QDirIterator files(root + "/tunebook", {QStringLiteral("[0-9]*.abc")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            records.push_back({files.fileName(), QString::fromUtf8(file.readAll())});
        }
    }
    return records;
}

// Melody pitches as the transposer's own analysis reads them.
std::vector<int> scannedMelody(const QString& abc) {
    detail::TransposeScanner scanner(abc);
    scanner.run();
    return scanner.melodyPitches();
}

std::vector<int> shifted(std::vector<int> pitches, int semitones) {
    for (int& pitch : pitches) pitch += semitones;
    return pitches;
}

// One successful move of one record.
struct Move {
    const Record* record;
    QString tonic;
    AbcTranspositionResult result;
};

// Every record moved to every tonic the transposer accepts for it.
std::vector<Move> moveAll(const std::vector<Record>& records) {
    std::vector<Move> moves;
    for (const Record& record : records) {
        for (const QString& tonic : AbcTransposition::twelveTonics()) {
            try {
                moves.push_back({&record, tonic, AbcTransposition::transpose(record.abc, tonic)});
            } catch (const FormatException&) {
                // A tonic the set editor would not offer.
            }
        }
    }
    return moves;
}

CompiledUserAbc compile(const QString& abc, const QString& key) {
    const Tune record = AbcParser::parseRecords(abc).at(0);
    return UserAbcImport::compile({.assetPath = "user-abc/tunebook.abc",
                                   .source = abc,
                                   .title = record.title(),
                                   .rhythm = record.rhythm(),
                                   .meter = record.meter(),
                                   .key = key});
}

// The melody as played: sounding events in order, a tied note joined to the one before it.
std::vector<int> compiledMelody(const nlohmann::ordered_json& map) {
    std::vector<int> pitches;
    for (const auto& event : map["events"]) {
        if (event["is_rest"].get<bool>()) continue;
        const std::string tie = event.value("tie", "");
        if (tie == "stop" || tie == "continue") continue;
        pitches.push_back(event["midi_pitches"][0].get<int>());
    }
    return pitches;
}

TEST(AbcTranspositionPeerTest, MovedTunesCompileToTheOriginalShifted) {
    const std::vector<Record> records = tunebook();
    if (records.empty()) GTEST_SKIP() << "tune book collection not found";
    const std::vector<Move> moves = moveAll(records);
    // Most of the book is plain melody with chord symbols the transposer understands.
    EXPECT_GT(moves.size(), records.size() * 12 * 3 / 4);
    std::map<const Record*, std::vector<int>> originals;
    for (const Move& move : moves) {
        const std::string name =
            move.record->name.toStdString() + " to " + move.tonic.toStdString();
        auto original = originals.find(move.record);
        if (original == originals.end()) {
            const Tune record = AbcParser::parseRecords(move.record->abc).at(0);
            original =
                originals
                    .emplace(move.record,
                             compiledMelody(compile(move.record->abc, record.key()).playback()))
                    .first;
        }
        const std::vector<int> moved =
            compiledMelody(compile(move.result.abc(), move.result.keyLabel()).playback());
        EXPECT_EQ(moved, shifted(original->second, move.result.semitones())) << name;
        ASSERT_FALSE(moved.empty()) << name;
        EXPECT_EQ(move.result.lowestPitch(), *std::min_element(moved.begin(), moved.end())) << name;
        EXPECT_EQ(move.result.highestPitch(), *std::max_element(moved.begin(), moved.end()))
            << name;
    }
}

// Runs abc2abc -t <semitones> over a file of records and returns its output split into
// records by their X: line. Its warnings are switched off (-e): a warning line written into
// the music can leave the rest of a line looking like a field.
std::map<QString, QString> abc2abc(const QString& program, const QString& records, int semitones,
                                   const QString& folder) {
    const QString path = folder + "/shift" + QString::number(semitones) + ".abc";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(records.toUtf8());
    file.close();
    QProcess process;
    process.start(program,
                  {path, QStringLiteral("-e"), QStringLiteral("-t"), QString::number(semitones)});
    if (!process.waitForFinished(30000)) return {};
    std::map<QString, QString> byReference;
    static const QRegularExpression recordStart(QStringLiteral("(?m)^(?=X:)"));
    for (const QString& record :
         QString::fromUtf8(process.readAllStandardOutput()).split(recordStart)) {
        if (record.startsWith(QLatin1String("X:"))) {
            byReference[record.section(u'\n', 0, 0).trimmed()] = record;
        }
    }
    return byReference;
}

TEST(AbcTranspositionPeerTest, Abc2abcAgreesWhereItCanMoveTheTune) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("abc2abc"));
    if (program.isEmpty()) GTEST_SKIP() << "abc2abc not installed; peer comparison skipped";
    const std::vector<Record> records = tunebook();
    if (records.empty()) GTEST_SKIP() << "tune book collection not found";
    const std::vector<Move> moves = moveAll(records);

    // One abc2abc run per shift over all records moved by it.
    std::map<int, QString> recordsByShift;
    for (const Move& move : moves) {
        QString& text = recordsByShift[move.result.semitones()];
        text += move.record->abc.trimmed() + "\n\n";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::map<int, std::map<QString, QString>> peerByShift;
    for (const auto& [semitones, text] : recordsByShift) {
        peerByShift[semitones] = abc2abc(program, text, semitones, folder.path());
    }

    int compared = 0;
    for (const Move& move : moves) {
        const QString reference = move.record->abc.section(u'\n', 0, 0).trimmed();
        const auto& peer = peerByShift[move.result.semitones()];
        const auto found = peer.find(reference);
        if (found == peer.end()) continue;
        std::vector<int> peerMelody;
        try {
            peerMelody = scannedMelody(found->second);
        } catch (const FormatException&) {
            continue;  // abc2abc wrote something the transposer does not read
        }
        ++compared;
        EXPECT_EQ(peerMelody, scannedMelody(move.result.abc()))
            << move.record->name.toStdString() << " to " << move.tonic.toStdString() << " by "
            << move.result.semitones();
    }
    EXPECT_GT(compared, static_cast<int>(moves.size() / 2));
}

}  // namespace
}  // namespace reelvane::library
