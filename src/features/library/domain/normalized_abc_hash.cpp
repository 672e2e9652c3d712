#include "features/library/domain/normalized_abc_hash.h"

#include "core/foundation/hashes.h"
#include "core/foundation/text.h"

namespace reelvane::library {
namespace {

// UTF-8 has no form for a lone surrogate; it is encoded as U+FFFD, as standard encoders do
// (Qt's own encoder would write "?" and hash such a text differently).
void replaceLoneSurrogates(QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
        }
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
    while (end > 0 && text::isEcmaWhiteSpace(out[end - 1].unicode())) --end;
    out.truncate(end);
    out.append(u'\n');
    replaceLoneSurrogates(out);
    return out;
}

}  // namespace

QString normalizedAbcHash(const QString& abc) {
    return QLatin1String(kAbcHashPrefix) + hashes::sha256HexOfText(normalizedText(abc));
}

}  // namespace reelvane::library
