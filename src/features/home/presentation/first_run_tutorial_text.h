// The first-run tutorial's and the practice tips' own five-language texts, chosen by locale
// without the text lookup.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace reelvane::home {

/// The text of `key` in the column `locale` chooses: Chinese of Taiwan or Hong Kong gives
/// Traditional Chinese, any other Chinese Simplified Chinese, then Japanese, Korean, and
/// English for every other language. An unknown key gives the key itself.
QString firstRunTutorialText(const QLocale& locale, QStringView key);

/// Every key of the table, in its order.
QStringList firstRunTutorialKeys();

/// The screenshots' language tag: "zh-Hant" for Chinese of Taiwan or Hong Kong or in the
/// traditional script, "zh" for other Chinese, "ja", "ko", and "en" for every other language.
QString tutorialLanguageTag(const QLocale& locale);

}  // namespace reelvane::home
