// The information page's entry that checks for a newer release by hand.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/concurrency/ui_task.h"
#include "features/updates/domain/update_offer.h"
#include "features/updates/presentation/download_offer_dialog.h"

class QLabel;
class QPushButton;
class QTimer;

namespace reelvane::state {
class AppState;
}

namespace reelvane::updates {

/// The check an entry runs, and how it records an offer it showed.
struct CheckForUpdatesActions {
    std::function<QFuture<std::optional<UpdateOffer>>()> check;
    std::function<QFuture<void>(const AppRelease& release)> acknowledge;
};

/// The actions over the state's preferences: the manual check of the running release
/// (`AppUpdates::checkInstalled`) and `acknowledgeDownload`.
CheckForUpdatesActions checkForUpdatesActions(state::AppState& state);

namespace detail {
/// The small ring that turns while the check runs: 20 × 20, stroke 2.
class UpdateCheckSpinner : public QWidget {
    Q_OBJECT

public:
    explicit UpdateCheckSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* turn_ = nullptr;
    int angle_ = 0;
};
}  // namespace detail

/// A focusable row ("check-app-updates"): the system-update icon, "检查更新", and a spinner
/// while checking, else a chevron. A click, Space or Return runs the check while none runs.
/// Below the title: an offer ("有可用的新版本 · 1.0.5 (300)", the advice to install by hand and
/// a filled "前往下载") or a message ("当前已是最新版本", "暂时无法检查更新",
/// "无法打开下载页面"), announced to accessibility when they change. Offer and message last
/// while the entry does.
class CheckForUpdatesTile : public QWidget {
    Q_OBJECT

public:
    explicit CheckForUpdatesTile(CheckForUpdatesActions actions, QWidget* parent = nullptr);
    /// The entry over the state (`checkForUpdatesActions`).
    explicit CheckForUpdatesTile(state::AppState& state, QWidget* parent = nullptr);
    ~CheckForUpdatesTile() override;

    /// Opens download pages with `launcher` instead of the browser (tests).
    void setLauncher(UrlLauncher launcher) { launcher_ = std::move(launcher); }

    bool checking() const { return checking_; }
    const std::optional<UpdateOffer>& offer() const { return offer_; }
    /// The message's source text; none while no message shows.
    const std::optional<QString>& message() const { return message_; }

    /// Runs the check unless one runs; the future completes when it ended.
    QFuture<void> runCheck();
    /// Opens the offer's download page; the future completes when the browser was asked.
    QFuture<void> goToDownload();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    concurrency::UiTask<void> check();
    concurrency::UiTask<void> openDownload();
    void applyTexts();
    void refresh();
    void announce(QWidget* widget);

    CheckForUpdatesActions actions_;
    UrlLauncher launcher_;
    bool checking_ = false;
    std::optional<QString> message_;
    std::optional<UpdateOffer> offer_;

    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* offerBox_ = nullptr;
    QLabel* offerLine_ = nullptr;
    QLabel* offerHint_ = nullptr;
    QPushButton* download_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    detail::UpdateCheckSpinner* spinner_ = nullptr;
    QLabel* chevron_ = nullptr;
    QString shownOfferLine_;
    QString shownMessage_;
};

}  // namespace reelvane::updates
