/*
 * Cuts pasted text into records and turns the header lines of each into a Tune. The cutting step
 * puts the preamble in front of each record's own lines, and the header scan then runs over that
 * joined list from the top until the first K: line. Order therefore decides which value wins: a
 * later R: or M: replaces an earlier one, while the first title that isn't empty stays.
 */
#include "features/library/data/abc/abc_parser.h"

#include "core/foundation/text.h"
#include "features/library/domain/abc_field_text.h"
#include "features/library/domain/tune.h"

#include <QRegularExpression>

namespace reelvane::library {
namespace {

const QString kPastedPath = QStringLiteral("pasted.abc");

// Leading white space and a lower-case x are accepted, but the colon must follow the letter
// directly.
bool startsRecord(const QString& line) {
    qsizetype i = 0;
    while (i < line.size() && text::isEcmaWhiteSpace(line[i].unicode())) ++i;
    const QStringView rest = QStringView(line).mid(i);
    return rest.size() >= 2 && (rest[0] == u'X' || rest[0] == u'x') && rest[1] == u':';
}

// The last "/"-separated part of a path without its ".abc" ending.
QString fileStem(const QString& path) {
    QString stem = path.section(u'/', -1);
    if (stem.endsWith(QLatin1String(".abc"))) stem.chop(4);
    return stem;
}

}  // namespace

std::vector<Tune> AbcParser::parseRecords(const QString& text) {
    // Taking the optional \r with the break keeps it off the line ends.
    static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
    const QStringList lines = text.split(lineBreak);
    QStringList preamble;
    std::vector<QStringList> records;
    for (const QString& line : lines) {
        if (startsRecord(line)) {
            records.push_back({line});
        } else if (records.empty()) {
            preamble.append(line);
        } else {
            records.back().append(line);
        }
    }
    std::vector<Tune> tunes;
    if (records.empty()) {
        if (!text::trim(text).isEmpty()) tunes.push_back(parseRecord(0, lines));
        return tunes;
    }
    tunes.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The index is the record's position in the text, not its X: number.
        tunes.push_back(parseRecord(static_cast<int>(i), preamble + records[i]));
    }
    return tunes;
}

Tune AbcParser::parseRecord(int index, const QStringList& lines) {
    QString reference;
    QString title;
    QString rhythm;
    QString meter;
    QString key;
    for (const QString& raw : lines) {
        const QString line = text::trim(raw);
        // The size test guards line[1]; lines without a colon in second place are skipped.
        if (line.size() < 2 || line[1] != u':') continue;
        const QChar letter = line[0].toUpper();
        const QString value = AbcFieldText::withoutComment(QStringView(line).mid(2));
        if (letter == u'X') {
            reference = value;
        } else if (letter == u'T') {
            if (title.isEmpty() && !value.isEmpty()) title = value;
        } else if (letter == u'R') {
            rhythm = value;
        } else if (letter == u'M') {
            meter = value;
        } else if (letter == u'K') {
            key = value;
            // Fields after K: belong to the tune body, so a meter change there must not replace
            // the header's meter.
            break;
        }
    }
    Tune::Fields f;
    f.assetPath = kPastedPath;
    // The stored text includes the preamble, uses \n throughout and ends in exactly one newline.
    f.abc = text::trim(lines.join(u'\n')) + u'\n';
    f.title = title.isEmpty() ? fileStem(kPastedPath) : title;
    f.rhythm = canonicalTuneRhythm(rhythm);
    f.meter = meter;
    f.key = key;
    f.abcIndex = index;
    f.referenceNumber = reference;
    f.source = QStringLiteral("Starter Session");
    return Tune(f);
}

}  // namespace reelvane::library
