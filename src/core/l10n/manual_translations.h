// The built-in manual and the notes of the newest release: a key (symbolic, or the note's
// Simplified-Chinese wording) answered in the locale's language from the manual table.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace reelvane::l10n {

class TextTables;

/// The text of `key` for `locale` from the installed tables, or nothing when the manual table
/// lacks the key. Chinese reads its Traditional column with the Traditional script or in Taiwan,
/// Hong Kong or Macau and its Simplified column otherwise; Japanese and Korean read their own;
/// every other language reads English (a French reader gets the English manual).
std::optional<QString> manualTranslation(const QLocale& locale, QStringView key);

/// The same lookup in `tables`.
std::optional<QString> manualTranslation(const TextTables& tables, const QLocale& locale,
                                         QStringView key);

}  // namespace reelvane::l10n
