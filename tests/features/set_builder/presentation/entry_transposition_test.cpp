// The transposition dialog of a set entry: the tonics in shift order, the original key of a
// moved tune, the texts of the chosen tonic, Apply and its failures, and the audition's stop
// chain.
#include "features/set_builder/presentation/editors/entry_transposition_dialog.h"

#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <stdexcept>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "features/set_builder/presentation/collection_sheets_fixture.h"
#include "reelvane_test_paths.h"
#include "support/state/library_tunes.h"

namespace reelvane::set_builder::testing {
namespace {

using library::Tune;

// Opens the transposition dialog on a small tune in D, chooses tonics and reads the labels, then
// applies, cancels or auditions. This helper builds the tunes from a catalogue version, and open()
// returns a future that holds the moved tune after Apply and nothing after a close without it.
// Failures are injected through the dialog's transposer or the harness's playback hook, which must
// be in place before the button that uses them. Text tables are installed globally, so the tests
// that load them put the previous ones back at the end.
Tune tuneIn(const QString& key, const QString& body) {
    Tune::Fields fields = state::testing::catalogueVersion(QStringLiteral("Drowsy Maggie"),
                                                           QStringLiteral("dm"),
                                                           QStringLiteral("dm1"))
                              .fields();
    fields.key = key;
    // The key field and the K: line take the same value, so the tune's data and its score agree.
    // Both places are filled in one arg() call, which never substitutes inside text it has just
    // inserted.
    fields.abc = QStringLiteral("X:1\nT:Drowsy Maggie\nM:4/4\nL:1/8\nK:%1\n%2\n").arg(key, body);
    return Tune(std::move(fields));
}

class EntryTranspositionTest : public CollectionSheetsTest {
protected:
    QFuture<std::optional<Tune>> open(const Tune& tune) {
        auto result = showEntryTranspositionDialog(page, state(), tune);
        settle();
        return result;
    }
    // Null when no dialog is open. Tests that open several close the earlier one first, so that
    // this finds the current one.
    EntryTranspositionDialog* dialogBody() const {
        return window.findChild<EntryTranspositionDialog*>();
    }
    // In D, so the expected shifts are easy to check: E is 2 semitones up.
    const Tune library = tuneIn(QStringLiteral("D"), QStringLiteral("DEFG ABcd|"));
};

TEST_F(EntryTranspositionTest, TonicsAreOrderedByShiftAndTheCurrentOneIsSelected) {
    auto result = open(library);
    EntryTranspositionDialog* d = dialogBody();
    ASSERT_NE(d, nullptr);
    const TranspositionChoices& choices = d->choices();
    ASSERT_EQ(choices.order.size(), 12u);
    // Starts at 1 to compare each tonic with the one before it. Shifts run from the highest rise
    // to the deepest fall, so order.back() is the lowest result; the test of a falling shift
    // relies on that.
    for (std::size_t i = 1; i < choices.order.size(); ++i) {
        EXPECT_GE(choices.resultFor(choices.order[i - 1])->semitones(),
                  choices.resultFor(choices.order[i])->semitones());
    }
    EXPECT_EQ(d->selectedTonic(), "D");
    EXPECT_EQ(choices.tonicLabel("D"), "D 原调");
    EXPECT_EQ(choices.intervalFor("D"), "0");
    EXPECT_FALSE(d->applyButton()->isEnabled()) << "no shift";
    d->choose(QStringLiteral("E"));
    EXPECT_TRUE(d->applyButton()->isEnabled());
    EXPECT_EQ(d->intervalLabel()->text(), "移调升高 2 半音");
    const auto& e = *d->selectedResult();
    EXPECT_EQ(d->rangeLabel()->text(), QStringLiteral("移调后音域:") + pitchName(e.lowestPitch()) +
                                           "–" + pitchName(e.highestPitch()));
    // The names follow from the pitch number: 60 is 5 × 12 + 0, C in octave 4; 70 is 5 × 12 + 10,
    // Bb in the same octave; 23 is 1 × 12 + 11, B in octave 0.
    EXPECT_EQ(pitchName(60), "C4");
    EXPECT_EQ(pitchName(70), "Bb4");
    EXPECT_EQ(pitchName(23), "B0");
}

TEST_F(EntryTranspositionTest, WithTheTablesARiseReadsAsTheSimplifiedChineseOverride) {
    const auto previous = l10n::TextTables::current();
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    // Loaded from the checkout and installed before the dialog opens. With the tables the same
    // rise of 2 reads differently from the built-in text checked in the test above.
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    auto result = open(library);
    dialogBody()->choose(QStringLiteral("E"));
    EXPECT_EQ(dialogBody()->intervalLabel()->text(), "上移 2 半音");
    routes->closeAll();
    settle();
    // A tune high in the range moves down.
    open(tuneIn(QStringLiteral("D"), QStringLiteral("fgab c'd'e'f'|")));
    const QString lowest = dialogBody()->choices().order.back();
    const int down = dialogBody()->choices().resultFor(lowest)->semitones();
    // Guards the expected text below: only a negative shift uses the falling wording, and its
    // amount is shown without a sign, so -2 would read as 2.
    ASSERT_LT(down, 0);
    dialogBody()->choose(lowest);
    EXPECT_EQ(dialogBody()->intervalLabel()->text(),
              QStringLiteral("下移 %1 半音").arg(-down));
    l10n::TextTables::install(previous);
}

TEST_F(EntryTranspositionTest, AMovedTuneOffersItsOriginalTonicAtZero) {
    // Moves the tune with the same computation the dialog uses, so D to E records a shift of 2.
    const Tune moved = state().collections().transposeSetTune(
        library, *TranspositionChoices::compute(state(), library).resultFor(QStringLiteral("E")));
    ASSERT_EQ(moved.semitones(), 2);
    auto result = open(moved);
    EntryTranspositionDialog* d = dialogBody();
    EXPECT_EQ(d->selectedTonic(), "E");
    EXPECT_EQ(d->choices().tonicLabel("D"), "D 原调");
    // Intervals count from the original key and not from the current one: the tune stands in E,
    // yet D reads 0 and not -2.
    EXPECT_EQ(d->choices().intervalFor("D"), "0");
    d->choose(QStringLiteral("D"));
    EXPECT_EQ(d->intervalLabel()->text(), "原调");
    press(QStringLiteral("set-transpose-apply"));
    ASSERT_TRUE(result.isFinished());
    ASSERT_TRUE(result.result().has_value());
    // Back in the original key the tune may carry no shift or a shift of 0; both count as unmoved.
    EXPECT_EQ(result.result()->semitones().value_or(0), 0);
    EXPECT_EQ(result.result()->key(), "D");
}

TEST_F(EntryTranspositionTest, WithoutAKeyEveryTonicFailsAndNothingCanBeApplied) {
    Tune::Fields fields = library.fields();
    // Only the score loses its K: line; the key field still says D. The failure therefore comes
    // from the score itself.
    fields.abc = QStringLiteral("X:1\nT:Drowsy Maggie\nDEFG ABcd|\n");
    auto result = open(Tune(std::move(fields)));
    EntryTranspositionDialog* d = dialogBody();
    for (const QString& tonic : d->choices().order) EXPECT_EQ(d->choices().intervalFor(tonic), "—");
    // isHidden() reads the label's own state, whereas isVisible() would also depend on its parents
    // being shown.
    EXPECT_FALSE(d->unsupportedLabel()->isHidden());
    EXPECT_FALSE(d->applyButton()->isEnabled());
    EXPECT_FALSE(d->auditionButton()->isEnabled());
}

TEST_F(EntryTranspositionTest, AFailedApplyIsShownInTheSheetAndNothingEscapes) {
    const auto previous = l10n::TextTables::current();
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QLocale::English)));
    struct Case {
        const char* name;
        std::function<std::exception_ptr()> failure;
        // Whether the chosen result survives the failure. A FormatException drops it and marks the
        // tonic as unsupported; other failures keep it and show an error, so that Apply can be
        // tried again.
        bool resultKept;
    };
    const std::vector<Case> cases = {
        {"unreadable score", [] { return std::make_exception_ptr(FormatException("bad ABC")); },
         false},
        {"state failure", [] { return std::make_exception_ptr(StateError("disk full")); }, true},
        {"standard failure", [] { return std::make_exception_ptr(std::length_error("long")); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = open(library);
        EntryTranspositionDialog* d = dialogBody();
        d->choose(QStringLiteral("E"));
        const auto failure = c.failure;
        // The return type is spelled out because the body only throws, and would otherwise be
        // deduced as void. The lambda holds its own copy of the failure.
        d->setTransposer([failure](const Tune&, const library::AbcTranspositionResult&) -> Tune {
            std::rethrow_exception(failure());
        });
        EXPECT_NO_THROW(press(QStringLiteral("set-transpose-apply")));
        EXPECT_FALSE(result.isFinished()) << "the sheet stays open";
        EXPECT_EQ(d->selectedResult().has_value(), c.resultKept);
        if (c.resultKept) {
            EXPECT_FALSE(d->errorLabel()->isHidden());
            EXPECT_EQ(d->errorLabel()->text(),
                      "Couldn't transpose this tune. Try again or choose another version.");
            d->choose(QStringLiteral("G"));
            // The line keeps its room, so the buttons below stay where they were.
            EXPECT_TRUE(d->errorLabel()->text().isEmpty()) << "another choice clears it";
        } else {
            EXPECT_FALSE(d->unsupportedLabel()->isHidden());
            EXPECT_TRUE(d->errorLabel()->text().isEmpty());
        }
        // A failed Apply leaves the dialog open, so each round closes it before the next one opens
        // its own.
        routes->closeAll();
        settle();
    }
    l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    l10n::TextTables::install(previous);
}

TEST_F(EntryTranspositionTest, TheAuditionPlaysTheMovedTuneAndAnotherTonicStopsIt) {
    auto result = open(library);
    EntryTranspositionDialog* d = dialogBody();
    d->choose(QStringLiteral("G"));
    d->toggleAudition();
    settle();
    ASSERT_EQ(h.playback.setPlays.size(), 1u);
    // What is played is the transposed tune, wrapped in a set: its first entry is in G, not in the
    // library's D.
    EXPECT_EQ(h.playback.setPlays[0].set.entries()[0].tune().key(), "G");
    EXPECT_TRUE(d->auditionStopForm());
    // Taken while the audition is playing, so that a rise can only come from the new choice.
    const int stops = h.playback.stops;
    d->choose(QStringLiteral("A"));
    settle();
    EXPECT_GT(h.playback.stops, stops);
    EXPECT_FALSE(d->auditionStopForm());
    EXPECT_FALSE(state().previews().previewing);
}

TEST_F(EntryTranspositionTest, ClosingWhileTheAuditionIsPreparedLeavesNothingPlaying) {
    // Holds the start of playback open: the future returned by the hook finishes only at
    // gate.finish(), which leaves room to cancel in between. The hook refers to this local, so it
    // is cleared before the test ends.
    QPromise<void> gate;
    gate.start();
    h.playback.onPlay = [&gate] { return gate.future(); };
    auto result = open(library);
    EntryTranspositionDialog* d = dialogBody();
    d->choose(QStringLiteral("G"));
    d->toggleAudition();
    settle();
    EXPECT_TRUE(d->auditionStopForm()) << "starting";
    press(QStringLiteral("set-transpose-cancel"));
    EXPECT_FALSE(result.isFinished()) << "the close waits for the audition's steps";
    h.playback.onPlay = nullptr;
    // Lets the pending start complete. The dialog can then stop it and finish its own close, with
    // no tune as the answer.
    gate.finish();
    settle();
    ASSERT_TRUE(result.isFinished());
    EXPECT_FALSE(result.result().has_value());
    EXPECT_FALSE(state().previews().previewing) << "the late take was stopped";
}

TEST_F(EntryTranspositionTest, AFailedAuditionShowsTheErrorAndTheDialogStaysUsable) {
    // The failure arrives through the returned future and is not thrown by the call itself.
    h.playback.onPlay = [] {
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(StateError("No sound font")));
    };
    auto result = open(library);
    EntryTranspositionDialog* d = dialogBody();
    d->choose(QStringLiteral("G"));
    d->toggleAudition();
    settle();
    EXPECT_FALSE(d->errorLabel()->isHidden());
    // Only the lead-in is compared; the text after the colon is left open.
    EXPECT_TRUE(d->errorLabel()->text().startsWith("谱面暂时无法显示:"))
        << d->errorLabel()->text().toStdString();
    EXPECT_FALSE(d->auditionStopForm());
    EXPECT_TRUE(d->applyButton()->isEnabled());
}

}  // namespace
}  // namespace reelvane::set_builder::testing
