// How the import reads what the ABC standard writes in a key field and across voices: the pipe
// keys, accidentals written after a key (with or without a blank), fields that only name a
// clef, and the fields of a voice that is not played. Each reading is a small tune with the
// notes it must play, taken the import's whole road (the check, the save's compile, the
// stored tune compiled again) and, where abc2midi is installed, compared with what abc2midi
// plays; then the same tune as the staff draws its key signature.
#include "features/library/data/abc/abc_input_check.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/score/domain/staff_geometry.h"
#include "support/abc2midi_reference.h"

#include "core/foundation/errors.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: this file's helpers share a unity build unit with other test files.
namespace reelvane::library::key_clef_voice_readings_tests {
namespace {

using Json = nlohmann::ordered_json;

struct PlayedNote {
    int pitch;
    double onset;   // quarters
    double length;  // quarters
    int bar;        // the bar's number in the map (from 0)
    bool operator==(const PlayedNote&) const = default;
};

void PrintTo(const PlayedNote& note, std::ostream* out) {
    *out << "{" << note.pitch << " at " << note.onset << " for " << note.length << " in bar "
         << note.bar << "}";
}

struct Reading {
    const char* name;
    const char* abc;
    std::vector<PlayedNote> notes;
    /// The signs the staff draws for the key in force at the first note, as "F♯ C♯ G♯".
    const char* drawnSignature;
    /// What abc2midi is given when it cannot read the tune as written, and why; null: the tune.
    const char* referenceAbc = nullptr;
    const char* referenceReason = nullptr;
};

void PrintTo(const Reading& reading, std::ostream* out) { *out << reading.name; }

const Reading kReadings[] = {
    // The pipe scale plays C sharp and F sharp whichever way its key is written; "HP" only
    // leaves the signature off the staff.
    {"PipeKeyWithoutSignature",
     "X:1\nT:Pipes\nM:4/4\nL:1/4\nK:HP\ncfCF|\n",
     {{73, 0, 1, 0}, {78, 1, 1, 0}, {61, 2, 1, 0}, {66, 3, 1, 0}},
     ""},
    {"PipeKeyWithSignature",
     "X:1\nT:Pipes\nM:4/4\nL:1/4\nK:Hp\ncfCF|\n",
     {{73, 0, 1, 0}, {78, 1, 1, 0}, {61, 2, 1, 0}, {66, 3, 1, 0}},
     "F♯ C♯"},
    // Accidentals written after the key, with a blank before them or without.
    {"KeyAccidentalAfterABlank",
     "X:1\nT:Sharp G\nM:4/4\nL:1/4\nK:D ^g\nfcg2|\n",
     {{78, 0, 1, 0}, {73, 1, 1, 0}, {80, 2, 2, 0}},
     "F♯ C♯ G♯"},
    {"KeyAccidentalWithoutABlank",
     "X:1\nT:Sharp G\nM:4/4\nL:1/4\nK:D^g\nfcg2|\n",
     {{78, 0, 1, 0}, {73, 1, 1, 0}, {80, 2, 2, 0}},
     "F♯ C♯ G♯",
     "X:1\nT:Sharp G\nM:4/4\nL:1/4\nK:D ^g\nfcg2|\n",
     "abc2midi reads the accidentals of a key only after a blank"},
    {"TwoKeyAccidentalsWithoutABlank",
     "X:1\nT:Two\nM:4/4\nL:1/4\nK:C^f^c\nfcg2|\n",
     {{78, 0, 1, 0}, {73, 1, 1, 0}, {79, 2, 2, 0}},
     "F♯ C♯",
     "X:1\nT:Two\nM:4/4\nL:1/4\nK:C ^f ^c\nfcg2|\n",
     "abc2midi reads the accidentals of a key only after a blank"},
    {"ModeWithAnAccidental",
     "X:1\nT:Phrygian\nM:4/4\nL:1/4\nK:Dphr^F\nfcbe|\n",
     {{78, 0, 1, 0}, {72, 1, 1, 0}, {82, 2, 1, 0}, {75, 3, 1, 0}},
     "F♯ B♭ E♭"},
    {"NaturalWithoutABlank",
     "X:1\nT:Natural\nM:4/4\nL:1/4\nK:D=c\nfcg2|\n",
     {{78, 0, 1, 0}, {72, 1, 1, 0}, {79, 2, 2, 0}},
     "F♯"},
    {"ExplicitAccidentalsOnly",
     "X:1\nT:Explicit\nM:4/4\nL:1/4\nK:D exp ^g\nfcg2|\n",
     {{77, 0, 1, 0}, {72, 1, 1, 0}, {80, 2, 2, 0}},
     "G♯"},
    // A clef beside the key in the header, and a header key field that names only a clef: no
    // key is written, so none is in force (C, no signature).
    {"ClefBesideTheHeaderKey",
     "X:1\nT:Low\nM:4/4\nL:1/4\nK:G clef=bass\nF,G,A,B,|\n",
     {{54, 0, 1, 0}, {55, 1, 1, 0}, {57, 2, 1, 0}, {59, 3, 1, 0}},
     "F♯"},
    {"HeaderKeyFieldOfAClefOnly",
     "X:1\nT:Low\nM:4/4\nL:1/4\nK:bass\nCDEF|\n",
     {{60, 0, 1, 0}, {62, 1, 1, 0}, {64, 2, 1, 0}, {65, 3, 1, 0}},
     "",
     "X:1\nT:Low\nM:4/4\nL:1/4\nK:C bass\nCDEF|\n",
     "abc2midi refuses a first K: field without a key; it is given the key in force, none"},
    // Inline fields that only name a clef keep the key (G: F sharp) and the bar's accidentals.
    {"InlineClefFields",
     "X:1\nT:Clefs\nM:4/4\nL:1/4\nK:G\nF2 [K:bass] F2|[K:alto] F c [K:tenor] F [K:treble] F|\n"
     "^c [K:bass3] c [K:clef=alto] F c|\n",
     {{66, 0, 2, 0},
      {66, 2, 2, 0},
      {66, 4, 1, 1},
      {72, 5, 1, 1},
      {66, 6, 1, 1},
      {66, 7, 1, 1},
      {73, 8, 1, 2},
      {73, 9, 1, 2},
      {66, 10, 1, 2},
      {73, 11, 1, 2}},
     "F♯"},
    {"ClefFieldLineInTheBody",
     "X:1\nT:Clefs\nM:4/4\nL:1/4\nK:G\nF2 c2|\nK:clef=bass\nF c F c|\n",
     {{66, 0, 2, 0}, {72, 2, 2, 0}, {66, 4, 1, 1}, {72, 5, 1, 1}, {66, 6, 1, 1}, {72, 7, 1, 1}},
     "F♯"},
    // The first voice is played; the key and unit of a later voice stay with that voice.
    {"LaterVoiceKeyAndUnit",
     "X:1\nT:Voices\nM:4/4\nL:1/4\nK:G\nV:1\nFGAB|\nV:2\nK:C\nL:1/8\nCDEF GABc|\nV:1\nFGAB|\n",
     {{66, 0, 1, 0},
      {67, 1, 1, 0},
      {69, 2, 1, 0},
      {71, 3, 1, 0},
      {66, 4, 1, 1},
      {67, 5, 1, 1},
      {69, 6, 1, 1},
      {71, 7, 1, 1}},
     "F♯"},
};

/// The import's road: the editor's check (the input check and the notation check), the save's
/// compile of the checked text with the form the check proposed, and the stored tune compiled
/// again as every later load compiles it.
struct Imported {
    UserAbcDraft draft;
    CompiledUserAbc saved;
    CompiledUserAbc reloaded;
};

Imported importRoad(const QString& abc) {
    UserAbcDraft draft = UserAbcImport::inspect(abc);
    AbcInputCheck::checkNotation(abc);
    CompiledUserAbc saved = UserAbcImport::compile({.assetPath = "user-abc/reading.abc",
                                                    .source = draft.abc(),
                                                    .title = draft.title(),
                                                    .rhythm = draft.rhythm(),
                                                    .meter = draft.meter(),
                                                    .key = draft.key(),
                                                    .playsAsWritten = true});
    CompiledUserAbc reloaded =
        UserAbcImport::compileStoredRecord(UserAbcImport::storedRecord(saved.tune()));
    return {std::move(draft), std::move(saved), std::move(reloaded)};
}

std::vector<PlayedNote> playedNotes(const Json& map) {
    std::vector<PlayedNote> notes;
    for (const Json& event : map["events"]) {
        if (event["is_rest"].get<bool>()) continue;
        notes.push_back({event["midi_pitches"][0].get<int>(), event["start_quarter"].get<double>(),
                         event["duration_quarter"].get<double>(),
                         event["measure_number"].get<int>()});
    }
    return notes;
}

/// The key text of the first sounding event: the key in force as the staff reads it.
QString firstKey(const Json& map) {
    for (const Json& event : map["events"]) {
        if (!event["is_rest"].get<bool>())
            return QString::fromStdString(event["key"].get<std::string>());
    }
    return {};
}

QString drawn(const std::vector<score::StaffKeySign>& signs) {
    QStringList out;
    for (const score::StaffKeySign& sign : signs) out.append(sign.step + sign.symbol);
    return out.join(u' ');
}

class AbcKeyClefVoiceReadings : public ::testing::TestWithParam<Reading> {};

TEST_P(AbcKeyClefVoiceReadings, PlayTheWrittenNotesThroughTheImport) {
    const Reading& reading = GetParam();
    const Imported imported = importRoad(QString::fromUtf8(reading.abc));
    EXPECT_EQ(playedNotes(imported.saved.playback()), reading.notes);
    EXPECT_EQ(playedNotes(imported.reloaded.playback()), reading.notes);
}

TEST_P(AbcKeyClefVoiceReadings, StaffDrawsTheKeySignatureOfTheKeyInForce) {
    const Reading& reading = GetParam();
    const Imported imported = importRoad(QString::fromUtf8(reading.abc));
    const QString key = firstKey(imported.saved.playback());
    EXPECT_EQ(drawn(score::staffKeySignature(key)), QString::fromUtf8(reading.drawnSignature))
        << "key " << key.toStdString();
    // The signature stays through the tune: a field that only names a clef changes none.
    for (const Json& event : imported.saved.playback()["events"]) {
        EXPECT_EQ(drawn(score::staffKeySignature(
                      QString::fromStdString(event["key"].get<std::string>()))),
                  QString::fromUtf8(reading.drawnSignature));
    }
}

TEST_P(AbcKeyClefVoiceReadings, PlaysWhatAbc2midiPlays) {
    const QString abc2midi = QStandardPaths::findExecutable("abc2midi");
    if (abc2midi.isEmpty()) GTEST_SKIP() << "abc2midi is not installed";
    const Reading& reading = GetParam();
    if (reading.referenceAbc != nullptr) {
        // Given in the form abc2midi reads, with the reason why.
        SCOPED_TRACE(reading.referenceReason);
    }
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString::fromUtf8(reading.name) + ".abc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reading.referenceAbc != nullptr ? reading.referenceAbc : reading.abc);
    file.close();
    // abc2midi plays every voice, each on a track of its own; the first track with notes is the
    // first voice, the one the import plays.
    const std::optional<std::vector<int>> theirs =
        abc2midi_reference::referenceMelody(abc2midi, path, dir);
    ASSERT_TRUE(theirs.has_value()) << "abc2midi did not play the tune";
    const std::vector<int> ours = abc2midi_reference::compiledMelody(
        importRoad(QString::fromUtf8(reading.abc)).saved.playback());
    EXPECT_EQ(ours, *theirs) << abc2midi_reference::firstDifference(ours, *theirs);
}

INSTANTIATE_TEST_SUITE_P(Table, AbcKeyClefVoiceReadings, ::testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What the check says and refuses -------------------------------------------------------

std::string refusal(const char* abc) {
    try {
        importRoad(QString::fromUtf8(abc));
    } catch (const FormatException& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(AbcKeyClefVoiceCheck, SaysWhichVoiceIsPlayedAndThatTheOthersAreLeftOut) {
    const Imported imported = importRoad(QString::fromUtf8(kReadings[12].abc));
    ASSERT_TRUE(imported.draft.notice().has_value());
    EXPECT_EQ(imported.draft.notice()->toStdString(),
              "这首曲子有 2 个声部：只播放第一个声部“V:1”，其余声部不会播放。");
    // One voice, named or not, needs no word.
    EXPECT_FALSE(importRoad(QString::fromUtf8(kReadings[0].abc)).draft.notice().has_value());
    EXPECT_FALSE(importRoad(QStringLiteral("X:1\nT:One\nM:4/4\nL:1/4\nK:G\nV:1\nFGAB|\n"))
                     .draft.notice()
                     .has_value());
}

TEST(AbcKeyClefVoiceCheck, RefusesAFirstVoiceOfRestsOnlyByNamingIt) {
    EXPECT_EQ(refusal("X:1\nT:Quartet\nM:4/4\nL:1/4\nK:G\nV:S\nz4|z4|\nV:A\nDEFG|ABcd|\n"
                      "V:T\nB,CDE|FGAB|\nV:B\nG,A,B,C|DEFG|\n"),
              "第 6 行第 1 列的声部“V:S”是导入播放的第一个声部，但只有休止符，没有可播放的音符。");
    // Named inline, after a blank line before the text.
    EXPECT_EQ(
        refusal("\nX:1\nT:Duet\nM:4/4\nL:1/4\nK:G\n[V:1] z4|\n[V:2] DEFG|\n"),
        "第 7 行第 1 列的声部“[V:1]”是导入播放的第一个声部，但只有休止符，没有可播放的音符。");
}

TEST(AbcKeyClefVoiceCheck, RefusesAKeyFieldThatCannotBeReadWithItsLineAndText) {
    EXPECT_EQ(refusal("X:1\nT:Odd\nM:4/4\nL:1/4\nK:G\nFG [K:xyz] AB|\n"),
              "第 6 行第 4 列的调号“[K:xyz]”无法读取，应以 A–G 开头，或只写谱号（如 clef=bass）。");
    EXPECT_EQ(refusal("X:1\nT:Odd\nM:4/4\nL:1/4\nK:G\nFGAB|\n  K:H % pipes\nFGAB|\n"),
              "第 7 行第 3 列的调号“K:H”无法读取，应以 A–G 开头，或只写谱号（如 clef=bass）。");
    EXPECT_EQ(refusal("X:1\nT:Odd\nM:4/4\nL:1/4\nK:H\nFGAB|\n"),
              "第 5 行第 1 列的调号“K:H”无法读取，应以 A–G 开头，或只写谱号（如 clef=bass）。");
    // Every clef and key form of the readings passes.
    for (const Reading& reading : kReadings)
        EXPECT_EQ(refusal(reading.abc), "(accepted)") << reading.name;
}

}  // namespace
}  // namespace reelvane::library::key_clef_voice_readings_tests
