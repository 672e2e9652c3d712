#include "features/library/data/abc/abc_text_preparation.h"

#include "core/audio/harmony_key.h"
#include "core/audio/musical_context.h"
#include "core/foundation/errors.h"
#include "core/foundation/text.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/domain/abc_field_text.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace reelvane::library {
namespace {

// The lines between "\n" or "\r\n" breaks, empty ones kept. Text that is not valid UTF-16 (a
// lone surrogate) stays one line, as the pattern matching of the other stages finds nothing
// in it.
QStringList splitLines(const QString& text) {
    if (!QStringView(text).isValidUtf16()) return {text};
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n', start)) {
        const qsizetype cut = end > start && text[end - 1] == u'\r' ? end - 1 : end;
        lines.append(text.mid(start, cut - start));
        start = end + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

bool isKeyLine(const QString& line) {
    static const QRegularExpression pattern =
        text::ecmaRegExp(u"^\\s*K\\s*:", {.caseInsensitive = true});
    return pattern.match(line).hasMatch();
}

qsizetype firstKeyLine(const QStringList& lines) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isKeyLine(lines[i])) return i;
    }
    return -1;
}

// A header line, once trimmed: at least two characters and a colon second.
bool isHeaderShaped(const QString& trimmed) { return trimmed.size() >= 2 && trimmed[1] == u':'; }

// "n/d" with optional white space around "/"; both numbers as doubles, so no size overflows.
bool readFraction(const QString& trimmed, double& numerator, double& denominator) {
    static const QRegularExpression pattern = text::ecmaRegExp(u"^(\\d+)\\s*/\\s*(\\d+)$");
    const auto match = pattern.match(trimmed);
    if (!match.hasMatch()) return false;
    numerator = match.capturedView(1).toDouble();
    denominator = match.capturedView(2).toDouble();
    return true;
}

// Annotations the player never hears. Inline fields and field lines are matched first so
// that their text survives; every other alternative is deleted.
const QRegularExpression& playbackAnnotations() {
    static const QRegularExpression pattern(QStringLiteral("(?<inline>\\[[A-Za-z]:[^\\]\\r\\n]*\\])"
                                                           "|(?<field>^[ \\t]*[A-Za-z]:[^\\r\\n]*)"
                                                           "|%[^\\r\\n]*"
                                                           "|\"(?:[^\"\\\\\\r\\n]|\\\\[^\\r\\n])*\""
                                                           "|(?<grace>\\{[^}]*\\})"
                                                           "|![^!\\r\\n]*!"
                                                           "|\\+[^+\\r\\n]*\\+"
                                                           "|[~.H-Wh-wYy]"),
                                            QRegularExpression::MultilineOption);
    return pattern;
}

// Where a chord bracket still open at the end of `out` starts ("[A{g}c" or "[{g}Ac"), or -1:
// a grace mark inside the brackets would break the chord up, so it goes before them. A chord's
// notes are short: the look back stops after a few dozen characters.
qsizetype openChordStart(const QString& out) {
    const qsizetype stop = std::max<qsizetype>(out.size() - 64, 0);
    for (qsizetype k = out.size() - 1; k >= stop; --k) {
        const char16_t c = out[k].unicode();
        if (c == u']' || c == u'|' || c == u'\n' || c == u'\r') return -1;
        if (c != u'[') continue;
        // An inline field ("[K:…") is closed before any grace group that follows it.
        const bool field = k + 2 < out.size() && out[k + 2] == u':';
        return field ? -1 : k;
    }
    return -1;
}

QString stripAnnotations(const QString& body, bool markGraceGroups) {
    QString out;
    out.reserve(body.size());
    qsizetype last = 0;
    int graceGroup = 0;
    auto it = playbackAnnotations().globalMatch(body);
    while (it.hasNext()) {
        const auto match = it.next();
        out.append(QStringView(body).mid(last, match.capturedStart() - last));
        if (match.hasCaptured(u"inline") || match.hasCaptured(u"field")) {
            out.append(match.capturedView());
        } else if (match.hasCaptured(u"grace")) {
            if (markGraceGroups) {
                const QString mark = QLatin1String("[RVO:") + QString::number(graceGroup) + u']';
                ++graceGroup;
                if (const qsizetype chord = openChordStart(out); chord >= 0) {
                    out.insert(chord, mark);
                    last = match.capturedEnd();
                    continue;
                }
                // A tie or broken-rhythm mark after the group belongs to the note before it
                // ("G2{A}-G"): it goes first, so the note still sees it right after its length.
                qsizetype end = match.capturedEnd();
                while (end < body.size() && (body[end] == u' ' || body[end] == u'\t' ||
                                             body[end] == u'-' || body[end] == u'<' ||
                                             body[end] == u'>')) {
                    ++end;
                }
                out.append(QStringView(body).mid(match.capturedEnd(), end - match.capturedEnd()));
                out.append(mark);
                last = end;
                continue;
            }
            ++graceGroup;
        }
        last = match.capturedEnd();
    }
    out.append(QStringView(body).mid(last));
    return out;
}

// Meter fields written inside a music line become inline meter fields.
QString inlineMeterFields(QString line) {
    static const QRegularExpression meterField = text::ecmaRegExp(
        u"(^|[|:])[ \\t]*M:[ \\t]*(\\d+[ \\t]*/[ \\t]*\\d+|C\\||C)(?=[ \\t|:\\[]|$)");
    const qsizetype comment = line.indexOf(u'%');
    if (comment >= 0) line.truncate(comment);
    QString out;
    qsizetype last = 0;
    auto it = meterField.globalMatch(line);
    while (it.hasNext()) {
        const auto match = it.next();
        out.append(QStringView(line).mid(last, match.capturedStart() - last));
        out.append(match.capturedView(1));
        out.append(QStringLiteral("[M:") + text::trim(match.capturedView(2)) + u']');
        last = match.capturedEnd();
    }
    out.append(QStringView(line).mid(last));
    return out;
}

bool isKeptFieldLetter(QChar letter) {
    return letter == u'K' || letter == u'L' || letter == u'M' || letter == u'P' || letter == u'Q';
}

QString dropOtherInlineFields(const QString& text) {
    static const QRegularExpression inlineField(QStringLiteral("\\[([A-Za-z]):[^\\]\\r\\n]*\\]"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = inlineField.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out.append(QStringView(text).mid(last, match.capturedStart() - last));
        if (isKeptFieldLetter(match.capturedView(1).at(0))) out.append(match.capturedView());
        last = match.capturedEnd();
    }
    out.append(QStringView(text).mid(last));
    return out;
}

// A voice overlay ("&" up to the bar line) is a second voice inside the bar; the melody is the
// music before it. The bar line itself stays, repeat signs included.
QString dropVoiceOverlays(QString text) {
    qsizetype from = text.indexOf(u'&');
    if (from < 0) return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (from >= 0) {
        out.append(QStringView(text).mid(last, from - last));
        qsizetype end = from + 1;
        while (end < text.size()) {
            const char16_t c = text[end].unicode();
            const char16_t next = end + 1 < text.size() ? text[end + 1].unicode() : u'\0';
            if (c == u'|' || ((c == u':' || c == u'[') && next == u'|') ||
                (c == u':' && next == u':')) {
                break;
            }
            ++end;
        }
        last = end;
        from = text.indexOf(u'&', end);
    }
    out.append(QStringView(text).mid(last));
    return out;
}

}  // namespace

AbcHeaderMap AbcTextPreparation::headersBeforeBody(const QString& abc) {
    AbcHeaderMap headers;
    for (const QString& raw : splitLines(abc)) {
        const QString line = text::trim(raw);
        if (!isHeaderShaped(line)) continue;
        const QChar letter = line[0].toUpper();
        headers.try_emplace(letter, AbcFieldText::withoutComment(QStringView(line).mid(2)));
        if (letter == u'K') break;
    }
    return headers;
}

QString AbcTextPreparation::body(const QString& abc) {
    const QStringList lines = splitLines(abc);
    const qsizetype keyLine = firstKeyLine(lines);
    if (keyLine < 0) return {};
    return lines.mid(keyLine + 1).join(u'\n');
}

QString AbcTextPreparation::replaceHeaders(const QString& source, const QString& key,
                                           const QString& meter, const QString& rhythm,
                                           const QString& title) {
    const AbcHeaderMap headers = headersBeforeBody(source);
    const auto x = headers.find(u'X');
    const QString reference =
        x != headers.end() && !text::trim(x->second).isEmpty() ? x->second : QStringLiteral("1");

    const QStringList lines = splitLines(source);
    const qsizetype keyLine = firstKeyLine(lines);
    const qsizetype headerEnd = keyLine < 0 ? lines.size() : keyLine;
    // The comment written after a replaced field stays after its new value.
    const auto withComment = [&](char16_t letter, const QString& field) {
        const qsizetype last = keyLine < 0 ? lines.size() : keyLine + 1;
        for (qsizetype i = 0; i < last; ++i) {
            const QString trimmed = text::trim(lines[i]);
            if (!isHeaderShaped(trimmed) || trimmed[0].toUpper() != QChar(letter)) continue;
            const QString comment = AbcFieldText::comment(QStringView(trimmed).mid(2));
            return comment.isEmpty() ? field : field + u' ' + comment;
        }
        return field;
    };
    QStringList out{withComment(u'X', QStringLiteral("X:") + reference),
                    withComment(u'T', QStringLiteral("T:") + title)};
    // The title lines after the first (alternative titles) stay below the new one, as written.
    bool firstTitle = true;
    for (qsizetype i = 0; i < headerEnd; ++i) {
        const QString trimmed = text::trim(lines[i]);
        if (!isHeaderShaped(trimmed) || trimmed[0].toUpper() != u'T') continue;
        if (!firstTitle) out.append(lines[i]);
        firstTitle = false;
    }
    out.append(withComment(u'R', QStringLiteral("R:") + rhythm));
    out.append(withComment(u'M', QStringLiteral("M:") + meter));
    bool hasUnitLength = false;
    static const QString kReplaced = QStringLiteral("XTRMK");
    for (qsizetype i = 0; i < headerEnd; ++i) {
        const QString trimmed = text::trim(lines[i]);
        if (trimmed.isEmpty()) continue;
        if (isHeaderShaped(trimmed) && kReplaced.contains(trimmed[0].toUpper())) continue;
        out.append(lines[i]);
        if (trimmed.startsWith(QLatin1String("L:"))) hasUnitLength = true;
    }
    if (!hasUnitLength) out.append(QStringLiteral("L:") + QLatin1String(unitForMeter(meter)));
    // A key given by its name only keeps what the source's K: field writes after the name
    // (explicit accidentals, clef), so nothing of it is lost.
    QString keyField = QStringLiteral("K:") + key;
    if (const auto field = headers.find(u'K');
        field != headers.end() && AbcFieldText::keyName(key) == text::trim(key)) {
        keyField += field->second.mid(AbcFieldText::keyName(field->second).size());
    }
    out.append(withComment(u'K', keyField));
    out.append(text::trim(body(source)));
    return out.join(u'\n') + u'\n';
}

QString AbcTextPreparation::preparePlaybackBody(const QString& body, bool markGraceGroups) {
    // A text block is prose, never music; its lines stay as empty lines.
    return dropVoiceOverlays(dropOtherInlineFields(
        melodyBody(stripAnnotations(AbcFieldText::withoutTextBlocks(body), markGraceGroups))));
}

std::vector<QString> AbcTextPreparation::graceGroups(const QString& body) {
    std::vector<QString> groups;
    const QString music = AbcFieldText::withoutTextBlocks(body);
    auto it = playbackAnnotations().globalMatch(music);
    while (it.hasNext()) {
        const auto match = it.next();
        if (!match.hasCaptured(u"grace")) continue;
        const QStringView group = match.capturedView(u"grace");
        groups.push_back(group.sliced(1, group.size() - 2).toString());
    }
    return groups;
}

QString AbcTextPreparation::melodyBody(const QString& source) {
    static const QRegularExpression inlineVoice(QStringLiteral("\\[V:([^\\]]+)\\]"));
    static const QRegularExpression fieldLine =
        text::ecmaRegExp(u"^\\s*([A-Za-z]):\\s*(.*)$", {.dotAll = true});
    QString voiced = source;
    voiced.replace(inlineVoice, QStringLiteral("\nV:\\1\n"));

    QStringList kept;
    QString currentVoice;
    QString melodyVoice;
    bool voiceNamed = false;
    for (QString line : voiced.split(u'\n')) {
        if (line.contains(QLatin1String("M:"))) line = inlineMeterFields(line);
        const auto field = fieldLine.match(line);
        if (!field.hasMatch()) {
            if (!voiceNamed || currentVoice == melodyVoice) kept.append(line);
            continue;
        }
        const QChar letter = field.capturedView(1).at(0);
        const QString value = field.captured(2);
        if (letter == u'V') {
            static const QRegularExpression blanks = text::ecmaRegExp(u"\\s+");
            currentVoice = text::trim(value).section(blanks, 0, 0);
            if (!voiceNamed) melodyVoice = currentVoice;
            voiceNamed = true;
        } else if (isKeptFieldLetter(letter) && (!voiceNamed || currentVoice == melodyVoice)) {
            // Another voice's key, unit, meter, part or tempo is that voice's own: it never
            // reaches the melody's later bars.
            kept.append(QStringLiteral("[") + letter + u':' + AbcFieldText::withoutComment(value) +
                        u']');
        }
    }
    return kept.join(u'\n');
}

audio::Meter AbcTextPreparation::parseMeter(const QString& meter) {
    const QString trimmed = text::trim(meter);
    if (trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) return {4, 4};
    if (trimmed == u"C") return {4, 4};
    if (trimmed == u"C|") return {2, 2};
    // A numerator too large for an int is no meter; it fails like any unreadable text.
    const auto digits = audio::detail::matchMeterDigits(trimmed);
    if (!digits || !digits->numerator || !digits->denominator || *digits->numerator <= 0) {
        throw FormatException(meterError);
    }
    const int denominator = *digits->denominator;
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8 &&
        denominator != 16) {
        throw FormatException(meterError);
    }
    requirePlayableMeter(*digits->numerator, denominator);
    return {*digits->numerator, denominator};
}

void AbcTextPreparation::requirePlayableMeter(int numerator, int denominator) {
    if (numerator < 1 || denominator < 1 ||
        4.0 * numerator / denominator > AbcCompileLimits::maxBarQuarters) {
        throw FormatException(meterError);
    }
}

bool AbcTextPreparation::exceedsBarLimit(QStringView meterText) {
    const qsizetype comment = meterText.indexOf(u'%');
    const auto digits = audio::detail::matchMeterDigits(
        text::trim(comment < 0 ? meterText : meterText.first(comment)));
    if (!digits || !digits->denominator || *digits->denominator < 1) return false;
    return !digits->numerator ||
           4.0 * *digits->numerator / *digits->denominator > AbcCompileLimits::maxBarQuarters;
}

double AbcTextPreparation::parseDefaultLength(const QString& length) {
    double numerator = 0;
    double denominator = 0;
    double quarters = 0.5;
    if (readFraction(text::trim(length), numerator, denominator)) {
        const double value = 4.0 * numerator / denominator;
        // 0/0 has no length at all; it counts as the default like any unreadable value.
        if (!std::isnan(value)) quarters = value;
    }
    return std::clamp(quarters, 0.03125, 8.0);
}

double AbcTextPreparation::defaultLengthQuarters(const QString& abc) {
    return defaultLengthQuarters(headersBeforeBody(abc));
}

double AbcTextPreparation::defaultLengthQuarters(const AbcHeaderMap& headers) {
    const auto unit = headers.find(u'L');
    if (unit != headers.end()) return parseDefaultLength(unit->second);
    const auto meter = headers.find(u'M');
    return parseDefaultLength(
        QString::fromLatin1(unitForMeter(meter == headers.end() ? QString() : meter->second)));
}

const char* AbcTextPreparation::unitForMeter(const QString& meter) {
    const QString trimmed = text::trim(meter);
    if (trimmed == u"C|") return "1/8";
    const auto digits = audio::detail::matchMeterDigits(trimmed);
    if (digits && digits->numerator && digits->denominator && *digits->denominator > 0 &&
        4.0 * *digits->numerator < 3.0 * *digits->denominator) {
        return "1/16";
    }
    return "1/8";
}

QString AbcTextPreparation::basisForKey(const QString& key) {
    static const QRegularExpression tonic = text::ecmaRegExp(u"^\\s*([A-Ga-g])([#b]?)");
    // "bass" names a clef, not B.
    if (audio::HarmonyKey::namesOnlyAbcClef(key)) return QStringLiteral("G");
    const auto match = tonic.match(key);
    if (!match.hasMatch()) return QStringLiteral("G");
    return match.captured(1).toUpper() + match.captured(2);
}

audio::KeyAccidentals AbcTextPreparation::keySignature(const QString& key) {
    return audio::HarmonyKey::playedAccidentalsForAbc(key);
}

}  // namespace reelvane::library
