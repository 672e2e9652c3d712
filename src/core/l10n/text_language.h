// The five languages texts are written in, and which of them a locale reads.
#pragma once

#include <QLocale>

namespace reelvane::l10n {

/// The language of every text family. Simplified Chinese is the source language and the
/// answer for every locale that none of the other four claims (French gets Simplified forms).
enum class TextLanguage { english, japanese, korean, traditionalChinese, simplifiedChinese };

/// The language of `locale`, by four tests in this order: language "en"; "ja"; "ko"; "zh"
/// with territory Taiwan or Hong Kong, or with the Traditional script; else Simplified.
/// QLocale always carries a script, so Macau (Hant) reads Traditional as well.
TextLanguage textLanguage(const QLocale& locale);

}  // namespace reelvane::l10n
