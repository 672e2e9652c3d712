/*
 * Pins down text helpers that follow UTF-16 and ECMAScript rules: length in code units, trimming,
 * the white space sets, and patterns run by a Qt regular expression. ecmaRegExp takes an
 * ECMAScript pattern with flags and returns an expression that must match as ECMAScript would, or
 * throws ArgumentError.
 */
#include "core/foundation/text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/foundation/errors.h"

namespace reelvane::text {
namespace {

TEST(TextTest, LengthCountsUtf16CodeUnits) {
    EXPECT_EQ(lengthInCodeUnits(u"Ríl"), 3);
    EXPECT_EQ(lengthInCodeUnits(u"𝄞"), 2);  // one code point outside the BMP, two units
}

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceAndByteOrderMark) {
    EXPECT_EQ(trim(u"\uFEFF\u3000 \t reel \u0085\u00A0\n"), QStringLiteral("reel"));
    EXPECT_EQ(trim(u" \u2028 "), QString());
    EXPECT_EQ(trim(u"a\u200Bb"), QStringLiteral("a\u200Bb"));  // zero-width space is not white
}

// The two white space sets differ on U+0085: trim removes it, but the ECMAScript set leaves it
// out. U+200A and U+200B are neighbours on either side of the set's edge.
TEST(TextTest, EcmaWhiteSpaceSetExcludesNextLine) {
    EXPECT_TRUE(isEcmaWhiteSpace(0xFEFF));
    EXPECT_TRUE(isEcmaWhiteSpace(0x200A));
    EXPECT_FALSE(isEcmaWhiteSpace(0x0085));
    EXPECT_FALSE(isEcmaWhiteSpace(0x200B));
    EXPECT_TRUE(isTrimSpace(0x0085));
}

struct PatternCase {
    std::string name;
    QString pattern;
    RegExpFlags flags;
    QString subject;
    // Whether the pattern is found anywhere in the subject; the cases that need a full match carry
    // their own anchors.
    bool matches;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class EcmaPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(EcmaPatternTest, MatchesAsEcmaScriptDoes) {
    const auto& c = GetParam();
    EXPECT_EQ(ecmaRegExp(c.pattern, c.flags).match(c.subject).hasMatch(), c.matches);
}

// Several cases mark where PCRE, the engine behind QRegularExpression, differs by default. Its "$"
// also matches before a final newline, so "reel$" would find "reel\n", which ECMAScript rejects.
// In "escaped_backslash_then_s" the pattern is an escaped backslash followed by a plain s, so that
// pair must not be read as the white space class.
INSTANTIATE_TEST_SUITE_P(
    Semantics, EcmaPatternTest,
    ::testing::Values(
        PatternCase{"space_class_matches_ideographic_space", "^a\\sb$", {}, u"a\u3000b"_qs, true},
        PatternCase{"space_class_matches_bom", "\\s", {}, u"\uFEFF"_qs, true},
        PatternCase{"space_class_skips_next_line", "\\s", {}, u"\u0085"_qs, false},
        PatternCase{"space_inside_class", "^[\\s_-]+$", {}, u"_\u00A0-"_qs, true},
        PatternCase{"non_space_rejects_nbsp", "^\\S$", {}, u"\u00A0"_qs, false},
        PatternCase{"non_space_accepts_letter", "^\\S$", {}, "x", true},
        PatternCase{"unicode_escape_in_class", "^[\\s\\u0085]+$", {}, u" \u0085"_qs, true},
        PatternCase{"dollar_ignores_final_newline", "reel$", {}, "reel\n", false},
        PatternCase{"dollar_multiline_line_end", "reel$", {.multiLine = true}, "reel\njig", true},
        PatternCase{"escaped_dollar_is_literal", "a\\$", {}, "a$", true},
        PatternCase{"dollar_in_class_is_literal", "^[$]$", {}, "$", true},
        PatternCase{"digit_stays_ascii", "^\\d$", {}, u"\u0663"_qs, false},
        PatternCase{"word_stays_ascii", "^\\w$", {}, u"é"_qs, false},
        PatternCase{"case_insensitive_non_ascii", "^é$", {.caseInsensitive = true}, u"É"_qs, true},
        PatternCase{"look_behind", "(?<=K:)G", {}, "K:G", true},
        PatternCase{"punctuation_property", "^\\p{P}$", {}, u"、"_qs, true},
        PatternCase{"latin_script_property", "^\\p{Script=Latin}+$", {}, "Reel", true},
        PatternCase{"escaped_backslash_then_s", "\\\\s", {}, "\\s", true},
        PatternCase{"dot_all", "a.b", {.dotAll = true}, "a\nb", true}),
    [](const auto& info) { return info.param.name; });

TEST(EcmaPatternTest, RejectsBrokenPatternsWithArgumentError) {
    EXPECT_THROW(ecmaRegExp(u"(unclosed"), ArgumentError);
    // A negated \S inside a character class is refused with an exception, not matched
    // approximately.
    EXPECT_THROW(ecmaRegExp(u"[\\S]"), ArgumentError);
}

}  // namespace
}  // namespace reelvane::text
