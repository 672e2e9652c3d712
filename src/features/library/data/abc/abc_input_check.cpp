#include "features/library/data/abc/abc_input_check.h"

#include "core/foundation/errors.h"
#include "core/foundation/text.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/tune.h"

#include <QRegularExpression>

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

// The music lines: the lines after the first K line (all lines when there is none), without
// field lines, joined with "\n".
QString musicLines(const QString& text) {
    static const QRegularExpression keyLine =
        text::ecmaRegExp(u"^\\s*K\\s*:", {.caseInsensitive = true});
    static const QRegularExpression fieldLine = text::ecmaRegExp(u"^\\s*[A-Za-z]:");
    const QStringList lines = text.split(u'\n');
    qsizetype first = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (keyLine.match(lines[i]).hasMatch()) {
            first = i + 1;
            break;
        }
    }
    QString out;
    for (qsizetype i = first; i < lines.size(); ++i) {
        if (fieldLine.match(lines[i]).hasMatch()) continue;
        out.append(lines[i]);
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

}  // namespace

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
    AbcTextPreparation::parseMeter(headers.at(u'M'));
    requireHeader(headers, u'K', "缺少调号 K:。");
    if (!hasNoteOrRest(t)) refuse("K: 后没有可识别的音符或休止符。");

    const Tune& record = records.front();
    return UserAbcDraft({t + u'\n', text::trim(record.title()), text::trim(record.rhythm()),
                         text::trim(record.meter()), text::trim(record.key())});
}

}  // namespace reelvane::library
