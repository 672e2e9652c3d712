/*
 * Finds a key's row in the manual table and returns the single cell of the locale's language. No
 * second language is tried, so an empty cell gives nothing, just like a missing key.
 */
#include "core/l10n/manual_translations.h"

#include "core/l10n/text_tables.h"

namespace reelvane::l10n {

namespace {

/// The manual is written in five languages; a locale none of them claims reads English.
TextLanguage manualLanguage(const QLocale& locale) {
    const TextLanguage language = textLanguage(locale);
    // textLanguage gives Simplified Chinese as its default too; without this test a French reader
    // would get the Chinese manual.
    const bool otherLanguage =
        language == TextLanguage::simplifiedChinese && locale.language() != QLocale::Chinese;
    return otherLanguage ? TextLanguage::english : language;
}

}  // namespace

std::optional<QString> manualTranslation(const TextTables& tables, const QLocale& locale,
                                         QStringView key) {
    const TextRow* row = tables.manualRow(key);
    if (row == nullptr) return std::nullopt;
    const QString* text = row->in(manualLanguage(locale));
    if (text == nullptr) return std::nullopt;
    return *text;
}

std::optional<QString> manualTranslation(const QLocale& locale, QStringView key) {
    return manualTranslation(*TextTables::current(), locale, key);
}

}  // namespace reelvane::l10n
