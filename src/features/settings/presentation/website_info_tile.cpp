/*
 * Shows the product's web page as a settings row and opens it in a browser after asking. A click
 * on the row runs open, which starts a coroutine: it awaits the confirm dialog, calls the launcher
 * only on a yes, and shows a notice if the launch fails. The launcher can be passed in; otherwise
 * the desktop's own handler is used.
 */
#include "features/settings/presentation/website_info_tile.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/concurrency/ui_task.h"
#include "core/foundation/build_info.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "features/settings/presentation/page_parts.h"

namespace reelvane::settings {

namespace {

/// "打开外部链接" with the address; true only for "打开链接".
QFuture<bool> confirmOpen(QWidget* context, const QUrl& address) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    // The dialog needs a route stack around `context`, so a tile outside one cannot ask; the throw
    // comes before any widget is made.
    if (stack == nullptr) throw StateError("No route stack encloses the website row");
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(detail::longText(l10n::tr(u"是否使用外部浏览器打开以下链接？")));
    column->addWidget(detail::longText(address.toString(), QStringLiteral("website-address")));
    body->setMinimumWidth(280);
    auto* route = new widgets::DialogRoute(l10n::tr(u"打开外部链接"), body);
    route->setObjectName(QStringLiteral("website-dialog"));
    route
        ->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text,
                    [route] { route->finish(false); })
        ->setObjectName(QStringLiteral("cancel-open-official-website"));
    route
        ->addAction(l10n::tr(u"打开链接"), theme::ButtonVariant::filled,
                    [route] { route->finish(true); })
        ->setObjectName(QStringLiteral("confirm-open-official-website"));
    // A route that finishes without a value gives an invalid QVariant, which counts as a no, like
    // the cancel button.
    return stack->push(route).then(
        [](const QVariant& value) { return value.isValid() && value.toBool(); });
}

// Both parameters are taken by value so that they live in the coroutine frame. The tile may be
// destroyed while the dialog is open; the QPointer then turns null and the launcher copy still
// works.
concurrency::UiTask<void> openFlow(QPointer<WebsiteInfoTile> tile,
                                   WebsiteInfoTile::UrlLauncher launcher) {
    QFuture<bool> asked = confirmOpen(tile, WebsiteInfoTile::website());
    const bool confirmed = co_await asked;
    if (!confirmed) co_return;
    bool opened = false;
    // A launcher that throws a std::exception is treated like one that returns false, so both end
    // in the same notice.
    try {
        opened = launcher(WebsiteInfoTile::website());
    } catch (const std::exception&) {
        opened = false;
    }
    // The tile is checked again after the wait, as the notice needs a living widget; without one
    // the failure passes silently.
    if (!opened && tile) detail::showNotice(tile, l10n::tr(u"无法打开浏览器"), true);
}

}  // namespace

QUrl WebsiteInfoTile::website() { return QUrl(QString::fromUtf8(build::kProductWebPage)); }

QString WebsiteInfoTile::host() { return website().host(); }

// An empty launcher is replaced here, so launcher_ can be called without a check.
WebsiteInfoTile::WebsiteInfoTile(UrlLauncher launcher, QWidget* parent)
    : QWidget(parent),
      launcher_(launcher ? std::move(launcher)
                         : UrlLauncher([](const QUrl& url) { return QDesktopServices::openUrl(url); })) {
    setObjectName(QStringLiteral("website-info"));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor primary = QColor::fromRgba(theme::AppTheme::current().scheme().primary);
    // The subtitle is rendered as rich text, so the host is escaped before it goes into the
    // markup. The colour is read once here, at construction.
    const QString subtitle = QStringLiteral("<u><span style=\"color:%1\">%2</span></u>")
                                 .arg(primary.name(), host().toHtmlEscaped());
    auto* row = new widgets::SettingsListTile(l10n::tr(u"网站"), subtitle,
                                              detail::rowGlyph(theme::AppIcon::globe),
                                              detail::rowGlyph(theme::AppIcon::openInBrowser), [this] { open(); });
    row->setObjectName(QStringLiteral("website-info-row"));
    // Our own address, drawn underlined in the primary colour.
    row->setSubtitleRichText();
    layout->addWidget(row);
}

// Each call starts its own flow with its own dialog. The future finishes when that flow ends,
// whether the user declined, the page opened or the launch failed.
QFuture<void> WebsiteInfoTile::open() { return openFlow(this, launcher_).future(); }

}  // namespace reelvane::settings
