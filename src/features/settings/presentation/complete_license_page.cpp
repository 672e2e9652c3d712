/*
 * Shows one licence text that is loaded asynchronously when the page first appears. The
 * constructor stacks a waiting page, a failure page and a text page, and starts on the first.
 * showEvent() calls startLoading() once, which hands the future to awaitLicense(); that coroutine
 * ends in showLoaded() or showFailed(), and these switch the stack. The stored text is also what
 * copyText() puts on the clipboard, so copying does nothing until loading has succeeded.
 */
#include "features/settings/presentation/complete_license_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/widgets/controls/app_icon_view.h"
#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/asset_bundle.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "features/settings/presentation/page_parts.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::settings {

namespace {

// Waits for the text without blocking the interface and then calls exactly one of the two
// callbacks, or neither when the page has been destroyed meanwhile.
concurrency::UiTask<void> awaitLicense(QPointer<CompleteLicensePage> page, QFuture<QString> text,
                                       std::function<void(QString)> loaded,
                                       std::function<void()> failed) {
    std::optional<QString> result;
    try {
        // Awaiting a failed future rethrows its exception here, which the handler turns into an
        // empty result.
        result = co_await text;
    } catch (const std::exception&) {
        result.reset();
    }
    // The callbacks hold a bare pointer to the page, so they must not run once the page is gone.
    // The QPointer becomes null on destruction, which makes this check possible after the wait.
    if (!page) co_return;
    if (result) {
        loaded(std::move(*result));
    } else {
        failed();
    }
}

}  // namespace

CompleteLicensePage::CompleteLicensePage(LegalLicense license, platform::AssetBundle* bundle,
                                         QWidget* parent)
    : QWidget(parent), license_(std::move(license)), bundle_(bundle) {
    setObjectName(QStringLiteral("complete-license-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 12);
    column->setSpacing(8);
    // Licence titles are long: the heading wraps rather than run under the close button.
    column->addWidget(detail::wrappingHeading(license_.title));
    column->addWidget(detail::longText(l10n::tr(u"许可原文语言说明")));

    area_ = new QStackedWidget;
    area_->setObjectName(QStringLiteral("complete-license-scroll"));

    // The order of the addWidget() calls on the stack fixes the indexes used later: 0 waiting, 1
    // failure, 2 text. showLoaded() and showFailed() depend on it.
    auto* waiting = new QWidget;
    auto* waitingColumn = new QVBoxLayout(waiting);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("complete-license-loading"));
    // Equal minimum and maximum of 0 make QProgressBar show a busy indicator, since the load
    // reports no progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    waitingColumn->addStretch(1);
    waitingColumn->addWidget(progress, 0, Qt::AlignHCenter);
    waitingColumn->addStretch(1);
    area_->addWidget(waiting);

    auto* failure = new QLabel(l10n::tr(u"许可证加载失败"));
    failure->setObjectName(QStringLiteral("complete-license-failed"));
    failure->setWordWrap(true);
    failure->setAlignment(Qt::AlignCenter);
    area_->addWidget(failure);

    auto* shown = new QWidget;
    auto* shownColumn = new QVBoxLayout(shown);
    shownColumn->setContentsMargins(0, 0, 0, 0);
    shownColumn->setSpacing(4);
    auto* copy = new QPushButton(l10n::tr(u"复制全文"));
    copy->setObjectName(QStringLiteral("copy-license-text"));
    theme::AppStyle::setButtonVariant(copy, theme::ButtonVariant::text);
    widgets::setThemedIcon(copy, theme::AppIcon::copy, widgets::IconInk::primary, 18);
    connect(copy, &QPushButton::clicked, this, [this] { copyText(); });
    shownColumn->addWidget(copy, 0, Qt::AlignLeft);
    view_ = new QPlainTextEdit;
    view_->setObjectName(QStringLiteral("complete-license-text"));
    view_->setReadOnly(true);
    // Must follow setReadOnly(), which resets these flags to mouse selection alone; this line adds
    // selection by keyboard.
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setFont(theme::AppTheme::current().text().bodySmall.font());
    view_->setFrameShape(QFrame::NoFrame);
    shownColumn->addWidget(view_, 1);
    area_->addWidget(shown);
    area_->setCurrentIndex(0);
    column->addWidget(area_, 1);
    column->addWidget(detail::backButton(this, QStringLiteral("license-back")));
}

void CompleteLicensePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) startLoading();
}

void CompleteLicensePage::startLoading() {
    // Set before the load begins and never reset, so hiding and showing the page again starts no
    // second load, even after a failure.
    started_ = true;
    try {
        // A missing bundle is thrown into the same handler as an exception from loadString(). Both
        // become a failed future, so loading() always has a result to give and the failure page is
        // reached by one path.
        if (bundle_ == nullptr) throw StateError("No assets are packed");
        loading_ = bundle_->loadString(license_.assetKey);
    } catch (...) {
        loading_ = concurrency::failedFuture<QString>(std::current_exception());
    }
    awaitLicense(
        this, loading_, [this](QString text) { showLoaded(std::move(text)); },
        [this] { showFailed(); });
}

void CompleteLicensePage::showLoaded(QString text) {
    // The view gets the text before it is moved into `text_`; in the opposite order it would be
    // given a moved-from string.
    view_->setPlainText(text);
    text_ = std::move(text);
    area_->setCurrentIndex(2);
}

void CompleteLicensePage::showFailed() {
    failed_ = true;
    area_->setCurrentIndex(1);
}

void CompleteLicensePage::copyText() {
    // Covers a direct call before the text has arrived or after a failure; the button itself is
    // only on the text page.
    if (!text_) return;
    QGuiApplication::clipboard()->setText(*text_);
    detail::showNotice(this, l10n::tr(u"全文已复制"));
}

}  // namespace reelvane::settings
