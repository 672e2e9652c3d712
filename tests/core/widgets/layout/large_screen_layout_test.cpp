/*
 * Checks sheet widths and landscape detection as plain functions of the window size, then the one
 * piece of kept state, a host flag read through a files channel whose plug-in is faked.
 */
#include "core/widgets/layout/large_screen_layout.h"

#include "core/platform/files_channel.h"
#include "support/recording_plugin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace reelvane::widgets::large_screen_layout_tests {
namespace {

// One window size with the sheet width expected for it. The name becomes part of the test's name,
// so it has to be unique and free of spaces.
struct WidthCase {
    const char* name;
    QSize window;
    int expected;
};

class SheetConstraintsTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(SheetConstraintsTest, FixesTheSheetWidth) {
    EXPECT_EQ(LargeScreenLayout::sheetConstraints(GetParam().window), GetParam().expected);
}

// The wide landscape window gets 800, while portrait stops at 640. Below that limit the width is
// the window's less 32, so 500 gives 468, and 30 gives 0 rather than -2.
INSTANTIATE_TEST_SUITE_P(Windows, SheetConstraintsTest,
                         ::testing::Values(WidthCase{"landscape_wide", {1200, 800}, 800},
                                           WidthCase{"portrait_wide", {700, 900}, 640},
                                           WidthCase{"portrait_narrow", {500, 900}, 468},
                                           WidthCase{"narrower_than_the_margin", {30, 900}, 0},
                                           WidthCase{"square_is_portrait", {1000, 1000}, 640}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LargeScreenLayout, EveryWindowIsLargeAndLandscapeWhenWider) {
    EXPECT_TRUE(LargeScreenLayout::isLargeScreen({320, 480}));
    EXPECT_FALSE(LargeScreenLayout::isPadLandscape({800, 800}));
    EXPECT_TRUE(LargeScreenLayout::isPadLandscape({801, 800}));
    EXPECT_EQ(LargeScreenLayout::sheetConstraints({1200, 800}, QMargins(24, 0, 24, 0)), 800);
    // The insets come off as well as the 32: 700 - 48 - 32 = 620, just under the portrait limit of
    // 640.
    EXPECT_EQ(LargeScreenLayout::sheetConstraints({700, 800}, QMargins(24, 0, 24, 0)), 620);
    EXPECT_TRUE(std::isinf(LargeScreenLayout::contentWidth({1200, 800}, true, true)));
}

TEST(LargeScreenLayout, InitializesTheHostFlagFromTheFilesChannel) {
    testing::FakePluginChannels fake;
    platform::FilesChannel files(fake.messenger);
    fake.plugin.answer(testing::kFakeFilesChannel, "isIOSAppOnMac",
                       channels::MethodResponse::success(true));
    testing::Await(LargeScreenLayout::initializeHost(files));
    EXPECT_TRUE(LargeScreenLayout::runsAsIOSAppOnMac());

    // Without the plug-in start-up goes on, with the flag false.
    fake.plugin.removeHandler(testing::kFakeFilesChannel);
    // The flag outlives the call that set it, so a failing channel has to overwrite the true from
    // the first call and not merely leave it alone.
    testing::Await(LargeScreenLayout::initializeHost(files));
    EXPECT_FALSE(LargeScreenLayout::runsAsIOSAppOnMac());
}

}  // namespace
}  // namespace reelvane::widgets::large_screen_layout_tests
