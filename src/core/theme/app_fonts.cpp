/*
 * Loads font files from an asset bundle into Qt's application font database and keeps the family
 * names the database reports. `registerFrom` fills a local `Families` and copies it over the
 * shared one only once the required fonts have all registered. The family getters copy names out
 * of that shared value under one mutex, and give built-in names until then. The Latin-first choice
 * lives apart in an atomic, read anew on each call of `textFamilies`.
 */
#include "core/theme/app_fonts.h"

#include "core/foundation/errors.h"
#include "core/platform/asset_bundle.h"

#include <QFontDatabase>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

#include <exception>

namespace reelvane::theme {
namespace {

// The initial names answer the getters before registration; `symbols` starts empty, which
// `withSymbolsFirst` takes as having no symbols font.
struct Families {
    QString music = QStringLiteral("Noto Music");
    QString mono = QStringLiteral("DejaVu Sans Mono");
    QString text = QStringLiteral("WenQuanYi Micro Hei");
    QString latinSans = QStringLiteral("Liberation Sans");
    QString symbols;
    bool registered = false;
};

// Guards every access to `families()`. It is not recursive, so code that holds it, such as
// `registerFrom`, must not call a getter like `registered()`.
QMutex& familiesMutex() {
    static QMutex mutex;
    return mutex;
}

Families& families() {
    static Families value;
    return value;
}

QString registerFont(platform::AssetBundle& bundle, const QString& key) {
    const QByteArray bytes = bundle.load(key).result();
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    // A negative id means Qt refused the data. Where a font collection yields several families,
    // only the first name is kept.
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (names.isEmpty()) throw StateError("Unable to register font: " + key.toStdString());
    return names.first();
}

/// The family of an optional font, or empty when the bundle has none or it is not a font.
QString registerOptionalFont(platform::AssetBundle& bundle, const QString& key) {
    QByteArray bytes;
    try {
        bytes = bundle.load(key).result();
    } catch (const std::exception&) {
        // A failed load ends here, so an absent symbols font cannot stop the registration.
        return {};
    }
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return names.isEmpty() ? QString() : names.first();
}

}  // namespace

const QString AppFonts::musicFontKey = QStringLiteral("assets/NotoMusic-Regular.ttf");
const QString AppFonts::monoFontKey = QStringLiteral("assets/fonts/DejaVuSansMono-Bold.ttf");
const QString AppFonts::textFontKey = QStringLiteral("assets/fonts/wqy-microhei.ttc");
const QString AppFonts::latinSansFontKey = QStringLiteral("assets/fonts/LiberationSans-Regular.ttf");
const QString AppFonts::latinSansBoldFontKey = QStringLiteral("assets/fonts/LiberationSans-Bold.ttf");
const QString AppFonts::symbolsFontKey =
    QStringLiteral("assets/fonts/NotoSansSymbols2-Regular.ttf");

QStringList AppFonts::keys() {
    return {musicFontKey, monoFontKey, textFontKey, latinSansFontKey, latinSansBoldFontKey};
}

void AppFonts::registerFrom(platform::AssetBundle& bundle) {
    QMutexLocker lock(&familiesMutex());
    Families& current = families();
    if (current.registered) return;
    // A throw below leaves `current` untouched with `registered` still false, so a later call
    // tries again.
    Families loaded;
    loaded.music = registerFont(bundle, musicFontKey);
    loaded.mono = registerFont(bundle, monoFontKey);
    loaded.text = registerFont(bundle, textFontKey);
    // Regular and bold are two faces of one family.
    loaded.latinSans = registerFont(bundle, latinSansFontKey);
    registerFont(bundle, latinSansBoldFontKey);
    loaded.symbols = registerOptionalFont(bundle, symbolsFontKey);
    loaded.registered = true;
    current = loaded;
}

bool AppFonts::registered() {
    QMutexLocker lock(&familiesMutex());
    return families().registered;
}

QString AppFonts::musicFamily() {
    QMutexLocker lock(&familiesMutex());
    return families().music;
}

QString AppFonts::monoFamily() {
    QMutexLocker lock(&familiesMutex());
    return families().mono;
}

QString AppFonts::textFamily() {
    QMutexLocker lock(&familiesMutex());
    return families().text;
}

QString AppFonts::latinSansFamily() {
    QMutexLocker lock(&familiesMutex());
    return families().latinSans;
}

namespace {

std::atomic<bool>& latinTextFirst() {
    static std::atomic<bool> value{false};
    return value;
}

}  // namespace

void AppFonts::setLatinTextFirst(bool first) { latinTextFirst().store(first); }

QStringList AppFonts::textFamilies() {
    QMutexLocker lock(&familiesMutex());
    const Families& known = families();
    // With the flag set and the default names, the list is Liberation Sans, then WenQuanYi Micro
    // Hei.
    if (latinTextFirst().load() && !known.latinSans.isEmpty()) return {known.latinSans, known.text};
    return {known.text};
}

}  // namespace reelvane::theme

namespace reelvane::theme {

QString AppFonts::symbolsFamily() {
    QMutexLocker lock(&familiesMutex());
    return families().symbols;
}

QFont AppFonts::withSymbolsFirst(QFont font) {
    const QString symbols = symbolsFamily();
    if (symbols.isEmpty()) return font;
    QStringList list = font.families();
    // Without this, a font with an empty family list would lose its own family once the symbols
    // name is prepended.
    if (list.isEmpty()) list << font.family();
    // Removing first avoids a duplicate: with symbols family S, both [A, B] and [A, S, B] become
    // [S, A, B].
    list.removeAll(symbols);
    list.prepend(symbols);
    font.setFamilies(list);
    return font;
}

}  // namespace reelvane::theme
