// The practice metronome's labels in the five interface languages; they bypass the
// translation lookup.
#pragma once

#include <QString>
#include <QStringView>

class QLocale;

namespace reelvane::playback {

/// The label of "title", "off", "low", "medium" or "high" for the locale's language: Simplified
/// Chinese, Traditional Chinese (Chinese in Taiwan or Hong Kong), Japanese, Korean, else
/// English. Raises ArgumentError for any other key.
QString metronomeText(const QLocale& locale, QStringView key);

}  // namespace reelvane::playback
