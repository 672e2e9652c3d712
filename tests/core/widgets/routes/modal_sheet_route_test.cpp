/*
 * Tests modal sheets and the stack they live on: size and position, scrolling, focus, the ways to
 * close, stacking and dragging. The fixture opens sheets from a focused page button; each holds a
 * column of buttons that pop their own index. A test acts on the top route by key, mouse or direct
 * drag calls, then reads the future that opening returned: unfinished while the sheet is open, a
 * value after a pop, nothing after a dismissal. With animations off, these results can be read
 * right after the action. The last two tests need no fixture.
 */
#include "core/widgets/routes/modal_sheet_route.h"

#include "core/widgets/routes/responsive_bottom_sheet.h"
#include "core/widgets/routes/route_stack.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace reelvane::widgets::modal_sheet_route_tests {
namespace {

/// Buttons in a column, the content of a sheet, closing with their index.
QWidget* buttonColumn(RouteHandle<int> handle, int count, int height = 0) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    for (int i = 0; i < count; ++i) {
        // Created in index order, so findChildren() lists them in that order and buttons[2] pops
        // 2.
        auto* button = new QPushButton(QString::number(i), content);
        QObject::connect(button, &QPushButton::clicked, content, [handle, i] { handle.pop(i); });
        layout->addWidget(button);
    }
    // 0 keeps the height the buttons ask for.
    if (height > 0) content->setFixedHeight(height);
    return content;
}

// Gives every test a visible, active window whose page button has the focus, so that a test can
// tell whether the focus comes back there.
class ModalSheetRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        window.resize(1200, 800);
        auto* layout = new QVBoxLayout(&window);
        pageButton = new QPushButton(QStringLiteral("page"), &window);
        layout->addWidget(pageButton);
        stack = RouteStack::install(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // QApplication::focusWidget() is null unless a window of the application is active, and
        // many tests send their keys to that widget.
        QApplication::setActiveWindow(&window);
        pageButton->setFocus();
    }
    // The switch is static, so it has to be set back for tests outside this fixture.
    void TearDown() override { Route::setAnimationsEnabled(true); }

    QFuture<std::optional<int>> open(SheetOptions options = {}, int buttons = 2, int height = 0,
                                     std::function<bool()> backHandler = {}) {
        return showResponsiveBottomSheet<int>(
            pageButton,
            [buttons, height, backHandler](RouteHandle<int> handle) {
                // An empty function is not installed, which leaves the route's default handling of
                // back in place. The handler is set while the content is being built, before any
                // key can reach the sheet.
                if (backHandler) handle.setBackHandler(backHandler);
                return buttonColumn(handle, buttons, height);
            },
            options);
    }
    // Null when the stack has no top route or it is of another type.
    ModalSheetRoute* sheet() const { return qobject_cast<ModalSheetRoute*>(stack->top()); }

    QWidget window;
    QPushButton* pageButton = nullptr;
    RouteStack* stack = nullptr;
};

TEST_F(ModalSheetRouteTest, KeepsThePolicyWidthAcrossResizes) {
    const auto result = open({}, 2, 300);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->body()->width(), 800);
    EXPECT_EQ(sheet()->body()->height(), 300);
    // QRect edges are inclusive: a sheet standing on the bottom of a window 800 high ends at 799.
    EXPECT_EQ(sheet()->body()->geometry().bottom(), 799);
    // A width of 800 centred in 1200 covers 200 to 999, and the integer centre of these is 599.
    EXPECT_EQ(sheet()->body()->geometry().center().x(), 599);
    window.resize(700, 900);
    // The narrower window gets a width of its own, 640, worked out while the sheet stays open.
    EXPECT_EQ(sheet()->body()->width(), 640);
    EXPECT_FALSE(result.isFinished());
    EXPECT_FALSE(stack->isEmpty());
}

TEST_F(ModalSheetRouteTest, IsAsHighAsItsContentUpToTheWindow) {
    open({}, 2, 2000);
    // The content asks for 2000 and is held to the window's 800.
    EXPECT_EQ(sheet()->body()->height(), 800);
    sheet()->setFillsHeight(true);
    EXPECT_EQ(sheet()->bodyHeight(), 800);
}

// A sheet taller than the window scrolls: every row keeps the height it asks for, the wheel and
// the keyboard reach the last one, and a sheet that fits shows no bar.
TEST_F(ModalSheetRouteTest, ContentTallerThanTheWindowScrollsWithItsRowsWhole) {
    // Forty buttons ask for more than 800 pixels together. A layout without scrolling would
    // squeeze them below their size hints.
    open({}, 40);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->body()->height(), 800);
    EXPECT_TRUE(sheet()->scrolls());
    const auto buttons = sheet()->content()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 40);
    for (QPushButton* button : buttons)
        EXPECT_GE(button->height(), button->sizeHint().height()) << button->text().toStdString();
    EXPECT_EQ(sheet()->content()->y(), 0);

    // An angle delta of -120 is one wheel notch towards the user: it scrolls down, so the content
    // moves up and its y becomes negative.
    QWheelEvent wheel(QPointF(400, 400), sheet()->body()->mapToGlobal(QPointF(400, 400)),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(sheet()->body(), &wheel);
    EXPECT_LT(sheet()->content()->y(), 0);

    // Starting from the last but one button, a single Tab has to reach the last and scroll it into
    // view.
    buttons[38]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(buttons[38], Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), buttons[39]);
    // Mapping to the body includes the scroll offset, so the rectangle is where the button really
    // appears.
    const QRect shown(buttons[39]->mapTo(sheet()->body(), QPoint(0, 0)), buttons[39]->size());
    EXPECT_TRUE(sheet()->body()->rect().contains(shown));
}

TEST_F(ModalSheetRouteTest, ContentThatFitsDoesNotScroll) {
    open({}, 3);
    EXPECT_FALSE(sheet()->scrolls());
    EXPECT_EQ(sheet()->content()->geometry(), sheet()->body()->rect());
}

TEST_F(ModalSheetRouteTest, ClosesWithTheValueItsContentPops) {
    const auto result = open({}, 3);
    auto buttons = sheet()->content()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 3);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), std::optional<int>(2));
    EXPECT_TRUE(stack->isEmpty());
}

TEST_F(ModalSheetRouteTest, EscapeClosesWithNoneAndFocusReturns) {
    const auto result = open();
    // Opening moved the focus into the sheet, so the Escape below goes to the sheet's content and
    // not to the page.
    EXPECT_TRUE(sheet()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), pageButton);
}

// A back handler that returns false keeps its route open; it is asked once for each Escape.
TEST_F(ModalSheetRouteTest, ARefusingRouteStays) {
    int offered = 0;
    const auto result = open({}, 2, 0, [&offered] {
        ++offered;
        return false;
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(offered, 1);
    EXPECT_FALSE(result.isFinished());
    EXPECT_FALSE(stack->isEmpty());
}

struct ScrimCase {
    const char* name;
    bool dismissible;
};

class ScrimTest : public ModalSheetRouteTest, public ::testing::WithParamInterface<ScrimCase> {};

TEST_P(ScrimTest, ClosesOnlyADismissibleSheet) {
    SheetOptions options;
    options.isDismissible = GetParam().dismissible;
    // 200 high in a window of 800, so the sheet starts at y = 600 and the point (20, 20) lies
    // outside it.
    const auto result = open(options, 2, 200);
    // Above the sheet: the scrim. On the sheet: its surface, never the scrim.
    QTest::mouseClick(sheet()->body(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 4));
    EXPECT_FALSE(result.isFinished());
    // The click goes to the route itself, which spans more than the body and receives what falls
    // outside it.
    QTest::mouseClick(stack->top(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(result.isFinished(), GetParam().dismissible);
}

INSTANTIATE_TEST_SUITE_P(Options, ScrimTest,
                         ::testing::Values(ScrimCase{"dismissible", true},
                                           ScrimCase{"not_dismissible", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sheet below and the page button could both take the focus, so a chain that is not closed
// within the top route would show.
TEST_F(ModalSheetRouteTest, TabStaysInTheTopRoute) {
    open({}, 2);
    const auto top = open({}, 3);
    Route* route = stack->top();
    // Seven steps over three buttons go round more than twice, so the wrap at the end is passed as
    // well.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Also fails when no widget has the focus, since isAncestorOf(nullptr) is false.
        EXPECT_TRUE(route->isAncestorOf(QApplication::focusWidget())) << i;
    }
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(route->isAncestorOf(QApplication::focusWidget())) << i;
    }
}

// Each waiting caller gets its answer, and the focus goes past the lower sheet back to the page.
TEST_F(ModalSheetRouteTest, CloseAllEmptiesTheStack) {
    const auto first = open();
    const auto second = open();
    EXPECT_EQ(stack->size(), 2);
    stack->closeAll();
    EXPECT_TRUE(stack->isEmpty());
    ASSERT_TRUE(first.isFinished() && second.isFinished());
    EXPECT_EQ(first.result(), std::nullopt);
    EXPECT_EQ(second.result(), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), pageButton);
}

TEST_F(ModalSheetRouteTest, ARouteIsPushedOnce) {
    auto* route = new Route;
    stack->push(route);
    EXPECT_THROW(stack->push(route), StateError);
    EXPECT_THROW(stack->push(nullptr), StateError);
    // Neither refused push changed the stack.
    EXPECT_EQ(stack->size(), 1);
}

TEST_F(ModalSheetRouteTest, AHiddenRouteIsNeitherShownNorTop) {
    open();
    Route* lower = stack->top();
    open();
    Route* upper = stack->top();
    // Hiding leaves the route on the stack: it still counts in size(), but top() skips it and the
    // one below becomes active.
    stack->setHidden(upper, true);
    EXPECT_EQ(stack->top(), lower);
    EXPECT_FALSE(upper->isVisible());
    EXPECT_TRUE(stack->isActive(lower));
    EXPECT_EQ(stack->size(), 2);
    // Escape now closes the lower route, the active one, while the hidden upper route stays.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(stack->size(), 1);
    EXPECT_TRUE(stack->contains(upper));
}

// One way of letting go: how far open the sheet is at that moment, the speed (positive is
// downwards), and whether the drag was cancelled.
struct DragCase {
    const char* name;
    double openBeforeRelease;
    double velocity;
    bool cancelled;
    bool closes;
};

class SheetDragTest : public ModalSheetRouteTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(SheetDragTest, ReleasedItClosesOrSettles) {
    const auto result = open({}, 2, 400);
    ModalSheetRoute* route = sheet();
    route->dragStart();
    // Turns the wanted fraction into a distance: for 0.9 and a body of 400, the sheet is dragged
    // down by 40 pixels.
    route->dragBy((1.0 - GetParam().openBeforeRelease) * route->bodyHeight());
    EXPECT_NEAR(route->openFraction(), GetParam().openBeforeRelease, 1e-9);
    route->dragEnd(GetParam().velocity, GetParam().cancelled);
    EXPECT_EQ(result.isFinished(), GetParam().closes);
    if (!GetParam().closes) {
        // Settled means fully open again, at once because animations are off.
        EXPECT_DOUBLE_EQ(route->openFraction(), 1.0);
    }
}

// A downward speed of 800 closes even at 0.9, while 300 leaves the choice to the half way mark. A
// fast upward release below half still closes, and a cancelled drag settles whatever its position
// and speed.
INSTANTIATE_TEST_SUITE_P(
    Releases, SheetDragTest,
    ::testing::Values(DragCase{"fast_down_closes", 0.9, 800, false, true},
                      DragCase{"slow_above_half_settles", 0.6, 300, false, false},
                      DragCase{"slow_below_half_closes", 0.4, 300, false, true},
                      DragCase{"fast_up_below_half_closes", 0.4, -900, false, true},
                      DragCase{"cancelled_settles", 0.3, 900, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModalSheetRouteTest, APressNoChildTakesDragsTheSheet) {
    const auto result = open({}, 1, 400);
    QWidget* body = sheet()->body();
    QTest::mousePress(body, Qt::LeftButton, Qt::NoModifier, QPoint(400, 10));
    QTest::mouseMove(body, QPoint(400, 200));
    // From y = 10 to 200 is 190 of 400 pixels, so 0.525 is still open. That is above half, so
    // distance alone would not close the sheet; the release closes it by its speed.
    EXPECT_NEAR(sheet()->openFraction(), 1.0 - 190.0 / 400.0, 1e-9);
    QTest::mouseRelease(body, Qt::LeftButton, Qt::NoModifier, QPoint(400, 200));
    EXPECT_TRUE(result.isFinished());

    SheetOptions fixed;
    fixed.enableDrag = false;
    const auto still = open(fixed, 1, 400);
    // Fetched again because the first sheet has closed and the body belonged to it.
    body = sheet()->body();
    QTest::mousePress(body, Qt::LeftButton, Qt::NoModifier, QPoint(400, 10));
    QTest::mouseMove(body, QPoint(400, 200));
    EXPECT_DOUBLE_EQ(sheet()->openFraction(), 1.0);
    QTest::mouseRelease(body, Qt::LeftButton, Qt::NoModifier, QPoint(400, 200));
    EXPECT_FALSE(still.isFinished());
}

// The theme comes from the widget that opens the sheet, not from the route stack or the window.
TEST_F(ModalSheetRouteTest, SheetsOfAThemedPageKeepItsTheme) {
    QWidget* preview = new QWidget(&window);
    theme::ThemeScope::set(preview, theme::AppTheme::dark());
    showResponsiveBottomSheet<int>(preview, [](RouteHandle<int> handle) {
        return buttonColumn(handle, 1);
    });
    EXPECT_EQ(theme::AppTheme::of(sheet()->content()).brightness(), theme::Brightness::dark);
    // Opened from the page button on top of the dark sheet, and still light: the sheet below has
    // no influence either.
    open();
    EXPECT_EQ(theme::AppTheme::of(sheet()->content()).brightness(), theme::Brightness::light);
}

// The widget has no stack installed in its window, so there is nowhere to push the route and the
// call throws.
TEST(ShowResponsiveBottomSheet, NeedsARouteStack) {
    QWidget lonely;
    EXPECT_THROW(showResponsiveBottomSheet<int>(&lonely,
                                                [](RouteHandle<int>) { return new QWidget; }),
                 StateError);
}

TEST(VelocityTracker, FitsTheRecentSamples) {
    VelocityTracker tracker;
    // Without samples the velocity is zero.
    EXPECT_EQ(tracker.velocity(), QPointF());
    // Eleven samples, 10 ms and 8 pixels apart: 0.8 pixels per ms, or 800 per second.
    for (int i = 0; i <= 10; ++i) tracker.add(1000 + 10 * i, QPointF(0, 8.0 * i));
    EXPECT_NEAR(tracker.velocity().y(), 800.0, 1e-6);
    // After a pause only the movement since counts.
    tracker.add(1200, QPointF(0, 80));
    tracker.add(1210, QPointF(0, 83));
    tracker.add(1220, QPointF(0, 86));
    // The last sample before the pause is at 1100 and the next at 1200. From there on 3 pixels per
    // 10 ms give 300; a fit over the older samples as well would come out differently.
    EXPECT_NEAR(tracker.velocity().y(), 300.0, 1e-6);
}

}  // namespace
}  // namespace reelvane::widgets::modal_sheet_route_tests
