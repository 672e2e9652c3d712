/*
 * Settles the interface language and text size to start with. A language setting and the system's
 * language list each become an optional locale, and the resolver narrows the pair to one of five.
 * The text scale takes its own path, from the screen's DPI ratio to a lower bound.
 */
#include "features/home/presentation/app_locale.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace reelvane::home {

QLocale resolveAppLocale(const std::optional<QLocale>& requested,
                         const std::optional<QLocale>& systemPreferred) {
    // A requested locale wins even when its language is unsupported: French requested on a
    // Japanese system gives English, not Japanese.
    const std::optional<QLocale>& preferred = requested ? requested : systemPreferred;
    if (!preferred) return QLocale(QLocale::English);
    switch (preferred->language()) {
    case QLocale::Chinese: {
        const QLocale::Territory territory = preferred->territory();
        // Script or territory alone is enough, so zh_HK counts as traditional whatever its script.
        if (preferred->script() == QLocale::TraditionalChineseScript ||
            territory == QLocale::Taiwan || territory == QLocale::HongKong ||
            territory == QLocale::Macao)
            return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    }
    case QLocale::Japanese:
        return QLocale(QLocale::Japanese);
    case QLocale::Korean:
        return QLocale(QLocale::Korean);
    default:
        return QLocale(QLocale::English);
    }
}

std::optional<QLocale> requestedLocale(state::AppLanguage language) {
    const std::optional<QString> name = state::locale(language);
    if (!name) return std::nullopt;
    return QLocale(*name);
}

std::optional<QLocale> systemPreferredLocale() {
    const QStringList languages = QLocale::system().uiLanguages();
    if (languages.isEmpty()) return std::nullopt;
    return QLocale(languages.constFirst());
}

// A scale of 1.0 becomes 1.4, while 2.0 stays 2.0.
double appTextScale(double platformScale) { return std::max(platformScale, 1.4); }

double platformTextScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || screen->logicalDotsPerInch() <= 0) return 1.0;
    // 96 DPI counts as 1.0, so 144 DPI gives 1.5.
    return screen->logicalDotsPerInch() / 96.0;
}

}  // namespace reelvane::home
