/*
 * Asks whether to download a newer release and opens its page in the browser. `showDownloadOffer`
 * builds the dialog, pushes it on the route stack and hands the pending answer to the coroutine
 * `offerDownload`, which launches the page on a yes. `launchDownloadPage` reduces each failure it
 * handles to false, and the coroutine turns that into a notice if the asking widget is still
 * visible.
 */
#include "features/updates/presentation/download_offer_dialog.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::updates {

namespace {

// The QPointer is null once the widget is deleted; a widget that exists but is hidden does not
// count as shown either.
bool stillShown(const QPointer<QWidget>& context) {
    return context != nullptr && context->isVisible();
}

// The parameters are taken by value because the coroutine goes on after `showDownloadOffer` has
// returned and its references may have ended.
concurrency::UiTask<void> offerDownload(QPointer<QWidget> context, QFuture<QVariant> answered,
                                        UpdateOffer offer, UrlLauncher launcher) {
    const QVariant answer = co_await answered;
    // Closing the dialog any other way than "前往下载" is a no.
    if (!answer.toBool() || !stillShown(context)) co_return;
    QFuture<bool> launched = launchDownloadPage(offer, launcher);
    const bool opened = co_await launched;
    if (opened || !stillShown(context)) co_return;
    if (widgets::NoticeHost* notices = widgets::NoticeHost::of(context)) {
        widgets::AppSnackBar notice;
        notice.text = l10n::tr(u"无法打开下载页面");
        notice.duration = widgets::NoticeDuration::threeSeconds;
        notices->show(notice);
    }
}

}  // namespace

UrlLauncher desktopUrlLauncher() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

// The launcher is called directly and the future returned is already complete; the future form
// lets coroutines await it.
QFuture<bool> launchDownloadPage(const UpdateOffer& offer, const UrlLauncher& launcher) {
    bool opened = false;
    try {
        opened = launcher ? launcher(offer.downloadPage) : desktopUrlLauncher()(offer.downloadPage);
    } catch (const std::exception&) {
        opened = false;
    }
    return QtFuture::makeReadyFuture(opened);
}

QFuture<void> showDownloadOffer(QWidget* context, const UpdateOffer& offer, UrlLauncher launcher) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    // Thrown before the body and route are allocated, so nothing is left behind. It reaches the
    // caller directly, not through the returned future.
    if (stack == nullptr) throw StateError("No route stack encloses the download offer");
    auto* body = new QLabel(offer.release.label() + QStringLiteral("\n\n") +
                            l10n::tr(u"请在浏览器下载后自行安装。"));
    body->setObjectName(QStringLiteral("download-offer-message"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setFont(theme::AppTheme::of(context).text().bodyMedium.font());
    auto* route = new widgets::DialogRoute(l10n::tr(u"有可用的新版本"), body);
    route->setObjectName(QStringLiteral("download-offer"));
    route->addAction(l10n::tr(u"稍后"), theme::ButtonVariant::text, [route] { route->finish(false); })
        ->setObjectName(QStringLiteral("download-offer-later"));
    route->addAction(l10n::tr(u"前往下载"), theme::ButtonVariant::filled,
                     [route] { route->finish(true); })
        ->setObjectName(QStringLiteral("download-offer-go"));
    return offerDownload(QPointer<QWidget>(context), stack->push(route), offer, std::move(launcher))
        .future();
}

}  // namespace reelvane::updates
