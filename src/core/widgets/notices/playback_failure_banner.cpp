/*
 * Shows a failure text that it fetches itself, through the failure_ callback, whenever refresh
 * runs. refresh compares the answer with shown_ and touches the banner only when the text or the
 * visibility differs. The close button calls dismiss_ and then refreshes, so the banner goes only
 * if the callback no longer reports a failure. As the text wraps, its height depends on the width;
 * the size hints and resizeEvent keep the page's layout in step.
 */
#include "core/widgets/notices/playback_failure_banner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

namespace reelvane::widgets {
namespace {

constexpr int kCloseSize = 32;
constexpr int kCloseIcon = 18;
constexpr int kRadius = 8;

}  // namespace

PlaybackFailureBanner::PlaybackFailureBanner(const QString& name,
                                             std::function<std::optional<QString>()> failure,
                                             std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), failure_(std::move(failure)), dismiss_(std::move(dismiss)) {
    setObjectName(name);
    setAttribute(Qt::WA_StyledBackground, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 4, 6);
    row->setSpacing(8);
    label_ = new QLabel(this);
    label_->setObjectName(name + QStringLiteral("-text"));
    // The controller's texts are our own, but a host's detail may carry anything.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    // The label's own width hint is ignored, so a long text wraps in the space given instead of
    // widening the page.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label_, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(name + QStringLiteral("-close"));
    close_->setAutoRaise(true);
    close_->setFixedSize(kCloseSize, kCloseSize);
    close_->setIconSize(QSize(kCloseIcon, kCloseIcon));
    close_->setCursor(Qt::PointingHandCursor);
    row->addWidget(close_, 0, Qt::AlignTop);
    connect(close_, &QToolButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
        refresh();
    });
    applyLook();
    // An explicit hide keeps Qt from showing the banner along with its parent while there is no
    // failure.
    hide();
    refresh();
}

void PlaybackFailureBanner::refresh() {
    std::optional<QString> failure = failure_ ? failure_() : std::nullopt;
    if (failure && failure->isEmpty()) failure.reset();
    // Visibility is judged against the parent, so a banner on a page that is itself hidden still
    // counts as shown and isn't set up again.
    if (failure == shown_ && isVisibleTo(parentWidget()) == failure.has_value()) return;
    shown_ = failure;
    if (!failure) {
        // The focus stays on the page when the banner goes from under it.
        if (close_->hasFocus() && parentWidget() != nullptr) parentWidget()->setFocus();
        hide();
        return;
    }
    const QString text = l10n::AppLocalizations::current().runtimeMessage(*failure);
    label_->setText(text);
    setAccessibleName(text);
    setAccessibleDescription(text);
    show();
    updateGeometry();
}

QSize PlaybackFailureBanner::sizeHint() const {
    // As tall as the text wrapped to the width the page gives: a wrapped label's own guess at
    // a width (a few characters of Chinese) would ask for many lines.
    const QSize hint = QWidget::sizeHint();
    const int wrapped = width() > 0 ? heightForWidth(width()) : -1;
    return QSize(hint.width(), wrapped > 0 ? wrapped : hint.height());
}

// Only a change of width asks for a new layout. The change of height that the page makes in reply
// doesn't, so the two can't go on in a loop.
void PlaybackFailureBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width wraps the text anew: the page lays the banner out again at its new height.
    if (event->size().width() != event->oldSize().width() &&
        sizeHint().height() != event->size().height()) {
        updateGeometry();
    }
}

// The page may squeeze the width down to 0, but the height keeps to the full wrapped text.
QSize PlaybackFailureBanner::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void PlaybackFailureBanner::applyLook() {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    label_->setFont(look.text().bodyMedium.font());
    // Only the label's palette is changed: a change to the banner's own would send it a
    // PaletteChange and lead back here.
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(look.scheme().error));
    label_->setPalette(palette);
    const QString closeText = l10n::tr(u"关闭播放错误提示");
    close_->setToolTip(closeText);
    close_->setAccessibleName(closeText);
    if (theme::AppIcons::registered()) {
        close_->setIcon(
            theme::AppIcons::icon(theme::AppIcon::close, QColor::fromRgba(look.scheme().error)));
    } else {
        close_->setText(QStringLiteral("×"));
    }
    update();
}

void PlaybackFailureBanner::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // shown_ holds the text from before translation, which a new language leaves as it was;
        // without the reset, refresh would see no change and keep the old wording.
        shown_.reset();
        applyLook();
        refresh();
    }
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyLook();
    QWidget::changeEvent(event);
}

void PlaybackFailureBanner::paintEvent(QPaintEvent* /*event*/) {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor edge = QColor::fromRgba(look.scheme().error);
    QColor fill = edge;
    fill.setAlphaF(0.08);
    edge.setAlphaF(0.55);
    painter.setPen(QPen(edge, 1.0));
    painter.setBrush(fill);
    // A pen 1 wide reaches half a unit to each side of its path, so this inset keeps the whole
    // edge inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

// Keys the focused close button leaves unhandled arrive here, at its parent. Escape acts as a
// click only then; otherwise it goes on to the base class.
void PlaybackFailureBanner::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && close_->hasFocus()) {
        close_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace reelvane::widgets
