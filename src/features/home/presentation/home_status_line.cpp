#include "features/home/presentation/home_status_line.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QToolButton>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/elided_label.h"

namespace reelvane::home {
namespace {

constexpr int retryIconSize = 17;
constexpr int retryWidth = 28;

}  // namespace

HomeStatusLine::HomeStatusLine(state::AppState& state, concurrency::TimerSource* timers,
                               QWidget* parent)
    : ExpiringNotice(timers, parent), state_(state) {
    setObjectName(QStringLiteral("home-status-line"));
    auto* row = new QWidget;
    row->setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Cut to its own width whenever the row lays it out, also when the line shows again.
    label_ = new widgets::ElidedLabel(row);
    label_->setObjectName(QStringLiteral("home-status-text"));
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    retry_ = new QToolButton(row);
    retry_->setObjectName(QStringLiteral("home-status-retry"));
    retry_->setAutoRaise(true);
    retry_->setFixedSize(retryWidth, rowHeight);
    retry_->setIconSize(QSize(retryIconSize, retryIconSize));
    layout->addWidget(label_, 1);
    layout->addWidget(retry_);
    connect(retry_, &QToolButton::clicked, this, [this] { state_.retrySave(); });
    setChild(row);
    applyLook();
    refresh();
}

void HomeStatusLine::refresh() {
    const state::StatusLine line = state_.statusLine();
    const bool saveFailed = state_.health().saveError.has_value();
    const int saveFailures = saveFailed ? state_.health().saveFailures : 0;
    const bool error = saveFailed || state_.playback().errorMessage().has_value();
    const QString text =
        line.text ? l10n::AppLocalizations::current().runtimeMessage(*line.text) : QString();
    // The state notifies often while playback runs; an unchanged line is left alone.
    if (shownOnce_ && text == text_ && error == error_ && saveFailed == saveFailed_ &&
        saveFailures == saveFailures_)
        return;
    const bool restyle = !shownOnce_ || error != error_;
    shownOnce_ = true;
    error_ = error;
    saveFailed_ = saveFailed;
    saveFailures_ = saveFailures;
    text_ = text;
    retry_->setVisible(line.offersRetry);
    if (restyle) applyLook();
    label_->setFullText(text_);
    if (text_.isEmpty()) {
        setToken(QVariant(), false);
        setVisible(false);
        return;
    }
    setToken(QStringList{text_, error_ ? QStringLiteral("1") : QStringLiteral("0"),
                         saveFailed ? QStringLiteral("1") : QStringLiteral("0"),
                         QString::number(saveFailures)},
             error_);
}

QLabel* HomeStatusLine::label() const { return label_; }

void HomeStatusLine::applyLook() {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    label_->setFont(look.text().bodySmall.font());
    const QRgb ink = error_ ? look.scheme().error : look.text().bodySmall.color;
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(ink));
    label_->setPalette(palette);
    retry_->setToolTip(l10n::tr(u"重试保存"));
    retry_->setAccessibleName(l10n::tr(u"重试保存"));
    if (theme::AppIcons::registered()) {
        retry_->setIcon(theme::AppIcons::icon(theme::AppIcon::refresh,
                                              QColor::fromRgba(look.scheme().error)));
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

}  // namespace reelvane::home
