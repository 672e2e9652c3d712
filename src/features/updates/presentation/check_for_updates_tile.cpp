/*
 * Shows a row that runs a release check on demand and displays its result. The input handlers call
 * `runCheck`, whose coroutine `check` changes `checking_`, `offer_` and `message_` and calls
 * `refresh`, which turns those three into visible widgets. `openDownload` works on the same state
 * after the download button is pressed. Fixed texts, fonts and icons are set apart in
 * `applyTexts`, which runs again when the language, palette or parent changes. Both coroutines can
 * outlive the tile, so they hold a QPointer to it and test it after waiting, before they touch a
 * member.
 */
#include "features/updates/presentation/check_for_updates_tile.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/settings/settings_typography.h"
#include "features/updates/services/app_updates.h"

namespace reelvane::updates {

namespace {

void applyStyle(QLabel* label, const theme::TextStyle& style) {
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(style.color));
    label->setPalette(palette);
}

}  // namespace

// Both actions keep `state` by reference, so it must outlive whatever holds them, including a tile
// built from it.
CheckForUpdatesActions checkForUpdatesActions(state::AppState& state) {
    CheckForUpdatesActions actions;
    // The preferences are looked up at each use: the page may be built before they load.
    actions.check = [&state] { return AppUpdates::of(state).checkInstalled(); };
    actions.acknowledge = [&state](const AppRelease& release) {
        return AppUpdates::of(state).acknowledgeDownload(release);
    };
    return actions;
}

namespace detail {

UpdateCheckSpinner::UpdateCheckSpinner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("check-app-updates-spinner"));
    setFixedSize(20, 20);
    turn_ = new QTimer(this);
    // A step of 12 degrees every 40 ms makes 30 steps, or about 1.2 seconds, for a full turn.
    turn_->setInterval(40);
    connect(turn_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

void UpdateCheckSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is read at each paint, so the ring follows a theme change without storing
    // anything.
    QPen pen(QColor::fromRgba(theme::AppTheme::of(this).scheme().primary), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen is 2 wide and centred on its path; pulling the path in by 1 on each side keeps the
    // stroke inside the 20 × 20 widget.
    const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Qt counts sixteenths of a degree, anticlockwise; the arc turns clockwise.
    painter.drawArc(ring, -angle_ * 16, 270 * 16);
}

void UpdateCheckSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs between show and hide, so a hidden spinner causes no wake-ups; `refresh`
    // controls it simply through the widget's visibility.
    turn_->start();
}

void UpdateCheckSpinner::hideEvent(QHideEvent* event) {
    turn_->stop();
    QWidget::hideEvent(event);
}

}  // namespace detail

CheckForUpdatesTile::CheckForUpdatesTile(state::AppState& state, QWidget* parent)
    : CheckForUpdatesTile(checkForUpdatesActions(state), parent) {}

CheckForUpdatesTile::CheckForUpdatesTile(CheckForUpdatesActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("check-app-updates"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(16);
    icon_ = new QLabel(this);
    icon_->setFixedSize(24, 24);
    row->addWidget(icon_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("check-app-updates-title"));
    title_->setWordWrap(true);
    texts->addWidget(title_);

    offerBox_ = new QWidget(this);
    auto* offerColumn = new QVBoxLayout(offerBox_);
    offerColumn->setContentsMargins(0, 0, 0, 0);
    offerColumn->setSpacing(2);
    offerLine_ = new QLabel(offerBox_);
    offerLine_->setObjectName(QStringLiteral("check-app-updates-offer"));
    offerLine_->setTextFormat(Qt::PlainText);
    offerLine_->setWordWrap(true);
    offerColumn->addWidget(offerLine_);
    offerHint_ = new QLabel(offerBox_);
    offerHint_->setObjectName(QStringLiteral("check-app-updates-hint"));
    offerHint_->setWordWrap(true);
    offerColumn->addWidget(offerHint_);
    download_ = new QPushButton(offerBox_);
    download_->setObjectName(QStringLiteral("check-app-updates-download"));
    theme::AppStyle::setButtonVariant(download_, theme::ButtonVariant::filled);
    // The returned future is dropped: the outcome reaches the user through `message_` and
    // `refresh`.
    connect(download_, &QPushButton::clicked, this, [this] { goToDownload(); });
    offerColumn->addSpacing(6);
    offerColumn->addWidget(download_, 0, Qt::AlignLeft);
    offerBox_->hide();
    texts->addWidget(offerBox_);

    messageLabel_ = new QLabel(this);
    messageLabel_->setObjectName(QStringLiteral("check-app-updates-message"));
    messageLabel_->setWordWrap(true);
    messageLabel_->hide();
    texts->addWidget(messageLabel_);
    row->addLayout(texts, 1);

    spinner_ = new detail::UpdateCheckSpinner(this);
    spinner_->hide();
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    chevron_ = new QLabel(this);
    chevron_->setObjectName(QStringLiteral("check-app-updates-chevron"));
    chevron_->setFixedSize(20, 20);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);

    // These come last because they dereference the layout and the child widgets created above.
    // `refresh` then brings the row to its idle state, with the chevron shown and no offer or
    // message.
    applyTexts();
    refresh();
}

CheckForUpdatesTile::~CheckForUpdatesTile() = default;

// Sets what does not depend on the check. Palettes are set on the child labels, not on the tile:
// changing the tile's own palette here could come back through `changeEvent` and call this again.
void CheckForUpdatesTile::applyTexts() {
    const theme::AppTheme& appTheme = theme::AppTheme::of(this);
    const bool settingsList = widgets::hasSettingsListTypography(this);
    // In a settings list the row adds no side margin of its own; elsewhere it insets itself by 16.
    const int side = settingsList ? 0 : 16;
    layout()->setContentsMargins(side, 8, side, 8);
    applyStyle(title_, settingsList
                           ? widgets::settingsItemStyle(this)
                           : appTheme.text().bodyLarge.withColor(appTheme.scheme().onSurface));
    const theme::TextStyle subtitle =
        settingsList ? widgets::settingsDescriptionStyle(this)
                     : appTheme.text().bodyMedium.withColor(appTheme.scheme().onSurfaceVariant);
    applyStyle(offerLine_, subtitle);
    applyStyle(offerHint_, subtitle);
    applyStyle(messageLabel_, subtitle);
    const QColor iconColour = QColor::fromRgba(appTheme.scheme().onSurfaceVariant);
    // Until the icons are registered the two labels stay blank but keep their fixed sizes, so the
    // row does not shift when a later call fills them.
    if (theme::AppIcons::registered()) {
        icon_->setPixmap(theme::AppIcons::pixmap(theme::AppIcon::systemUpdate, 24, iconColour,
                                                 devicePixelRatioF()));
        chevron_->setPixmap(theme::AppIcons::pixmap(theme::AppIcon::chevronRight, 20, iconColour,
                                                    devicePixelRatioF()));
    }
    title_->setText(l10n::tr(u"检查更新"));
    setAccessibleName(title_->text());
    offerHint_->setText(l10n::tr(u"请在浏览器下载后自行安装。"));
    download_->setText(l10n::tr(u"前往下载"));
}

// Derives the changing widgets from `checking_`, `offer_` and `message_`. Call it after changing
// any of them, or the row keeps showing the old state.
void CheckForUpdatesTile::refresh() {
    spinner_->setVisible(checking_);
    chevron_->setVisible(!checking_);
    setCursor(checking_ ? Qt::ArrowCursor : Qt::PointingHandCursor);

    const QString offerLine =
        offer_ ? l10n::tr(u"有可用的新版本") + QStringLiteral(" · ") + offer_->release.label()
               : QString();
    offerLine_->setText(offerLine);
    offerBox_->setVisible(offer_.has_value());
    // `message_` holds the source text and is translated at each refresh, so a message already on
    // screen follows a language change.
    const QString message = message_ ? l10n::tr(*message_) : QString();
    messageLabel_->setText(message);
    messageLabel_->setVisible(message_.has_value());
    // The offer takes precedence in the description. When opening its page fails, the error is
    // shown below it and announced, but the description remains the offer line.
    setAccessibleDescription(offer_ ? offerLine : message);

    // Live regions: a changed offer line or message is read out.
    if (offerLine != shownOfferLine_) {
        shownOfferLine_ = offerLine;
        if (!offerLine.isEmpty()) announce(offerLine_);
    }
    if (message != shownMessage_) {
        // Empty text is remembered too. `check` clears the message and refreshes before it starts,
        // so two checks in a row that both end in "当前已是最新版本" are both announced.
        shownMessage_ = message;
        if (!message.isEmpty()) announce(messageLabel_);
    }
}

void CheckForUpdatesTile::announce(QWidget* widget) {
    auto* label = qobject_cast<QLabel*>(widget);
    // The name is set before the events go out, so that a screen reader asking for it gets the new
    // text.
    if (label != nullptr) label->setAccessibleName(label->text());
    QAccessibleEvent changed(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QFuture<void> CheckForUpdatesTile::runCheck() {
    if (checking_) return QtFuture::makeReadyFuture();
    return check().future();
}

concurrency::UiTask<void> CheckForUpdatesTile::check() {
    // The tile may be deleted while the coroutine waits; the pointer then becomes null, whereas
    // `this` would dangle.
    QPointer<CheckForUpdatesTile> self(this);
    checking_ = true;
    // The old result goes before the new check starts, so a failed check cannot leave a stale
    // offer standing. The failure test at the end relies on this: an offer present there was found
    // by this run.
    message_.reset();
    offer_.reset();
    refresh();
    bool failed = false;
    try {
        // Called inside the try so that an exception thrown by the action itself is handled like
        // one raised while waiting.
        QFuture<std::optional<UpdateOffer>> checked = actions_.check();
        const std::optional<UpdateOffer> found = co_await checked;
        if (self) {
            offer_ = found;
            if (!found) message_ = l10n::trNoop(u"当前已是最新版本").toString();
            // The offer appears before the acknowledgement is awaited, so slow storage does not
            // delay it. The spinner keeps turning, as `checking_` is still set.
            refresh();
            // Acknowledged, so that the check after the next start does not offer it again.
            if (found && actions_.acknowledge) {
                QFuture<void> acknowledged = actions_.acknowledge(found->release);
                co_await acknowledged;
            }
        }
    } catch (const std::exception& error) {
        // The user reads that the check could not be made; what went wrong is for the log.
        qWarning("ReelVane release check failed: %s", error.what());
        failed = true;
    }
    // Needed on every path out of the try, since the tile may have gone during either wait.
    if (!self) co_return;
    // An error while acknowledging keeps the offer shown and adds no message.
    if (failed && !offer_) message_ = l10n::trNoop(u"暂时无法检查更新").toString();
    // Cleared after the acknowledgement has ended, so `runCheck` cannot start a second check while
    // the first is still recording its offer.
    checking_ = false;
    refresh();
}

QFuture<void> CheckForUpdatesTile::goToDownload() {
    if (!offer_) return QtFuture::makeReadyFuture();
    return openDownload().future();
}

concurrency::UiTask<void> CheckForUpdatesTile::openDownload() {
    QPointer<CheckForUpdatesTile> self(this);
    // Copied because a new check can reset or replace `offer_` during the wait. `goToDownload` has
    // already made sure there is one to copy.
    const UpdateOffer offer = *offer_;
    QFuture<bool> launched = launchDownloadPage(offer, launcher_);
    const bool opened = co_await launched;
    // A late answer about an offer no longer shown is dropped, so its error cannot appear beside
    // another result.
    if (!self || offer_ != offer) co_return;
    if (opened) {
        // A successful retry removes the error left by an earlier attempt.
        message_.reset();
    } else {
        message_ = l10n::trNoop(u"无法打开下载页面").toString();
    }
    refresh();
}

void CheckForUpdatesTile::mouseReleaseEvent(QMouseEvent* event) {
    // The release position is tested so that a press dragged off the row and let go outside starts
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        runCheck();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CheckForUpdatesTile::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter arrives with KeypadModifier set, so that modifier alone still counts as
    // plain. Combinations such as Ctrl+Return go on to the base class.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                  event->key() == Qt::Key_Enter)) {
        event->accept();
        runCheck();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CheckForUpdatesTile::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ParentChange) {
        // Both are needed: `applyTexts` renews the fixed texts and styles, and `refresh`
        // translates the offer line and message again.
        applyTexts();
        refresh();
    }
}

void CheckForUpdatesTile::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!hasFocus()) return;
    // The focus ring of the settings rows.
    QPainter painter(this);
    theme::AppStyle::paintFocusRing(painter, QRectF(rect()), 8, this);
}

}  // namespace reelvane::updates
