// ABC written elsewhere, in forms the standard fixes, brought in as a user does: checked, saved
// to the library and compiled from the stored record. Each tune plays the notes it writes, and
// where abc2midi is installed, the notes abc2midi plays.
#include "core/state/imports/imported_tunes.h"

#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "support/abc2midi_reading.h"
#include "support/state/state_fakes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace reelvane::state::abc_foreign_readings_tests {
namespace {

using reelvane::testing::Abc2midiNote;
using state::testing::RecordingPreferenceStore;
using state::testing::StateHarness;
using state::testing::waitFor;

/// A played note: MIDI pitch, onset and length in quarters, and the bar it sounds in.
struct Note {
    int pitch = 0;
    double onset = 0;
    double length = 0;
    int bar = 0;
};

std::string describe(const std::vector<Note>& notes) {
    std::ostringstream out;
    for (const Note& n : notes) out << n.pitch << '@' << n.onset << '+' << n.length << '#' << n.bar << ' ';
    return out.str();
}

std::vector<Note> playedNotes(const nlohmann::ordered_json& map) {
    std::vector<Note> notes;
    for (const auto& e : map["events"]) {
        if (e["is_rest"].get<bool>()) continue;
        notes.push_back({e["midi_pitches"][0].get<int>(), e["start_quarter"].get<double>(),
                         e["duration_quarter"].get<double>(), e["measure_number"].get<int>()});
    }
    return notes;
}

struct Reading {
    std::string name;
    QString abc;
    std::vector<Note> notes;
    /// Lines the stored text must hold as written.
    QStringList storedLines = {};
    /// The form the check proposes: title, rhythm, meter and key (checked when given).
    QStringList form = {};
};
void PrintTo(const Reading& r, std::ostream* out) { *out << r.name; }

/// The tune as the library holds it after the check and the save.
struct Imported {
    library::UserAbcDraft draft{library::UserAbcDraft::Fields{}};
    library::Tune tune;
};

class AbcForeignReadingsTest : public ::testing::TestWithParam<Reading> {
protected:
    Imported import(const QString& abc) {
        StateHarness harness;
        harness.storeOpener->store = std::make_shared<RecordingPreferenceStore>();
        EXPECT_TRUE(waitFor(harness.state->loadLibrary()));
        ImportedTunes& tunes = harness.state->importedTunes();
        QFuture<library::UserAbcDraft> checked = tunes.inspectUserAbc(abc);
        EXPECT_TRUE(waitFor(QFuture<void>(checked)));
        const library::UserAbcDraft draft = checked.result();
        QFuture<ImportedTunes::ImportResult> saved =
            tunes.importUserAbc({.title = draft.title(),
                                 .source = abc,
                                 .rhythm = draft.rhythm(),
                                 .meter = draft.meter(),
                                 .key = draft.key()});
        EXPECT_TRUE(waitFor(QFuture<void>(saved)));
        return {draft, saved.result().tune};
    }
};

TEST_P(AbcForeignReadingsTest, PlaysWhatItWritesAndKeepsItsText) {
    const Reading& r = GetParam();
    Imported imported;
    try {
        imported = import(r.abc);
    } catch (const std::exception& error) {
        FAIL() << "refused: " << error.what();
    }
    // Compiled as every start compiles it, from the stored record.
    const library::CompiledUserAbc compiled = library::UserAbcImport::compileStoredRecord(
        library::UserAbcImport::storedRecord(imported.tune));
    const std::vector<Note> ours = playedNotes(compiled.playback());
    ASSERT_EQ(ours.size(), r.notes.size()) << describe(ours);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].pitch, r.notes[i].pitch) << "note " << i << ": " << describe(ours);
        EXPECT_NEAR(ours[i].onset, r.notes[i].onset, 1e-4) << "note " << i << ": " << describe(ours);
        EXPECT_NEAR(ours[i].length, r.notes[i].length, 1e-4) << "note " << i << ": " << describe(ours);
        EXPECT_EQ(ours[i].bar, r.notes[i].bar) << "note " << i << ": " << describe(ours);
    }
    for (const QString& line : r.storedLines) {
        EXPECT_TRUE(imported.tune.abc().contains(u'\n' + line + u'\n'))
            << line.toStdString() << " not in\n" << imported.tune.abc().toStdString();
    }
    if (!r.form.isEmpty()) {
        EXPECT_EQ(QStringList({imported.draft.title(), imported.draft.rhythm(),
                               imported.draft.meter(), imported.draft.key()}),
                  r.form);
        EXPECT_EQ(imported.tune.key(), r.form[3]);
    }

    const QString abc2midi = reelvane::testing::abc2midiProgram();
    if (abc2midi.isEmpty()) return;
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString::fromStdString(r.name) + ".abc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(r.abc.toUtf8());
    file.close();
    const std::optional<std::vector<Abc2midiNote>> theirs =
        reelvane::testing::abc2midiNotes(abc2midi, path, dir);
    ASSERT_TRUE(theirs.has_value());
    ASSERT_EQ(theirs->size(), ours.size()) << describe(ours);
    // abc2midi starts each note a tick late and ends it a little early.
    const double first = theirs->front().onset - ours.front().onset;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Abc2midiNote& their = (*theirs)[i];
        EXPECT_EQ(their.pitch, ours[i].pitch) << "abc2midi, note " << i;
        EXPECT_NEAR(their.onset - first, ours[i].onset, 0.01) << "abc2midi, note " << i;
        EXPECT_NEAR(their.length, ours[i].length, 0.02) << "abc2midi, note " << i;
    }
}

const QString kHead = QStringLiteral("X:1\nT:Tune\nM:4/4\nL:1/8\n");

INSTANTIATE_TEST_SUITE_P(
    Readings, AbcForeignReadingsTest,
    ::testing::Values(
        // Every header field ends with a comment: none is part of a value.
        Reading{"CommentAfterEachHeaderField",
                "X:1 % number\nT:The Waltz % from a book\nR:waltz % type\nM:3/4 % waltz\n"
                "L:1/16 % semiquavers\nQ:1/4=120 % lively\nK:Em % dorian really\nE4F4G4|B12|]\n",
                {{64, 0, 1, 0}, {66, 1, 1, 0}, {67, 2, 1, 0}, {71, 3, 3, 1}},
                {"T:The Waltz % from a book", "K:Em % dorian really"},
                {"The Waltz", "Waltz", "3/4", "Em"}},
        // Field lines in the body and inline fields with a comment after them.
        Reading{"CommentAfterInlineFields",
                kHead + "K:G\nGABc d4|\nK:D % up a tone\nF2 A2 [L:1/4] % longer now\nd2|\n"
                        "M:3/4 % waltz time\n[K:C] % back home\nF3|]\n",
                {{67, 0, 0.5, 0}, {69, 0.5, 0.5, 0}, {71, 1, 0.5, 0}, {72, 1.5, 0.5, 0},
                 {74, 2, 2, 0}, {66, 4, 1, 1}, {69, 5, 1, 1}, {74, 6, 2, 1}, {65, 8, 3, 2}}},
        // The first title is the form's; the second is kept below it as written.
        Reading{"TwoTitles",
                "X:1\nT:The Main Title\nT:Alternative Title % also known as\nC:Trad\nM:4/4\n"
                "L:1/8\nK:G\nGABc d4|]\n",
                {{67, 0, 0.5, 0}, {69, 0.5, 0.5, 0}, {71, 1, 0.5, 0}, {72, 1.5, 0.5, 0},
                 {74, 2, 2, 0}},
                {"T:The Main Title\nT:Alternative Title % also known as"},
                {"The Main Title", "", "4/4", "G"}},
        // A part label is a label: A repeats, then B repeats.
        Reading{"PartLabelBeforeDoubleRepeat",
                kHead + "K:G\nP:A\n|:GABc d4\nP:B\n::e2f2 g4:|\n",
                {{67, 0, 0.5, 0}, {69, 0.5, 0.5, 0}, {71, 1, 0.5, 0}, {72, 1.5, 0.5, 0},
                 {74, 2, 2, 0}, {67, 4, 0.5, 1}, {69, 4.5, 0.5, 1}, {71, 5, 0.5, 1},
                 {72, 5.5, 0.5, 1}, {74, 6, 2, 1}, {76, 8, 1, 2}, {78, 9, 1, 2}, {79, 10, 2, 2},
                 {76, 12, 1, 3}, {78, 13, 1, 3}, {79, 14, 2, 3}}},
        Reading{"PartLabelBeforeStartRepeat",
                kHead + "K:G\nP:A\nGABc d4:|\nP:B\n|:e2f2 g4:|\n",
                {{67, 0, 0.5, 0}, {69, 0.5, 0.5, 0}, {71, 1, 0.5, 0}, {72, 1.5, 0.5, 0},
                 {74, 2, 2, 0}, {67, 4, 0.5, 1}, {69, 4.5, 0.5, 1}, {71, 5, 0.5, 1},
                 {72, 5.5, 0.5, 1}, {74, 6, 2, 1}, {76, 8, 1, 2}, {78, 9, 1, 2}, {79, 10, 2, 2},
                 {76, 12, 1, 3}, {78, 13, 1, 3}, {79, 14, 2, 3}}},
        // A repeat that a part label stands in the middle of still goes back to its start.
        Reading{"PartLabelInsideARepeat",
                kHead + "K:G\n|:GABc d4|\nP:B\ne2f2 g4:|\n",
                {{67, 0, 0.5, 0}, {69, 0.5, 0.5, 0}, {71, 1, 0.5, 0}, {72, 1.5, 0.5, 0},
                 {74, 2, 2, 0}, {76, 4, 1, 1}, {78, 5, 1, 1}, {79, 6, 2, 1}, {67, 8, 0.5, 2},
                 {69, 8.5, 0.5, 2}, {71, 9, 0.5, 2}, {72, 9.5, 0.5, 2}, {74, 10, 2, 2},
                 {76, 12, 1, 3}, {78, 13, 1, 3}, {79, 14, 2, 3}}},
        // Prose in a text block and directives are not music; nor is an odd quote in a comment.
        Reading{"TextBlockAndDirectives",
                kHead + "K:G\n%%begintext\nThis one came from Ann Ryan, who played it in G.\n"
                        "A fine reel: \"fast\" and (3 light.\n%%endtext\n%%MIDI program 73\n"
                        "GABc d4|\n%%vskip 10\ne2f2 g4|] % 6\" long\n",
                {{67, 0, 0.5, 0}, {69, 0.5, 0.5, 0}, {71, 1, 0.5, 0}, {72, 1.5, 0.5, 0},
                 {74, 2, 2, 0}, {76, 4, 1, 1}, {78, 5, 1, 1}, {79, 6, 2, 1}}},
        // Tuplets with an empty second or third number take the standard's defaults.
        Reading{"TupletWithoutItsTimeNumber",
                kHead + "K:G\nGABc d4|(3::2 c4d2 G4|]\n",
                {{67, 0, 0.5, 0}, {69, 0.5, 0.5, 0}, {71, 1, 0.5, 0}, {72, 1.5, 0.5, 0},
                 {74, 2, 2, 0}, {72, 4, 4.0 / 3, 1}, {74, 4 + 4.0 / 3, 2.0 / 3, 1},
                 {67, 6, 2, 1}}},
        Reading{"TupletWithoutItsNoteCount",
                kHead + "K:G\nGABc d4|(3:2: cde f4 z2|]\n",
                {{67, 0, 0.5, 0}, {69, 0.5, 0.5, 0}, {71, 1, 0.5, 0}, {72, 1.5, 0.5, 0},
                 {74, 2, 2, 0}, {72, 4, 1.0 / 3, 1}, {74, 4 + 1.0 / 3, 1.0 / 3, 1},
                 {76, 4 + 2.0 / 3, 1.0 / 3, 1}, {78, 5, 2, 1}}},
        Reading{"TupletWithBothNumbersEmpty",
                kHead + "K:G\nGABc d4|(3:: cde f4 z2|]\n",
                {{67, 0, 0.5, 0}, {69, 0.5, 0.5, 0}, {71, 1, 0.5, 0}, {72, 1.5, 0.5, 0},
                 {74, 2, 2, 0}, {72, 4, 1.0 / 3, 1}, {74, 4 + 1.0 / 3, 1.0 / 3, 1},
                 {76, 4 + 2.0 / 3, 1.0 / 3, 1}, {78, 5, 2, 1}}},
        // The key shown and stored is the key: what follows it in the field still plays.
        Reading{"KeyFieldWithSignsAndClef",
                kHead + "K:Dmix exp ^f clef=bass\nDEFG A2c2|]\n",
                {{62, 0, 0.5, 0}, {64, 0.5, 0.5, 0}, {66, 1, 0.5, 0}, {67, 1.5, 0.5, 0},
                 {69, 2, 1, 0}, {72, 3, 1, 0}},
                {},
                {"Tune", "", "4/4", "Dmix"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::state::abc_foreign_readings_tests
