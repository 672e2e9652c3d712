// The wheel over a scrolling page scrolls it, over sliders, spin boxes and drop-downs alike; a
// control takes the wheel only once focused, and the wheel passing over it does not focus it.
#include "core/widgets/controls/wheel_focus_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

#include "core/theme/app_theme.h"
#include "core/widgets/routes/modal_sheet_route.h"
#include "core/widgets/routes/responsive_bottom_sheet.h"
#include "core/widgets/routes/route_stack.h"
#include "support/wheel_events.h"

namespace reelvane::widgets {
namespace {

// How to build one kind of control and read its value. The reader casts without a check, so it may
// be given just the controls its own maker built.
struct ControlKind {
    const char* name;
    std::function<QWidget*()> make;
    std::function<int(QWidget*)> value;
};

const ControlKind kSlider{"slider",
                          [] {
                              auto* slider = new QSlider(Qt::Horizontal);
                              // Starting in the middle of the range leaves room both ways, so a
                              // wheel notch in either direction would show as a changed value.
                              slider->setRange(0, 100);
                              slider->setValue(50);
                              return slider;
                          },
                          [](QWidget* w) { return static_cast<QSlider*>(w)->value(); }};
const ControlKind kSpinBox{"spin box",
                           [] {
                               auto* box = new QSpinBox;
                               box->setRange(0, 100);
                               box->setValue(50);
                               return box;
                           },
                           [](QWidget* w) { return static_cast<QSpinBox*>(w)->value(); }};
const ControlKind kDropDown{"drop-down",
                            [] {
                                auto* box = new QComboBox;
                                box->addItems({QStringLiteral("a"), QStringLiteral("b"),
                                               QStringLiteral("c"), QStringLiteral("d")});
                                // The second of four entries, so that the choice can move up as
                                // well as down; at the first entry a notch upwards would change
                                // nothing.
                                box->setCurrentIndex(1);
                                return box;
                            },
                            [](QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex(); }};

enum class Page { scrollArea, sheet };

struct Case {
    // Points at one of the constants above, which live as long as the program, so copying a case
    // is cheap and leaves nothing dangling.
    const ControlKind* kind;
    Page page;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a case in its output,
// so it has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.kind->name << (c.page == Page::sheet ? " in a sheet" : " in a scroll area");
}

class WheelFocusGuardTest : public ::testing::TestWithParam<Case> {
protected:
    // Builds a window with a button above an empty scroll area and a route stack over it, so the
    // same window can host either kind of page. The button is the neutral place for the focus and
    // also the widget the sheet is opened from.
    void SetUp() override {
        WheelFocusGuard::install();
        Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        outside = new QPushButton(QStringLiteral("outside"), &window);
        layout->addWidget(outside);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        layout->addWidget(area, 1);
        stack = RouteStack::install(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Qt gives the keyboard focus to widgets of the active window, and the focus checks rely
        // on it.
        QApplication::setActiveWindow(&window);
    }
    // The switch is shared by all routes in the process, so it is turned back on for the tests
    // that follow.
    void TearDown() override { Route::setAnimationsEnabled(true); }

    /// A column of controls far taller than the window, in the page the case names; answers
    /// the page's scroll bar.
    QScrollBar* openPage() {
        // Builds the 24 controls and remembers them in the order they stand. At 40 pixels each
        // with gaps of 12 they take 24 * 40 + 23 * 12 = 1236 pixels, against a window 300 high.
        // The widgets belong to the content, so the list holds plain pointers that are valid while
        // the page lives.
        const auto column = [this] {
            auto* content = new QWidget;
            auto* rows = new QVBoxLayout(content);
            rows->setSpacing(12);
            for (int i = 0; i < 24; ++i) {
                QWidget* control = GetParam().kind->make();
                control->setFixedHeight(40);
                rows->addWidget(control);
                controls.push_back(control);
            }
            return content;
        };
        if (GetParam().page == Page::scrollArea) {
            area->setWidget(column());
            return area->verticalScrollBar();
        }
        (void)showResponsiveBottomSheet<int>(outside, [&](RouteHandle<int>) { return column(); });
        auto* sheet = qobject_cast<ModalSheetRoute*>(stack->top());
        // A sheet that is missing or does not scroll answers null, which the test reports as a
        // failure before it touches the bar.
        if (sheet == nullptr || !sheet->scrolls()) return nullptr;
        return sheet->findChild<QScrollBar*>(QStringLiteral("modal-sheet-scroll-bar"));
    }

    std::vector<int> values() const {
        std::vector<int> read;
        for (QWidget* control : controls) read.push_back(GetParam().kind->value(control));
        return read;
    }

    QWidget window;
    QPushButton* outside = nullptr;
    QScrollArea* area = nullptr;
    RouteStack* stack = nullptr;
    std::vector<QWidget*> controls;
};

TEST_P(WheelFocusGuardTest, TheWheelScrollsThePageOverControlsUntilOneIsFocused) {
    QScrollBar* bar = openPage();
    ASSERT_NE(bar, nullptr);
    // Makes sure there is a long way to scroll, so that many controls pass under the pointer.
    ASSERT_GT(bar->maximum(), 600);
    // Gives the focus a known holder, so that a control taking it from the wheel would be noticed.
    outside->setFocus();
    QCoreApplication::processEvents();
    // The pointer on the second control: the page scrolls under it to its end, over every
    // control that passes, and none moves or takes the focus.
    QWidget* second = controls[1];
    // Kept in window coordinates: the point stays where it is while the controls move beneath it.
    const QPoint pointer = second->mapTo(&window, second->rect().center());
    const std::vector<int> before = values();
    // The limit of 60 notches ends the loop if the page stops moving, and the check below then
    // fails instead of the test hanging.
    for (int notch = 0; notch < 60 && bar->value() < bar->maximum(); ++notch)
        testing::turnWheel(window, pointer);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(values(), before);
    EXPECT_EQ(QApplication::focusWidget(), outside);

    // A control the user focused takes the wheel, and the page stays.
    QWidget* under = nullptr;
    // The page has scrolled, so the control now under the pointer is another one than at the
    // start. The point is mapped into each control to find it; in a gap between two controls none
    // would match.
    for (QWidget* control : controls) {
        if (control->rect().contains(control->mapFrom(&window, pointer))) under = control;
    }
    ASSERT_NE(under, nullptr);
    under->setFocus(Qt::TabFocusReason);
    const int value = GetParam().kind->value(under);
    // One notch upwards, on purpose: the page is at its end, where a notch down could not move it
    // anyway, so staying at the maximum proves that the control kept the wheel.
    testing::turnWheel(window, pointer, 120);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_NE(GetParam().kind->value(under), value);
}

// Each of the three kinds in both pages, since the scroll area and the sheet scroll through
// different widgets.
INSTANTIATE_TEST_SUITE_P(Controls, WheelFocusGuardTest,
                         ::testing::Values(Case{&kSlider, Page::scrollArea},
                                           Case{&kSpinBox, Page::scrollArea},
                                           Case{&kDropDown, Page::scrollArea},
                                           Case{&kSlider, Page::sheet},
                                           Case{&kSpinBox, Page::sheet},
                                           Case{&kDropDown, Page::sheet}));

// A control outside any scrolling page takes the wheel as it always did.
TEST(WheelFocusGuardOutsideTest, AControlOutsideAScrollingPageTakesTheWheel) {
    // Installed here as well, because this test does not use the fixture and may run alone.
    WheelFocusGuard::install();
    QWidget window;
    window.resize(300, 100);
    auto* slider = new QSlider(Qt::Horizontal, &window);
    slider->setGeometry(10, 10, 280, 40);
    slider->setRange(0, 100);
    slider->setValue(50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(WheelFocusGuard::passesWheelOn(slider));
    // The middle of the slider: 10 + 280 / 2 across and 10 + 40 / 2 down. It was never given the
    // focus, and still has to move.
    testing::turnWheel(window, QPoint(150, 30));
    EXPECT_NE(slider->value(), 50);
}

}  // namespace
}  // namespace reelvane::widgets
