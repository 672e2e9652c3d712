/*
 * Checks which differences in an ABC text leave its hash unchanged. Variants of one short text are
 * hashed and compared with a fixed digest; line-end style, trailing blanks and a byte order mark
 * must not matter, while leading white space and inner blank lines must. Further tests pin the
 * form of the hash and its text encoding.
 */
#include "features/library/domain/normalized_abc_hash.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace reelvane::library {
namespace {

// SHA-256 of "X:1\nK:D\n", worked out independently of this code.
const QString kCleanHash =
    "sha256:bd293bfdbb4da6917d9963cc067701edf0d65a46b47bf2bd7b697f8f97325e48";

struct HashCase {
    std::string name;
    QString text;
    bool sameAsClean;
};
void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }

class NormalizedAbcHashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(NormalizedAbcHashTest, HashesLikeTheCleanTextOnlyWhenTheDifferenceIsNoise) {
    const QString hash = normalizedAbcHash(GetParam().text);
    if (GetParam().sameAsClean) {
        EXPECT_EQ(hash, kCleanHash);
    } else {
        EXPECT_NE(hash, kCleanHash);
    }
}

// The two Unicode space cases draw a fine line. An ideographic space at the very end of the text
// is dropped, but a no-break space before an inner line end changes the hash, so lines lose fewer
// kinds of white space than the end of the text does.
INSTANTIATE_TEST_SUITE_P(
    Texts, NormalizedAbcHashTest,
    ::testing::Values(
        HashCase{"clean", "X:1\nK:D\n", true},
        HashCase{"without_final_break", "X:1\nK:D", true},
        HashCase{"windows_line_ends", "X:1\r\nK:D\r\n", true},
        HashCase{"old_mac_line_ends", "X:1\rK:D\r", true},
        HashCase{"trailing_blanks_and_tabs", "X:1 \t\nK:D  \n", true},
        HashCase{"blank_lines_at_end", "X:1\nK:D\n\n \n\t\n", true},
        HashCase{"byte_order_mark", QString(QChar(0xFEFF)) + "X:1\nK:D\n", true},
        HashCase{"unicode_space_at_end", QString("X:1\nK:D") + QChar(0x3000), true},
        HashCase{"leading_white_space_counts", " X:1\nK:D\n", false},
        HashCase{"inner_blank_line_counts", "X:1\n\nK:D\n", false},
        HashCase{"no_break_space_inside_line_end_counts",
                 QString("X:1") + QChar(0xA0) + "\nK:D\n", false}),
    [](const auto& info) { return info.param.name; });

TEST(NormalizedAbcHashFormTest, IsPrefixedLowerCaseHex) {
    const QString hash = normalizedAbcHash("X:1\nT:Any\nK:G\nGABc|\n");
    EXPECT_TRUE(hash.startsWith("sha256:"));
    // The prefix has 7 characters, and the 32 bytes of a SHA-256 digest make 64 hex digits.
    EXPECT_EQ(hash.size(), 7 + 64);
    EXPECT_EQ(hash, hash.toLower());
}

TEST(NormalizedAbcHashFormTest, EncodesNonAsciiTextAsUtf8) {
    // SHA-256 of the UTF-8 bytes of "T:曲\n".
    EXPECT_EQ(normalizedAbcHash(QString::fromUtf8("T:曲")),
              "sha256:" + QString::fromLatin1(
                              "86d9115a3af025b649c6e2d8e59342ed1e53891de52d755feeb52a25cc3374bb"));
}

TEST(NormalizedAbcHashFormTest, LoneSurrogateHashesAsTheReplacementCharacter) {
    QString lone = "T:";
    lone.append(QChar(0xD800));
    EXPECT_EQ(normalizedAbcHash(lone), normalizedAbcHash(QString("T:") + QChar(0xFFFD)));
    // Guards against an encoder that writes a question mark for what it cannot encode.
    EXPECT_NE(normalizedAbcHash(lone), normalizedAbcHash("T:?"));
}

}  // namespace
}  // namespace reelvane::library
