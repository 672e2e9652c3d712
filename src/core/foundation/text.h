// Text helpers over QString: lengths in UTF-16 code units, white space, ECMAScript-style patterns.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace reelvane::text {

/// Length of the text in UTF-16 code units, the unit every stored limit and index counts in.
inline qsizetype lengthInCodeUnits(QStringView text) { return text.size(); }

/// The white-space set that the pattern class `\s` matches in ECMAScript, written as the
/// inside of a character class in QRegularExpression syntax (it can be combined with more
/// characters: `"[" + kEcmaWhiteSpaceClass + "_-]"`).
inline const QString kEcmaWhiteSpaceClass = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}");

/// True for a code unit of ECMAScript's `\s` set.
bool isEcmaWhiteSpace(char16_t unit);

/// True for a code unit that trimming removes: the Unicode White_Space characters and the
/// byte-order mark (the `\s` set plus U+0085).
bool isTrimSpace(char16_t unit);

/// The text without leading and trailing trim space (see `isTrimSpace`).
QString trim(QStringView text);

/// The longest start of `text` whose UTF-8 form takes at most `maxBytes` bytes, cut between
/// characters (a surrogate pair stays whole); the whole text when it fits.
QString utf8Prefix(QStringView text, qsizetype maxBytes);

/// Flags of an ECMAScript pattern.
struct RegExpFlags {
    bool caseInsensitive = false;
    bool multiLine = false;
    bool dotAll = false;
};

/// Compiles a pattern written in ECMAScript syntax so it matches as ECMAScript does:
/// `\s` and `\S` mean the ECMAScript white-space set, `\uXXXX` is a code point escape, `$`
/// outside multi-line mode matches only at the very end, and `\d`, `\w` and `\b` stay ASCII.
/// Look-behind and `\p{…}` property classes work unchanged. Raises ArgumentError for a
/// pattern that does not compile or that uses `\S` inside a character class.
/// Compiling costs time: keep the result (a function-local static) rather than rebuilding it.
QRegularExpression ecmaRegExp(QStringView pattern, RegExpFlags flags = {});

namespace detail {
/// The QRegularExpression pattern text that `ecmaRegExp` compiles.
QString translateEcmaPattern(QStringView pattern, bool multiLine);
}  // namespace detail

}  // namespace reelvane::text
