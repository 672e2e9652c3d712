/*
 * Bounds and cleans text that comes from the site and implements the import result's sharing and
 * comparison. Names are limited by their UTF-8 length while being walked as UTF-16. Markup is
 * reduced to plain text in a fixed order: tags go first, then character references are decoded
 * once, then white space is collapsed.
 */
#include "features/thesession_import/domain/thesession_member_data.h"

#include <QHash>
#include <QRegularExpression>

#include <utility>

namespace reelvane::thesession_import {

// Leading blanks are skipped first so that they use up none of the limit. A name of blanks only
// gives an empty string.
QString boundedMemberName(QStringView name) {
    qsizetype start = 0;
    while (start < name.size() && name[start].isSpace()) ++start;
    std::size_t bytes = 0;
    qsizetype end = start;
    while (end < name.size()) {
        const char32_t code = name[end].unicode();
        const bool pair = QChar::isHighSurrogate(code) && end + 1 < name.size() &&
                          QChar::isLowSurrogate(name[end + 1].unicode());
        // A lone surrogate becomes U+FFFD in UTF-8: three bytes.
        const std::size_t size = pair ? 4 : code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
        // The check comes before the character is taken, so the limit is never passed. With 400
        // characters of three bytes each, 341 make 1023 bytes and the next would make 1026, so 341
        // are kept.
        if (bytes + size > kMaxSiteTextBytes) break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    return name.sliced(start, end - start).trimmed().toString();
}

TheSessionImportResult::TheSessionImportResult(int bookmarksFound, int bookmarksAlreadyFavorites,
                                               int bookmarksAdded,
                                               std::vector<TheSessionSettingRef> unmatchedBookmarks,
                                               int setsFound, int setsAlreadyImported,
                                               int setsAdded,
                                               std::vector<TheSessionSetRef> unmatchedSets)
    : bookmarksFound_(bookmarksFound),
      bookmarksAlreadyFavorites_(bookmarksAlreadyFavorites),
      bookmarksAdded_(bookmarksAdded),
      unmatchedBookmarks_(
          std::make_shared<const std::vector<TheSessionSettingRef>>(std::move(unmatchedBookmarks))),
      setsFound_(setsFound),
      setsAlreadyImported_(setsAlreadyImported),
      setsAdded_(setsAdded),
      unmatchedSets_(std::make_shared<const std::vector<TheSessionSetRef>>(std::move(unmatchedSets))) {}

// Compares the lists by content through the accessors. Comparing the shared pointers would make
// two results built separately from equal lists differ.
bool TheSessionImportResult::operator==(const TheSessionImportResult& other) const {
    return bookmarksFound_ == other.bookmarksFound_ &&
           bookmarksAlreadyFavorites_ == other.bookmarksAlreadyFavorites_ &&
           bookmarksAdded_ == other.bookmarksAdded_ &&
           unmatchedBookmarks() == other.unmatchedBookmarks() && setsFound_ == other.setsFound_ &&
           setsAlreadyImported_ == other.setsAlreadyImported_ && setsAdded_ == other.setsAdded_ &&
           unmatchedSets() == other.unmatchedSets();
}

QString plainSiteText(const QString& text) {
    if (!text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('&'))) return text;
    // Markup the site puts into a name is dropped, never interpreted.
    static const QRegularExpression tag(QStringLiteral("<[^<>]*>"));
    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|lt|gt|quot|apos|nbsp);"));
    QString plain = text;
    // Tags go before decoding, so "&lt;b&gt;" ends as the visible text "<b>" and is not removed as
    // a tag.
    plain.remove(tag);
    QString decoded;
    qsizetype at = 0;
    // One pass over `plain`, never over decoded text: "&amp;lt;" becomes "&lt;" and stays so. `at`
    // marks the end of what has been copied.
    for (const QRegularExpressionMatch& match : entity.globalMatch(plain)) {
        decoded += plain.mid(at, match.capturedStart() - at);
        const QString name = match.captured(1);
        char32_t code = 0;
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X"))) {
            code = name.mid(2).toUInt(nullptr, 16);
        } else if (name.startsWith(QLatin1Char('#'))) {
            code = name.mid(1).toUInt();
        } else {
            static const QHash<QString, char32_t> named = {
                {QStringLiteral("amp"), U'&'}, {QStringLiteral("lt"), U'<'},
                {QStringLiteral("gt"), U'>'},  {QStringLiteral("quot"), U'"'},
                {QStringLiteral("apos"), U'\''}, {QStringLiteral("nbsp"), U' '}};
            // The table must hold each name the pattern accepts; a name missing here would give 0
            // and stay undecoded.
            code = named.value(name);
        }
        // A code that is no character (zero, a surrogate, past the last plane) stays as written.
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            decoded += match.captured(0);
        } else {
            // A code above U+FFFF becomes a surrogate pair: 0x1D11E adds two QChars.
            decoded += QString::fromUcs4(&code, 1);
        }
        at = match.capturedEnd();
    }
    decoded += plain.mid(at);
    return decoded.simplified();
}

}  // namespace reelvane::thesession_import
