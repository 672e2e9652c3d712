/*
 * Answers a legal key in two steps: the row must exist with a Simplified-Chinese cell, then the
 * locale's text language picks which cells are tried in turn. An empty cell counts as missing, so
 * a row can still yield nothing.
 */
#include "core/l10n/legal_translations.h"

#include "core/l10n/text_tables.h"

#include <initializer_list>

namespace reelvane::l10n {

namespace {

/// The cell of the first of `languages` that the row has, or nothing.
std::optional<QString> firstCell(const TextRow& row,
                                 std::initializer_list<TextLanguage> languages) {
    for (TextLanguage language : languages) {
        if (const QString* text = row.in(language)) return *text;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> legalTranslation(const TextTables& tables, const QLocale& locale,
                                        QStringView key) {
    const TextRow* row = tables.legalRow(key);
    // Tested before any language is chosen, so an English text alone does not make a legal key.
    if (row == nullptr || row->in(TextLanguage::simplifiedChinese) == nullptr) {
        return std::nullopt;
    }
    switch (textLanguage(locale)) {
        case TextLanguage::japanese:
            return firstCell(*row, {TextLanguage::japanese, TextLanguage::english});
        case TextLanguage::korean:
            return firstCell(*row, {TextLanguage::korean, TextLanguage::english});
        case TextLanguage::traditionalChinese:
            return firstCell(*row, {TextLanguage::traditionalChinese});
        case TextLanguage::english:
            return firstCell(*row, {TextLanguage::english});
        case TextLanguage::simplifiedChinese:
            break;
    }
    // Simplified Chinese proper, or a language without legal texts of its own.
    if (locale.language() == QLocale::Chinese) {
        return firstCell(*row, {TextLanguage::simplifiedChinese});
    }
    // A French locale ends here: textLanguage answers simplifiedChinese for it, but its own
    // language is not Chinese.
    return firstCell(*row, {TextLanguage::english});
}

std::optional<QString> legalTranslation(const QLocale& locale, QStringView key) {
    // The temporary pointer keeps the tables alive until the call returns, even if others are
    // installed meanwhile.
    return legalTranslation(*TextTables::current(), locale, key);
}

}  // namespace reelvane::l10n
