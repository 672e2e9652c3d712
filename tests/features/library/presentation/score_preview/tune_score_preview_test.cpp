/*
 * Opens score previews of single tunes and of whole sets in a real window and checks what the
 * sheet shows and what it asks of playback. The fixture supplies a fake playback port, a state
 * harness and a score loader that answers at once. A test sets up that state first, opens the
 * sheet, lets the event queue run dry, then reads widgets by object name or the calls the port
 * recorded. Closing finishes the future returned on opening, which is how tests see that a preview
 * is over. The last test needs no window: it checks the position arithmetic alone.
 */
#include "features/library/presentation/score_preview/tune_score_preview.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/preview/preview_sheet.h"
#include "core/widgets/preview/preview_text.h"
#include "core/widgets/preview/preview_transport.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/presentation/score_preview/preview_score_area.h"
#include "features/library/presentation/score_preview/preview_score_position.h"
#include "features/score/domain/score_document.h"
#include "features/score/presentation/following_score_view/following_score_view.h"
#include "features/score/services/load_score_document.h"
#include "reelvane_test_paths.h"
#include "support/score_tune_documents.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace reelvane::library::tune_score_preview_tests {
namespace {

using playback::PlaybackStatus;
using state::MainMode;

// Runs many rounds because one handled event often posts the next: a finished future posts a
// continuation, which builds widgets, which post layout and paint events. Deferred deletes are
// sent by type, since processEvents() leaves them queued outside a running loop; without that line
// closed sheets would stay findable as children of the window.
void settle() {
    for (int i = 0; i < 40; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

/// A reel of eight measures in D, as the catalogue would hold it.
Tune eightBarReel(const QString& title, const QString& tuneId, const QString& settingId) {
    // Starts from a complete catalogue tune and swaps in real notation, so ids and type stay those
    // of the catalogue while the score has measures to point at.
    Tune::Fields fields = state::testing::catalogueVersion(title, tuneId, settingId).fields();
    // With L:1/8 and M:4/4 a measure holds eight eighths, which is four quarters. Quarter 4.0 is
    // therefore the start of the second measure and 8.0 the start of the third; the double-tap
    // tests below use these values. Both halves are repeated.
    fields.abc = QStringLiteral("X:1\nT:%1\nR:reel\nM:4/4\nL:1/8\nK:D\n"
                                "|:ABcd efga|bagf edcB|ABcd efga|bagf e2d2:|\n"
                                "|:fgaf gefd|edcB A2FA|fgaf gefd|edcB d4:|\n")
                     .arg(title);
    return Tune(std::move(fields));
}

// Holds one window with a page and a route stack, over a fresh state for each test. Settings that
// belong to the process, such as animations and the installed localization, are put back in
// TearDown so that they don't leak into the next test.
class TuneScorePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With animations off a route is opened or closed within settle(), with no transition time
        // to wait for.
        widgets::Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        // The Chinese labels expected below come from this fallback localization; the tests for
        // English install their own after SetUp.
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        state().library().setTunes(tunes);
        window.resize(1280, 800);
        page = new QWidget(&window);
        stack = widgets::RouteStack::install(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // Sheets are closed and their deferred deletes delivered while the state they were opened
        // with still exists.
        stack->closeAll();
        settle();
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    }

    state::AppState& state() { return *harness.state; }
    state::testing::FakePlayback& port() { return *harness.playback; }

    // Opens the preview and lets it come up. A future that is already finished may carry an
    // exception, which waitForFinished() rethrows so that it is reported as a test failure here. A
    // pending future is left alone, because waiting for it would block the thread that has to
    // close the sheet.
    QFuture<void> openTune(const Tune& tune, TunePreviewOptions options = {}) {
        QFuture<void> shown = showTuneScorePreview(page, state(), tune, std::move(options));
        settle();
        if (shown.isFinished()) {
            try {
                QFuture<void>(shown).waitForFinished();
            } catch (const std::exception& error) {
                ADD_FAILURE() << "the preview failed: " << error.what();
            }
        }
        return shown;
    }
    // Gives an empty string when the line is missing, so a comparison fails with a message instead
    // of dereferencing null.
    QString detailsLine() const {
        const auto* line = find<widgets::PreviewText>(QStringLiteral("preview-version-details"));
        return line == nullptr ? QString() : line->text();
    }
    widgets::PreviewSheet* sheet() const { return window.findChild<widgets::PreviewSheet*>(); }
    // Searches inside the open sheet and gives null both when there is no sheet and when the sheet
    // lacks such a widget.
    template <class W = QWidget>
    W* find(const QString& name) const {
        return sheet() == nullptr ? nullptr : sheet()->findChild<W*>(name);
    }
    score::FollowingScoreView* view() const { return window.findChild<score::FollowingScoreView*>(); }
    // Dereferences view() unchecked, so a score must already be on screen.
    double shownQuarter() const { return view()->inputs().positionQuarter; }

    static QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

    // Members are destroyed in reverse order, so the window and its widgets go before the loader
    // and the state declared above it.
    state::testing::StateHarness harness;
    std::vector<Tune> tunes{eightBarReel(QStringLiteral("The Silver Spear"), "t1", "s1"),
                            eightBarReel(QStringLiteral("The Maid Behind the Bar"), "t2", "s2"),
                            eightBarReel(QStringLiteral("Drowsy Maggie"), "t3", "s3")};
    // Answers with a future that is already finished, so settle() is enough to bring up the score.
    // A test that needs another answer declares its own loader on top of this one.
    score::ScopedScoreDocumentLoad load{[](const set_builder::TradSet& set, bool) {
        return QtFuture::makeReadyFuture(reelvane::testing::scoreDocumentOfSet(set));
    }};
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* stack = nullptr;
};

// --- Actions ---------------------------------------------------------------------------------

struct ActionCase {
    // Becomes the suffix of the test's name, so it may hold letters, digits and underscores but no
    // spaces or hyphens.
    const char* name;
    bool replace = false;
    bool addToSet = false;
    bool practice = true;
    bool confirmer = false;
    // Decides the main button's text when there is no confirmer, no replace action and no
    // add-to-set action.
    MainMode mode = MainMode::practice;
    /// The main button's text; empty: no main button.
    const char* primary = "";
    bool addToPlayer = false;
    bool noteIcon = false;
};

// Adds the parameter to the common fixture, so the table cases run with the same window, state and
// loader as the plain tests.
class TunePreviewActions : public TuneScorePreviewTest,
                           public ::testing::WithParamInterface<ActionCase> {};

// Builds the options from one row, opens the sheet and compares its buttons with the row's
// expectations.
TEST_P(TunePreviewActions, ChoosesTheButtons) {
    const ActionCase& c = GetParam();
    TunePreviewOptions options;
    QStringList done;
    // A callback is set only when its flag is, because leaving it out is itself the input: the
    // sheet picks its buttons by which callbacks exist.
    if (c.replace) options.onReplaceVersion = [&done] {
        done.append(QStringLiteral("replace"));
        return ready();
    };
    if (c.addToSet) options.onAddToSet = [&done](const Tune&) {
        done.append(QStringLiteral("addToSet"));
        return ready();
    };
    if (c.practice) options.onPractice = [&done](const Tune&) {
        done.append(QStringLiteral("practice"));
        return ready();
    };
    // Counts the confirmer's calls, so the add-to-set row can show that the question was not put.
    int asked = 0;
    if (c.confirmer) {
        state().scene().playbackSceneConfirmer = [&asked](MainMode) {
            ++asked;
            return QtFuture::makeReadyFuture(true);
        };
    }
    state().practice().mainMode = c.mode;
    openTune(tunes[0], std::move(options));
    auto* primary = find<QPushButton>(QStringLiteral("preview-start-practice"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("preview-add-to-player")) != nullptr, c.addToPlayer);
    // An empty text stands for the case without a main button, and there is nothing further to
    // check on it.
    if (QByteArray(c.primary).isEmpty()) {
        EXPECT_EQ(primary, nullptr);
        return;
    }
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->text(), QString::fromUtf8(c.primary));
    EXPECT_EQ(!primary->icon().isNull(), c.noteIcon);
    // The exact list comparison proves that the click ran the add-to-set action once and did not
    // run practice as well, though that callback is also set in this row.
    if (c.addToSet) {
        primary->click();
        settle();
        EXPECT_EQ(done, QStringList{QStringLiteral("addToSet")});
        EXPECT_EQ(asked, 0) << "adding to a set never asks to switch scenes";
    }
}

// The rows fix an order of precedence. Replace and add-to-set win although practice is also
// offered. Failing those, a confirmer gives two buttons without a note icon, whatever the main one
// would otherwise say. Without a confirmer one button with the icon remains, and the mode chooses
// its text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TunePreviewActions,
    ::testing::Values(
        ActionCase{.name = "replace_wins_over_practice", .replace = true, .primary = "更换版本"},
        ActionCase{.name = "add_to_set", .addToSet = true, .confirmer = true, .primary = "加入组曲"},
        ActionCase{.name = "confirmer_gives_two_buttons", .confirmer = true, .primary = "开始练习",
                   .addToPlayer = true},
        ActionCase{.name = "player_mode_without_confirmer", .mode = MainMode::player,
                   .primary = "加入播放器", .noteIcon = true},
        ActionCase{.name = "practice_mode_without_confirmer", .primary = "开始练习", .noteIcon = true},
        ActionCase{.name = "no_practice", .practice = false}),
    [](const auto& info) { return std::string(info.param.name); });

// In player mode the main button must not run the practice callback, although it is the same
// widget by name; the preview still closes.
TEST_F(TuneScorePreviewTest, PlayerModeWithoutConfirmerAddsToThePlayer) {
    state().practice().mainMode = MainMode::player;
    bool practised = false;
    QFuture<void> shown = openTune(tunes[0], {.onPractice = [&practised](const Tune&) {
                                                  practised = true;
                                                  return ready();
                                              }});
    find<QPushButton>(QStringLiteral("preview-start-practice"))->click();
    settle();
    EXPECT_FALSE(practised);
    EXPECT_TRUE(shown.isFinished());
}

TEST_F(TuneScorePreviewTest, EnglishReplaceLabelIsSpelledRight) {
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    // The text tables are shared by the whole process, so the current ones are kept to be put back
    // at the end. The locale needs no such care here, since TearDown resets it.
    const auto previous = l10n::TextTables::current();
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    openTune(tunes[0], {.onReplaceVersion = [] { return ready(); }});
    // A non-fatal check, so that a wrong label doesn't return early and skip the line that puts
    // the tables back.
    EXPECT_EQ(find<QPushButton>(QStringLiteral("preview-start-practice"))->text(),
              QStringLiteral("Replace"));
    l10n::TextTables::install(previous);
}

// --- Metadata --------------------------------------------------------------------------------

TEST_F(TuneScorePreviewTest, UnknownPositionReadsAsTheOnlyVersion) {
    // This tune is not among the three the fixture puts in the library, so its place among
    // versions can't be looked up and has to read 1/1.
    const Tune stranger = eightBarReel(QStringLiteral("Not In The Library"), "t9", "s9");
    openTune(stranger);
    EXPECT_TRUE(detailsLine().startsWith(QStringLiteral("版本 1/1  Reel  4/4  Dmaj  ")))
        << detailsLine().toStdString();
    // The first sheet has to be gone before the second opens, otherwise the lookup by name could
    // read the old one.
    stack->closeAll();
    settle();
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    openTune(stranger);
    EXPECT_TRUE(detailsLine().startsWith(QStringLiteral("Ver. 1/1"))) << detailsLine().toStdString();
}

TEST_F(TuneScorePreviewTest, ImportedTuneIsNamedByItsImportIdAndACatalogueTuneNeverCalledImported) {
    const Tune imported = state::testing::importedTune(QStringLiteral("My Jig"), QStringLiteral("7"));
    openTune(imported);
    EXPECT_EQ(find<widgets::PreviewText>(QStringLiteral("preview-tune-id"))->text(),
              QStringLiteral("ID:RV-7"));
    stack->closeAll();
    settle();
    // A catalogue setting without an outside-site id has no id to show, and is no import.
    openTune(tunes[0]);
    EXPECT_EQ(window.findChild<widgets::PreviewText*>(QStringLiteral("preview-tune-id")), nullptr);
    stack->closeAll();
    settle();
    // Turns a catalogue tune into one with an asset path and no catalogue ids. It has no number to
    // show, so the plain label for an import is expected in place of an id.
    Tune::Fields pasted = tunes[1].fields();
    pasted.assetPath = QStringLiteral("pasted.abc");
    pasted.catalogTuneId.reset();
    pasted.catalogSettingId.reset();
    openTune(Tune(pasted));
    EXPECT_EQ(find<widgets::PreviewText>(QStringLiteral("preview-tune-id"))->text(),
              QStringLiteral("导入曲目"));
}

TEST_F(TuneScorePreviewTest, RepairedMeterOfTheScoreReplacesTheCatalogueMeter) {
    // Loaded on a worker, as the program loads it.
    score::ScopedScoreDocumentLoad repaired{
        reelvane::testing::compiledScoreDocumentLoad(QStringLiteral("2/2"))};
    // Set before opening, together with the loader above that yields a 2/2 score, while the tune
    // itself says 4/4.
    port().repair = true;
    openTune(tunes[0]);
    // Here the score comes from a worker, so settle() alone may be too early. The wait ends as
    // soon as the view appears and gives up after 200 pauses of 10 ms, about two seconds.
    for (int i = 0; i < 200 && view() == nullptr; ++i) {
        QTest::qWait(10);
        settle();
    }
    ASSERT_NE(view(), nullptr);
    EXPECT_TRUE(detailsLine().startsWith(QStringLiteral("版本 1/1  Reel  2/2  Dmaj")))
        << detailsLine().toStdString();
    stack->closeAll();
    settle();
    // The same loader stays in place, so the repair flag is what differs from the first half, and
    // the details line must show the tune's own 4/4 again.
    port().repair = false;
    openTune(tunes[0]);
    EXPECT_TRUE(detailsLine().startsWith(QStringLiteral("版本 1/1  Reel  4/4  Dmaj")))
        << detailsLine().toStdString();
}

// --- The score's position --------------------------------------------------------------------

TEST_F(TuneScorePreviewTest, ScoreRestsAtTheStartWhileNoPreviewRuns) {
    // The port reports a position as if something were already under way, which must not move a
    // score whose preview hasn't started.
    port().scoreQuarter = 9.0;
    port().position = 4000;
    openTune(tunes[0]);
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(shownQuarter(), 0.0);
    // A notification makes listeners read the port again; the score must still rest at 0.
    port().notifyListeners();
    EXPECT_EQ(shownQuarter(), 0.0);
}

TEST_F(TuneScorePreviewTest, ChosenStartShowsItsQuarter) {
    openTune(tunes[0]);
    auto* area = window.findChild<PreviewScoreArea*>();
    ASSERT_NE(area, nullptr);
    sheet()->transport()->moveTo(0.5);
    // The expected quarter is computed from the set the preview itself is built on, so that both
    // sides use the same tempo and repeats.
    const set_builder::TradSet set = state().previews().previewSetFor(tunes[0]);
    const score::SharedScoreDocument document = reelvane::testing::scoreDocumentOfSet(set);
    EXPECT_NEAR(shownQuarter(), document->quarterForProgress(set, 0.5), 1e-9);
    // Guards the comparison above, which would also hold if both values were zero.
    EXPECT_GT(shownQuarter(), 0.0);
}

TEST_F(TuneScorePreviewTest, DoubleTapWhileIdleStartsThePreviewThere) {
    // Holds the start of playback open until finish() is called, so the test can look at the sheet
    // while the start is in flight.
    QPromise<void> start;
    start.start();
    port().onPlay = [&start] { return start.future(); };
    openTune(tunes[0]);
    view()->inputs().onMeasureDoubleTap(8.0);
    settle();
    EXPECT_EQ(shownQuarter(), 8.0) << "the pending quarter wins while the start is in flight";
    ASSERT_EQ(port().setPlays.size(), 1u);
    EXPECT_EQ(port().setPlays[0].start.startScoreQuarter, std::optional(8.0));
    // The port is made to report playing before the promise finishes, so that the code waiting on
    // it finds playback running when it continues.
    port().onPlay = nullptr;
    port().playbackStatus = PlaybackStatus::playing;
    start.finish();
    settle();
    EXPECT_TRUE(state().previews().previewing);
}

TEST_F(TuneScorePreviewTest, DoubleTapWhilePlayingSeeksAndWhilePausedAlsoResumes) {
    openTune(tunes[0]);
    sheet()->transport()->pressToggle();
    settle();
    ASSERT_TRUE(state().previews().previewing);
    ASSERT_EQ(port().setPlays.size(), 1u);
    // The fake's answer when asked for the progress of a quarter. Seeks therefore go to 0.25 for
    // the tap at 8.0 and the one at 4.0 alike; the recorded question shows which quarter was asked
    // about.
    port().scoreProgress = 0.25;
    // The port is asked with a whole number of beats per minute, so the set's tempo is rounded in
    // the same way for the comparison.
    const int bpm = static_cast<int>(std::lround(state().previews().previewSetFor(tunes[0]).baseQuarterBpm()));

    view()->inputs().onMeasureDoubleTap(8.0);
    settle();
    EXPECT_EQ(port().setPlays.size(), 1u) << "no new take";
    EXPECT_EQ(port().seeks, std::vector<double>{0.25});
    ASSERT_FALSE(port().progressQuestions.empty());
    EXPECT_EQ(port().progressQuestions.back(), std::make_pair(bpm, 8.0));
    EXPECT_EQ(port().resumes, 0);

    // From here the port is paused, so the next tap has to seek and then resume.
    port().settle(PlaybackStatus::paused);
    view()->inputs().onMeasureDoubleTap(4.0);
    settle();
    EXPECT_EQ(port().seeks.size(), 2u);
    EXPECT_EQ(port().resumes, 1);
    // Checks the order too: resuming first would sound a moment of the old place before the jump.
    EXPECT_EQ(port().calls.mid(port().calls.size() - 2),
              (QStringList{QStringLiteral("seek(0.25)"), QStringLiteral("resume()")}));
}

// --- Closing ---------------------------------------------------------------------------------

TEST_F(TuneScorePreviewTest, EscapeStopsAPlayingPreviewAndGivesPlaybackBack) {
    QFuture<void> shown = openTune(tunes[0]);
    sheet()->transport()->pressToggle();
    settle();
    ASSERT_TRUE(state().previews().previewing);
    // Taken as a baseline, since opening and starting may already have called stop.
    const int stops = port().stops;
    QTest::keyClick(stack->top(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(state().previews().previewing);
    EXPECT_GT(port().stops, stops);
    EXPECT_TRUE(shown.isFinished());
    EXPECT_EQ(window.findChild<widgets::PreviewSheet*>(), nullptr);
}

TEST_F(TuneScorePreviewTest, AutoplayClosedBeforeTheFirstPaintStartsNothing) {
    state().settings().autoplayPreview = true;
    // Calls the function directly because openTune() would settle, and with that let the sheet
    // paint and autoplay begin.
    QFuture<void> shown = showTuneScorePreview(page, state(), tunes[0]);
    stack->closeAll();
    settle();
    EXPECT_TRUE(port().setPlays.empty());
    EXPECT_TRUE(shown.isFinished());
}

TEST_F(TuneScorePreviewTest, AutoplayStartsOnceShown) {
    state().settings().autoplayPreview = true;
    openTune(tunes[0]);
    // One play and one preparation: neither repeated paints nor the arriving score may start it
    // again.
    EXPECT_EQ(port().setPlays.size(), 1u);
    EXPECT_EQ(port().scorePreparations.size(), 1u);
}

TEST_F(TuneScorePreviewTest, FailedScoreKeepsTheTransport) {
    // Takes over from the fixture's loader for this test and delivers its error through the
    // future, as a load that fails later would.
    score::ScopedScoreDocumentLoad failing{[](const set_builder::TradSet&, bool) {
        return QtFuture::makeExceptionalFuture<score::SharedScoreDocument>(
            std::make_exception_ptr(std::runtime_error("broken map")));
    }};
    openTune(tunes[0]);
    auto* area = window.findChild<PreviewScoreArea*>();
    ASSERT_NE(area, nullptr);
    ASSERT_NE(area->failure(), nullptr);
    EXPECT_TRUE(area->failure()->text().contains(QStringLiteral("broken map")));
    EXPECT_NE(sheet()->transport(), nullptr);
    // Without a score there are no measures to snap to, so 0.37 must come back unchanged.
    EXPECT_DOUBLE_EQ(sheet()->transport()->inputs().snapProgress(0.37), 0.37);
}

// --- Sets ------------------------------------------------------------------------------------

set_builder::TradSet setOf(const std::vector<Tune>& tunes) {
    // Makes one entry for each tune and keeps their order, so the boundaries on the transport can
    // be predicted from the vector.
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Catalogue set");
    for (const Tune& tune : tunes) {
        fields.entries.push_back(state::SavedCollections::newSetEntry(tune, 1));
    }
    return set_builder::TradSet(fields);
}

TEST_F(TuneScorePreviewTest, SetPreviewMarksWhereItsTunesMeet) {
    QFuture<void> shown = showSetScorePreview(page, state(), setOf(tunes), QStringLiteral("77"),
                                              [] { return ready(); });
    settle();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(find<widgets::PreviewText>(QStringLiteral("catalog-set-preview-id"))->text(),
              QStringLiteral("Set ID:77"));
    const std::vector<double> boundaries = sheet()->transport()->shownBoundaries();
    // Three tunes meet at two places; the start and end of the set don't count as boundaries.
    ASSERT_EQ(boundaries.size(), 2u);
    // The tunes share the same notation apart from the title, so they last equally long and meet
    // near one third and two thirds. The tolerance leaves room for small offsets.
    EXPECT_NEAR(boundaries[0], 1.0 / 3, 0.02);
    EXPECT_NEAR(boundaries[1], 2.0 / 3, 0.02);
    EXPECT_EQ(find(QStringLiteral("preview-favorite-toggle")), nullptr);
    EXPECT_TRUE(view()->inputs().showSectionHeaders);
}

TEST_F(TuneScorePreviewTest, OneEntrySetHasNoTicks) {
    // A single entry has no neighbour to meet, and the set is opened without an id.
    showSetScorePreview(page, state(), setOf({tunes[0]}), std::nullopt, [] { return ready(); });
    settle();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->transport()->shownBoundaries().empty());
}

// --- Pure positions --------------------------------------------------------------------------

TEST(PreviewScorePosition, RestsAtZeroUnlessRunningAndClampsToTheScore) {
    // The flag decides first: a quarter of 12 is ignored while nothing runs.
    EXPECT_EQ(previewScorePositionQuarter(false, 12.0, 32.0), 0.0);
    EXPECT_EQ(previewScorePositionQuarter(true, 12.0, 32.0), 12.0);
    // A position past the end is held at the score's length, so 40 of 32 gives 32; the next line
    // does the same at the lower end, where -1 gives 0.
    EXPECT_EQ(previewScorePositionQuarter(true, 40.0, 32.0), 32.0);
    EXPECT_EQ(previewScorePositionQuarter(true, -1.0, 32.0), 0.0);
}

}  // namespace
}  // namespace reelvane::library::tune_score_preview_tests
