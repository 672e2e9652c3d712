// Small text tables kept in code, for texts that must read the same before the text lookup is
// loaded (the first-run tutorial, the library update notice): one row a key, one text a
// language.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace reelvane {

/// One key's texts in the order English, Simplified Chinese, Traditional Chinese, Japanese,
/// Korean.
struct LanguageTableRow {
    const char16_t* key;
    std::array<const char16_t*, 5> texts;
};

/// The column of `locale`: Traditional Chinese for Taiwan and Hong Kong, Simplified for other
/// Chinese, English for every language the tables do not have.
std::size_t languageTableColumn(const QLocale& locale);

/// The text of `key` in `locale`'s column; none when no row has that key.
std::optional<QString> languageTableText(std::span<const LanguageTableRow> rows,
                                         const QLocale& locale, QStringView key);

/// The rows' keys in order.
QStringList languageTableKeys(std::span<const LanguageTableRow> rows);

}  // namespace reelvane
