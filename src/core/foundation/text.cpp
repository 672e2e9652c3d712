/*
 * Classifies, trims and cuts UTF-16 text, and rewrites ECMAScript patterns into the syntax
 * QRegularExpression compiles. Trimming strips both ends with a white-space test slightly wider
 * than the one for patterns. A pattern is translated in one left-to-right pass, then compiled, and
 * either step can throw ArgumentError. No state is kept between calls.
 */
#include "core/foundation/text.h"

#include "core/foundation/errors.h"

namespace reelvane::text {

// Lists the same units as kEcmaWhiteSpaceClass, so a change here needs the same change there, or
// trimming and a translated `\s` would disagree.
bool isEcmaWhiteSpace(char16_t unit) {
    switch (unit) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return unit >= 0x2000 && unit <= 0x200A;
    }
}

bool isTrimSpace(char16_t unit) { return unit == 0x85 || isEcmaWhiteSpace(unit); }

QString trim(QStringView text) {
    qsizetype begin = 0;
    // The second loop stops at begin, so text made only of white space gives an empty result and
    // never a negative length.
    qsizetype end = text.size();
    while (begin < end && isTrimSpace(text[begin].unicode())) ++begin;
    while (end > begin && isTrimSpace(text[end - 1].unicode())) --end;
    return text.sliced(begin, end - begin).toString();
}

QString utf8Prefix(QStringView text, qsizetype maxBytes) {
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char16_t unit = text[end].unicode();
        const bool pair = QChar::isHighSurrogate(unit) && end + 1 < text.size() &&
                          QChar::isLowSurrogate(text[end + 1].unicode());
        // An unpaired surrogate falls into the 3-byte case. With maxBytes 5, "aé" followed by an
        // emoji counts 1, then 3, then would reach 7, so the cut falls after "é".
        const qsizetype size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes) break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    return text.first(end).toString();
}

namespace detail {

QString translateEcmaPattern(QStringView pattern, bool multiLine) {
    QString out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern[i + 1];
            if (next == u's') {
                if (inClass) {
                    out += kEcmaWhiteSpaceClass;
                } else {
                    out += u'[';
                    out += kEcmaWhiteSpaceClass;
                    out += u']';
                }
                ++i;
                continue;
            }
            if (next == u'S') {
                if (inClass) {
                    throw ArgumentError("\\S inside a character class is not supported: " +
                                        pattern.toString().toStdString());
                }
                out += QStringLiteral("[^");
                out += kEcmaWhiteSpaceClass;
                out += u']';
                ++i;
                continue;
            }
            if (next == u'u' && i + 5 < pattern.size()) {
                const QStringView digits = pattern.sliced(i + 2, 4);
                bool ok = false;
                (void)digits.toUShort(&ok, 16);
                if (ok) {
                    out += QStringLiteral("\\x{");
                    out += digits;
                    out += u'}';
                    i += 5;
                    continue;
                }
            }
            // Copying both units together keeps an escaped bracket from switching inClass and an
            // escaped `$` from being rewritten.
            out += c;
            out += next;
            ++i;
            continue;
        }
        if (inClass) {
            if (c == u']') inClass = false;
        } else if (c == u'[') {
            inClass = true;
        } else if (c == u'$' && !multiLine) {
            // A plain `$` in PCRE also matches before a final newline; `\z` does not.
            out += u"\\z";
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace detail

QRegularExpression ecmaRegExp(QStringView pattern, RegExpFlags flags) {
    // UseUnicodePropertiesOption stays off, which is what keeps `\d`, `\w` and `\b` ASCII.
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (flags.caseInsensitive) options |= QRegularExpression::CaseInsensitiveOption;
    if (flags.multiLine) options |= QRegularExpression::MultilineOption;
    if (flags.dotAll) options |= QRegularExpression::DotMatchesEverythingOption;
    QRegularExpression expression(detail::translateEcmaPattern(pattern, flags.multiLine), options);
    if (!expression.isValid()) {
        throw ArgumentError("Invalid pattern " + pattern.toString().toStdString() + ": " +
                            expression.errorString().toStdString());
    }
    return expression;
}

}  // namespace reelvane::text
