/*
 * Finds a text by scanning the rows for the key and then taking the column that the locale's
 * language, and for Chinese its territory, selects. The column numbers must match the order of
 * `LanguageTableRow::texts`.
 */
#include "core/foundation/language_table.h"

namespace reelvane {

std::size_t languageTableColumn(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::Chinese:
            // Only the territory is looked at, not the script: zh_TW gives 2, while zh_CN and
            // zh_SG give 1.
            return locale.territory() == QLocale::Taiwan ||
                           locale.territory() == QLocale::HongKong
                       ? 2
                       : 1;
        case QLocale::Japanese:
            return 3;
        case QLocale::Korean:
            return 4;
        default:
            return 0;
    }
}

std::optional<QString> languageTableText(std::span<const LanguageTableRow> rows,
                                         const QLocale& locale, QStringView key) {
    for (const LanguageTableRow& row : rows) {
        // The first matching row wins if a key is repeated. Keys and texts carry no length, so
        // each must end in a null character.
        if (key == QStringView(row.key))
            return QString::fromUtf16(row.texts[languageTableColumn(locale)]);
    }
    return std::nullopt;
}

QStringList languageTableKeys(std::span<const LanguageTableRow> rows) {
    QStringList keys;
    for (const LanguageTableRow& row : rows) keys.append(QString::fromUtf16(row.key));
    return keys;
}

}  // namespace reelvane
