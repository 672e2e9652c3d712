/*
 * Checks how modal sheets arrange themselves for the shape and size of the window: close button or
 * drag handle, height, heading margin and scroll bar. The fixture shows one window with a page
 * button and a route stack; each sheet is opened from that button, becomes the top route and is
 * looked up through the stack by object name. Most tests then resize the window and measure the
 * same open sheet again. Closing is seen through the returned future, which holds the popped value
 * or nothing. The viewport tests at the end use a bare window without the stack.
 */
#include "core/widgets/routes/adaptive_sheet.h"

#include "core/widgets/menus/menu_scopes.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/keyboard_safe_viewport.h"
#include "core/widgets/routes/option_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace reelvane::widgets::adaptive_sheet_tests {
namespace {

/// A fixed-height block that records the heading placed in it.
QWidget* block(int height, SheetHeading** heading = nullptr) {
    // The heading is handed out through the pointer because the block is built later, inside a
    // sheet's builder; the caller's variable must still exist at that point. The stretch keeps the
    // heading at the top and takes up the rest of the fixed height.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new SheetHeading(new QLabel(QStringLiteral("Heading")));
    if (heading != nullptr) *heading = title;
    layout->addWidget(title);
    layout->addStretch(1);
    content->setFixedHeight(height);
    return content;
}

// Starts each test with a landscape window of 1200 by 800 that is already on screen, so the sizes
// measured are those of a real layout.
class AdaptiveSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without animations a sheet is in its final place as soon as it opens, so tests can
        // measure it at once. The switch is static and outlives the fixture, which is why TearDown
        // turns it on again.
        Route::setAnimationsEnabled(false);
        testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        window.resize(1200, 800);
        page = new QPushButton(QStringLiteral("page"), &window);
        stack = RouteStack::install(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { Route::setAnimationsEnabled(true); }

    // Null when the stack has no top route or when that route is not a modal sheet.
    ModalSheetRoute* sheet() const { return qobject_cast<ModalSheetRoute*>(stack->top()); }
    // Searches the top sheet only, so a widget of the same name in a lower route is not found.
    // Null covers both a missing sheet and a missing child.
    template <class W = QWidget>
    W* find(const QString& name) const {
        return sheet() == nullptr ? nullptr : sheet()->findChild<W*>(name);
    }
    // Opens a block of the given height from the page button. The builder ignores its route
    // handle, so the content itself never closes the sheet.
    QFuture<std::optional<int>> open(AdaptiveSheetOptions options, SheetHeading** heading = nullptr,
                                     int height = 200) {
        return showAdaptiveBottomSheet<int>(
            page, [heading, height](RouteHandle<int>) { return block(height, heading); },
            std::move(options));
    }
    bool shown(const QString& name) const {
        QWidget* w = find(name);
        // Visibility is judged relative to the sheet, so only hiding at or below it counts. A
        // found widget implies that sheet() is not null.
        return w != nullptr && w->isVisibleTo(sheet());
    }

    QWidget window;
    QPushButton* page = nullptr;
    RouteStack* stack = nullptr;
};

TEST_F(AdaptiveSheetTest, ChromeFollowsTheWindowShape) {
    SheetHeading* heading = nullptr;
    const auto result = open({}, &heading);
    auto* surface = find<AdaptiveSheetFrame>(QStringLiteral("adaptive-sheet-surface"));
    ASSERT_NE(surface, nullptr);
    auto* close = find(QStringLiteral("landscape-sheet-close"));
    ASSERT_TRUE(shown(QStringLiteral("landscape-sheet-close")));
    EXPECT_FALSE(shown(QStringLiteral("portrait-sheet-handle")));
    EXPECT_EQ(close->size(), QSize(48, 48));
    EXPECT_EQ(close->geometry().top(), 14);
    // QRect::right() is left + width - 1, so one more pixel is subtracted to get the true gap of
    // 14 on the right, equal to the one at the top.
    EXPECT_EQ(surface->width() - close->geometry().right() - 1, 14);
    EXPECT_EQ(surface->content()->geometry().topLeft(), QPoint(10, 14));
    EXPECT_EQ(sheet()->body()->height(), 800);  // landscape: the window's height
    EXPECT_TRUE(SheetCloseInset::of(heading));
    EXPECT_EQ(heading->layout()->contentsMargins().right(), SheetHeading::closeReserve);
    // The heading is at least as high as the 48 pixel close button that stands beside it.
    EXPECT_GE(heading->height(), 48);
    EXPECT_EQ(heading->child()->width(), heading->width() - SheetHeading::closeReserve)
        << "the heading row spans the sheet, so what stands at its end stays there";
    EXPECT_TRUE(AppSheetMenuScope::of(heading)->landscape());
    // The scope names the very button found above, which ties menus in the sheet to the visible
    // close control.
    EXPECT_EQ(AppSheetMenuScope::of(heading)->dismissTarget(), close);

    // Taller than wide: the open sheet has to change over to portrait in place, without being
    // rebuilt by the test.
    window.resize(700, 900);
    EXPECT_FALSE(shown(QStringLiteral("landscape-sheet-close")));
    ASSERT_TRUE(shown(QStringLiteral("portrait-sheet-handle")));
    EXPECT_EQ(find(QStringLiteral("portrait-sheet-handle"))->size(), QSize(36, 4));
    // The content starts below a 48 pixel strip for the handle, so the body is 48 + 200 = 248
    // high.
    EXPECT_EQ(surface->content()->geometry().top(), 48);
    EXPECT_EQ(sheet()->body()->height(), 248);  // portrait: the content's height
    EXPECT_FALSE(SheetCloseInset::of(heading));
    EXPECT_EQ(heading->layout()->contentsMargins().right(), 0);
    EXPECT_FALSE(AppSheetMenuScope::of(heading)->landscape());
    // Changing the chrome must not complete the route.
    EXPECT_FALSE(result.isFinished());
}

TEST_F(AdaptiveSheetTest, CloseButtonClosesWithNone) {
    const auto result = open({});
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("landscape-sheet-close")),
                      Qt::LeftButton);
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), std::nullopt);
}

// With the drag handle turned off in portrait, the content stands in the sheet without any frame.
// Both the chrome and the height share are then left out, and a later turn to landscape adds
// neither.
TEST_F(AdaptiveSheetTest, BareContentHasNoChromeAndNoHeightRule) {
    window.resize(700, 900);
    AdaptiveSheetOptions options;
    options.showDragHandle = false;
    options.heightFraction = 0.5;
    SheetHeading* heading = nullptr;
    open(options, &heading);
    EXPECT_EQ(find(QStringLiteral("portrait-sheet-handle")), nullptr);
    EXPECT_EQ(find(QStringLiteral("adaptive-sheet-surface")), nullptr);
    // Half of 900 would be 450; the body keeps the content's own 200 instead.
    EXPECT_EQ(sheet()->body()->height(), 200);
    EXPECT_EQ(AppSheetMenuScope::of(heading), nullptr);
    window.resize(1200, 800);
    EXPECT_EQ(find(QStringLiteral("landscape-sheet-close")), nullptr);
    EXPECT_EQ(heading->layout()->contentsMargins().right(), 0);
}

TEST_F(AdaptiveSheetTest, LandscapeWithoutCloseShowsNoChromeAndReservesNothing) {
    AdaptiveSheetOptions options;
    options.showLandscapeClose = false;
    SheetHeading* heading = nullptr;
    open(options, &heading);
    // The close button is not created at all, while the portrait handle may exist as long as it is
    // not shown.
    EXPECT_EQ(find(QStringLiteral("landscape-sheet-close")), nullptr);
    EXPECT_FALSE(shown(QStringLiteral("portrait-sheet-handle")));
    EXPECT_EQ(heading->layout()->contentsMargins().right(), 0);
}

TEST_F(AdaptiveSheetTest, HeightFractionTakesThatShareOfTheWindow) {
    AdaptiveSheetOptions options;
    options.heightFraction = 0.5;
    open(options);
    // 0.5 of 800 is 400, although the content is only 200 high.
    EXPECT_EQ(sheet()->body()->height(), 400);
}

// The content is only 100 high, so the heights seen here come from the editor sheet's own rule:
// all 800 in landscape, and 970 of 1000 in portrait.
TEST_F(AdaptiveSheetTest, EditorSheetsTakeNearlyTheWholeHeight) {
    showEditorSheet<int>(page, [](RouteHandle<int>) { return block(100); });
    EXPECT_EQ(sheet()->body()->height(), 800);
    EXPECT_NE(find(QStringLiteral("landscape-sheet-close")), nullptr);
    window.resize(700, 1000);
    EXPECT_EQ(sheet()->body()->height(), 970);
    stack->closeAll();
    showSettingsSheet<int>(page, [](RouteHandle<int>) { return block(100); });
    // The window is still in portrait here, so the settings sheet has its own close button in that
    // shape as well.
    EXPECT_NE(find(QStringLiteral("settings-subpage-close")), nullptr);
}

/// One option that closes the sheet with 1.
QWidget* oneOption(RouteHandle<int> handle) {
    auto* button = new QPushButton(QStringLiteral("Only"));
    // The handle is copied into the slot, so it stays usable after this function returns. The
    // button is also the context object, which ends the connection with it.
    QObject::connect(button, &QPushButton::clicked, button, [handle] { handle.pop(1); });
    return button;
}

// One window size with the height limits expected for the option content. The name becomes part of
// the test's name.
struct HeightCase {
    const char* name;
    QSize window;
    int minimum;
    int maximum;
};

class OptionSheetHeightTest : public AdaptiveSheetTest,
                              public ::testing::WithParamInterface<HeightCase> {};

TEST_P(OptionSheetHeightTest, KeepsBetweenTheWindowsLimits) {
    window.resize(GetParam().window);
    OptionSheetOptions options;
    // The key is what find() looks for below: it ends up as the object name of the content.
    options.key = QStringLiteral("one-option-sheet");
    showOptionSheet<int>(page, QStringLiteral("Choose"), oneOption, options);
    auto* content = find(QStringLiteral("one-option-sheet"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->minimumHeight(), GetParam().minimum);
    EXPECT_EQ(content->maximumHeight(), GetParam().maximum);
    // A single option needs less than the minimum, so the lower limit decides the height.
    EXPECT_EQ(content->height(), GetParam().minimum);
}

// In the tiny window both limits come out as 0 and not as negative heights.
INSTANTIATE_TEST_SUITE_P(Windows, OptionSheetHeightTest,
                         ::testing::Values(HeightCase{"portrait", {600, 1000}, 612, 872},
                                           HeightCase{"landscape", {1000, 600}, 442, 526},
                                           HeightCase{"tiny", {20, 30}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdaptiveSheetTest, OptionSheetPopsTheChosenValue) {
    const auto result = showOptionSheet<int>(page, QStringLiteral("Choose"), oneOption);
    // Searched by type alone: the option has to be the first QPushButton found in the sheet.
    QTest::mouseClick(sheet()->findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), std::optional<int>(1));
}

TEST_F(AdaptiveSheetTest, TitleCloseInLandscapeOnly) {
    OptionSheetOptions options;
    options.showTitleClose = true;
    options.landscapeTitleCloseOnly = true;
    const auto result = showOptionSheet<int>(page, QStringLiteral("Choose"), oneOption, options);
    EXPECT_TRUE(shown(QStringLiteral("option-sheet-close")));
    window.resize(600, 1000);
    EXPECT_FALSE(shown(QStringLiteral("option-sheet-close")));
    // Back to landscape, so the click also shows that the button still works after having been
    // hidden.
    window.resize(1000, 600);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("option-sheet-close")), Qt::LeftButton);
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), std::nullopt);
}

TEST_F(AdaptiveSheetTest, ScrollableBodyStartsAtItsOffset) {
    OptionSheetOptions options;
    options.showScrollbar = true;
    // The body is 3000 high, far more than the window, so 120 lies within the scroll range and is
    // not clamped.
    options.initialScrollOffset = 120;
    showOptionSheet<int>(
        page, QStringLiteral("Many"), [](RouteHandle<int>) { return block(3000); }, options);
    auto* content = sheet()->findChild<ScrollableOptionContent*>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->area()->verticalScrollBar()->value(), 120);
    // The area's own bar stays hidden but still holds the range and position; the bar the user
    // sees is the separate one from scrollBar().
    EXPECT_EQ(content->area()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// A body taller than the sheet shows its bar from the start and keeps it; one that fits shows
// none, and gets one when the window shrinks below it.
TEST_F(AdaptiveSheetTest, TheScrollBarShowsForAsLongAsTheBodyDoesNotFit) {
    OptionSheetOptions options;
    options.showScrollbar = true;
    showOptionSheet<int>(
        page, QStringLiteral("Many"), [](RouteHandle<int>) { return block(3000); }, options);
    auto* tall = sheet()->findChild<ScrollableOptionContent*>();
    ASSERT_NE(tall, nullptr);
    EXPECT_TRUE(tall->scrollBar()->isVisible());
    tall->area()->verticalScrollBar()->setValue(200);
    // Long enough for a bar that fades out when idle to be gone.
    QTest::qWait(1200);
    EXPECT_TRUE(tall->scrollBar()->isVisible());
    // The shown bar follows the position that was set on the area's hidden bar.
    EXPECT_EQ(tall->scrollBar()->value(), 200);
    stack->closeAll();
    // Lets pending events of the closed sheet run before the next one opens.
    QTest::qWait(20);

    showOptionSheet<int>(
        page, QStringLiteral("Few"), [](RouteHandle<int>) { return block(200); }, options);
    auto* small = sheet()->findChild<ScrollableOptionContent*>();
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(small->scrollBar()->isVisible());
    // 200 pixels of body fit in a window 800 high but no longer in one of 260 once the rest of the
    // sheet has taken its part.
    window.resize(1000, 260);
    QTest::qWait(20);
    EXPECT_TRUE(small->scrollBar()->isVisible());
}

// The shown bar's thumb stands for the share of the body in view, as the sheet opens and after
// the window changes height.
TEST_F(AdaptiveSheetTest, TheScrollBarsThumbShowsTheShareOfTheBodyInView) {
    // The body of 1400 is taller than each window used here (800, 500 and 900), so the bar has to
    // be visible at every step.
    OptionSheetOptions options;
    options.showScrollbar = true;
    showOptionSheet<int>(
        page, QStringLiteral("Many"), [](RouteHandle<int>) { return block(1400); }, options);
    auto* content = sheet()->findChild<ScrollableOptionContent*>();
    ASSERT_NE(content, nullptr);
    // Compares the bar's thumb with the visible share of the body. The ASSERT lines leave only
    // this lambda, so later calls still run after a failure.
    const auto expectThumbShowsShare = [content](const char* when) {
        // Handling a layout request can post further events, so several passes let the sizes
        // settle.
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        const auto* area = qobject_cast<QScrollArea*>(content->area());
        ASSERT_NE(area, nullptr);
        const double inView = static_cast<double>(area->viewport()->height()) / area->widget()->height();
        const QScrollBar* bar = content->scrollBar();
        ASSERT_TRUE(bar->isVisible()) << when;
        // Share of the track that the thumb covers. With 700 of 1400 pixels in view, page step and
        // range are both 700, so 700 / (700 + 700) = 0.5.
        const double thumb = static_cast<double>(bar->pageStep()) /
                             (bar->maximum() - bar->minimum() + bar->pageStep());
        EXPECT_NEAR(thumb, inView, 0.05) << when << ": page step " << bar->pageStep()
                                         << ", range " << bar->maximum();
    };
    expectThumbShowsShare("opened");
    window.resize(1200, 500);
    expectThumbShowsShare("window lowered");
    window.resize(1200, 900);
    expectThumbShowsShare("window raised");
}

// pageHeight is the height the page is laid out at, and scrolls tells whether part of it is then
// out of view.
struct ViewportCase {
    const char* name;
    QSize window;
    bool fillHeight;
    int pageHeight;
    bool scrolls;
};

class KeyboardSafeViewportTest : public ::testing::TestWithParam<ViewportCase> {};

TEST_P(KeyboardSafeViewportTest, LaysThePageOutAtItsHeight) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* viewport = new KeyboardSafeViewport(new QWidget, GetParam().fillHeight);
    layout->addWidget(viewport);
    window.resize(GetParam().window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(viewport->page()->height(), GetParam().pageHeight);
    // A maximum of 0 means that the whole page is in view. In the portrait case a page of 620 in a
    // window of 500 leaves 120 pixels to scroll.
    EXPECT_EQ(viewport->verticalScrollBar()->maximum() > 0, GetParam().scrolls);
}

// The first and last cases share a window and differ only in fillHeight, which holds the page to
// the 500 pixels of the window and so removes the scrolling.
INSTANTIATE_TEST_SUITE_P(Windows, KeyboardSafeViewportTest,
                         ::testing::Values(ViewportCase{"portrait", {400, 500}, false, 620, true},
                                           ViewportCase{"landscape", {600, 500}, false, 500, false},
                                           ViewportCase{
                                               "portraitFilled", {400, 500}, true, 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelvane::widgets::adaptive_sheet_tests
