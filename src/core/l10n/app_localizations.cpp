#include "core/l10n/app_localizations.h"

#include <utility>

namespace reelvane::l10n {

AppLocalizations::AppLocalizations(QLocale locale) : locale_(std::move(locale)) {}

AppLocalizations AppLocalizations::fallback() {
    return AppLocalizations(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
}

QString AppLocalizations::languageCode() const {
    return QLocale::languageToCode(locale_.language());
}

QString AppLocalizations::text(const QString& source) const { return source; }

QString AppLocalizations::repeatProgress(int repeat, int count) const {
    const QString progress = QString::number(repeat) + u'/' + QString::number(count);
    switch (locale_.language()) {
        case QLocale::English:
            return QStringLiteral("Repeat ") + progress;
        case QLocale::Japanese:
            return progress + QStringLiteral(" 回目");
        case QLocale::Korean:
            return progress + QStringLiteral("회");
        default:
            return QStringLiteral("第 ") + progress + QStringLiteral(" 遍");
    }
}

}  // namespace reelvane::l10n
