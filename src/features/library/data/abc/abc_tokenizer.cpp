#include "features/library/data/abc/abc_tokenizer.h"

#include <cmath>

namespace reelvane::library {
namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isNoteLetter(char16_t c) { return (c >= u'A' && c <= u'G') || (c >= u'a' && c <= u'g'); }
bool isNoteOrRestLetter(char16_t c) {
    return isNoteLetter(c) || c == u'z' || c == u'Z' || c == u'x' || c == u'X';
}

// Each reader takes the body and a start offset and answers the end of what it read, or -1.

qsizetype readDigits(QStringView s, qsizetype i) {
    while (i < s.size() && isDigit(s[i].unicode())) ++i;
    return i;
}

// Digits as a double: lengths far beyond any tune still read, and the length cap refuses them.
std::optional<double> digitValue(QStringView s, qsizetype from, qsizetype to) {
    if (from >= to) return std::nullopt;
    double value = 0;
    for (qsizetype i = from; i < to; ++i) value = value * 10 + (s[i].unicode() - u'0');
    return value;
}

std::int64_t saturatedInteger(QStringView s, qsizetype from, qsizetype to) {
    std::int64_t value = 0;
    for (qsizetype i = from; i < to; ++i) {
        if (value > (INT64_MAX - 9) / 10) return INT64_MAX;
        value = value * 10 + (s[i].unicode() - u'0');
    }
    return value;
}

bool startsWith(QStringView s, qsizetype i, QStringView prefix) {
    return s.size() - i >= prefix.size() && s.mid(i, prefix.size()) == prefix;
}

qsizetype readRepairMarker(QStringView s, qsizetype i) {
    return startsWith(s, i, u"[RVR]") ? i + 5 : -1;
}

qsizetype readPositionMarker(QStringView s, qsizetype i, AbcToken& token) {
    if (!startsWith(s, i, u"[RV:")) return -1;
    const qsizetype chunkStart = i + 4;
    const qsizetype chunkEnd = readDigits(s, chunkStart);
    if (chunkEnd == chunkStart || chunkEnd >= s.size() || s[chunkEnd] != u':') return -1;
    const qsizetype sectionStart = chunkEnd + 1;
    const qsizetype sectionEnd = readDigits(s, sectionStart);
    if (sectionEnd == sectionStart || sectionEnd >= s.size() || s[sectionEnd] != u']') return -1;
    token.chunk = saturatedInteger(s, chunkStart, chunkEnd);
    token.section = saturatedInteger(s, sectionStart, sectionEnd);
    return sectionEnd + 1;
}

qsizetype readGraceMark(QStringView s, qsizetype i, AbcToken& token) {
    if (!startsWith(s, i, u"[RVO:")) return -1;
    const qsizetype numberStart = i + 5;
    const qsizetype numberEnd = readDigits(s, numberStart);
    if (numberEnd == numberStart || numberEnd >= s.size() || s[numberEnd] != u']') return -1;
    token.chunk = saturatedInteger(s, numberStart, numberEnd);
    return numberEnd + 1;
}

// `nextClose` keeps the next "]" found so far: offsets only grow during a scan, so it is
// searched again only once the scan has passed it, and an unclosed "[K:" costs no rescan.
qsizetype readInlineField(QStringView s, qsizetype i, qsizetype& nextClose, AbcToken& token) {
    if (s.size() - i < 4 || s[i] != u'[' || s[i + 2] != u':') return -1;
    const char16_t letter = s[i + 1].unicode();
    if (letter != u'K' && letter != u'L' && letter != u'M' && letter != u'P' && letter != u'Q') {
        return -1;
    }
    if (nextClose == -2 || (nextClose >= 0 && nextClose < i + 3))
        nextClose = s.indexOf(u']', i + 3);
    const qsizetype close = nextClose;
    if (close < 0) return -1;
    token.fieldLetter = letter;
    token.valueStart = i + 3;
    token.valueEnd = close;
    return close + 1;
}

qsizetype readBarLine(QStringView s, qsizetype i) {
    if (s[i] == u'|') {
        while (i < s.size() && s[i] == u'|') ++i;
        return i;
    }
    if (s[i] == u':' && i + 1 < s.size() && s[i + 1] == u'|') return i + 2;
    return -1;
}

qsizetype readTuplet(QStringView s, qsizetype i) {
    if (s.size() - i < 2 || s[i] != u'(' || s[i + 1] < u'2' || s[i + 1] > u'9') return -1;
    i += 2;
    for (int group = 0; group < 2 && i < s.size() && s[i] == u':'; ++group) {
        i = readDigits(s, i + 1);
    }
    return i;
}

qsizetype readAccidental(QStringView s, qsizetype i, AbcAccidental& accidental) {
    accidental = AbcAccidental::None;
    if (i >= s.size()) return i;
    const char16_t c = s[i].unicode();
    const bool doubled = i + 1 < s.size() && s[i + 1] == c;
    if (c == u'^') {
        accidental = doubled ? AbcAccidental::DoubleSharp : AbcAccidental::Sharp;
        return doubled ? i + 2 : i + 1;
    }
    if (c == u'_') {
        accidental = doubled ? AbcAccidental::DoubleFlat : AbcAccidental::Flat;
        return doubled ? i + 2 : i + 1;
    }
    if (c == u'=') {
        accidental = AbcAccidental::Natural;
        return i + 1;
    }
    return i;
}

// Optional digits, then optional slashes with optional digits.
qsizetype readLength(QStringView s, qsizetype i, AbcWrittenLength& length) {
    const qsizetype numberEnd = readDigits(s, i);
    length.number = digitValue(s, i, numberEnd);
    i = numberEnd;
    const qsizetype slashStart = i;
    while (i < s.size() && s[i] == u'/') ++i;
    length.slashes = static_cast<int>(std::min<qsizetype>(i - slashStart, 1 << 20));
    if (length.slashes > 0) {
        const qsizetype divisorEnd = readDigits(s, i);
        length.divisor = digitValue(s, i, divisorEnd);
        i = divisorEnd;
    }
    return i;
}

// A broken-rhythm mark "<", ">", "<<" or ">>" at `i`, or (when `detached`) after spaces, tabs
// and a tie ("A >B", "A-<B"). A mark right at `i` belongs to the token and its end is answered;
// a detached one is only noted, so the token still ends where the note does and its tie is
// still seen.
qsizetype readBrokenRhythm(QStringView s, qsizetype i, AbcNoteSpelling& note, bool detached) {
    qsizetype at = i;
    if (detached) {
        while (at < s.size() && (s[at] == u' ' || s[at] == u'\t' || s[at] == u'-')) ++at;
    }
    if (at >= s.size() || (s[at] != u'<' && s[at] != u'>')) return i;
    note.broken = s[at].unicode();
    note.brokenCount = at + 1 < s.size() && (s[at + 1] == u'<' || s[at + 1] == u'>') ? 2 : 1;
    return at == i ? i + note.brokenCount : i;
}

qsizetype readNote(QStringView s, qsizetype i, AbcNoteSpelling& note, bool withBroken) {
    i = readAccidental(s, i, note.accidental);
    if (i >= s.size() || !isNoteOrRestLetter(s[i].unicode())) return -1;
    note.letter = s[i].unicode();
    note.pitchStart = i;
    ++i;
    note.octaveShift = 0;
    while (i < s.size() && (s[i] == u'\'' || s[i] == u',')) {
        note.octaveShift += s[i] == u'\'' ? 1 : -1;
        ++i;
    }
    note.pitchEnd = i;
    i = readLength(s, i, note.length);
    note.broken = 0;
    note.brokenCount = 0;
    if (withBroken) i = readBrokenRhythm(s, i, note, true);
    return i;
}

// "[", an optional accidental, a note letter, anything but "[", "]", "|" and ":", then "]"
// and the chord's own length.
qsizetype readChord(QStringView s, qsizetype i, AbcToken& token) {
    if (s[i] != u'[') return -1;
    AbcAccidental accidental;
    qsizetype j = readAccidental(s, i + 1, accidental);
    if (j >= s.size() || !isNoteLetter(s[j].unicode())) return -1;
    for (++j; j < s.size(); ++j) {
        const char16_t c = s[j].unicode();
        if (c == u']') break;
        if (c == u'[' || c == u'|' || c == u':') return -1;
    }
    if (j >= s.size()) return -1;
    const qsizetype end = readLength(s, j + 1, token.chordLength);
    // The first written note inside the brackets; it always starts right after "[". It is the
    // melody note: it is tied when a "-" follows it inside the brackets.
    const qsizetype firstEnd = readNote(s.first(j), i + 1, token.note, false);
    token.chordFirstNoteTied = firstEnd < j && s[firstEnd] == u'-';
    token.valueStart = firstEnd;
    token.valueEnd = j;
    // The chord's broken-rhythm mark follows its length ("[Ac]>B").
    readBrokenRhythm(s, end, token.note, true);
    return end;
}

}  // namespace

qsizetype readNoteSpelling(QStringView body, qsizetype at, AbcNoteSpelling& note) {
    return readNote(body, at, note, false);
}

double AbcWrittenLength::multiplier() const {
    const double n = number.value_or(1.0);
    if (slashes == 0) return n;
    if (divisor) return n / *divisor;
    return n / std::pow(2.0, slashes);
}

std::optional<AbcToken> AbcTokenizer::next() {
    const QStringView body = body_;
    while (at_ < body.size()) {
        AbcToken token;
        const qsizetype i = at_;
        qsizetype end = -1;
        const char16_t c = body[i].unicode();
        if (c == u'[') {
            if ((end = readRepairMarker(body, i)) >= 0) {
                token.kind = AbcTokenKind::RepairMarker;
            } else if ((end = readPositionMarker(body, i, token)) >= 0) {
                token.kind = AbcTokenKind::PositionMarker;
            } else if ((end = readGraceMark(body, i, token)) >= 0) {
                token.kind = AbcTokenKind::GraceMark;
            } else if ((end = readInlineField(body, i, nextCloseBracket_, token)) >= 0) {
                token.kind = AbcTokenKind::InlineField;
            } else if ((end = readChord(body, i, token)) >= 0) {
                token.kind = AbcTokenKind::Chord;
            }
        } else if (c == u'|' || c == u':') {
            if ((end = readBarLine(body, i)) >= 0) token.kind = AbcTokenKind::BarLine;
        } else if (c == u'(') {
            if ((end = readTuplet(body, i)) >= 0) token.kind = AbcTokenKind::Tuplet;
        } else if ((end = readNote(body, i, token.note, true)) >= 0) {
            token.kind = AbcTokenKind::Note;
        }
        if (end < 0) {
            ++at_;
            continue;
        }
        token.start = i;
        token.end = end;
        at_ = end;
        return token;
    }
    return std::nullopt;
}

std::vector<AbcToken> AbcTokenizer::tokenize(QStringView body) {
    std::vector<AbcToken> tokens;
    AbcTokenizer tokenizer(body);
    while (std::optional<AbcToken> token = tokenizer.next()) tokens.push_back(*token);
    return tokens;
}

AbcTupletNumbers readTuplet(QStringView text) {
    AbcTupletNumbers numbers;
    // "(" and a digit, then up to two fields, each ":" with optional digits.
    numbers.p = text.size() >= 2 ? text[1].unicode() - u'0' : 3;
    qsizetype i = 2;
    for (std::optional<double>* field : {&numbers.q, &numbers.r}) {
        if (i >= text.size() || text[i] != u':') break;
        const qsizetype end = readDigits(text, i + 1);
        *field = digitValue(text, i + 1, end);
        ++numbers.fieldCount;
        i = end;
    }
    return numbers;
}

}  // namespace reelvane::library
