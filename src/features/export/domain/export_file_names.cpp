// Names of exported files.
#include "features/export/domain/export_file_names.h"

#include <QTextBoundaryFinder>

namespace reelvane::exports {

namespace {

// Turns arbitrary titles into file names: characters that file systems reject become underscores,
// then the base is cut to a UTF-8 byte budget with the suffix kept whole. This name stands in
// whenever either step leaves nothing usable.
const QString kFallbackName = QStringLiteral("ReelVane");
/// An extension longer than this is taken as part of the name.
constexpr qsizetype kMaxExtensionLength = 16;

bool unsafe(QChar c) {
    // Control characters: C0, DEL and C1.
    if (c.unicode() <= 0x1F || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) return true;
    switch (c.unicode()) {
        case u'"':
        case u'/':
        case u'\\':
        case u':':
        case u'*':
        case u'?':
        case u'<':
        case u'>':
        case u'|':
            return true;
        default:
            return false;
    }
}

bool fallbackNeeded(const QString& name) {
    return name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..");
}

/// The longest prefix of `text`, ending at a grapheme boundary, of at most `budget` UTF-8
/// bytes.
QString prefixWithin(const QString& text, qsizetype budget) {
    if (text.toUtf8().size() <= budget) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        // QString counts UTF-16 units but the budget is in bytes, so each grapheme is measured in
        // UTF-8. With a budget of 3, "éé" (2 bytes each) keeps one letter.
        bytes += QStringView(text).sliced(previous, next - previous).toUtf8().size();
        if (bytes > budget) break;
        kept = next;
        previous = next;
    }
    return text.left(kept);
}

}  // namespace

QString safeName(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        if (unsafe(c)) c = u'_';
    }
    // Trimming comes after the replacement, so a leading tab is already an underscore and stays:
    // "\tA " gives "_A".
    result = result.trimmed();
    return fallbackNeeded(result) ? kFallbackName : result;
}

QString fittedFileName(const QString& base, const QString& extension) {
    return fittedFileNameWithSuffix(base, extension.isEmpty() ? QString() : u'.' + extension);
}

QString fittedFileNameWithSuffix(const QString& base, const QString& suffix) {
    const qsizetype budget = kMaxFileNameBytes - suffix.toUtf8().size();
    QString cut = prefixWithin(base, std::max<qsizetype>(budget, 0));
    // Only a shortened base is trimmed, since the cut may land just after a space.
    if (cut.size() != base.size()) cut = cut.trimmed();
    if (cut.isEmpty()) cut = prefixWithin(kFallbackName, std::max<qsizetype>(budget, 0));
    return cut + suffix;
}

QString safeFittedFileName(const QString& fileName) {
    const QString safe = safeName(fileName);
    const qsizetype dot = safe.lastIndexOf(u'.');
    // A leading or trailing dot starts no extension. "tune.abc" has its dot at 4 and size 8, so
    // the extension length is 3 and it survives shortening.
    if (dot > 0 && dot < safe.size() - 1 && safe.size() - dot - 1 <= kMaxExtensionLength)
        return fittedFileName(safe.left(dot), safe.sliced(dot + 1));
    return fittedFileName(safe, QString());
}

QString numberedAbcFileName(int index, const QString& title) {
    // The index is zero-based and padded to two digits: 0 gives "01", 99 gives "100".
    const QString number = QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'));
    // Only the title is sanitised, so a blank one gives "01-ReelVane.abc".
    return fittedFileName(number + u'-' + safeName(title), QStringLiteral("abc"));
}

}  // namespace reelvane::exports
