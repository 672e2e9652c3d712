/*
 * Checks how a release number is read and ordered, and which note lines an upgrade yields. A
 * release comes in either as the strict stored text, such as 1.0.4+270, or from the looser version
 * and build strings of an installed app. Its four numbers give the order, and that order decides
 * which releases fall in a notes range. The tests share no mutable state, so they can run in any
 * order.
 */
#include "features/updates/domain/app_release.h"

#include <gtest/gtest.h>

#include "features/updates/domain/release_notes.h"

namespace reelvane::updates {
namespace {

TEST(AppReleaseTest, ParsesOnlyTheExactStoredForm) {
    const auto release = AppRelease::parse(u"1.0.4+270");
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->majorVersion(), 1);
    EXPECT_EQ(release->minorVersion(), 0);
    EXPECT_EQ(release->patchVersion(), 4);
    EXPECT_EQ(release->build(), 270);
    EXPECT_EQ(release->label(), QStringLiteral("1.0.4 (270)"));
    EXPECT_EQ(release->storage(), QStringLiteral("1.0.4+270"));
    // Nine digits are still accepted in a part. The ten digits of 1234567890 below are refused
    // although they would fit a 32-bit int.
    EXPECT_EQ(AppRelease::parse(u"999999999.0.0+999999999")->majorVersion(), 999999999);

    // Near misses of the stored form: no build, stray white space, a sign, a missing part. U+0664
    // is an Arabic-Indic four, a digit to Unicode but not accepted here.
    for (const char16_t* text : {u"1.0.4", u" 1.0.4+270", u"1.0.4+270 ", u"1.0.4+270\n",
                                 u"1.0.4+1234567890", u"1.0.4+-1", u"1.0.4++270", u"1.0+270",
                                 u"1.0.\u0664+270", u"", u"a.b.c+d"}) {
        EXPECT_FALSE(AppRelease::parse(text).has_value()) << QString::fromUtf16(text).toStdString();
    }
}

TEST(AppReleaseTest, OrdersByMajorMinorPatchThenBuild) {
    const AppRelease r270(1, 0, 4, 270);
    EXPECT_GT(r270, AppRelease(1, 0, 4, 269));
    EXPECT_GT(r270, AppRelease(1, 0, 3, 999));
    // Parts compare as numbers: as text, "10" would sort before "9". The larger build, 500, does
    // not count once the patch differs.
    EXPECT_GT(AppRelease(1, 0, 10, 1), AppRelease(1, 0, 9, 500));
    EXPECT_GT(AppRelease(2, 0, 0, 1), AppRelease(1, 99, 99, 999));
    EXPECT_EQ(r270 <=> AppRelease(1, 0, 4, 270), std::strong_ordering::equal);
}

TEST(AppReleaseTest, TheInstalledReleaseComesFromVersionAndBuildNumber) {
    struct Case {
        const char* version;
        const char* build;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"1.0.4", "270", QStringLiteral("1.0.4+270")},
        {"1.0.4.270", "", QStringLiteral("1.0.4+270")},
        {" 1.0.4 ", "270", QStringLiteral("1.0.4+270")},
        {"1.0.4.1", "270", QStringLiteral("1.0.4+270")},  // the build number wins
        {"1.0", "", std::nullopt},
        {"1.0", "270", std::nullopt},
        {"1.0.4", "", std::nullopt},
        {"1.0.4", "unknown", std::nullopt},
        {"unknown", "unknown", std::nullopt},
        {"1.0.4", "-3", std::nullopt},
        {"1.0.4", "12345678901", std::nullopt},
        {"1234567890.0.4", "1", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto release =
            AppRelease::installed(QString::fromLatin1(c.version), QString::fromLatin1(c.build));
        EXPECT_EQ(release ? std::optional<QString>(release->storage()) : std::nullopt, c.expected)
            << c.version << " / " << c.build;
    }
}

std::vector<QString> messages(const std::vector<NoteLine>& lines) {
    std::vector<QString> out;
    for (const NoteLine& line : lines) out.push_back(line.message);
    return out;
}

TEST(ReleaseNotesTest, FromOneReleaseToTheNextGivesOnlyThatReleasesSections) {
    const auto lines = notesBetween(release_notes::k103, release_notes::k104);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].label, QStringLiteral("新功能"));
    EXPECT_EQ(lines[0].message, QStringLiteral("练习页新增 A–B 选段循环练习（长按小节）。"));
    // A section's label stands on its first line only; the lines after it leave the label empty.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].number, i + 1);
        EXPECT_TRUE(lines[i].localized);
        if (i > 0) {
            EXPECT_TRUE(lines[i].label.isEmpty());
        }
    }
    EXPECT_EQ(lines[5].label, QStringLiteral("问题修复"));
    // Numbering restarts with each section: index 5 is number 1 and index 7 is number 3.
    for (int i = 5; i < 8; ++i) EXPECT_EQ(lines[i].number, i - 4);
    EXPECT_EQ(lines[7].message, QStringLiteral("修复 Android MP3 导出、Windows 文件保存问题。"));
}

TEST(ReleaseNotesTest, RangesTakeEveryReleaseAfterFromUpToTo) {
    // The start is exclusive and the end inclusive. The 8 lines of the newest release come first,
    // so index 8 opens the 11 lines of the one before.
    const auto fromOld = notesBetween(release_notes::k102, release_notes::k104);
    ASSERT_EQ(fromOld.size(), 8u + 11u);
    EXPECT_EQ(fromOld[8].label, QStringLiteral("新功能"));
    EXPECT_EQ(fromOld[8].message.left(8), QStringLiteral("搜索支持曲目别名"));
    EXPECT_EQ(fromOld.back().message.left(4), QStringLiteral("修正部分"));

    // This release has a single summary line instead of sections: it carries no number, and its
    // label is the release itself.
    const auto summary = notesBetween(AppRelease(1, 0, 1, 100), release_notes::k102);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].label, QStringLiteral("1.0.2 (139)"));
    EXPECT_FALSE(summary[0].number.has_value());
    EXPECT_EQ(summary[0].message.left(4), QStringLiteral("改善练习"));

    EXPECT_TRUE(notesBetween(release_notes::k104, AppRelease(1, 0, 4, 271)).empty());
    EXPECT_TRUE(notesBetween(release_notes::k104, release_notes::k103).empty());
    // Every release from the oldest: all three, newest first.
    const auto all = messages(notesBetween(AppRelease(0, 0, 0, 0), AppRelease(9, 0, 0, 0)));
    EXPECT_EQ(all.size(), 8u + 11u + 1u);
}

}  // namespace
}  // namespace reelvane::updates
