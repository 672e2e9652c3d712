// The row that offers the maker's web site: after a confirmation it hands the address to the
// desktop's browser.
#pragma once

#include <QFuture>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace reelvane::settings {

/// A globe, "网站", the site's host underlined in the primary colour, an open-in-new mark.
/// Activated, it asks "打开外部链接" with the address; confirmed, it opens the address with the
/// launcher; a launcher answering false (or raising) shows "无法打开浏览器" for 5 s.
class WebsiteInfoTile : public QWidget {
    Q_OBJECT

public:
    using UrlLauncher = std::function<bool(const QUrl&)>;

    /// The home page of the maker's web site.
    static QUrl website();
    /// Its host name.
    static QString host();

    /// `launcher` unset: `QDesktopServices::openUrl`.
    explicit WebsiteInfoTile(UrlLauncher launcher = {}, QWidget* parent = nullptr);

    /// The row's action: the dialog, then the launcher.
    QFuture<void> open();

private:
    UrlLauncher launcher_;
};

}  // namespace reelvane::settings
