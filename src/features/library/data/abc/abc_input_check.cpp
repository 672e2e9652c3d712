#include "features/library/data/abc/abc_input_check.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "core/foundation/text.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/abc/abc_tokenizer.h"
#include "features/library/domain/abc_field_text.h"
#include "features/library/domain/tune.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace reelvane::library {
namespace {

void refuse(const char* message) { throw FormatException(message); }

qsizetype referenceLines(const QString& text) {
    static const QRegularExpression pattern =
        text::ecmaRegExp(u"^\\s*X\\s*:", {.caseInsensitive = true, .multiLine = true});
    qsizetype count = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext(); it.next()) ++count;
    return count;
}

void requireHeader(const AbcHeaderMap& headers, QChar letter, const char* message) {
    const auto it = headers.find(letter);
    if (it == headers.end() || text::trim(it->second).isEmpty()) refuse(message);
}

const QRegularExpression& fieldLinePattern() {
    static const QRegularExpression fieldLine = text::ecmaRegExp(u"^\\s*[A-Za-z]:");
    return fieldLine;
}

// The index of the first music line: the line after the first K line, or 0 when there is none.
qsizetype firstMusicLine(const QStringList& lines) {
    static const QRegularExpression keyLine =
        text::ecmaRegExp(u"^\\s*K\\s*:", {.caseInsensitive = true});
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (keyLine.match(lines[i]).hasMatch()) return i + 1;
    }
    return 0;
}

// The music lines: the lines after the first K line (all lines when there is none), without
// field lines, text blocks and comments, joined with "\n".
QString musicLines(const QString& text) {
    const QStringList lines = text.split(u'\n');
    const std::vector<bool> textBlock = AbcFieldText::textBlockLines(lines);
    QString out;
    for (qsizetype i = firstMusicLine(lines); i < lines.size(); ++i) {
        if (textBlock[static_cast<std::size_t>(i)]) continue;
        if (fieldLinePattern().match(lines[i]).hasMatch()) continue;
        const qsizetype comment = AbcFieldText::commentStart(lines[i]);
        out.append(comment < 0 ? QStringView(lines[i]) : QStringView(lines[i]).first(comment));
        out.append(u'\n');
    }
    return out;
}

bool hasNoteOrRest(const QString& abc) {
    static const QRegularExpression inlineField(QStringLiteral("\\[[KLMPQ]:[^\\]]*\\]"));
    QString body = AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(abc));
    body.remove(inlineField);
    for (const QChar c : body) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'G') || (u >= u'a' && u <= u'g') || u == u'z' || u == u'Z') {
            return true;
        }
    }
    return false;
}

/// A written length with a zero divisor ("/0", "3/0"): a length no player can give a note.
bool dividesByZero(const AbcWrittenLength& length) {
    return length.slashes > 0 && length.divisor && *length.divisor == 0.0;
}

/// `line` with what is not music blanked out, every column kept: a comment, chord and
/// annotation texts in quotes, and decorations between "!" or "+".
QString musicOnly(QString line) {
    bool quoted = false;
    char16_t decoration = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (!quoted && decoration == 0 && c == u'%') {
            for (qsizetype j = i; j < line.size(); ++j) line[j] = u' ';
            break;
        }
        if (decoration == 0 && c == u'"') {
            quoted = !quoted;
            line[i] = u' ';
        } else if (!quoted && (c == u'!' || c == u'+') && (decoration == 0 || decoration == c)) {
            decoration = decoration == 0 ? c : 0;
            line[i] = u' ';
        } else if (quoted || decoration != 0) {
            line[i] = u' ';
        }
    }
    return line;
}

/// The first note, rest or chord of the music lines whose length divides by zero ("z/0"), as
/// its 1-based line (counted from the start of `text`) and column and its written text.
std::optional<AbcInputCheck::ZeroLength> findZeroLength(const QString& text) {
    const QStringList lines = text.split(u'\n');
    const std::vector<bool> textBlock = AbcFieldText::textBlockLines(lines);
    for (qsizetype i = firstMusicLine(lines); i < lines.size(); ++i) {
        if (textBlock[static_cast<std::size_t>(i)]) continue;
        if (fieldLinePattern().match(lines[i]).hasMatch()) continue;
        const QString music = musicOnly(lines[i]);
        const auto found = [&](qsizetype start, qsizetype end) {
            return AbcInputCheck::ZeroLength{
                static_cast<int>(i + 1), static_cast<int>(start + 1),
                text::trim(lines[i].mid(start, end - start))};
        };
        for (const AbcToken& token : AbcTokenizer::tokenize(music)) {
            if (token.kind == AbcTokenKind::Note) {
                if (dividesByZero(token.note.length)) return found(token.start, token.end);
            } else if (token.kind == AbcTokenKind::Chord) {
                bool zero = dividesByZero(token.note.length) || dividesByZero(token.chordLength);
                for (qsizetype at = token.valueStart; !zero && at < token.valueEnd;) {
                    AbcNoteSpelling note;
                    const qsizetype end = readNoteSpelling(music, at, note);
                    if (end <= at) {
                        ++at;
                        continue;
                    }
                    zero = dividesByZero(note.length);
                    at = end;
                }
                if (zero) return found(token.start, token.end);
            }
        }
    }
    return std::nullopt;
}

/// A place in the music that cannot be played as written: where, what, and its message.
struct NotationFault {
    int line = 0;
    int column = 0;
    QString written;
    const char* message = nullptr;  // "%1" line, "%2" column, "%3" the text
};

constexpr const char* kUnitLengthMessage = "第 %1 行第 %2 列的单位音长“%3”无法读取，应写成类似 L:1/8 的分数。";
constexpr const char* kOpenChordMessage = "第 %1 行第 %2 列的和弦“%3”缺少结尾的“]”。";
constexpr const char* kOpenFieldMessage = "第 %1 行第 %2 列的字段“%3”缺少结尾的“]”。";
constexpr const char* kZeroTupletMessage = "第 %1 行第 %2 列的连音“%3”以 0 计数，无法播放。";
constexpr const char* kTupletRangeMessage =
    "第 %1 行第 %2 列的连音“%3”超出范围：连音的第一个数应为 2 到 9，其余的数不超过 64。";
constexpr const char* kEmptyTupletMessage = "第 %1 行第 %2 列的连音“%3”之后没有音符。";
constexpr const char* kLongNoteMessage = "第 %1 行第 %2 列的时值“%3”超出了可以播放的长度。";
constexpr const char* kZeroLengthMessage = "第 %1 行第 %2 列的时值“%3”为 0，无法播放。";
constexpr const char* kShortNoteMessage = "第 %1 行第 %2 列的时值“%3”短于可以播放的最短时值 1/128。";
constexpr const char* kPitchRangeMessage = "第 %1 行第 %2 列的音符“%3”超出了 MIDI 音高范围（0 到 127）。";
constexpr const char* kAccidentalMessage = "第 %1 行第 %2 列的音符“%3”的变音记号无法读取。";
constexpr const char* kMeterMessage = "第 %1 行第 %2 列的拍号“%3”无法读取，应写成类似 4/4 或 6/8 的拍号。";
constexpr const char* kLongBarMessage =
    "第 %1 行第 %2 列的拍号“%3”的小节超出了可以播放的长度（最多 64/4）。";

/// The shortest note, rest or chord a tune may write: a 128th note (the shortest unit length).
constexpr double kShortestWrittenQuarters = 0.03125;
/// The largest second or third number of a tuplet ("(3:2:6").
constexpr double kLargestTupletNumber = 64;
constexpr const char* kKeyMessage =
    "第 %1 行第 %2 列的调号“%3”无法读取，应以 A–G 开头，或只写谱号（如 clef=bass）。";

/// Whether a K: value reads: a key (a tonic A-G, "none", "HP", "Hp", with a mode and
/// accidentals after it) or only a clef, which keeps the key in force.
bool readableKey(QStringView value) {
    const QString key = AbcFieldText::withoutComment(value);
    return !text::trim(key).isEmpty() && audio::HarmonyKey::readsAsAbcKey(key);
}

/// The written text as a message names it: a long one by its start.
QString named(const QString& written) {
    constexpr qsizetype longest = 32;
    return written.size() > longest ? written.left(longest) + QChar(0x2026) : written;
}

bool hasNote(const QString& abc) {
    static const QRegularExpression inlineField(QStringLiteral("\\[[KLMPQ]:[^\\]]*\\]"));
    QString body = AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(abc));
    body.remove(inlineField);
    return std::any_of(body.begin(), body.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'G') || (u >= u'a' && u <= u'g');
    });
}

/// The voices the music lines name ("V:" lines and "[V:…]" fields), each once, in the order
/// they first appear; where the first is named (1-based line and column) and as written.
struct NamedVoices {
    QStringList ids;
    int line = 0;
    int column = 0;
    QString written;
};

NamedVoices namedVoices(const QString& text) {
    static const QRegularExpression voiceLine = text::ecmaRegExp(u"^(\\s*)V:\\s*([^\\s%]+)");
    static const QRegularExpression inlineVoice =
        text::ecmaRegExp(u"\\[V:\\s*([^\\]\\s]+)[^\\]]*\\]");
    NamedVoices voices;
    const QStringList lines = text.split(u'\n');
    const auto name = [&voices](const QString& id, qsizetype line, qsizetype column,
                                const QString& written) {
        if (voices.ids.contains(id)) return;
        if (voices.ids.isEmpty()) {
            voices.line = static_cast<int>(line + 1);
            voices.column = static_cast<int>(column + 1);
            voices.written = written;
        }
        voices.ids.append(id);
    };
    for (qsizetype i = firstMusicLine(lines); i < lines.size(); ++i) {
        if (const auto field = voiceLine.match(lines[i]); field.hasMatch()) {
            QString written = lines[i].mid(field.capturedLength(1));
            if (const qsizetype comment = written.indexOf(u'%'); comment >= 0)
                written.truncate(comment);
            name(field.captured(2), i, field.capturedLength(1), text::trim(written));
            continue;
        }
        if (fieldLinePattern().match(lines[i]).hasMatch()) continue;
        const QString music = musicOnly(lines[i]);
        for (auto it = inlineVoice.globalMatch(music); it.hasNext();) {
            const auto field = it.next();
            name(field.captured(1), i, field.capturedStart(), field.captured());
        }
    }
    return voices;
}

constexpr const char* kRestingVoiceMessage =
    "第 %1 行第 %2 列的声部“%3”是导入播放的第一个声部，但只有休止符，没有可播放的音符。";
constexpr const char* kVoicesNotice =
    "这首曲子有 %1 个声部：只播放第一个声部“V:%2”，其余声部不会播放。";

/// Whether an L: value is a length the compiler takes as written: a fraction from 1/128 to 2/1
/// of a whole note (the compiler clamps anything else, "1/0" included, to a length never
/// written).
bool readableUnitLength(QStringView value) {
    static const QRegularExpression fraction = text::ecmaRegExp(u"^(\\d+)\\s*/\\s*(\\d+)$");
    const QRegularExpressionMatch match = fraction.match(text::trim(value.toString()));
    if (!match.hasMatch()) return false;
    const double numerator = match.capturedView(1).toDouble();
    const double denominator = match.capturedView(2).toDouble();
    if (numerator <= 0 || denominator <= 0) return false;
    const double quarters = 4.0 * numerator / denominator;
    return quarters >= 0.03125 && quarters <= 8.0;
}

/// The refusal of a meter value, or none when it plays: a bar beyond the limit is told apart.
const char* meterRefusal(QStringView value) {
    try {
        AbcTextPreparation::parseMeter(AbcFieldText::withoutComment(value));
        return nullptr;
    } catch (const FormatException&) {
        return AbcTextPreparation::exceedsBarLimit(value) ? kLongBarMessage : kMeterMessage;
    }
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool noteLetterAt(QStringView s, qsizetype at) {
    if (at >= s.size()) return false;
    const char16_t c = s[at].unicode();
    return (c >= u'A' && c <= u'G') || (c >= u'a' && c <= u'g');
}
bool isAccidentalMark(QChar c) { return c == u'^' || c == u'_' || c == u'='; }

/// The MIDI pitch a written note sounds at, under the key signature where it has no sign.
int writtenSoundingPitch(const AbcNoteSpelling& note, const audio::KeyAccidentals& signature) {
    static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const bool upper = note.letter >= u'A' && note.letter <= u'G';
    const char letter = static_cast<char>(upper ? note.letter : note.letter - (u'a' - u'A'));
    int alter = 0;
    switch (note.accidental) {
        case AbcAccidental::DoubleSharp: alter = 2; break;
        case AbcAccidental::Sharp: alter = 1; break;
        case AbcAccidental::Natural: alter = 0; break;
        case AbcAccidental::Flat: alter = -1; break;
        case AbcAccidental::DoubleFlat: alter = -2; break;
        case AbcAccidental::None: alter = signature.forLetter(letter); break;
    }
    const int octave = (upper ? 4 : 5) + note.octaveShift;
    return 12 * octave + kSemitones[letter - 'A'] + alter + 12;
}

bool isWrittenRest(char16_t c) { return c == u'z' || c == u'Z' || c == u'x' || c == u'X'; }

/// A fault of one line: the columns [start, end) of its text and its message.
struct LineFault {
    qsizetype start = 0;
    qsizetype end = 0;
    const char* message = nullptr;
};

/// The first fault of one music line (by column). `unit` follows the unit length fields met
/// on the way.
class MusicLineCheck {
public:
    MusicLineCheck(const QString& line, double& unit, double bar,
                   const audio::KeyAccidentals& signature)
        : music_(musicOnly(line)), unit_(unit), bar_(bar), signature_(signature) {}

    std::optional<LineFault> run() {
        scanSigns();
        scanTokens();
        return first_;
    }

private:
    void fault(qsizetype start, qsizetype end, const char* message) {
        if (!first_ || start < first_->start) first_ = LineFault{start, end, message};
    }

    // Fields, chords, tuplet signs and accidentals, character by character.
    void scanSigns() {
        const QString& m = music_;
        for (qsizetype at = 0; at < m.size(); ++at) {
            const QChar c = m[at];
            if (c == u'[') {
                const qsizetype close = m.indexOf(u']', at + 1);
                const bool field = at + 2 < m.size() && m[at + 1].isLetter() && m[at + 2] == u':';
                if (field) {
                    if (close < 0) {
                        fault(at, m.size(), kOpenFieldMessage);
                        return;
                    }
                    const QStringView value = QStringView(m).sliced(at + 3, close - at - 3);
                    if (m[at + 1] == u'K' && !readableKey(value)) {
                        fault(at, close + 1, kKeyMessage);
                    } else if (m[at + 1] == u'L' &&
                        !readableUnitLength(AbcFieldText::withoutComment(value))) {
                        fault(at, close + 1, kUnitLengthMessage);
                    } else if (m[at + 1] == u'M') {
                        if (const char* message = meterRefusal(value)) fault(at, close + 1, message);
                    }
                    at = close;
                    continue;
                }
                // "[|" and the endings "[1", "[2" are bar lines, not chords.
                if (at + 1 >= m.size() || m[at + 1] == u'|' || isDigit(m[at + 1]) ||
                    m[at + 1].isSpace()) {
                    continue;
                }
                if (close < 0) fault(at, m.size(), kOpenChordMessage);
            } else if (c == u'(' && at + 1 < m.size() && isDigit(m[at + 1])) {
                at = tupletSign(at) - 1;
            } else if (isAccidentalMark(c) && (at == 0 || !isAccidentalMark(m[at - 1]))) {
                qsizetype end = at;
                while (end < m.size() && isAccidentalMark(m[end])) ++end;
                const QStringView signs = QStringView(m).sliced(at, end - at);
                const bool readable = signs == u"^" || signs == u"^^" || signs == u"_" ||
                                      signs == u"__" || signs == u"=";
                if (!readable && noteLetterAt(m, end)) fault(at, end + 1, kAccidentalMessage);
            }
        }
    }

    // A tuplet sign "(p:q:r" at `at`; answers its end.
    qsizetype tupletSign(qsizetype at) {
        const QString& m = music_;
        const auto number = [&](qsizetype from, qsizetype to) {
            double value = 0;
            for (qsizetype k = from; k < to; ++k) value = value * 10 + (m[k].unicode() - u'0');
            return value;
        };
        qsizetype end = at + 1;
        while (end < m.size() && isDigit(m[end])) ++end;
        const double p = number(at + 1, end);
        bool zero = p == 0;
        bool outOfRange = end - at - 1 > 1;
        for (int field = 0; field < 2; ++field) {
            // A colon before a bar line is a repeat sign ("(3:|").
            if (end >= m.size() || m[end] != u':' || (end + 1 < m.size() && m[end + 1] == u'|'))
                break;
            const qsizetype digits = end + 1;
            end = digits;
            while (end < m.size() && isDigit(m[end])) ++end;
            if (end == digits) continue;
            const double value = number(digits, end);
            zero = zero || value == 0;
            outOfRange = outOfRange || value > kLargestTupletNumber;
        }
        if (zero) {
            fault(at, end, kZeroTupletMessage);
        } else if (outOfRange) {
            fault(at, end, kTupletRangeMessage);
        } else {
            // The notes it counts must follow before the bar ends.
            qsizetype next = end;
            while (next < m.size() && (m[next] == u' ' || m[next] == u'\t')) ++next;
            const QChar after = next + 1 < m.size() ? m[next + 1] : QChar();
            if (next < m.size() &&
                (m[next] == u'|' || (m[next] == u':' && (after == u'|' || after == u':')) ||
                 (m[next] == u'[' && after == u'|'))) {
                fault(at, end, kEmptyTupletMessage);
            }
        }
        return end;
    }

    void checkPitch(const AbcNoteSpelling& note, qsizetype start, qsizetype end) {
        if (isWrittenRest(note.letter)) return;
        const int pitch = writtenSoundingPitch(note, signature_);
        if (pitch < 0 || pitch > 127) fault(start, end, kPitchRangeMessage);
    }

    // Lengths and pitches of notes, rests and chords.
    void scanTokens() {
        for (const AbcToken& token : AbcTokenizer::tokenize(music_)) {
            if (token.kind == AbcTokenKind::InlineField && token.fieldLetter == u'L') {
                const QString value = AbcFieldText::withoutComment(
                    QStringView(music_).sliced(token.valueStart, token.valueEnd - token.valueStart));
                if (readableUnitLength(value))
                    unit_ = AbcTextPreparation::parseDefaultLength(value);
                continue;
            }
            if (token.kind != AbcTokenKind::Note && token.kind != AbcTokenKind::Chord) continue;
            double multiplier = token.note.length.multiplier();
            if (token.kind == AbcTokenKind::Chord) multiplier *= token.chordLength.multiplier();
            const bool bars = token.note.letter == u'Z' || token.note.letter == u'X';
            const double quarters = (bars ? bar_ : unit_) * multiplier;
            if (quarters == 0) {
                fault(token.start, token.end, kZeroLengthMessage);
            } else if (quarters > AbcCompileLimits::maxPlayedQuarters) {
                fault(token.start, token.end, kLongNoteMessage);
            } else if (quarters < kShortestWrittenQuarters - 1e-9) {
                fault(token.start, token.end, kShortNoteMessage);
            }
            checkPitch(token.note, token.start, token.end);
            if (token.kind != AbcTokenKind::Chord) continue;
            for (qsizetype at = token.valueStart; at < token.valueEnd;) {
                AbcNoteSpelling note;
                const qsizetype end = readNoteSpelling(QStringView(music_).first(token.valueEnd), at, note);
                if (end <= at) {
                    ++at;
                    continue;
                }
                checkPitch(note, token.start, token.end);
                at = end;
            }
        }
    }

    const QString music_;
    double& unit_;
    double bar_;
    const audio::KeyAccidentals& signature_;
    std::optional<LineFault> first_;
};

/// The first fault of the text, lines counted from its start.
std::optional<NotationFault> findNotationFault(const QString& text) {
    static const QRegularExpression unitLine =
        text::ecmaRegExp(u"^(\\s*)L\\s*:([^\\r]*)\\r?$");
    static const QRegularExpression meterLine =
        text::ecmaRegExp(u"^(\\s*)M\\s*:([^\\r]*)\\r?$");
    const QStringList lines = text.split(u'\n');
    const std::vector<bool> textBlock = AbcFieldText::textBlockLines(lines);
    const qsizetype firstMusic = firstMusicLine(lines);
    const AbcHeaderMap headers = AbcTextPreparation::headersBeforeBody(text);
    double unit = AbcTextPreparation::defaultLengthQuarters(headers);
    // A multi-bar rest ("Z4") counts bars of the tune's meter.
    double bar = 4.0;
    if (const auto meter = headers.find(u'M'); meter != headers.end()) {
        try {
            const audio::Meter pair = AbcTextPreparation::parseMeter(meter->second);
            bar = 4.0 * pair.numerator / pair.denominator;
        } catch (const std::exception&) {
            // The meter's own check refuses it.
        }
    }
    const auto key = headers.find(u'K');
    const audio::KeyAccidentals signature =
        AbcTextPreparation::keySignature(key == headers.end() ? QString() : key->second);
    static const QRegularExpression bodyKeyLine = text::ecmaRegExp(u"^(\\s*)K:([^\\r]*)\\r?$");
    static const QRegularExpression headerKeyLine =
        text::ecmaRegExp(u"^(\\s*)K\\s*:([^\\r]*)\\r?$", {.caseInsensitive = true});
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (textBlock[static_cast<std::size_t>(i)]) continue;
        const QString& line = lines[i];
        const auto fault = [&](qsizetype start, qsizetype end, const char* message) {
            return NotationFault{static_cast<int>(i + 1), static_cast<int>(start + 1),
                                 text::trim(line.mid(start, end - start)), message};
        };
        // The header's K: line (either case) and every K: line of the body.
        const QRegularExpressionMatch keyField =
            (i + 1 == firstMusic ? headerKeyLine : bodyKeyLine).match(line);
        if (keyField.hasMatch() && i + 1 >= firstMusic) {
            if (!readableKey(keyField.capturedView(2))) {
                const qsizetype start = keyField.capturedLength(1);
                qsizetype end = line.size();
                if (const qsizetype comment = line.indexOf(u'%', start); comment >= 0)
                    end = comment;
                return fault(start, end, kKeyMessage);
            }
            continue;
        }
        if (const QRegularExpressionMatch unitField = unitLine.match(line); unitField.hasMatch()) {
            const QString value = AbcFieldText::withoutComment(unitField.capturedView(2));
            if (!readableUnitLength(value)) {
                return fault(unitField.capturedLength(1), line.size(), kUnitLengthMessage);
            }
            if (i >= firstMusic) unit = AbcTextPreparation::parseDefaultLength(value);
            continue;
        }
        if (i >= firstMusic) {
            if (const QRegularExpressionMatch meterField = meterLine.match(line);
                meterField.hasMatch()) {
                if (const char* message = meterRefusal(meterField.capturedView(2))) {
                    return fault(meterField.capturedLength(1), line.size(), message);
                }
                continue;
            }
        }
        if (i < firstMusic || fieldLinePattern().match(line).hasMatch()) continue;
        if (const auto found = MusicLineCheck(line, unit, bar, signature).run()) {
            return fault(found->start, found->end, found->message);
        }
    }
    return std::nullopt;
}

/// The header's meter line as a refusal names it, when its meter does not play.
std::optional<NotationFault> findHeaderMeterFault(const QString& text) {
    const QStringList lines = text.split(u'\n');
    const qsizetype firstMusic = firstMusicLine(lines);
    const qsizetype last = firstMusic == 0 ? lines.size() : firstMusic - 1;
    for (qsizetype i = 0; i < last; ++i) {
        const QString trimmed = text::trim(lines[i]);
        if (trimmed.size() < 2 || trimmed[1] != u':' || trimmed[0].toUpper() != u'M') continue;
        const char* message = meterRefusal(QStringView(trimmed).mid(2));
        if (message == nullptr) return std::nullopt;
        const qsizetype column = lines[i].indexOf(trimmed.front());
        return NotationFault{static_cast<int>(i + 1), static_cast<int>(column + 1), trimmed,
                             message};
    }
    return std::nullopt;
}

/// The message of a fault, its line counted in `input` as given (blank lines before the
/// trimmed text `t` included).
std::string locatedRefusal(const NotationFault& fault, const QString& input, const QString& t) {
    const qsizetype lead = t.isEmpty() ? 0 : input.indexOf(t.front());
    const int line = fault.line + static_cast<int>(QStringView(input).left(lead).count(u'\n'));
    return QString::fromUtf8(fault.message)
        .arg(QString::number(line), QString::number(fault.column), named(fault.written))
        .toStdString();
}

}  // namespace

void AbcInputCheck::checkNotation(const QString& input) {
    const QString t = text::trim(input);
    // Counted in the text as given: the trimmed blank lines before it count too.
    if (const std::optional<NotationFault> fault = findNotationFault(t)) {
        throw FormatException(locatedRefusal(*fault, input, t));
    }
}

std::optional<AbcInputCheck::ZeroLength> AbcInputCheck::zeroLength(const QString& text) {
    return findZeroLength(text);
}

std::string AbcInputCheck::zeroLengthMessage(int line, int column, const QString& written) {
    // A long chord is named by its start.
    constexpr qsizetype longest = 32;
    const QString named =
        written.size() > longest ? written.left(longest) + QChar(0x2026) : written;
    return QStringLiteral("第 %1 行第 %2 列的时值“%3”以 0 作除数，无法播放。")
        .arg(QString::number(line), QString::number(column), named)
        .toStdString();
}

qsizetype AbcInputCheck::count(const QString& text, QChar character) {
    return text.count(character);
}

UserAbcDraft AbcInputCheck::inspect(const QString& input) {
    const QString t = text::trim(input);
    if (t.isEmpty()) refuse("ABC 内容不能为空。");
    if (referenceLines(t) > 1) refuse("一次只能导入一首 ABC 曲谱。");
    // Quotes and braces are music (chord names, grace notes) only in the body's music lines;
    // free-text fields (N:, C:, w: ...) may hold any number of them.
    const QString music = musicLines(t);
    if (count(music, u'"') % 2 != 0) refuse("和弦引号没有成对闭合。");
    if (count(music, u'{') != count(music, u'}')) refuse("装饰音花括号没有成对闭合。");
    const std::vector<Tune> records = AbcParser::parseRecords(t);
    if (records.size() != 1) refuse("一次只能导入一首 ABC 曲谱。");

    const AbcHeaderMap headers = AbcTextPreparation::headersBeforeBody(t);
    requireHeader(headers, u'T', "缺少曲名 T:。");
    requireHeader(headers, u'M', "缺少拍号 M:。");
    if (const std::optional<NotationFault> meter = findHeaderMeterFault(t)) {
        throw FormatException(locatedRefusal(*meter, input, t));
    }
    AbcTextPreparation::parseMeter(headers.at(u'M'));
    requireHeader(headers, u'K', "缺少调号 K:。");
    if (!hasNoteOrRest(t)) refuse("K: 后没有可识别的音符或休止符。");
    // Counted in the text as pasted: the trimmed blank lines before it count too.
    const qsizetype lead = input.indexOf(t.front());
    const int leadLines = static_cast<int>(QStringView(input).left(lead).count(u'\n'));
    // Only the first voice is played: one of rests only leaves nothing to play.
    const NamedVoices voices = namedVoices(t);
    if (voices.ids.size() > 1 && !hasNote(t)) {
        throw FormatException(QString::fromUtf8(kRestingVoiceMessage)
                                  .arg(QString::number(voices.line + leadLines),
                                       QString::number(voices.column), named(voices.written))
                                  .toStdString());
    }
    if (const std::optional<ZeroLength> zero = findZeroLength(t)) {
        throw FormatException(
            zeroLengthMessage(zero->line + leadLines, zero->column, zero->written));
    }

    const Tune& record = records.front();
    UserAbcDraft draft({t + u'\n', text::trim(record.title()), text::trim(record.rhythm()),
                        text::trim(record.meter()), AbcFieldText::keyName(record.key())});
    if (voices.ids.size() > 1) {
        draft.setNotice(QString::fromUtf8(kVoicesNotice)
                            .arg(QString::number(voices.ids.size()), voices.ids.front()));
    }
    return draft;
}

}  // namespace reelvane::library
