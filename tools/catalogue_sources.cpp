/*
 * Reads ABC files into one record per X: field and names the collections they come from.
 * `readFile` splits a file into records, sends each title through `cleanTitle` and takes the
 * setting number from the raw text with `settingMark`, since cleaning removes that mark. Records
 * hold a pointer to their collection, so it must outlive them; the static objects behind
 * `collections` and `fixtures` do.
 */
#include "catalogue_sources.h"

#include <QRegularExpression>

#include "core/foundation/text.h"
#include "file_output.h"

namespace reelvane::tools {
namespace {

// Other marks do not start a word, so the letter after an apostrophe stays small: "MORRISON'S JIG"
// becomes "Morrison's Jig".
QString titleCase(const QString& text) {
    QString result = text.toLower();
    bool startOfWord = true;
    for (QChar& c : result) {
        if (c.isLetter()) {
            if (startOfWord) c = c.toUpper();
            startOfWord = false;
        } else {
            startOfWord = c.isSpace() || c == u'-' || c == u'(' || c == u'"';
        }
    }
    return result;
}

/// `title` without the transcriber's closing full stop. An ellipsis keeps its stops, and so does
/// a last word written with lenition dots ("an ga.ba mea.dra.c."), whose stop is a letter's.
QString withoutClosingStop(const QString& title) {
    QString clean = text::trim(title);
    if (!clean.endsWith(u'.') || clean.endsWith(QStringLiteral(".."))) return clean;
    // Without a blank `lastIndexOf` gives -1, so `mid(0)` takes the whole title as its last word.
    const QString lastWord = clean.mid(clean.lastIndexOf(u' ') + 1);
    // The closing stop is left out of the test: "Hen." has no other stop and loses it, while
    // "mea.dra.c." has inner ones and keeps it.
    if (lastWord.chopped(1).contains(u'.')) return clean;
    return text::trim(clean.chopped(1));
}

bool isFieldLine(const QString& line, QChar letter) {
    return line.size() >= 2 && line[0] == letter && line[1] == u':';
}

}  // namespace

const std::vector<CatalogueCollection>& CatalogueSources::collections() {
    static const std::vector<CatalogueCollection> all{
        {QStringLiteral("tunebook"), QStringLiteral("Tuneworks Tunebook"), 0, false},
        {QStringLiteral("oneills1850"), QStringLiteral("O'Neill's Music of Ireland (1903)"), 1,
         true},
        {QStringLiteral("ryans_mammoth"), QStringLiteral("Ryan's Mammoth Collection (1883)"), 2,
         false},
    };
    return all;
}

// Kept out of `collections()`, so code that goes through that list does not meet the fixture
// tunes.
const CatalogueCollection& CatalogueSources::fixtures() {
    static const CatalogueCollection fixture{QStringLiteral("fixture_tunes"),
                                             QStringLiteral("ReelVane fixture tunes"), 0, false};
    return fixture;
}

// The order matters, because most steps look at the end of the title and need the endings behind
// theirs gone. "Blarney Pilgrim, The (2nd setting) -- Jig" loses the dance, then the setting, and
// only then ends in the article that moves to the front.
QString CatalogueSources::cleanTitle(const QString& title) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression danceSuffix(QStringLiteral("\\s+--\\s+.*$"));
    static const QRegularExpression settingSuffix(
        QStringLiteral("[\\s.,;:(-]*\\b\\d+\\s*(?:st|nd|rd|th)\\s+setting\\b[\\s.)]*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trailingThe(QStringLiteral("^(.*),\\s*(The|A|An)$"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString clean = text::trim(title);
    clean.replace(blanks, QStringLiteral(" "));
    clean.remove(danceSuffix);
    clean.remove(u'"');
    clean.remove(settingSuffix);
    clean = text::trim(clean);
    clean = withoutClosingStop(clean);
    if (const QRegularExpressionMatch match = trailingThe.match(clean); match.hasMatch()) {
        // "Cock and Hen., The": the stop before the article closes the title too.
        clean = match.captured(2) + u' ' + withoutClosingStop(match.captured(1));
    }
    // Only titles wholly in capitals are recased. The second test leaves out titles without
    // letters, such as a bare number, which equal their own upper case.
    if (clean == clean.toUpper() && clean != clean.toLower()) clean = titleCase(clean);
    return clean;
}

// "2nd Setting" gives 2. Zero means no mark, and also comes back for a number too large for an
// int.
int CatalogueSources::settingMark(const QString& text) {
    static const QRegularExpression mark(
        QStringLiteral("\\b(\\d+)\\s*(?:st|nd|rd|th)\\s+setting\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = mark.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

std::vector<SourceTranscription> CatalogueSources::readFile(const CatalogueCollection& collection,
                                                            const QString& root,
                                                            const QString& file,
                                                            QStringList& problems) {
    const QString text = QString::fromUtf8(readWholeFile(root + u'/' + file));
    const QStringList lines = text.split(u'\n');
    std::vector<SourceTranscription> records;
    qsizetype i = 0;
    while (i < lines.size()) {
        // Skips whatever stands before the first X: line, such as a file header.
        if (!isFieldLine(lines[i], u'X')) {
            ++i;
            continue;
        }
        SourceTranscription record;
        record.collection = &collection;
        record.file = file;
        record.reference = text::trim(lines[i].mid(2));
        QStringList composers;
        QStringList transcribers;
        bool haveKey = false;
        // Stops at the next X: line without consuming it, so the outer loop begins the next record
        // there.
        for (++i; i < lines.size() && !isFieldLine(lines[i], u'X'); ++i) {
            const QString& line = lines[i];
            // After the first K: line everything belongs to the body, including further field
            // lines such as a change of key.
            if (haveKey) {
                record.body += line + u'\n';
                continue;
            }
            const QString value = text::trim(line.mid(2));
            if (isFieldLine(line, u'T')) {
                if (!value.isEmpty()) {
                    // Only the first title is searched, and a number already found in an N: line
                    // stays. It must read `value`, as the cleaned title no longer has the mark.
                    if (record.titles.isEmpty() && record.setting == 0)
                        record.setting = settingMark(value);
                    record.titles.push_back(cleanTitle(value));
                }
            } else if (isFieldLine(line, u'N')) {
                if (record.setting == 0) record.setting = settingMark(value);
            } else if (isFieldLine(line, u'R') && record.rhythm.isEmpty()) {
                // The first R: with a value counts, and M: and L: work the same way. A repeated
                // one matches no later branch and is ignored.
                record.rhythm = value;
            } else if (isFieldLine(line, u'M') && record.meter.isEmpty()) {
                record.meter = value;
            } else if (isFieldLine(line, u'L') && record.unitLength.isEmpty()) {
                record.unitLength = value;
            } else if (isFieldLine(line, u'C')) {
                composers.push_back(value);
            } else if (isFieldLine(line, u'Z')) {
                if (!value.isEmpty()) transcribers.push_back(value);
            } else if (isFieldLine(line, u'K')) {
                record.key = value;
                haveKey = true;
            }
        }
        record.composer = composers.join(QStringLiteral("; "));
        record.transcriber = transcribers.join(QStringLiteral("; "));
        record.body = text::trim(record.body);
        // A record without K: has no body, since its lines were all read as header. It is reported
        // by file and number, and reading goes on with the next record.
        if (!haveKey) {
            problems.push_back(file + QStringLiteral(" X:") + record.reference +
                               QStringLiteral(": no K: line"));
            continue;
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace reelvane::tools
