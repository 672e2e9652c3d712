#include "features/home/presentation/home_status_line.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QToolButton>

#include <algorithm>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/home_warnings_dialog.h"

namespace reelvane::home {
namespace {

constexpr int retryIconSize = 17;
constexpr int retryWidth = 28;
/// The overlay's text inset from the window's left edge.
constexpr int overlayInset = 14;

/// The retry button of a failed save: the refresh icon in the error colour, its tool tip and
/// accessible name "重试保存".
void styleRetry(QToolButton* retry, const theme::AppTheme& look) {
    retry->setToolTip(l10n::tr(u"重试保存"));
    retry->setAccessibleName(l10n::tr(u"重试保存"));
    if (theme::AppIcons::registered()) {
        retry->setIcon(theme::AppIcons::icon(theme::AppIcon::refresh,
                                             QColor::fromRgba(look.scheme().error)));
    }
}

/// A warning as the line tells it: in the user's language, cut where the place of a file it
/// kept aside begins. The line says what happened; the list it opens says where, whole.
QString warningLineText(const QString& warning) {
    const l10n::AppLocalizations& texts = l10n::AppLocalizations::current();
    const std::optional<QString> file = state::sideFileNamedIn(warning, sideFileFolder());
    if (!file) return texts.runtimeMessage(warning);
    // The place stands in the message's own words: a mark in its stead shows where it went.
    const QChar mark(0xE000);
    QString marked = warning;
    marked.replace(*file, QString(mark));
    const QString told = texts.runtimeMessage(marked);
    const qsizetype at = told.indexOf(mark);
    if (at <= 0) return texts.runtimeMessage(warning);
    return told.left(at).trimmed() + QChar(0x2026);
}

}  // namespace

HomeStatusLine::HomeStatusLine(state::AppState& state, concurrency::TimerSource* timers,
                               QWidget* parent)
    : ExpiringNotice(timers, parent), state_(state) {
    setObjectName(QStringLiteral("home-status-line"));
    row_ = new QWidget;
    row_->setFixedHeight(rowHeight);
    // Covered, the row keeps its place and draws nothing.
    QSizePolicy keep = row_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    row_->setSizePolicy(keep);
    auto* layout = new QHBoxLayout(row_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Cut to its own width whenever the row lays it out, also when the line shows again.
    label_ = new widgets::ElidedLabel(row_);
    label_->setObjectName(QStringLiteral("home-status-text"));
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    details_ = new QToolButton(row_);
    details_->setObjectName(QStringLiteral("home-status-details"));
    details_->setAutoRaise(true);
    details_->setFixedHeight(rowHeight);
    details_->setCursor(Qt::PointingHandCursor);
    dismiss_ = new QToolButton(row_);
    dismiss_->setObjectName(QStringLiteral("home-status-dismiss"));
    dismiss_->setAutoRaise(true);
    dismiss_->setFixedSize(retryWidth, rowHeight);
    dismiss_->setIconSize(QSize(retryIconSize - 4, retryIconSize - 4));
    retry_ = new QToolButton(row_);
    retry_->setObjectName(QStringLiteral("home-status-retry"));
    retry_->setAutoRaise(true);
    retry_->setFixedSize(retryWidth, rowHeight);
    retry_->setIconSize(QSize(retryIconSize, retryIconSize));
    layout->addWidget(label_, 1);
    layout->addWidget(details_);
    layout->addWidget(dismiss_);
    layout->addWidget(retry_);
    connect(retry_, &QToolButton::clicked, this, [this] { state_.retrySave(); });
    connect(details_, &QToolButton::clicked, this, [this] { showWarningsDialog(this, state_); });
    connect(dismiss_, &QToolButton::clicked, this, [this] { dismissLine(); });
    // The playback notice had its time: the line shows what lies under it.
    connect(this, &ExpiringNotice::expired, this, [this] {
        if (line_.kind != state::StatusLine::Kind::playbackNotice || !line_.text) return;
        seen_.expiredNotice = line_.text;
        refresh();
    });
    setChild(row_);
    applyLook();
    refresh();
}

void HomeStatusLine::dismissLine() {
    using Kind = state::StatusLine::Kind;
    if (line_.kind == Kind::playbackError) {
        // The pages show the same failure: closed here, it goes from them too (notifies).
        state_.dismissPlaybackFailure();
    } else if (line_.kind == Kind::warning) {
        // Notifies: the line refreshes with the state.
        state_.dismissWarnings();
    }
}

void HomeStatusLine::setCovered(bool covered) {
    if (covered_ == covered) return;
    covered_ = covered;
    row_->setVisible(!covered_);
}

void HomeStatusLine::setPlaybackFailureOnPage(bool onPage) {
    if (playbackFailureOnPage_ == onPage) return;
    playbackFailureOnPage_ = onPage;
    refresh();
}

void HomeStatusLine::refresh() {
    using Kind = state::StatusLine::Kind;
    // What the user passed over is news again once its cause went and came back.
    const std::optional<QString> notice = state_.playback().noticeMessage();
    if (!notice || notice->isEmpty()) seen_.expiredNotice.reset();
    const state::StatusLine line = state_.statusLine(seen_, !playbackFailureOnPage_);
    const bool saveFailed = state_.health().saveError.has_value();
    const int saveFailures = saveFailed ? state_.health().saveFailures : 0;
    const bool error = saveFailed || line.kind == Kind::playbackError;
    QString text;
    if (line.text) {
        text = line.kind == Kind::warning
                   ? warningLineText(*line.text)
                   : l10n::AppLocalizations::current().runtimeMessage(*line.text);
    }
    // The state notifies often while playback runs; an unchanged line is left alone.
    if (shownOnce_ && line == line_ && text == text_ && error == error_ &&
        saveFailed == saveFailed_ && saveFailures == saveFailures_)
        return;
    const bool restyle = !shownOnce_ || error != error_;
    shownOnce_ = true;
    line_ = line;
    error_ = error;
    saveFailed_ = saveFailed;
    saveFailures_ = saveFailures;
    text_ = text;
    retry_->setVisible(line.offersRetry);
    const bool warning = line.kind == Kind::warning;
    details_->setVisible(warning);
    if (warning) {
        // How many wait, the most serious of them told before it.
        details_->setText(l10n::AppLocalizations::current().noticeCount(line.pendingWarnings));
        details_->setToolTip(l10n::tr(u"查看全部提示"));
    }
    dismiss_->setVisible(warning || line.kind == Kind::playbackError);
    if (restyle) applyLook();
    label_->setFullText(text_);
    if (text_.isEmpty()) {
        setHeld(false);
        setToken(QVariant(), false);
        setVisible(false);
        return;
    }
    setToken(QStringList{text_, error_ ? QStringLiteral("1") : QStringLiteral("0"),
                         saveFailed ? QStringLiteral("1") : QStringLiteral("0"),
                         QString::number(saveFailures)},
             false);
    // Only a passing notice goes by itself: a failure, an unsaved change and a warning stay
    // until the user has dealt with them.
    setHeld(!line.expires());
}

QLabel* HomeStatusLine::label() const { return label_; }

void HomeStatusLine::applyLook() {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    label_->setFont(look.text().bodySmall.font());
    const QRgb ink = error_ ? look.scheme().error : look.text().bodySmall.color;
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(ink));
    label_->setPalette(palette);
    styleRetry(retry_, look);
    QFont small = look.text().bodySmall.font();
    small.setUnderline(true);
    details_->setFont(small);
    QPalette link = details_->palette();
    link.setColor(QPalette::ButtonText, QColor::fromRgba(look.scheme().primary));
    details_->setPalette(link);
    dismiss_->setToolTip(l10n::tr(u"关闭"));
    dismiss_->setAccessibleName(l10n::tr(u"关闭"));
    if (theme::AppIcons::registered()) {
        dismiss_->setIcon(theme::AppIcons::icon(theme::AppIcon::close,
                                                QColor::fromRgba(look.text().bodySmall.color)));
    } else {
        dismiss_->setText(QStringLiteral("×"));
    }
}

void HomeStatusLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        shownOnce_ = false;
        refresh();
    }
    if (event->type() == QEvent::PaletteChange) applyLook();
    ExpiringNotice::changeEvent(event);
}

// --- The line over sheets ---------------------------------------------------------------------

HomeStatusOverlay::HomeStatusOverlay(state::AppState& state, QWidget* window)
    : QWidget(window), state_(state), window_(window) {
    setObjectName(QStringLiteral("home-status-overlay"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(overlayInset, 0, overlayInset, 0);
    layout->setSpacing(0);
    label_ = new widgets::ElidedLabel(this);
    label_->setObjectName(QStringLiteral("home-status-overlay-text"));
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    retry_ = new QToolButton(this);
    retry_->setObjectName(QStringLiteral("home-status-overlay-retry"));
    retry_->setAutoRaise(true);
    retry_->setFixedSize(retryWidth, HomeStatusLine::rowHeight);
    retry_->setIconSize(QSize(retryIconSize, retryIconSize));
    layout->addWidget(label_, 1);
    layout->addWidget(retry_);
    connect(retry_, &QToolButton::clicked, this, [this] { state_.retrySave(); });
    window_->installEventFilter(this);
    if (widgets::NoticeHost* notices = widgets::NoticeHost::of(window_))
        connect(notices, &widgets::NoticeHost::changed, this, [this] { refresh(); });
    if (widgets::RouteStack* routes = widgets::RouteStack::of(window_))
        connect(routes, &widgets::RouteStack::changed, this, [this] { refresh(); });
    applyLook();
    hide();
}

QLabel* HomeStatusOverlay::label() const { return label_; }

void HomeStatusOverlay::setCovered(bool covered) {
    if (covered_ == covered) return;
    covered_ = covered;
    refresh();
}

void HomeStatusOverlay::refresh() {
    const bool shown = covered_ && !state_.isDisposed() && state_.health().saveError.has_value();
    if (!shown) {
        hide();
        return;
    }
    label_->setFullText(l10n::AppLocalizations::current().runtimeMessage(
        QString::fromUtf16(state::saveFailedText)));
    place();
    show();
    raise();
}

void HomeStatusOverlay::place() {
    int bottom = window_->height();
    // Above the window's transient notice, which shows at the foot of the window too.
    if (widgets::NoticeHost* notices = widgets::NoticeHost::of(window_))
        bottom = std::min(bottom, notices->top());
    setGeometry(0, bottom - HomeStatusLine::rowHeight, window_->width(),
                HomeStatusLine::rowHeight);
}

bool HomeStatusOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

void HomeStatusOverlay::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyLook();
    if (event->type() == QEvent::LanguageChange) {
        applyLook();
        refresh();
    }
    QWidget::changeEvent(event);
}

void HomeStatusOverlay::paintEvent(QPaintEvent*) {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(look.scheme().surface));
    painter.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(look.dividerColor()));
}

void HomeStatusOverlay::applyLook() {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    label_->setFont(look.text().bodySmall.font());
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(look.scheme().error));
    label_->setPalette(palette);
    styleRetry(retry_, look);
}

}  // namespace reelvane::home
