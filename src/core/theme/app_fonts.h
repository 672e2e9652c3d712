// The fonts the application brings with it, registered once from the asset bundle, so that no
// drawing depends on the fonts of the machine.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::theme {

class AppFonts {
public:
    AppFonts() = delete;

    /// Asset keys of the packed fonts.
    static const QString musicFontKey;  ///< "assets/NotoMusic-Regular.ttf"
    static const QString monoFontKey;   ///< "assets/fonts/DejaVuSansMono-Bold.ttf"
    static const QString textFontKey;   ///< "assets/fonts/wqy-microhei.ttc"
    /// A Latin sans serif measured like Arial, for the English labels of the navigation rail.
    static const QString latinSansFontKey;      ///< "assets/fonts/LiberationSans-Regular.ttf"
    static const QString latinSansBoldFontKey;  ///< "assets/fonts/LiberationSans-Bold.ttf"
    static QStringList keys();
    /// Stars and other symbols (Noto Sans Symbols 2, from fonts-noto-core). Optional: a build
    /// without the font packs none, and `symbolsFamily()` is then empty.
    static const QString symbolsFontKey;  ///< "assets/fonts/NotoSansSymbols2-Regular.ttf"

    /// Loads every font of `keys()` from the bundle and registers it with the application's
    /// font database; a second call does nothing. Needs a QGuiApplication. Throws StateError
    /// when a font of `keys()` is missing or not a font (nothing is registered for it then); a
    /// missing or unreadable symbols font only leaves `symbolsFamily()` empty.
    static void registerFrom(platform::AssetBundle& bundle);
    static bool registered();

    /// Family names: the staff glyphs (clef, accidentals), the text notations and their
    /// meters, and everything else (titles, details, chord labels, measure numbers).
    static QString musicFamily();
    static QString monoFamily();
    static QString textFamily();
    /// The rail's English labels: the same widths on every machine.
    static QString latinSansFamily();
    /// The families of the text face: the text family, after the Latin sans serif while Latin
    /// text comes first (English; the installed theme sets it).
    static QStringList textFamilies();
    static void setLatinTextFirst(bool first);
    /// The registered symbols family, or empty when the build packs none.
    static QString symbolsFamily();
    /// `font` with the symbols family placed first where there is one, so that the symbols it
    /// covers come from it and every other character from `font`'s own families.
    static QFont withSymbolsFirst(QFont font);
};

}  // namespace reelvane::theme
