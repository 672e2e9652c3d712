/*
 * Looks up a metronome label by key and locale in a fixed table, and turns a failed lookup into an
 * ArgumentError.
 */
#include "core/playback/metronome_strings.h"

#include "core/foundation/errors.h"
#include "core/foundation/language_table.h"

#include <QLocale>

#include <optional>

namespace reelvane::playback {

namespace {

// Each row holds a key, then its texts in English, Simplified Chinese, Traditional Chinese,
// Japanese and Korean order.
constexpr LanguageTableRow kLabels[] = {
    {u"title",
     {u"Practice metronome", u"练习节拍器", u"練習節拍器", u"練習用メトロノーム",
      u"연습 메트로놈"}},
    {u"off", {u"Off", u"关闭", u"關閉", u"オフ", u"끄기"}},
    {u"low", {u"Low", u"小", u"小", u"小", u"작게"}},
    {u"medium", {u"Medium", u"中", u"中", u"中", u"보통"}},
    {u"high", {u"High", u"大", u"大", u"大", u"크게"}},
};

}  // namespace

QString metronomeText(const QLocale& locale, QStringView key) {
    if (std::optional<QString> text = languageTableText(kLabels, locale, key)) return *text;
    throw ArgumentError("Unknown metronome text key: " + key.toString().toStdString());
}

}  // namespace reelvane::playback
