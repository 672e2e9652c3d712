// The texts of the rights and licences pages: a key answered in the locale's language from the
// legal table, whose Simplified-Chinese column decides which keys are legal keys.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace reelvane::l10n {

class TextTables;

/// The text of `key` for `locale` from the installed tables, or nothing when the key has no
/// Simplified-Chinese legal row:
/// - Japanese and Korean: their own row, else the English row;
/// - Traditional Chinese (script, or Taiwan, Hong Kong, Macau): its own row or nothing, so the
///   lookup goes on to the Traditional-Chinese language table rather than show Simplified;
/// - other Chinese: the Simplified row;
/// - every other language: the English row.
std::optional<QString> legalTranslation(const QLocale& locale, QStringView key);

/// The same lookup in `tables`.
std::optional<QString> legalTranslation(const TextTables& tables, const QLocale& locale,
                                        QStringView key);

}  // namespace reelvane::l10n
