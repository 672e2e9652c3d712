/*
 * Cuts ABC field values and whole texts down to the parts that carry music. One scan finds the
 * first unescaped percent sign, and the comment helpers and the key reader build on it; the key
 * reader then walks the cleaned value from left to right through tonic, accidental and mode word.
 * Text blocks are handled by lines: one method marks them, another empties the marked ones. No
 * state is kept between calls.
 */
#include "features/library/domain/abc_field_text.h"

#include "core/foundation/text.h"

namespace reelvane::library {
namespace {

bool isFieldTextBlank(char16_t c) { return text::isEcmaWhiteSpace(c); }

bool isFieldTextLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A mode word of a key: "m", or a word whose first three letters name a mode ("mix",
// "Dorian", "MAJOR"); only those three letters count, in any case.
bool isKeyModeWord(QStringView word) {
    const QString lower = word.toString().toLower();
    if (lower == u"m") return true;
    if (lower.size() < 3) return false;
    static const char16_t* const kModes[] = {u"maj", u"min", u"ion", u"aeo", u"mix",
                                             u"dor", u"phr", u"lyd", u"loc"};
    const QStringView head = QStringView(lower).first(3);
    for (const char16_t* mode : kModes) {
        if (head == QStringView(mode)) return true;
    }
    return false;
}

QStringView fieldTextLeftTrimmed(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && isFieldTextBlank(line[i].unicode())) ++i;
    return line.sliced(i);
}

}  // namespace

qsizetype AbcFieldText::commentStart(QStringView value) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Looks back one character only, so a sign at index 0 starts a comment and every sign
        // right after a backslash is text.
        if (value[i] == u'%' && (i == 0 || value[i - 1] != u'\\')) return i;
    }
    return -1;
}

QString AbcFieldText::withoutComment(QStringView value) {
    const qsizetype at = commentStart(value);
    return text::trim(at < 0 ? value : value.first(at));
}

QString AbcFieldText::comment(QStringView value) {
    const qsizetype at = commentStart(value);
    return at < 0 ? QString() : value.sliced(at).toString();
}

QString AbcFieldText::keyName(QStringView keyValue) {
    const QString value = withoutComment(keyValue);
    const QStringView v(value);
    qsizetype end = 0;
    while (end < v.size() && !isFieldTextBlank(v[end].unicode())) ++end;
    const QStringView firstWord = v.first(end);
    // Without this test such a word would fail the tonic check below and come back with what
    // follows it: "HP exp" instead of "HP".
    if (firstWord.compare(u"none", Qt::CaseInsensitive) == 0 || firstWord == u"HP" ||
        firstWord == u"Hp") {
        return firstWord.toString();
    }
    if (v.isEmpty()) return value;
    const char16_t letter = v[0].unicode();
    if (!((letter >= u'A' && letter <= u'G') || (letter >= u'a' && letter <= u'g'))) return value;
    // In "Bb minor" the accidental moves at to 2, the blank puts wordStart at 3 and wordEnd
    // reaches 8, so the whole text is the key. In "D exp ^f" the word "exp" is no mode and a blank
    // precedes it, so just "D" is returned.
    qsizetype at = 1;
    if (at < v.size() && (v[at] == u'#' || v[at] == u'b')) ++at;
    const qsizetype tonicEnd = at;
    qsizetype wordStart = at;
    while (wordStart < v.size() && isFieldTextBlank(v[wordStart].unicode())) ++wordStart;
    qsizetype wordEnd = wordStart;
    while (wordEnd < v.size() && isFieldTextLetter(v[wordEnd].unicode())) ++wordEnd;
    // The mode word ends at its letters ("mix^f" is Dmix and a sharp F).
    const QStringView word = v.sliced(wordStart, wordEnd - wordStart);
    if (!word.isEmpty() && isKeyModeWord(word)) return v.first(wordEnd).toString();
    // Letters glued to the letter that are no mode make a word that is no key ("bass",
    // "clef=treble").
    if (wordStart == tonicEnd && !word.isEmpty()) return value;
    return v.first(tonicEnd).toString();
}

std::vector<bool> AbcFieldText::textBlockLines(const QStringList& lines) {
    std::vector<bool> marked(static_cast<std::size_t>(lines.size()), false);
    bool inBlock = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = fieldTextLeftTrimmed(lines[i]);
        if (!inBlock && line.startsWith(u"%%begin")) inBlock = true;
        if (!inBlock) continue;
        // Marked before the end test, so the closing line counts too. The first end line closes
        // the block, whatever begin lines came in between.
        marked[static_cast<std::size_t>(i)] = true;
        if (line.startsWith(u"%%end")) inBlock = false;
    }
    return marked;
}

QString AbcFieldText::withoutTextBlocks(const QString& text) {
    if (!text.contains(u"%%begin")) return text;
    QStringList lines = text.split(u'\n');
    const std::vector<bool> marked = textBlockLines(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The emptied line keeps its list entry, so join writes back the same number of line
        // breaks.
        if (marked[static_cast<std::size_t>(i)]) lines[i].clear();
    }
    return lines.join(u'\n');
}

}  // namespace reelvane::library
