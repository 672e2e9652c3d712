/*
 * Draws one line with the program's version and keeps it current as the version lookup, the
 * language and the theme change. The lookup's answer is stored once in an optional, and the text
 * is built from it anew at each use. Size hint, baseline and painting share one font, so the
 * measured line matches the drawn one.
 */
#include "features/home/presentation/app_version_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"

namespace reelvane::home {

AppVersionText::AppVersionText(QWidget* parent, QFuture<platform::PackageInfo> packageInfo)
    : QWidget(parent) {
    setObjectName(QStringLiteral("header-app-version"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The continuation may run after the widget is gone, so it goes through a guarded pointer.
    QPointer<AppVersionText> self(this);
    packageInfo
        .then(this,
              [self](const platform::PackageInfo& info) {
                  if (!self) return;
                  self->info_ = info;
                  self->setAccessibleName(self->text());
                  // The new version may be wider than the fallback, so the layout has to ask for
                  // the size hint again.
                  self->updateGeometry();
                  self->update();
              })
        .onFailed(this, [] {
            // A failed lookup counts as no information: the fallback version stays.
        });
    // Gives screen readers a version to read while the lookup is still pending.
    setAccessibleName(text());
}

QString AppVersionText::versionLine(const std::optional<platform::PackageInfo>& info,
                                    bool japanese) {
    QString version = info ? info->version.trimmed() : QString();
    // Blank text and the platform's "unknown" marker are treated like a missing lookup.
    if (version.isEmpty() || version == platform::PackageInfo::unknown().version)
        version = QString::fromLatin1(fallbackVersion);
    return japanese ? version : QStringLiteral("v") + version;
}

QString AppVersionText::fullLine(const std::optional<platform::PackageInfo>& info,
                                 bool japanese) {
    const QString version = versionLine(info, japanese);
    const QString build = info ? info->buildNumber.trimmed() : QString();
    // Without a usable build number the separator is dropped too, so no dangling " · " is left.
    if (build.isEmpty() || build == platform::PackageInfo::unknown().buildNumber) return version;
    return version + QStringLiteral(" · ") + l10n::tr(u"构建") + QLatin1Char(' ') + build;
}

QString AppVersionText::text() const {
    return versionLine(info_, l10n::AppLocalizations::current().language() ==
                                  l10n::TextLanguage::japanese);
}

QFont AppVersionText::lineFont() const {
    theme::TextStyle style = theme::AppTheme::of(this).text().bodySmall;
    style.size = 11.0;
    style.weight = 500;
    return style.font();
}

double AppVersionText::ascent() const { return QFontMetricsF(lineFont()).ascent(); }

QSize AppVersionText::sizeHint() const {
    const QFontMetricsF metrics(lineFont());
    // Rounded up, since a width cut from 60.4 to 60 would already force an ellipsis.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))),
            static_cast<int>(std::ceil(metrics.height()))};
}

// Zero width lets a layout squeeze the line, and paintEvent then elides it; the height is kept.
QSize AppVersionText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void AppVersionText::paintEvent(QPaintEvent*) {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    // A colour of 0 is taken as not set by the theme, and the plain surface ink steps in.
    const QRgb ink = look.scheme().onSurfaceVariant != 0 ? look.scheme().onSurfaceVariant
                                                          : look.scheme().onSurface;
    QPainter painter(this);
    painter.setFont(lineFont());
    painter.setPen(QColor::fromRgba(ink));
    const QFontMetricsF metrics(painter.font());
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, width());
    painter.drawText(QPointF(0, metrics.ascent()), shown);
}

void AppVersionText::changeEvent(QEvent* event) {
    // Japanese drops the "v", so a language change can alter both the text and its width.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        setAccessibleName(text());
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace reelvane::home
