// Safe export file names and the 255-byte limit.
#include "features/export/domain/export_file_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace reelvane::exports {
namespace {

struct NameCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    std::string name;
    QString text;
    QString safe;
};
// GoogleTest finds this through argument-dependent lookup and prints the case's name in place of
// its raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SafeNameTest : public ::testing::TestWithParam<NameCase> {};
TEST_P(SafeNameTest, ReplacesTrimsAndFallsBack) { EXPECT_EQ(safeName(GetParam().text), GetParam().safe); }
// Characters are replaced before the ends are trimmed: the tab between two blanks turns into an
// underscore, so that name is not blank and gets no fallback. The split literals keep the escape
// \x7F from swallowing the b that follows it.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeNameTest,
    ::testing::Values(NameCase{"plain", "My Set", "My Set"}, NameCase{"colon_trimmed", " a:b ", "a_b"},
                      NameCase{"question", "CON?", "CON_"}, NameCase{"empty", "", "ReelVane"},
                      NameCase{"blank", "   ", "ReelVane"},
                      NameCase{"tab_is_a_control_character", " \t ", "_"}, NameCase{"dot", ".", "ReelVane"},
                      NameCase{"dots", "..", "ReelVane"}, NameCase{"slash", "A/B", "A_B"},
                      NameCase{"line_break", "Two\nLines", "Two_Lines"},
                      NameCase{"every_unsafe", "\"/\\:*?<>|\x01", "__________"},
                      NameCase{"delete_and_c1_controls",
                               QString::fromUtf8("a\x7F" "b\xC2\x85" "c\xC2\x9B"), "a_b_c_"},
                      NameCase{"chinese_kept", "  爱尔兰 ", "爱尔兰"}),
    [](const auto& info) { return info.param.name; });

TEST(ExportFileNamesTest, NumbersEntriesWithAtLeastTwoDigits) {
    EXPECT_EQ(numberedAbcFileName(0, "Kesh Jig"), QStringLiteral("01-Kesh Jig.abc"));
    EXPECT_EQ(numberedAbcFileName(11, "Kesh Jig"), QStringLiteral("12-Kesh Jig.abc"));
    // The index counts from zero, and two digits are a minimum rather than a fixed width: 99 gives
    // 100.
    EXPECT_EQ(numberedAbcFileName(99, "a/b"), QStringLiteral("100-a_b.abc"));
    EXPECT_EQ(numberedAbcFileName(0, " "), QStringLiteral("01-ReelVane.abc"));
}

TEST(ExportFileNamesTest, LongNamesAreCutAtACharacterBoundaryKeepingTheExtension) {
    // Nine 40-character Chinese titles joined as a set's automatic name: over 1000 bytes.
    QStringList titles;
    for (int i = 0; i < 9; ++i) titles << QString(40, QChar(0x4E00 + i));
    // A title takes 120 bytes in UTF-8, so the whole name has 9 * 120 + 8 * 2 + 4 = 1100 bytes.
    const QString name = safeFittedFileName(titles.join(QStringLiteral(", ")) + ".zip");
    EXPECT_LE(name.toUtf8().size(), kMaxFileNameBytes);
    EXPECT_GE(name.toUtf8().size(), kMaxFileNameBytes - 3) << "cut at the last whole character";
    EXPECT_TRUE(name.endsWith(QStringLiteral(".zip")));
    EXPECT_TRUE(name.startsWith(QString(40, QChar(0x4E00))));
    // Bytes cut inside a character would decode to this mark.
    EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));

    // A character outside the basic plane is never split, nor a letter from its accent.
    const QString violin = QString::fromUtf8("\xF0\x9F\x8E\xBB");
    // The dot and extension take 4 of the 255 bytes, so 249 letters leave 2, too few for the
    // violin's 4.
    EXPECT_EQ(fittedFileName(QString(249, u'a') + violin + "tail", "pdf"),
              QString(249, u'a') + ".pdf");
    // The plain e would fit into the 2 bytes left, but with its accent it needs 3, so both go.
    EXPECT_EQ(fittedFileName(QString(249, u'a') + QString::fromUtf8("e\xCC\x81") + "tail", "pdf"),
              QString(249, u'a') + ".pdf");
    // 247 + 4 + 4 is exactly 255, so the violin stays.
    EXPECT_EQ(fittedFileName(QString(247, u'a') + violin + "tail", "pdf"),
              QString(247, u'a') + violin + ".pdf");

    // Short names pass unchanged; a base cut down to blanks gives the fallback.
    EXPECT_EQ(safeFittedFileName("My Set.zip"), QStringLiteral("My Set.zip"));
    // An empty extension adds no dot either.
    EXPECT_EQ(fittedFileName("Reels", ""), QStringLiteral("Reels"));
}

}  // namespace
}  // namespace reelvane::exports
