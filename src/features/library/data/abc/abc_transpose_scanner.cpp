// Line and music scanner of the ABC transposer: reads pitches in both passes and writes the
// moved text in the rewrite pass.
#include "features/library/data/abc/abc_transpose_scanner.h"

#include "core/foundation/errors.h"
#include "core/foundation/text.h"
#include "features/library/data/abc/abc_text_preparation.h"

#include <QRegularExpression>

#include <algorithm>

namespace reelvane::library::detail {

namespace {

[[noreturn]] void fail(const QString& message) { throw FormatException(message.toStdString()); }
[[noreturn]] void fail(const char* message) { throw FormatException(message); }

// Integer division truncates toward zero, so a negative quotient with a remainder is lowered by
// one: floorDiv(-1, 7) is -1, not 0. Together with floorMod this splits an index below zero into
// the right octave and letter.
int floorDiv(int value, int divisor) {
    const int quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

int floorMod(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }

// Tests for ASCII only, where QChar::isDigit would also accept digits of other scripts.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Letter index 0 C ... 6 B of a note letter in either case; -1 for anything else.
int noteLetter(QChar c) {
    switch (c.unicode()) {
        case u'C':
        case u'c':
            return 0;
        case u'D':
        case u'd':
            return 1;
        case u'E':
        case u'e':
            return 2;
        case u'F':
        case u'f':
            return 3;
        case u'G':
        case u'g':
            return 4;
        case u'A':
        case u'a':
            return 5;
        case u'B':
        case u'b':
            return 6;
        default:
            return -1;
    }
}

constexpr char16_t kUpperLetters[] = u"CDEFGAB";
constexpr char16_t kLowerLetters[] = u"cdefgab";

// MIDI pitch of the natural note at a diatonic index (octave * 7 + letter); C4 = index 28 = 60.
int naturalMidi(int diatonic) {
    // An index below zero works too: -1 is octave -1, letter 6, so (-1 + 1) * 12 + 11 = 11.
    return (floorDiv(diatonic, 7) + 1) * 12 + naturalPitchOfLetter(floorMod(diatonic, 7));
}

// The ABC spelling of a diatonic index without accidental: "C,", "C", "c", "c'".
QString abcPitch(int diatonic) {
    const int octave = floorDiv(diatonic, 7);
    const auto letter = static_cast<std::size_t>(floorMod(diatonic, 7));
    // Octave 4 is the plain upper-case letter and each octave below adds a comma; octave 5 is the
    // plain lower-case letter and each octave above adds an apostrophe. Index 21 gives "C,", index
    // 42 gives "c'".
    if (octave < 5) return QChar(kUpperLetters[letter]) + QString(4 - octave, u',');
    return QChar(kLowerLetters[letter]) + QString(octave - 5, u'\'');
}

// "=" ends up at 0 like an absent sign, so note() keeps a separate flag for whether an accidental
// was written.
int abcAlter(QStringView accidental) {
    if (accidental == u"^^") return 2;
    if (accidental == u"^") return 1;
    if (accidental == u"__") return -2;
    if (accidental == u"_") return -1;
    return 0;
}

// Zero yields "=" and not an empty text, because this is called only when a sign has to be
// written, for example to cancel a flat of the signature.
QString abcSymbol(int alteration) {
    if (alteration > 0) return QString(alteration, u'^');
    if (alteration < 0) return QString(-alteration, u'_');
    return QStringLiteral("=");
}

QStringView trimmedStart(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text::isTrimSpace(text[i].unicode())) ++i;
    return text.sliced(i);
}

bool isBlank(QStringView text) { return trimmedStart(text).isEmpty(); }

// ECMAScript's "." refuses these, so a field pattern ending in ".*$" does not match them.
bool hasLineTerminator(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\x2028' || c == u'\x2029';
    });
}

// A "+" decoration that holds only note letters, accidentals and octave marks is the old
// chord notation, whose pitches the scanner would not read.
bool isLegacyNoteChord(QStringView inner) {
    if (inner.isEmpty()) return false;
    return std::all_of(inner.begin(), inner.end(), [](QChar c) {
        return noteLetter(c) >= 0 || c == u'^' || c == u'_' || c == u'=' || c == u',' || c == u'\'';
    });
}

// These characters carry no pitch and are copied unchanged. Notes, accidentals and "&" are handled
// in music() before this test, so they are not listed.
bool isPlainMusicCharacter(QChar c) {
    if (text::isEcmaWhiteSpace(c.unicode()) || isAsciiDigit(c)) return true;
    static const QString accepted = QStringLiteral("zZxXy|:[]()-><~.\\/$,*;HLMOPSTuv");
    return accepted.contains(c);
}

}  // namespace

// --- IndexMap ----------------------------------------------------------------------------

const int* TransposeScanner::IndexMap::find(int index) const {
    // A pointer tells "no entry" from a stored 0, which for accidentals means a natural sign in
    // force. It refers into entries_, so read it before the next set().
    for (const auto& entry : entries_) {
        if (entry.first == index) return &entry.second;
    }
    return nullptr;
}

// An existing entry is overwritten, so each index occurs at most once and the latest accidental or
// tied pitch wins.
void TransposeScanner::IndexMap::set(int index, int value) {
    for (auto& entry : entries_) {
        if (entry.first == index) {
            entry.second = value;
            return;
        }
    }
    entries_.emplace_back(index, value);
}

// --- Passes ------------------------------------------------------------------------------

TransposeScanner::TransposeScanner(QString source) : source_(std::move(source)) {}

TransposeScanner::TransposeScanner(QString source, TransposeMove move)
    : source_(std::move(source)), move_(std::move(move)) {}

// Each line goes to line() without its terminator, and line() appends its result before the
// terminator is copied. Line endings, mixed ones included, therefore survive unchanged.
void TransposeScanner::run() {
    const QStringView text(source_);
    output_.reserve(text.size() + text.size() / 8 + 16);
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        qsizetype terminator = 0;
        // A last line without a line break reaches the end of the text here; its terminator length
        // stays 0 and none is added.
        if (end < text.size()) {
            terminator =
                (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
        }
        line(text.sliced(i, end - i));
        output_ += text.sliced(end, terminator);
        i = end + terminator;
    }
    if (inTextBlock_) fail("Unclosed ABC text block.");
}

// Picks the voice with the highest median pitch among those with enough notes, so a short, high
// passage does not pass for the melody.
std::vector<int> TransposeScanner::melodyPitches() const {
    std::size_t longest = 0;
    for (const Voice& v : voices_) longest = std::max(longest, v.pitches.size());
    const Voice* melody = nullptr;
    int bestMedian = 0;
    for (const Voice& v : voices_) {
        // A voice needs at least a quarter of the longest voice's notes: with 100 notes in the
        // longest, 24 are too few (96 < 100) and 25 are enough.
        if (v.pitches.empty() || v.pitches.size() * 4 < longest) continue;
        std::vector<int> sorted = v.pitches;
        // The selection reorders its input, so it works on a copy and the returned pitches keep
        // their playing order. For an even count this is the upper of the two middle values.
        const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        // The strict comparison keeps the earlier voice when two medians are equal. The null test
        // lets the first candidate in whatever its median.
        if (melody == nullptr || *middle > bestMedian) {
            melody = &v;
            bestMedian = *middle;
        }
    }
    return melody == nullptr ? std::vector<int>{} : melody->pitches;
}

// --- Lines -------------------------------------------------------------------------------

void TransposeScanner::line(QStringView text) {
    // Within a text block nothing is interpreted, so a line that looks like a K: field or like
    // notes is copied as it stands, the closing line included.
    if (inTextBlock_) {
        output_ += text;
        if (trimmedStart(text).startsWith(u"%%endtext")) inTextBlock_ = false;
        return;
    }
    const QStringView t = trimmedStart(text);
    // This test has to precede the general "%%" branch, because checkDirective refuses everything
    // that starts with "begin".
    if (t.startsWith(u"%%begintext")) {
        inTextBlock_ = true;
        output_ += text;
        return;
    }
    if (t.startsWith(u"%%")) {
        checkDirective(t.sliced(2));
        output_ += text;
        return;
    }
    if (t.startsWith(u"%")) {
        output_ += text;
        return;
    }
    qsizetype letterAt = 0;
    while (letterAt < text.size() && text::isEcmaWhiteSpace(text[letterAt].unicode())) ++letterAt;
    // White space may precede the field letter, and letterAt is passed on so that keyField can
    // write the same indent again.
    if (letterAt + 1 < text.size() && isAsciiLetter(text[letterAt]) && text[letterAt + 1] == u':' &&
        !hasLineTerminator(text.sliced(letterAt + 2))) {
        fieldLine(text, letterAt);
        return;
    }
    // Notes need a signature to be read, so before the first K: field only fields, comments,
    // directives and blank lines are accepted.
    if (initialKey_) {
        music(text, nullptr, false);
    } else if (isBlank(text)) {
        output_ += text;
    } else {
        fail("Music occurs before the initial ABC K: field.");
    }
}

void TransposeScanner::fieldLine(QStringView text, qsizetype letterAt) {
    const QStringView value = text.sliced(letterAt + 2);
    switch (text[letterAt].unicode()) {
        case u'X':
            // The count runs over the whole source, so a second X: field stops the scan even if
            // the first record was fine.
            if (++recordCount_ > 1) fail("Transpose one ABC record at a time.");
            break;
        case u'm':
            fail("ABC music macros cannot be safely transposed.");
        case u'I':
            checkDirective(value);
            break;
        // A symbol is accepted only when it stands for a decoration, since that has no pitch to
        // move. "U: T = !trill!" adds T to customSymbols_, and music() then copies T like any
        // plain character.
        case u'U': {
            static const QRegularExpression symbolDefinition =
                text::ecmaRegExp(u"^\\s*([H-Yh-w~])\\s*=\\s*(?:![^!]*!|\\.[ \\t]*)\\s*$");
            const QRegularExpressionMatch match = symbolDefinition.match(value);
            if (!match.hasMatch()) fail("Unsupported custom ABC decoration.");
            customSymbols_.insert(match.capturedView(1).front());
            break;
        }
        case u'V':
            selectVoice(value);
            break;
        case u'K':
            // keyField writes the whole line itself, so this case returns and skips the copy
            // below.
            keyField(text.first(letterAt), value, text);
            return;
        case u'M':
            checkMeter(value);
            break;
        default:
            break;
    }
    output_ += text;
}

void TransposeScanner::keyField(QStringView indent, QStringView value, QStringView line) {
    // A trailing comment is cut off first, because Key::parse would refuse it as an unknown
    // modifier.
    const qsizetype percent = value.indexOf(u'%');
    const QStringView keyText = percent < 0 ? value : value.first(percent);
    const Key key = Key::parse(keyText);
    // Must be read before initialKey_ is set: it decides whether the target key itself or a moved
    // key is written.
    const bool first = !initialKey_;
    if (first) {
        initialKey_ = key;
        for (Voice& v : voices_) setVoiceKey(v, key, true);
    }
    Voice& v = voice();
    // voice() may just have created the voice in the tune's first key, and this call then gives it
    // the key of this field.
    setVoiceKey(v, key, first);
    reset(v);
    // The reading pass copies the line as written; only the rewrite pass puts the line together
    // again from the output key.
    if (!rewriting()) {
        output_ += line;
        return;
    }
    output_ += indent;
    output_ += u"K:";
    output_ += v.outputKey->label();
    output_ += v.outputKey->modifiers();
    if (percent >= 0) {
        output_ += u' ';
        output_ += value.sliced(percent);
    }
}

// A meter the compiler refuses is refused here as well: the moved text could never play.
void TransposeScanner::checkMeter(QStringView value) {
    if (AbcTextPreparation::exceedsBarLimit(value)) fail(AbcTextPreparation::meterError);
}

void TransposeScanner::checkDirective(QStringView text) {
    const QString t = text::trim(text).toLower();
    if (t.startsWith(u"propagate-accidentals")) {
        // Only the rule the scanner itself applies: an accidental holds for its letter in its
        // octave until the bar line.
        if (t != u"propagate-accidentals octave")
            fail("Unsupported accidental propagation directive.");
        return;
    }
    // The word boundaries limit this to whole words: "map" is refused, "mapping" is not matched.
    static const QRegularExpression pitchAffecting = text::ecmaRegExp(
        u"\\b(transpose|octave|shift|score|sound|map|percmap|temperament|tuning)\\b");
    // Other "begin" blocks are refused because only text blocks are skipped by line(); the
    // contents of another block would be scanned as music.
    if (t.startsWith(u"begin") || pitchAffecting.match(t).hasMatch()) {
        fail(QStringLiteral("Unsupported pitch-affecting ABC directive: ") + text.toString());
    }
}

void TransposeScanner::selectVoice(QStringView value) {
    // The single letters m and t count only as whole words before "=", so "name=" passes. The last
    // alternative catches octave clefs such as "treble-8".
    static const QRegularExpression transposing =
        text::ecmaRegExp(u"\\b(transpose|octave|score|sound|middle|m|t)\\s*=|[+-]8\\b");
    if (transposing.match(value).hasMatch()) {
        fail("Transposing/offset ABC voices are not supported.");
    }
    const QString trimmed = text::trim(value);
    qsizetype end = 0;
    while (end < trimmed.size() && !text::isEcmaWhiteSpace(trimmed[end].unicode())) ++end;
    if (end == 0) fail("Missing ABC voice identifier.");
    // The identifier runs to the first white space; the voice properties after it stay in the
    // copied line only.
    voiceId_ = trimmed.first(end);
    // Drops the cached position, so the next voice() call looks the new identifier up. The voice
    // is created only when something uses it.
    current_ = -1;
}

// --- Voices ------------------------------------------------------------------------------

TransposeScanner::Voice& TransposeScanner::voice() {
    // An index is cached rather than a pointer because adding a voice can move the stored ones.
    // For the same reason a returned reference must not be kept across a call that may add a
    // voice.
    if (current_ >= 0) return voices_[static_cast<std::size_t>(current_)];
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        if (voices_[i].id == voiceId_) {
            current_ = static_cast<qsizetype>(i);
            return voices_[i];
        }
    }
    // Voices are only used once the first K: field has set the initial key.
    if (!initialKey_) throw StateError("ABC voice used before the initial key.");
    voices_.emplace_back(voiceId_, *initialKey_);
    current_ = static_cast<qsizetype>(voices_.size() - 1);
    // A voice that appears late starts in the tune's first key, even when other voices have
    // changed key by then.
    setVoiceKey(voices_.back(), *initialKey_, true);
    return voices_.back();
}

// Keeps key and signature in step, and in the rewrite pass their output counterparts too. note()
// reads with the source signature and decides on written accidentals with the output one.
void TransposeScanner::setVoiceKey(Voice& target, const Key& key, bool initial) {
    target.key = key;
    target.signature = key.signature();
    if (!rewriting()) return;
    // A voice still in the tune's first key is written in the target key itself; a later key
    // field moves by the same interval and letter steps as the notes.
    target.outputKey = initial ? move_->target.withModifiers(key.modifiers())
                               : key.shift(move_->semitones, move_->diatonicDelta);
    target.outputSignature = target.outputKey->signature();
}

// Source and output accidentals are cleared together. If only one side forgot them, note() would
// compare the moved pitch with a sign that no longer applies.
void TransposeScanner::reset(Voice& target) {
    target.sourceAccidentals.clear();
    target.outputAccidentals.clear();
    target.ties.clear();
}

// --- Music -------------------------------------------------------------------------------

void TransposeScanner::music(QStringView text, ChordGroup* chord, bool grace) {
    // A chord or grace group is scanned by a recursive call on its inner text; this flag stops a
    // second level.
    const bool inGroup = chord != nullptr || grace;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'%') {
            output_ += text.sliced(i);
            break;
        }
        // Quoted texts and decorations are taken out before note() is tried, since their letters
        // would otherwise be read as pitches.
        if (c == u'"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // text. The step of 2 can pass the end, hence the >= in the test below.
            qsizetype end = i + 1;
            while (end < text.size() && text[end] != u'"') end += text[end] == u'\\' ? 2 : 1;
            if (end >= text.size()) fail("Unclosed ABC quoted text.");
            const QStringView quoted = text.sliced(i + 1, end - i - 1);
            output_ += u'"';
            if (rewriting()) {
                output_ += chords(quoted);
            } else {
                output_ += quoted;
            }
            output_ += u'"';
            i = end + 1;
            continue;
        }
        if (c == u'!' || c == u'+') {
            const qsizetype close = text.indexOf(c, i + 1);
            if (close < 0) {
                // A lone "!" at the end of a line is the old line-break mark.
                if (c == u'!' && isBlank(text.sliced(i + 1))) {
                    output_ += text.sliced(i);
                    break;
                }
                fail("Unclosed ABC decoration.");
            }
            if (c == u'+' && isLegacyNoteChord(text.sliced(i + 1, close - i - 1))) {
                fail("Legacy +note chords+ are not supported.");
            }
            // Copied whole, so the letter in "!f!" never reaches note().
            output_ += text.sliced(i, close - i + 1);
            i = close + 1;
            continue;
        }
        if (c == u'{') {
            if (inGroup) fail("Nested ABC note groups are not supported.");
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close < 0) fail("Unclosed ABC grace group.");
            output_ += u'{';
            // Grace notes go in without a chord and with the grace flag, so note() keeps them out
            // of the voice's melody, ties and bar accidentals.
            music(text.sliced(i + 1, close - i - 1), nullptr, true);
            output_ += u'}';
            i = close + 1;
            continue;
        }
        if (c == u'[') {
            if (inGroup) fail("Nested ABC note groups are not supported.");
            // The field test comes first because "[K:" and a chord both start with a letter; only
            // the colon in third place tells them apart.
            if (i + 2 < text.size() && text[i + 2] == u':' && isAsciiLetter(text[i + 1])) {
                i = inlineField(text, i);
            } else if (i + 1 < text.size() && (isAsciiDigit(text[i + 1]) || text[i + 1] == u'|' ||
                                               text[i + 1] == u':' || text[i + 1] == u']')) {
                // Endings such as "[1" and bar marks such as "[|" or "[:" copy just the bracket.
                // The next character is scanned normally, so the "|" still clears the bar's
                // accidentals.
                output_ += u'[';
                ++i;
            } else {
                i = chordGroup(text, i);
            }
            continue;
        }
        // note() returns its start position when no note begins there, and in that case it has
        // written and recorded nothing.
        const qsizetype afterNote = note(text, i, chord, grace);
        if (afterNote > i) {
            i = afterNote;
            continue;
        }
        // Whatever note() could not use is caught here: in "^z" no note letter follows the sign.
        if (c == u'^' || c == u'_' || c == u'=') fail("Unsupported or incomplete ABC accidental.");
        if (c == u'&') fail("ABC voice overlays are not supported.");
        // A bar line ends accidentals but not ties. In C major, "^F-|F" keeps 66 for the second F;
        // moved up by 2 semitones and 1 letter it becomes "^G-|^G", since the new bar has
        // forgotten the sign. A single ":" is not a bar line.
        if (c == u'|' ||
            (c == u':' && i + 1 < text.size() && (text[i + 1] == u'|' || text[i + 1] == u':'))) {
            Voice& v = voice();
            v.sourceAccidentals.clear();
            v.outputAccidentals.clear();
        } else if (c == u'z' || c == u'Z' || c == u'x' || c == u'X') {
            // A rest separates the notes, so a tie cannot reach past it.
            voice().ties.clear();
        }
        if (!isPlainMusicCharacter(c) && !customSymbols_.contains(c)) {
            fail(QStringLiteral("Unsupported ABC music token: ") + c);
        }
        output_ += c;
        ++i;
    }
    if (chord != nullptr) {
        if (chord->pitches.empty()) fail("Empty ABC simultaneous-note group.");
        // A chord counts as one melody note, its highest: [CEG] adds 67. All its pitches are
        // already in allPitches_.
        voice().pitches.push_back(*std::max_element(chord->pitches.begin(), chord->pitches.end()));
        // Whether these pitches are tied shows only behind the closing bracket, so they are left
        // for chordGroup to decide on.
        lastChordTies_ = chord->ties;
    }
}

qsizetype TransposeScanner::inlineField(QStringView text, qsizetype at) {
    // The search starts behind the letter and the colon, so an empty value is possible.
    const qsizetype close = text.indexOf(u']', at + 3);
    if (close < 0) fail("Unclosed inline ABC field.");
    const QChar letter = text[at + 1];
    const QStringView value = text.sliced(at + 3, close - at - 3);
    switch (letter.unicode()) {
        case u'K': {
            Voice& v = voice();
            // An inline key is passed as not initial, so it moves by the interval even at the
            // start of a tune.
            setVoiceKey(v, Key::parse(value), false);
            reset(v);
            // Both passes rebuild the field from a Key, so in the reading pass too the mode word
            // appears in its short form.
            const Key& written = rewriting() ? *v.outputKey : v.key;
            output_ += u"[K:";
            output_ += written.label();
            output_ += written.modifiers();
            output_ += u']';
            return close + 1;
        }
        case u'V':
            // The switch takes effect at once: the notes after the bracket on the same line belong
            // to the new voice.
            selectVoice(value);
            break;
        case u'I':
            checkDirective(value);
            break;
        case u'M':
            checkMeter(value);
            break;
        case u'L':
        case u'Q':
        case u'P':
        case u'w':
            break;
        // Unlike whole field lines, inline fields outside this list are refused instead of copied.
        default:
            fail(QStringLiteral("Unsupported inline ABC field: ") + letter);
    }
    output_ += text.sliced(at, close - at + 1);
    return close + 1;
}

qsizetype TransposeScanner::chordGroup(QStringView text, qsizetype at) {
    const qsizetype close = text.indexOf(u']', at + 1);
    if (close < 0) fail("Unclosed ABC simultaneous-note group.");
    ChordGroup group;
    output_ += u'[';
    // The inner notes collect in group, and music() checks at its end that there was at least one.
    music(text.sliced(at + 1, close - at - 1), &group, false);
    output_ += u']';
    // A tie after the group's length carries all its notes over; any other follower ends the
    // voice's ties. The length itself is scanned afterwards as ordinary characters.
    qsizetype j = close + 1;
    while (j < text.size() && isAsciiDigit(text[j])) ++j;
    if (j < text.size() && text[j] == u'/') {
        while (j < text.size() && text[j] == u'/') ++j;
        while (j < text.size() && isAsciiDigit(text[j])) ++j;
    }
    Voice& v = voice();
    if (j < text.size() && text[j] == u'-') {
        for (const auto& [diatonic, pitch] : lastChordTies_.entries()) v.ties.set(diatonic, pitch);
    } else {
        v.ties.clear();
    }
    // Returns to just behind the bracket, not to j: the length was only looked over and still has
    // to be copied.
    return close + 1;
}

// Reads one note in three stages: find its extent, work out the sounding pitch, then write that
// pitch at the moved letter. Returns the position behind the note, or at when there is none.
qsizetype TransposeScanner::note(QStringView text, qsizetype at, ChordGroup* chord, bool grace) {
    const qsizetype n = text.size();
    qsizetype j = at;
    qsizetype accidentalLength = 0;
    // Only a doubled sign counts as two. "^_" gives length 1, the next character is no note
    // letter, and the text is rejected as a note.
    if (text[j] == u'^' || text[j] == u'_') {
        accidentalLength = (j + 1 < n && text[j + 1] == text[j]) ? 2 : 1;
    } else if (text[j] == u'=') {
        accidentalLength = 1;
    }
    j += accidentalLength;
    if (j >= n) return at;
    const int letter = noteLetter(text[j]);
    if (letter < 0) return at;
    // Upper case is octave 4 and lower case octave 5, then each mark shifts by one: "C," is 3,
    // "c'" is 6.
    int octave = text[j].isUpper() ? 4 : 5;
    ++j;
    for (; j < n && (text[j] == u',' || text[j] == u'\''); ++j) octave += text[j] == u'\'' ? 1 : -1;
    const qsizetype lengthAt = j;
    while (j < n && isAsciiDigit(text[j])) ++j;
    if (j < n && text[j] == u'/') {
        while (j < n && text[j] == u'/') ++j;
        while (j < n && isAsciiDigit(text[j])) ++j;
    }
    // At most two broken-rhythm marks are taken here so that a tie behind them is still seen;
    // further marks are copied by music() as plain characters.
    for (int marks = 0; marks < 2 && j < n && (text[j] == u'<' || text[j] == u'>'); ++marks) ++j;
    const qsizetype end = j;

    // Reading.
    Voice& v = voice();
    const bool explicitAccidental = accidentalLength > 0;
    // Letter and octave without accidental, the index for all accidental and tie maps: C is 28, c
    // is 35, so a sign in one octave leaves the other alone.
    const int diatonic = octave * 7 + letter;
    int alteration = 0;
    // A written sign wins, then one from earlier in the bar, then the signature. Grace notes skip
    // the bar's signs.
    if (explicitAccidental) {
        alteration = abcAlter(text.sliced(at, accidentalLength));
    } else if (grace) {
        alteration = v.signature[static_cast<std::size_t>(letter)];
    } else if (const int* bar = v.sourceAccidentals.find(diatonic)) {
        alteration = *bar;
    } else {
        alteration = v.signature[static_cast<std::size_t>(letter)];
    }
    int pitch = naturalMidi(diatonic) + alteration;
    // A tied note repeats the sounding pitch of its predecessor, whatever the signature or the bar
    // says. A sign of its own overrides the tie.
    if (!grace && !explicitAccidental) {
        if (const int* tied = v.ties.find(diatonic)) pitch = *tied;
    }
    if (pitch < 0 || pitch > 127) fail("ABC pitch is outside the MIDI range.");

    // Recording.
    if (explicitAccidental && !grace) v.sourceAccidentals.set(diatonic, alteration);
    // Receives every pitch, grace and chord notes included, while the voice's own list takes one
    // value per melody step.
    allPitches_.push_back(pitch);
    if (chord != nullptr) {
        chord->pitches.push_back(pitch);
        chord->ties.set(diatonic, pitch);
    } else if (!grace) {
        v.pitches.push_back(pitch);
        // A single note ends all earlier ties and may then start its own. This has to come after
        // the tie was looked up above.
        v.ties.clear();
        if (end < n && text[end] == u'-') v.ties.set(diatonic, pitch);
    }

    // Writing.
    if (!rewriting()) {
        output_ += text.sliced(at, end - at);
        return end;
    }
    // The letter always moves by the same number of steps and the accidental makes up the rest.
    // From C to E flat (3 semitones, 2 letters) ^F is 66 and lands on A, 69: needed is 66 + 3 - 69
    // = 0. The signature implies -1 there, so "=A" is written.
    const int moved = diatonic + move_->diatonicDelta;
    const int needed = pitch + move_->semitones - naturalMidi(moved);
    if (needed < -2 || needed > 2) fail("Transposition needs an unsupported accidental.");
    const auto movedLetter = static_cast<std::size_t>(floorMod(moved, 7));
    // What a reader of the new text would assume without a sign: the output signature, or a sign
    // already written in this bar. Grace notes again use the signature alone, as in reading.
    int implied = v.outputSignature[movedLetter];
    if (!grace) {
        if (const int* bar = v.outputAccidentals.find(moved)) implied = *bar;
    }
    // A source accidental is always written, even where the new signature gives it.
    const bool writeAccidental = explicitAccidental || needed != implied;
    if (writeAccidental) {
        output_ += abcSymbol(needed);
        // Remembered so that later notes of this letter and octave in the same bar are compared
        // with the sign now in force.
        if (!grace) v.outputAccidentals.set(moved, needed);
    }
    output_ += abcPitch(moved);
    // Copies from lengthAt and not from the letter, because abcPitch has already written the
    // octave marks.
    output_ += text.sliced(lengthAt, end - lengthAt);
    return end;
}

// --- Chord symbols -------------------------------------------------------------------------

QString TransposeScanner::chords(QStringView quoted) const {
    // Only texts that start like a chord are chord symbols; annotations and free text stay.
    if (quoted.isEmpty() || quoted[0] < u'A' || quoted[0] > u'G') return quoted.toString();
    // Groups 1 and 2 are the root, 3 the quality, 4 and 5 the bass. "Am7/G" splits into A, no
    // sign, m7, G, no sign.
    static const QRegularExpression chordSymbol = text::ecmaRegExp(
        u"^([A-G])([#b]?)([mM]?(?:(?:maj|min|dim|aug|sus|add|no|omit)|[0-9+#b()°ø-])*)"
        u"(?:/([A-G])([#b]?))?$");
    QString result;
    result.reserve(quoted.size() + 4);
    qsizetype i = 0;
    while (i < quoted.size()) {
        // Separators: runs of blanks, tabs and semicolons, or a backslash followed by n.
        qsizetype end = i;
        while (end < quoted.size()) {
            const QChar c = quoted[end];
            if (c == u' ' || c == u'\t' || c == u';') break;
            // A backslash before any other character stays part of the word and then fails the
            // chord pattern.
            if (c == u'\\' && end + 1 < quoted.size() && quoted[end + 1] == u'n') break;
            ++end;
        }
        if (end > i) {
            const QRegularExpressionMatch match = chordSymbol.match(quoted.sliced(i, end - i));
            if (!match.hasMatch()) {
                fail(QStringLiteral("Unsupported ABC chord symbol: ") + quoted.toString());
            }
            result += chordPitch(match.capturedView(1).front(), match.capturedView(2));
            // The quality is relative to the root, so it is copied while root and bass are moved.
            result += match.capturedView(3);
            // The start is -1 when the symbol has no bass part.
            if (match.capturedStart(4) >= 0) {
                result += u'/';
                result += chordPitch(match.capturedView(4).front(), match.capturedView(5));
            }
        }
        i = end;
        // Separators are copied one by one, so spacing stays as written. A word that was empty
        // above means a separator stands here, so each round of the outer loop advances.
        while (i < quoted.size()) {
            const QChar c = quoted[i];
            if (c == u' ' || c == u'\t' || c == u';') {
                result += c;
                ++i;
            } else if (c == u'\\' && i + 1 < quoted.size() && quoted[i + 1] == u'n') {
                result += u"\\n";
                i += 2;
            } else {
                break;
            }
        }
    }
    return result;
}

// The octave-free counterpart of the note move: B flat by 2 semitones and 1 letter is -1 + 11 + 2
// - 0 = 12, wrapped to 0, hence C. It reads move_, so it may run only in the rewrite pass.
QString TransposeScanner::chordPitch(QChar letter, QStringView accidental) const {
    const int oldLetter = noteLetter(letter);
    const int newLetter = floorMod(oldLetter + move_->diatonicDelta, 7);
    int alteration = floorMod(alterOf(accidental) + naturalPitchOfLetter(oldLetter) +
                                  move_->semitones - naturalPitchOfLetter(newLetter),
                              12);
    // Folds 7..11 to negative values: B by -1 semitone and 0 letters gives 11, then -1, so "Bb".
    if (alteration > 6) alteration -= 12;
    // Wider than Key::shift, which stops at one sign: F sharp by 1 semitone and 0 letters is
    // allowed here as "F##".
    if (alteration < -2 || alteration > 2) fail("Unsupported transposed chord root.");
    return QChar(kUpperLetters[static_cast<std::size_t>(newLetter)]) + accidentalSymbol(alteration);
}

}  // namespace reelvane::library::detail
