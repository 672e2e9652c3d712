/*
 * Opens the sheet in a real window with a route stack, over a fake controller and callbacks that
 * write their names into one list, so a test can check both what was asked and in which order. A
 * test takes the inputs from RecordedPreview, changes the fields it is about and passes them to
 * open(), then works the sheet through its buttons, slider or keys. Results that come through
 * futures or deferred deletion are read after settle(). The future from showPreviewSheet() stays
 * unfinished while the sheet is open and carries the failure of a chosen action.
 */
#include "core/widgets/preview/preview_sheet.h"

#include "core/playback/playback_segment.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/notices/playback_failure_banner.h"
#include "core/widgets/preview/preview_boundary_track_shape.h"
#include "core/widgets/preview/preview_text.h"
#include "core/widgets/preview/preview_transport.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace reelvane::widgets::preview_sheet_tests {
namespace {

using playback::PlaybackStatus;
using state::testing::FakePlayback;

// Goes round many times because handling one event can queue the next: a finished future runs its
// continuation, that closes a route, and the route is deleted later still. DeferredDelete is sent
// by name since processEvents() does not deliver it when no event loop is running. Nothing here
// sleeps, so work that waits for a timer may not be done on return.
void settle() {
    for (int i = 0; i < 30; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

/// A preview that records what the sheet asks of it, over a fake controller.
struct RecordedPreview {
    FakePlayback controller;
    bool active = false;
    QStringList calls;
    // While set, start() hands out this promise's future and changes neither `active` nor the
    // controller; the test finishes the promise itself to end the start.
    std::optional<QPromise<void>> heldStart;
    // Looked at before `heldStart`, so with both set the start fails.
    bool failStart = false;

    // The callbacks keep a pointer to this object and read its fields when called, so it has to
    // outlive the sheet, and a field changed after opening still counts.
    PreviewSheetInputs inputs() {
        PreviewSheetInputs in;
        in.title = QStringLiteral("The Silver Spear");
        in.details = QStringLiteral("Ver. 1/2  Reel  4/4  Dmaj  112 BPM");
        in.scoreMode = QStringLiteral("staff");
        in.controller = &controller;
        in.isPreviewActive = [this] { return active; };
        in.onPlay = [this] { return start(QStringLiteral("play")); };
        in.onPlayFrom = [this](double p) { return start(QStringLiteral("playFrom(%1)").arg(p)); };
        in.onPositionChanged = [this](std::optional<double> p) {
            // An empty position is written as "position()", which tells a cleared start point from
            // a start at 0, written "position(0)".
            calls.append(p ? QStringLiteral("position(%1)").arg(*p) : QStringLiteral("position()"));
        };
        // Snaps to tenths: 0.43 becomes 4.3, rounds to 4 and gives 0.4. One tenth is the measure
        // that the arrow key test steps by.
        in.snapProgress = [](double p) { return std::round(p * 10) / 10; };
        in.pause = [this] {
            calls.append(QStringLiteral("pause"));
            return controller.pause();
        };
        in.stopPreview = [this] {
            calls.append(QStringLiteral("stopPreview"));
            active = false;
            return QtFuture::makeReadyFuture();
        };
        in.onClosed = [this] { calls.append(QStringLiteral("closed")); };
        in.onFirstFrame = [this] { calls.append(QStringLiteral("firstFrame")); };
        return in;
    }

    QFuture<void> start(const QString& name) {
        // Written down before the outcome is chosen, so a failed or pending start appears in
        // `calls` as well.
        calls.append(name);
        if (failStart) {
            return QtFuture::makeExceptionalFuture(
                std::make_exception_ptr(std::runtime_error("no sound device")));
        }
        if (heldStart) return heldStart->future();
        // Set before the controller changes status, so whoever reacts to `playing` by asking
        // isPreviewActive already gets true.
        active = true;
        controller.settle(PlaybackStatus::playing);
        return QtFuture::makeReadyFuture();
    }

    // Makes an action that succeeds at once; its name in `calls` shows when the sheet ran it.
    std::function<QFuture<void>()> action(const QString& name) {
        return [this, name] {
            calls.append(name);
            return QtFuture::makeReadyFuture();
        };
    }
};

class PreviewSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // settle() does not wait for time to pass, so an animated route could still be opening or
        // closing when a test looks. The switch is static, hence TearDown turns it on again.
        Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        window.resize(1280, 800);
        page = new QWidget(&window);
        stack = RouteStack::install(&window);
        window.show();
        // The first frame, and autoplay with it, depends on a paint, which needs an exposed
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // `preview` is declared after `window` and so is destroyed before it. Closing the routes
        // and letting the deletions run here keeps a sheet from outliving the callbacks' target.
        stack->closeAll();
        settle();
        Route::setAnimationsEnabled(true);
    }

    QFuture<void> open(PreviewSheetInputs in) {
        QFuture<void> shown = showPreviewSheet(page, std::move(in));
        // After this the first frame has been painted, so `calls` already begins with "firstFrame"
        // when open() returns.
        settle();
        return shown;
    }
    // Looked up anew on each call, never kept: null means that the sheet has been deleted, which
    // is how tests see that it closed. Call settle() first, or a closed sheet may still be found.
    PreviewSheet* sheet() const { return window.findChild<PreviewSheet*>(); }
    template <class W = QWidget>
    W* find(const QString& name) const {
        // Null stands for a missing child and for a missing sheet alike, so a test that expects
        // null should also find something that is there.
        return sheet() == nullptr ? nullptr : sheet()->findChild<W*>(name);
    }

    QWidget window;
    QWidget* page = nullptr;
    RouteStack* stack = nullptr;
    RecordedPreview preview;
};

// One set of inputs with what should come of it. `replace` and `addToSet` change only the label
// passed in; without either, the sheet's own label is expected, which is the default of `label`.
struct ButtonCase {
    const char* name;
    bool replace = false;
    bool addToSet = false;
    bool twoButtons = false;
    bool primary = true;
    bool practiceIcon = false;
    const char* label = "开始练习";
};

class PreviewSheetButtons : public PreviewSheetTest,
                            public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(PreviewSheetButtons, ShowsTheActionsItIsGiven) {
    const ButtonCase& c = GetParam();
    PreviewSheetInputs in = preview.inputs();
    if (c.primary) in.onPrimaryAction = preview.action(QStringLiteral("primary"));
    if (c.twoButtons) in.onAddToPlayer = preview.action(QStringLiteral("player"));
    if (c.replace) in.primaryLabel = QStringLiteral("更换版本");
    if (c.addToSet) in.primaryLabel = QStringLiteral("加入组曲");
    in.primaryIsPractice = c.practiceIcon;
    open(std::move(in));
    auto* primary = find<QPushButton>(QStringLiteral("preview-start-practice"));
    auto* player = find<QPushButton>(QStringLiteral("preview-add-to-player"));
    // Stops here on a mismatch, because the checks below use the pointer; the case without a
    // primary action ends at the return.
    ASSERT_EQ(primary != nullptr, c.primary);
    EXPECT_EQ(player != nullptr, c.twoButtons);
    if (primary == nullptr) return;
    EXPECT_EQ(primary->text(), QString::fromUtf8(c.label));
    // The practice icon needs the button to stand alone: "two_buttons" and "lone_practice" both
    // ask for it, and just the second shows it.
    EXPECT_EQ(!primary->icon().isNull(), c.practiceIcon && !c.twoButtons);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewSheetButtons,
    ::testing::Values(ButtonCase{.name = "replace", .replace = true, .label = "更换版本"},
                      ButtonCase{.name = "add_to_set", .addToSet = true, .label = "加入组曲"},
                      ButtonCase{.name = "two_buttons", .twoButtons = true, .practiceIcon = true},
                      ButtonCase{.name = "lone_practice", .practiceIcon = true},
                      ButtonCase{.name = "none", .primary = false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewSheetTest, RefusedLeaveKeepsTheSheetAndThePreview) {
    // Set by hand, with no start recorded, so that leaving would have a preview to stop.
    preview.active = true;
    PreviewSheetInputs in = preview.inputs();
    in.onPrimaryAction = preview.action(QStringLiteral("practice"));
    in.onAddToPlayer = preview.action(QStringLiteral("player"));
    QStringList asked;
    in.confirmLeave = [&asked](bool toPlayer) {
        asked.append(toPlayer ? QStringLiteral("player") : QStringLiteral("practice"));
        return QtFuture::makeReadyFuture(false);
    };
    QFuture<void> shown = open(std::move(in));
    // Drops the "firstFrame" from opening; whatever is in the list afterwards was caused by the
    // click.
    preview.calls.clear();
    find<QPushButton>(QStringLiteral("preview-add-to-player"))->click();
    settle();
    EXPECT_EQ(asked, QStringList{QStringLiteral("player")});
    EXPECT_TRUE(preview.calls.isEmpty()) << preview.calls.join(u',').toStdString();
    EXPECT_NE(sheet(), nullptr);
    EXPECT_TRUE(preview.active);
    // A refusal leaves the sheet's future open as well, so the caller still waits and the user can
    // choose again.
    EXPECT_FALSE(shown.isFinished());
}

TEST_F(PreviewSheetTest, LoneActionLeavesWithoutAskingAndWaitsForThePendingStart) {
    preview.heldStart.emplace();
    // Started but not finished, so the press on play below leaves a start pending for the action
    // to wait on.
    preview.heldStart->start();
    PreviewSheetInputs in = preview.inputs();
    in.onPrimaryAction = preview.action(QStringLiteral("addToSet"));
    in.primaryLabel = QStringLiteral("加入组曲");
    bool asked = false;
    in.confirmLeave = [&asked](bool) {
        asked = true;
        // Answers yes, so being asked would not hold anything up; `asked` alone shows whether the
        // question was put.
        return QtFuture::makeReadyFuture(true);
    };
    QFuture<void> shown = open(std::move(in));
    find<QPushButton>(QStringLiteral("preview-toggle"))->click();
    settle();
    find<QPushButton>(QStringLiteral("preview-start-practice"))->click();
    settle();
    EXPECT_EQ(sheet(), nullptr) << "the sheet closes at once";
    EXPECT_FALSE(preview.calls.contains(QStringLiteral("addToSet")));
    // A held start does not set this itself. It has to be true before the promise finishes, so
    // that the code waiting on the start finds an active preview to stop.
    preview.active = true;
    preview.heldStart->finish();
    settle();
    EXPECT_FALSE(asked);
    // The order is the point: the sheet closes at once, the preview is stopped when its start has
    // finished, and the action runs last, after the stop.
    EXPECT_EQ(preview.calls, (QStringList{"firstFrame", "play", "closed", "stopPreview", "addToSet"}));
    EXPECT_TRUE(shown.isFinished());
}

TEST_F(PreviewSheetTest, FailedStartStillRunsTheChosenAction) {
    preview.failStart = true;
    PreviewSheetInputs in = preview.inputs();
    in.onPrimaryAction = preview.action(QStringLiteral("practice"));
    QFuture<void> shown = open(std::move(in));
    find<QPushButton>(QStringLiteral("preview-toggle"))->click();
    settle();
    find<QPushButton>(QStringLiteral("preview-start-practice"))->click();
    settle();
    EXPECT_TRUE(preview.calls.contains(QStringLiteral("practice")));
    ASSERT_TRUE(shown.isFinished());
    // waitForFinished() throws again what a future holds, so this shows that the start's failure
    // did not reach the caller. An action's failure does, as the next test checks.
    EXPECT_NO_THROW(QFuture<void>(shown).waitForFinished());
}

TEST_F(PreviewSheetTest, FailingActionFailsTheSheet) {
    PreviewSheetInputs in = preview.inputs();
    in.onPrimaryAction = [] {
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("full")));
    };
    QFuture<void> shown = open(std::move(in));
    find<QPushButton>(QStringLiteral("preview-start-practice"))->click();
    settle();
    ASSERT_TRUE(shown.isFinished());
    EXPECT_THROW(QFuture<void>(shown).waitForFinished(), std::runtime_error);
}

TEST_F(PreviewSheetTest, ClosingStopsAnActivePreview) {
    preview.active = true;
    QFuture<void> shown = open(preview.inputs());
    // Sent to the route on top of the stack, so closing by key takes the same way as for the user.
    QTest::keyClick(stack->top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(preview.calls.contains(QStringLiteral("stopPreview")));
    EXPECT_FALSE(preview.active);
    EXPECT_TRUE(shown.isFinished());
}

TEST_F(PreviewSheetTest, AutoplayStartsAfterTheFirstPaintOnly) {
    PreviewSheetInputs in = preview.inputs();
    in.autoplay = true;
    // Calls showPreviewSheet() directly since open() would settle and paint. The inputs are
    // copied, not moved, because the second opening below needs them.
    QFuture<void> shown = showPreviewSheet(page, in);
    stack->closeAll();  // closed before anything was painted
    // Gives an autoplay that was wrongly queued the chance to run before the list is checked.
    settle();
    EXPECT_FALSE(preview.calls.contains(QStringLiteral("play")));
    EXPECT_FALSE(preview.calls.contains(QStringLiteral("firstFrame")));

    open(std::move(in));
    EXPECT_TRUE(preview.calls.contains(QStringLiteral("firstFrame")));
    EXPECT_TRUE(preview.calls.contains(QStringLiteral("play")));
}

TEST_F(PreviewSheetTest, SetHeaderShowsNeitherFavouriteNorTuneInformation) {
    PreviewSheetInputs in = preview.inputs();
    in.catalogSetHeader = true;
    in.catalogSetId = QStringLiteral("1432");
    in.onPrimaryAction = preview.action(QStringLiteral("add"));
    in.primaryLabel = QStringLiteral("加入组曲列表");
    // The favourite, tune information and player callbacks are all supplied, so it is the set
    // header that keeps their buttons away, not a missing callback.
    in.isFavorite = [] { return true; };
    in.onToggleFavorite = [] {};
    in.onTuneInfo = [](QWidget*) { return QtFuture::makeReadyFuture(false); };
    in.onAddToPlayer = preview.action(QStringLiteral("player"));
    open(std::move(in));
    // Finding the header also proves that the sheet is open, without which the null checks below
    // would pass for nothing.
    EXPECT_NE(find(QStringLiteral("catalog-set-preview-header")), nullptr);
    EXPECT_EQ(find(QStringLiteral("preview-favorite-toggle")), nullptr);
    EXPECT_EQ(find(QStringLiteral("preview-tune-info")), nullptr);
    EXPECT_EQ(find(QStringLiteral("preview-add-to-player")), nullptr);
    EXPECT_EQ(find<PreviewText>(QStringLiteral("catalog-set-preview-id"))->text(),
              QStringLiteral("Set ID:1432"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("preview-start-practice"))->text(),
              QStringLiteral("加入组曲列表"));
}

TEST_F(PreviewSheetTest, FavouriteToggleAsksAgainAfterEachPress) {
    bool favorite = false;
    PreviewSheetInputs in = preview.inputs();
    in.isFavorite = [&favorite] { return favorite; };
    in.onToggleFavorite = [&favorite] { favorite = !favorite; };
    open(std::move(in));
    auto* toggle = find<QToolButton>(QStringLiteral("preview-favorite-toggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("加入我的曲子"));
    toggle->click();
    EXPECT_TRUE(favorite);
    // Checked without settle(): the tip has to change within the click itself, by asking
    // isFavorite again after onToggleFavorite.
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("移出我的曲子"));
}

// A details line, the line expected once 4/4 is repaired to 2/2, and the offset of the repaired
// meter.
struct MeterCase {
    const char* name;
    const char* details;
    const char* shown;
    /// Where the repaired meter stands in the shown line; -1 when the line is unchanged.
    int meterAt;
};

class PreviewSheetMeter : public PreviewSheetTest,
                          public ::testing::WithParamInterface<MeterCase> {};

TEST_P(PreviewSheetMeter, RepairedMeterReplacesTheDelimitedCatalogueMeter) {
    const MeterCase& c = GetParam();
    PreviewSheetInputs in = preview.inputs();
    in.details = QString::fromUtf8(c.details);
    in.catalogMeter = QStringLiteral("4/4");
    // Already finished, so the repair is there by the time open() returns.
    in.repairedMeter = QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("2/2")));
    open(std::move(in));
    const PreviewText* line = find<PreviewText>(QStringLiteral("preview-version-details"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QString::fromUtf8(c.shown));
    std::optional<QRgb> meterColour;
    qsizetype at = 0;
    // Walks the coloured runs while `at` counts the characters before each one. A run counts as
    // the meter only if it is exactly "2/2" and starts at the expected place; in "Ver. 1/2  Reel
    // 2/2  Dmaj" that is 8 + 2 + 4 + 2 = 16.
    for (const theme::StyledRun& run : line->styledText()) {
        if (run.text == u"2/2" && static_cast<int>(at) == c.meterAt) meterColour = run.color;
        at += run.text.size();
    }
    if (c.meterAt < 0) {
        EXPECT_FALSE(meterColour.has_value());
    } else {
        EXPECT_EQ(meterColour, std::optional<QRgb>(theme::TransposedTuneStyle::lightMeterColor));
    }
}

// A meter is replaced when two blanks stand on both sides, so one at the end of the line stays. In
// "4/4  4/4  4/4  x" the meters at 5 and 10 both qualify and the later one is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewSheetMeter,
    ::testing::Values(MeterCase{"between_separators", "Ver. 1/2  Reel  4/4  Dmaj",
                                "Ver. 1/2  Reel  2/2  Dmaj", 16},
                      MeterCase{"at_the_end", "Ver. 1/2  Reel  4/4", "Ver. 1/2  Reel  4/4", -1},
                      MeterCase{"last_of_two", "4/4  4/4  4/4  x", "4/4  4/4  2/2  x", 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewSheetTest, IdTextNamesTheTuneOrItsImport) {
    PreviewSheetInputs in = preview.inputs();
    in.importedTune = true;
    open(std::move(in));
    EXPECT_EQ(find<PreviewText>(QStringLiteral("preview-tune-id"))->text(),
              QStringLiteral("导入曲目"));
    stack->closeAll();
    // Lets the first sheet be deleted, so that find() cannot return its text in place of the
    // second one's.
    settle();
    in = preview.inputs();
    in.tuneId = QStringLiteral("27");
    open(std::move(in));
    EXPECT_EQ(find<PreviewText>(QStringLiteral("preview-tune-id"))->text(), QStringLiteral("ID:27"));
}

// --- The transport -------------------------------------------------------------------------

TEST_F(PreviewSheetTest, InactiveSliderOnlyMovesTheThumbThenPlaysFromThere) {
    open(preview.inputs());
    PreviewTransport* transport = sheet()->transport();
    // A whole drag at 0.43, which snapProgress turns into 0.4. With no active preview the
    // controller gets no seek; the place is kept as the pending start and reported through
    // onPositionChanged.
    transport->progressSlider()->dragStart(0.43);
    transport->progressSlider()->change(0.43);
    transport->progressSlider()->dragEnd(0.43);
    EXPECT_TRUE(preview.controller.seeks.empty());
    EXPECT_EQ(transport->pendingStart(), std::optional(0.4));
    EXPECT_DOUBLE_EQ(transport->progressSlider()->shownValue(), 0.4);
    EXPECT_TRUE(preview.calls.contains(QStringLiteral("position(0.4)")));

    transport->toggleButton()->click();
    settle();
    // The pending start turns the press into onPlayFrom in place of onPlay. Once the start
    // succeeds it is used up, and the empty position reported last tells the owner so.
    EXPECT_TRUE(preview.calls.contains(QStringLiteral("playFrom(0.4)")));
    EXPECT_EQ(transport->pendingStart(), std::nullopt);
    EXPECT_EQ(preview.calls.last(), QStringLiteral("position()"));

    // The start made the preview active and playing, so the same button now pauses.
    transport->toggleButton()->click();
    settle();
    EXPECT_EQ(preview.controller.pauses, 1);
}

TEST_F(PreviewSheetTest, ToggleReadsOutStopOrPlayAndIsDisabledWhileLoading) {
    open(preview.inputs());
    QPushButton* toggle = sheet()->transport()->toggleButton();
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("播放"));
    QTest::keyClick(toggle, Qt::Key_Return);
    settle();
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("停止"));
    // This is the fake controller's settle(), which sets its status, not the function above that
    // runs events. The checks follow directly, so the transport must react within the call.
    preview.controller.settle(PlaybackStatus::loading);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(sheet()->transport()->progressSlider()->slider()->isEnabled());
}

TEST_F(PreviewSheetTest, AStartThatCouldNotPlaySaysWhyOverTheTransportUntilClosed) {
    // Without a sound device the controller ends the start in its error; the status line that
    // says so lies under the sheet, so the sheet tells it over its own play button, not in a
    // notice at the window's foot where it would cover that button.
    const QString message = QStringLiteral("Unable to open the audio output (PulseAudio, ALSA)");
    // Installed so that a failure also sent as a notice would be caught by the check on
    // currentText().
    NoticeHost* notices = NoticeHost::install(&window);
    std::optional<QString> held;
    int dismissals = 0;
    PreviewSheetInputs in = preview.inputs();
    in.onPlay = [this, message, &held] {
        preview.calls.append(QStringLiteral("play"));
        preview.active = true;
        // Error and held text are in place before the status changes, since the sheet may read
        // them as soon as it hears of it. The returned future succeeds: the failure is known from
        // the status and the held text alone.
        preview.controller.error = message;
        held = message;
        preview.controller.settle(PlaybackStatus::error);
        return QtFuture::makeReadyFuture();
    };
    in.playbackFailure = [&held] { return held; };
    in.dismissPlaybackFailure = [&held, &dismissals] {
        held.reset();
        ++dismissals;
    };
    open(std::move(in));
    PlaybackFailureBanner* banner = sheet()->failureBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisibleTo(sheet()));
    sheet()->transport()->toggleButton()->click();
    settle();
    ASSERT_TRUE(banner->isVisibleTo(sheet()));
    EXPECT_EQ(banner->label()->text(), message);
    EXPECT_LT(banner->geometry().bottom(), sheet()->transport()->geometry().top())
        << "the failure is not told over the play button";
    EXPECT_EQ(notices->currentText(), std::nullopt) << "told twice";

    // Closed by the player, it goes and the state lets go of it.
    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(banner->isVisibleTo(sheet()));
}

TEST_F(PreviewSheetTest, SliderSeeksAnActiveTake) {
    open(preview.inputs());
    sheet()->transport()->toggleButton()->click();
    settle();
    sheet()->transport()->moveTo(0.6);
    // With a take active the move goes straight to the controller. 0.6 is already a whole tenth,
    // so snapping leaves it as it is.
    EXPECT_EQ(preview.controller.seeks, std::vector<double>{0.6});
}

TEST_F(PreviewSheetTest, ArrowKeysMoveOneMeasure) {
    open(preview.inputs());
    PreviewTransport* transport = sheet()->transport();
    QSlider* slider = transport->progressSlider()->slider();
    QTest::keyClick(slider, Qt::Key_Right);
    // Each key moves on from the pending start, not from the controller's position: 0 to 0.1, to
    // 0.2, and back to 0.1. Nothing plays here, so no take is needed.
    EXPECT_EQ(transport->pendingStart(), std::optional(0.1));
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(transport->pendingStart(), std::optional(0.2));
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(transport->pendingStart(), std::optional(0.1));
}

// Each segment lasts 40 seconds, so three of them placed end to end fill the 120000 ms used below.
playback::PlaybackSegment segment(int entry, std::int64_t start) {
    playback::PlaybackSegment s;
    s.entryIndex = entry;
    s.startMilliseconds = start;
    s.endMilliseconds = start + 40000;
    return s;
}

TEST_F(PreviewSheetTest, LiveTakeGivesTheBoundariesWhileItPlays) {
    auto boundaries = std::make_shared<PreviewFractions>();
    boundaries->setValues({0.25, 0.75});
    PreviewSheetInputs in = preview.inputs();
    in.progressBoundaries = boundaries;
    open(std::move(in));
    PreviewTransport* transport = sheet()->transport();
    EXPECT_EQ(transport->shownBoundaries(), (std::vector<double>{0.25, 0.75}));
    preview.controller.duration = 120000;
    // Given out of order on purpose. Sorted, the starts are 0, 40000 and 80000; the one at 0 marks
    // no boundary, and the others give 40000 / 120000 = 1/3 and 80000 / 120000 = 2/3. These
    // replace the 0.25 and 0.75 from the inputs once the take plays.
    preview.controller.plan = {segment(2, 80000), segment(0, 0), segment(1, 40000)};
    transport->toggleButton()->click();
    settle();
    const std::vector<double> live = transport->shownBoundaries();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_NEAR(live[0], 1.0 / 3, 1e-9);
    EXPECT_NEAR(live[1], 2.0 / 3, 1e-9);
}

TEST_F(PreviewSheetTest, NoBoundariesForATune) {
    open(preview.inputs());
    preview.controller.duration = 120000;
    // The controller has a plan with an inner boundary, but no take was started from this sheet
    // and the inputs carry no boundaries, so none may appear.
    preview.controller.plan = {segment(0, 0), segment(1, 40000)};
    EXPECT_TRUE(sheet()->transport()->shownBoundaries().empty());
}

TEST(PreviewBoundaryTrackShape, DrawsOnlyBoundariesStrictlyInside) {
    // Both ends and the NaN are dropped. On a track from 10 to 210, 0.5 gives 10 + 100 = 110 and
    // 0.25 gives 10 + 50 = 60, in the order given and not sorted. With the second argument true
    // the track is mirrored, so 0.25 lands at 210 - 50 = 160 while the middle stays.
    const PreviewBoundaryTrackShape shape({0.0, 0.5, 1.0, std::nan(""), 0.25}, Qt::red, Qt::white);
    const QRectF track(10, 20, 200, 6);
    EXPECT_EQ(shape.tickPositions(track), (std::vector<double>{110.0, 60.0}));
    EXPECT_EQ(shape.tickPositions(track, true), (std::vector<double>{110.0, 160.0}));
}

}  // namespace
}  // namespace reelvane::widgets::preview_sheet_tests
