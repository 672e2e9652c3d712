#include "features/library/domain/normalized_abc_hash.h"

#include <QCryptographicHash>

namespace reelvane::library {
namespace {

// White space as regular expressions see it: ASCII blanks and breaks plus the Unicode space
// separators, the line and paragraph separators and the byte-order mark.
bool isRegexWhiteSpace(char16_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
        case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

QString normalizedText(const QString& abc) {
    QString text = abc;
    const qsizetype bom = text.indexOf(QChar(0xFEFF));
    if (bom >= 0) text.remove(bom, 1);

    QString out;
    out.reserve(text.size() + 1);
    qsizetype lineStart = 0;
    // Copies one line without its trailing blanks and tabs.
    auto flushLine = [&](qsizetype end) {
        qsizetype last = end;
        while (last > lineStart && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
        out.append(QStringView(text).mid(lineStart, last - lineStart));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r') continue;
        flushLine(i);
        out.append(u'\n');
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        lineStart = i + 1;
    }
    flushLine(text.size());

    qsizetype end = out.size();
    while (end > 0 && isRegexWhiteSpace(out[end - 1].unicode())) --end;
    out.truncate(end);
    out.append(u'\n');
    return out;
}

}  // namespace

QString normalizedAbcHash(const QString& abc) {
    const QByteArray digest =
        QCryptographicHash::hash(normalizedText(abc).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(kAbcHashPrefix) + QString::fromLatin1(digest.toHex());
}

}  // namespace reelvane::library
