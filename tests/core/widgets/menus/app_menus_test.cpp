/*
 * Drives dropdowns, popup menus and the sheets around them with synthetic mouse and key events,
 * and judges the outcome by the window's route stack and by what the callbacks received. The main
 * fixture puts a stack on an 800 by 600 window with animations off, so a test can look at the
 * stack straight after a click. Opening a button pushes a menu route, which the tests then find at
 * the top of the stack. A derived fixture puts a modal sheet below the menu and sends pointer
 * events with made-up times, for gestures that act on both routes.
 */
#include "core/theme/text_scale.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/menus/app_dropdown_button_form_field.h"
#include "core/widgets/menus/app_menu_surface.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/menus/menu_scopes.h"
#include "core/widgets/menus/sheet_menu_dismiss_bridge.h"
#include "core/widgets/menus/trailing_menu_touch_target.h"
#include "core/widgets/routes/adaptive_sheet.h"
#include "support/shell_specimens.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace reelvane::widgets::app_menus_tests {
namespace {

// Value and object name both come from the position in texts. The None entry goes in front but
// does not shift the numbers: with A, B and withNone the names are entry-none, entry-0 and
// entry-1.
std::vector<MenuEntry<int>> entries(const QStringList& texts, bool withNone = false) {
    std::vector<MenuEntry<int>> list;
    if (withNone) {
        // The value is left unset, which is why choosing this entry reports std::nullopt.
        MenuEntry<int> none;
        none.text = QStringLiteral("None");
        none.objectName = QStringLiteral("entry-none");
        list.push_back(none);
    }
    for (int i = 0; i < texts.size(); ++i) {
        MenuEntry<int> entry;
        entry.value = i;
        entry.text = texts[i];
        entry.objectName = QStringLiteral("entry-%1").arg(i);
        list.push_back(entry);
    }
    return list;
}

// Shared set-up for the menu tests. The window is the parent of each button made by dropdown(), so
// the tests do not delete them.
class MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before a route opens: the tests expect a route to be on or off the stack as
        // soon as the click returns.
        Route::setAnimationsEnabled(false);
        testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        window.resize(800, 600);
        stack = RouteStack::install(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The key tests send to QApplication::focusWidget(), which needs an active window to give
        // a widget.
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override {
        stack->closeAll();
        // The animation switch and the text scale reach beyond this fixture's window, so both are
        // put back for the tests that follow; one test here raises the scale to 3.0.
        Route::setAnimationsEnabled(true);
        theme::TextScale::set(theme::TextScale::defaultFactor);
    }

    // Places the button near the top left without a layout, which leaves the far corner of the
    // window free for clicks outside the menu. An empty changed function gives a disabled
    // dropdown.
    AppDropdownButton<int>* dropdown(std::vector<MenuEntry<int>> items, std::optional<int> value,
                                     AppDropdownButton<int>::Changed changed,
                                     DropdownOptions options = {}, int width = 200) {
        auto* button = new AppDropdownButton<int>(std::move(items), value, std::move(changed),
                                                  std::move(options), &window);
        button->setGeometry(40, 40, width, 48);
        button->show();
        return button;
    }
    // Null when the stack is empty and also when the top route is not a menu, so a non-null result
    // proves that the menu is uppermost.
    MenuRoute* menu() const { return qobject_cast<MenuRoute*>(stack->top()); }

    QWidget window;
    RouteStack* stack = nullptr;
};

// Either lack is enough to disable a dropdown: no change handler although it has entries, or no
// entries although it has a handler.
TEST_F(MenusTest, DisabledDropdownsDoNotOpen) {
    auto* noHandler = dropdown(entries({"A", "B"}), 0, {});
    QTest::mouseClick(noHandler, Qt::LeftButton);
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_FALSE(noHandler->menuOpen());
    auto* noItems = dropdown({}, std::nullopt, [](std::optional<int>) {});
    QTest::mouseClick(noItems, Qt::LeftButton);
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(noItems->focusPolicy(), Qt::NoFocus);
}

// Starts from value 1, so the reported nullopt is a real change. The handler has to run exactly
// once, and the accessible expanded state has to follow the menu both ways.
TEST_F(MenusTest, ChoosingTheNoneEntryReportsNone) {
    std::vector<std::optional<int>> changes;
    auto* button = dropdown(entries({"A", "B"}, true), 1,
                            [&](std::optional<int> value) { changes.push_back(value); });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(menu(), nullptr);
    EXPECT_TRUE(button->menuOpen());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().expanded);
    EXPECT_FALSE(button->openMenu());  // a click while open does nothing
    EXPECT_EQ(stack->size(), 1);
    QTest::mouseClick(menu()->findChild<QWidget*>(QStringLiteral("entry-none")), Qt::LeftButton);
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0], std::nullopt);
    EXPECT_FALSE(button->menuOpen());
    EXPECT_FALSE(accessible->state().expanded);
}

// Escape and an outside click both close the menu without calling the change handler. The menu is
// opened with Space first and with Alt+Down the second time, so both keys are covered too.
TEST_F(MenusTest, DismissedMenuCallsNothing) {
    int calls = 0;
    auto* button = dropdown(entries({"A", "B"}), 0, [&](std::optional<int>) { ++calls; });
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_NE(menu(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(calls, 0);
    // Outside the menu: a click dismisses, a drag of 18 or more does not.
    QTest::keyClick(button, Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(menu(), nullptr);
    // The release is 20 px below the press, over the limit of 18, so the menu stays. The click
    // after it presses and releases at one point and dismisses.
    QTest::mousePress(menu(), Qt::LeftButton, {}, QPoint(700, 500));
    QTest::mouseRelease(menu(), Qt::LeftButton, {}, QPoint(700, 520));
    EXPECT_NE(menu(), nullptr);
    QTest::mouseClick(menu(), Qt::LeftButton, {}, QPoint(700, 500));
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(calls, 0);
}

// From entry 0, Down, Down, Up goes 1, 2, 1, and Return picks 1. The second round does not depend
// on where the focus starts, since Home puts it on the first row before Up wraps to entry 2.
TEST_F(MenusTest, KeysMoveAndChoose) {
    std::optional<int> chosen;
    auto* button = dropdown(entries({"A", "B", "C"}), 0, [&](std::optional<int> v) { chosen = v; });
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    ASSERT_NE(menu(), nullptr);
    // From the focused row the keys reach the menu, not the rows' scroll area.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(chosen, std::optional<int>(1));

    QTest::keyClick(button, Qt::Key_Return);
    ASSERT_NE(menu(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(chosen, std::optional<int>(2)) << "Up from the first row wraps to the last";
}

// The two options that bear on a row's height, and the height in pixels that each row should get.
struct HeightCase {
    const char* name;
    bool compactMenuItems;
    std::optional<int> itemHeight;
    int expected;
};

class DropdownEntryHeightTest : public MenusTest,
                                public ::testing::WithParamInterface<HeightCase> {};

TEST_P(DropdownEntryHeightTest, EntriesTakeTheirHeight) {
    DropdownOptions options;
    options.compactMenuItems = GetParam().compactMenuItems;
    options.itemHeight = GetParam().itemHeight;
    auto* button = dropdown(
        entries({"A", "B"}), 0, [](std::optional<int>) {}, options);
    ASSERT_TRUE(button->openMenu());
    EXPECT_EQ(menu()->findChild<QWidget*>(QStringLiteral("entry-1"))->height(),
              GetParam().expected);
    // The panel is its two rows plus the padding above and below, with nothing between them: for
    // compact rows 2 * 34 plus twice the padding.
    EXPECT_EQ(menu()->panel()->height(), 2 * GetParam().expected + 2 * MenuRoute::verticalPadding);
}

// The compact row is 34 high in spite of an itemHeight of 48. Without compact rows itemHeight
// counts but is raised to at least 48, so 30 becomes 48 and 60 stays 60.
INSTANTIATE_TEST_SUITE_P(Layouts, DropdownEntryHeightTest,
                         ::testing::Values(HeightCase{"compact", true, 48, 34},
                                           HeightCase{"smallItemHeight", false, 30, 48},
                                           HeightCase{"tallItemHeight", false, 60, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

// In the default compact layout the entries set the panel's width, so one-letter texts give a menu
// narrower than the 200 px button. Text too wide for the window is held to the window's width less
// 24, here 776, and the panel has to lie inside the window.
TEST_F(MenusTest, MenuWidthFollowsTheMeasuredText) {
    auto* shortEntries = dropdown(entries({"A", "B"}), 0, [](std::optional<int>) {});
    ASSERT_TRUE(shortEntries->openMenu());
    EXPECT_LT(menu()->panel()->width(), 200);
    stack->closeAll();

    theme::TextScale::set(3.0);
    auto* longEntries = dropdown(
        entries({QStringLiteral("A very long entry of a dropdown that cannot fit at this scale")}),
        0, [](std::optional<int>) {});
    ASSERT_TRUE(longEntries->openMenu());
    EXPECT_EQ(menu()->panel()->width(), 800 - 24);
    EXPECT_GE(menu()->panel()->x(), 0);
    // QRect::right() is x + width - 1, so 799 is the last column of an 800 px window.
    EXPECT_LE(menu()->panel()->geometry().right(), 799);
}

// With the compact flag off, the same short entries give a panel as wide as the button, 200. The
// flag is set on the window and found again from the button inside it, while a null widget yields
// the default, true.
TEST_F(MenusTest, NonCompactMenuIsAtLeastTheControlsWidth) {
    AppMenuLayoutScope::setCompact(&window, false);
    auto* button = dropdown(entries({"A", "B"}), 0, [](std::optional<int>) {});
    ASSERT_TRUE(button->openMenu());
    EXPECT_EQ(menu()->panel()->width(), 200);
    EXPECT_FALSE(AppMenuLayoutScope::compactOf(button));
    EXPECT_TRUE(AppMenuLayoutScope::compactOf(nullptr));
}

// The hint given to the field reaches the inner dropdown's options, and a choice made in that
// dropdown updates the field's own value as well as calling the handler.
TEST_F(MenusTest, FormFieldChangesItsValueAndNeverTakesFocus) {
    std::optional<int> reported;
    auto* field = new AppDropdownButtonFormField<int>(
        std::nullopt, entries({"A", "B"}), [&](std::optional<int> v) { reported = v; },
        {QStringLiteral("Instrument"), QStringLiteral("Choose"), QString()}, {}, &window);
    field->setGeometry(40, 200, 300, 90);
    field->show();
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(field->dropdown()->options().hint, QStringLiteral("Choose"));
    ASSERT_TRUE(field->dropdown()->openMenu());
    QTest::mouseClick(menu()->findChild<QWidget*>(QStringLiteral("entry-1")), Qt::LeftButton);
    EXPECT_EQ(field->value(), std::optional<int>(1));
    EXPECT_EQ(reported, std::optional<int>(1));
    field->setErrorText(QStringLiteral("Required"));
    EXPECT_TRUE(field->errorLabel()->isVisibleTo(field));
}

// An icon adds 24 and the spacing 12. The spacing belongs between icon and text, so an icon with
// an empty text measures 24 and not 36.
TEST_F(MenusTest, ContentWidthAddsIconAndSpacing) {
    const theme::TextStyle style = theme::AppTheme::current().text().labelLarge;
    const double text = AppMenuSurface::textWidth(QStringLiteral("Rename"), style);
    EXPECT_GT(text, 0);
    EXPECT_DOUBLE_EQ(AppMenuSurface::contentWidth({QStringLiteral("Rename"), {}, nullptr}, style),
                     text);
    EXPECT_DOUBLE_EQ(AppMenuSurface::contentWidth(
                         {QStringLiteral("Rename"), theme::AppIcon::close, nullptr}, style),
                     text + 24 + 12);
    EXPECT_DOUBLE_EQ(
        AppMenuSurface::contentWidth({QString(), theme::AppIcon::close, nullptr}, style), 24);
    EXPECT_EQ(AppMenuSurface::shape(&window).radius, 12.0);
}

// Takes one popup button through a click on a disabled entry, a choice and an Escape. The cancel
// count ends at 1 after two openings, which shows that choosing an entry is not counted as a
// cancel.
TEST_F(MenusTest, PopupMenuSelectsAndCancels) {
    std::vector<int> selected;
    int opened = 0;
    int canceled = 0;
    PopupMenuOptions options;
    options.onOpened = [&] { ++opened; };
    options.onCanceled = [&] { ++canceled; };
    options.child = new TrailingMenuTouchTarget(62);
    auto* button = new AppPopupMenuButton<int>(
        [] {
            auto list = entries({"Rename", "Delete"});
            // The separator goes in at index 1 and takes no number, so Delete keeps the name
            // entry-1. back() is still Delete after the insertion, and that is the entry disabled
            // here.
            list.insert(list.begin() + 1, MenuEntry<int>::separator());
            list.back().enabled = false;
            return list;
        },
        [&](int value) { selected.push_back(value); }, options, &window);
    button->setGeometry(600, 40, 56, 62);
    button->show();
    EXPECT_EQ(button->sizeHint(), QSize(56, 62));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(menu()->panel()->width(), button->compactMenuWidth());
    EXPECT_GE(menu()->panel()->geometry().right(), 0);
    EXPECT_LE(menu()->panel()->geometry().right(), 799);
    QTest::mouseClick(menu()->findChild<QWidget*>(QStringLiteral("entry-1")), Qt::LeftButton);
    EXPECT_NE(menu(), nullptr);  // disabled
    QTest::mouseClick(menu()->findChild<QWidget*>(QStringLiteral("entry-0")), Qt::LeftButton);
    EXPECT_EQ(selected, std::vector<int>{0});
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    ASSERT_NE(menu(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(canceled, 1);
    EXPECT_EQ(button->bridge(), nullptr);  // not inside a sheet
}

// In a cell 56 wide and 62 high the 24 px icon is centred vertically, (62 - 24) / 2 = 19, and set
// towards the right: 28 + 24 = 52 leaves 4 px beside it.
TEST(TrailingMenuTouchTargetTest, DrawsTheIconInItsCell) {
    TrailingMenuTouchTarget target(62);
    EXPECT_EQ(target.size(), QSize(56, 62));
    EXPECT_EQ(target.iconRect(), QRectF(28, 19, 24, 24));
}

/// A sheet holding a popup button, and a pointer driven with its own time stamps.
class SheetBridgeTest : public MenusTest {
protected:
    // Opens the sheet, then the menu of the button inside it. The sheet pointer has to be read
    // from the top of the stack before the menu is pushed over it. The size picks the shape under
    // test: 700 by 900 is portrait, 1200 by 800 landscape.
    void openSheet(QSize size) {
        window.resize(size);
        sheetResult = showAdaptiveBottomSheet<int>(&window, [this](RouteHandle<int>) {
            auto* content = new QWidget;
            content->setFixedHeight(300);
            button = new AppPopupMenuButton<int>(
                [] {
                    return entries({"One", "Two"});
                },
                [](int) {}, {}, content);
            button->setGeometry(20, 20, 48, 48);
            return content;
        });
        sheet = qobject_cast<ModalSheetRoute*>(stack->top());
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(button->openMenu());
        menuRoute = menu();
        ASSERT_NE(menuRoute, nullptr);
        ASSERT_NE(button->bridge(), nullptr);
    }
    // The part of the sheet that a gesture made over the menu can act on: in portrait a part to
    // drag down, in landscape the close button.
    QWidget* target() const { return AppSheetMenuScope::of(button)->dismissTarget(); }
    QPoint targetCentre() const { return target()->mapTo(&window, target()->rect().center()); }
    // Sends straight to a widget, without hit testing. The menu route stays the receiver for as
    // long as the object exists, even after it has left the stack, much as a Qt widget that took
    // the press keeps getting the moves. Local, window and global positions all derive from the
    // one window point.
    void send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QWidget* receiver = menuRoute != nullptr ? static_cast<QWidget*>(menuRoute) : &window;
        // Each event comes 10 ms after the one before, plus the pause a caller adds, so the time
        // stamps of a drag do not depend on how fast the test runs.
        time += 10;
        QMouseEvent event(type, receiver->mapFrom(&window, QPointF(at)), QPointF(at),
                          QPointF(window.mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(receiver, &event);
    }
    void press(QPoint at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void move(QPoint at, quint64 pause = 0) {
        time += pause;
        send(QEvent::MouseMove, at, Qt::LeftButton);
    }
    void release(QPoint at, quint64 pause = 0) {
        time += pause;
        send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // The null check matters after a close: menuRoute clears itself on deletion, and the null top
    // of an empty stack would then compare equal to it.
    bool menuShown() const { return menuRoute != nullptr && stack->top() == menuRoute; }

    QFuture<std::optional<int>> sheetResult;
    // A child of the sheet's content, so it must not be relied on once the sheet has closed.
    AppPopupMenuButton<int>* button = nullptr;
    ModalSheetRoute* sheet = nullptr;
    // Guarded, because the route may be deleted while a gesture is still being sent.
    QPointer<MenuRoute> menuRoute;
    quint64 time = 1000;
};

// The first move, 19 px down and 5 across, closes the menu and hands the drag to the sheet. Five
// more steps of 8 px, the last being the release, end 59 px down. The slow drag in the next test
// goes to 60 px and comes back, so here it is speed that closes the sheet. Its future then
// finishes with no value.
TEST_F(SheetBridgeTest, FastDragOnTheHandleClosesMenuAndSheet) {
    openSheet({700, 900});
    const QPoint start = targetCentre();
    press(start);
    move(start + QPoint(5, 19));
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(stack->top(), sheet);
    for (int i = 1; i <= 4; ++i) move(start + QPoint(5, 19 + 8 * i));  // 8 px per 10 ms
    EXPECT_LT(sheet->openFraction(), 1.0);
    release(start + QPoint(5, 19 + 8 * 5));
    EXPECT_TRUE(menuRoute.isNull() || !stack->contains(menuRoute));
    ASSERT_TRUE(sheetResult.isFinished());
    EXPECT_EQ(sheetResult.result(), std::nullopt);
    EXPECT_TRUE(stack->isEmpty());
}

// The pointer takes 210 ms to go from 19 to 60 px and rests 310 ms before the release, so no speed
// is left to carry the sheet away. The sheet returns to fully open, but the menu stays closed: the
// stack holds one route.
TEST_F(SheetBridgeTest, SlowReleaseAboveHalfBringsTheSheetBack) {
    openSheet({700, 900});
    const QPoint start = targetCentre();
    press(start);
    move(start + QPoint(0, 19));
    move(start + QPoint(0, 60), 200);
    release(start + QPoint(0, 60), 300);
    EXPECT_FALSE(sheetResult.isFinished());
    EXPECT_EQ(stack->top(), sheet);
    EXPECT_EQ(stack->size(), 1);
    EXPECT_DOUBLE_EQ(sheet->openFraction(), 1.0);
}

// The 19 px down would be enough, but 30 px across outweighs them, so neither menu nor sheet
// reacts. The release is also too far from the press to count as a click outside the menu.
TEST_F(SheetBridgeTest, MostlySidewaysMoveStartsNothing) {
    openSheet({700, 900});
    const QPoint start = targetCentre();
    press(start);
    move(start + QPoint(30, 19));
    EXPECT_TRUE(menuShown());
    EXPECT_DOUBLE_EQ(sheet->openFraction(), 1.0);
    release(start + QPoint(30, 19));
    EXPECT_TRUE(menuShown());
    EXPECT_FALSE(sheetResult.isFinished());
}

// The press and release go to the menu route, not to the close button itself, yet a click at the
// button's centre ends both routes.
TEST_F(SheetBridgeTest, LandscapeClickOnTheCloseButtonClosesBoth) {
    openSheet({1200, 800});
    EXPECT_EQ(target()->objectName(), QStringLiteral("landscape-sheet-close"));
    const QPoint at = targetCentre();
    press(at);
    release(at);
    EXPECT_TRUE(menuRoute.isNull() || !stack->contains(menuRoute));
    ASSERT_TRUE(sheetResult.isFinished());
    EXPECT_TRUE(stack->isEmpty());
}

// Moving 20 px before the release makes it a drag and no longer a click, and a sideways drag in
// landscape leaves both routes open.
TEST_F(SheetBridgeTest, LandscapeMoveBeforeReleaseClosesNeither) {
    openSheet({1200, 800});
    const QPoint at = targetCentre();
    press(at);
    move(at + QPoint(-20, 0));
    release(at + QPoint(-20, 0));
    EXPECT_TRUE(menuShown());
    EXPECT_FALSE(sheetResult.isFinished());
}

/// The gallery's specimens of this family each open their route, in both window shapes.
TEST(ShellSpecimensTest, SheetsDialogsAndMenusOpen) {
    // There is no fixture here, so the test switches animations off itself and back on at its end.
    Route::setAnimationsEnabled(false);
    namespace specimens = testing::shell_specimens;
    const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> openers = {
        {"option", [](QWidget* w) { specimens::openOptionSheet(w); }},
        {"editor", [](QWidget* w) { specimens::openEditorSheet(w); }},
        {"settings", [](QWidget* w) { specimens::openSettingsSheet(w); }},
        {"confirm", [](QWidget* w) { specimens::openConfirmation(w); }},
        {"name", [](QWidget* w) { specimens::openNameEntry(w); }},
        {"dropdown", [](QWidget* w) { specimens::openDropdown(w); }},
        {"rowMenu", [](QWidget* w) { specimens::openRowMenu(w); }},
    };
    // One wide and one tall shape. Each opener gets a new window in each shape, so no route
    // carries over from the one before.
    for (const QSize size : {QSize(1280, 800), QSize(420, 860)}) {
        for (const auto& [name, open] : openers) {
            const auto window = specimens::specimenWindow(theme::AppTheme::light(), size);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            open(window.get());
            RouteStack* stack = RouteStack::of(window.get());
            ASSERT_NE(stack->top(), nullptr) << name;
            for (QWidget* child : stack->top()->findChildren<QWidget*>()) {
                if (!child->isVisibleTo(window.get())) continue;
                // inWindow is in window coordinates, geometry() in those of the parent. A child
                // passes if it lies wholly within the window, or wholly outside its parent's
                // rectangle, where it is clipped and cannot be seen, such as a row scrolled out of
                // view. One that shows in its parent but sticks out of the window fails.
                const QRect inWindow(child->mapTo(window.get(), QPoint(0, 0)), child->size());
                EXPECT_TRUE(window->rect().contains(inWindow) ||
                            !child->parentWidget()->rect().intersects(child->geometry()))
                    << name << " " << child->metaObject()->className() << " "
                    << child->objectName().toStdString();
            }
            stack->closeAll();
        }
    }
    Route::setAnimationsEnabled(true);
}

}  // namespace
}  // namespace reelvane::widgets::app_menus_tests
