#include "core/playback/metronome_strings.h"

#include "core/foundation/errors.h"

#include <QLocale>

#include <array>

namespace reelvane::playback {

namespace {

struct Label {
    QStringView key;
    std::array<QStringView, 5>
        texts;  ///< English, Simplified and Traditional Chinese, Japanese, Korean
};

constexpr std::array<Label, 5> labels{{
    {u"title",
     {u"Practice metronome", u"练习节拍器", u"練習節拍器", u"練習用メトロノーム",
      u"연습 메트로놈"}},
    {u"off", {u"Off", u"关闭", u"關閉", u"オフ", u"끄기"}},
    {u"low", {u"Low", u"小", u"小", u"小", u"작게"}},
    {u"medium", {u"Medium", u"中", u"中", u"中", u"보통"}},
    {u"high", {u"High", u"大", u"大", u"大", u"크게"}},
}};

std::size_t languageIndex(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::Chinese: {
            const QLocale::Territory territory = locale.territory();
            return territory == QLocale::Taiwan || territory == QLocale::HongKong ? 2 : 1;
        }
        case QLocale::Japanese:
            return 3;
        case QLocale::Korean:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

QString metronomeText(const QLocale& locale, QStringView key) {
    for (const Label& label : labels)
        if (label.key == key) return label.texts[languageIndex(locale)].toString();
    throw ArgumentError("Unknown metronome text key: " + key.toString().toStdString());
}

}  // namespace reelvane::playback
