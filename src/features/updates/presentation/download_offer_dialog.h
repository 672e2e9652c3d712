// The offer of a newer release, and the opening of its download page in the browser.
#pragma once

#include <QFuture>
#include <QUrl>

#include <functional>

#include "features/updates/domain/update_offer.h"

class QWidget;

namespace reelvane::updates {

/// Opens an address in the browser; true when it was opened.
using UrlLauncher = std::function<bool(const QUrl&)>;

/// The platform's: QDesktopServices::openUrl.
UrlLauncher desktopUrlLauncher();

/// Opens the offer's download page with `launcher` (the platform's when unset); any failure
/// (false or an exception) gives false.
QFuture<bool> launchDownloadPage(const UpdateOffer& offer, const UrlLauncher& launcher = {});

/// The dialog "有可用的新版本": the release's label and the advice to install it by hand,
/// "稍后" (also Escape) and a filled "前往下载" (also Return). On "前往下载" the download page
/// opens; when it cannot and `context` still shows, the notice "无法打开下载页面" stays 3 s.
/// Completes once the dialog closed and the browser was asked. Throws StateError when no
/// route stack encloses `context`.
QFuture<void> showDownloadOffer(QWidget* context, const UpdateOffer& offer,
                                UrlLauncher launcher = {});

}  // namespace reelvane::updates
