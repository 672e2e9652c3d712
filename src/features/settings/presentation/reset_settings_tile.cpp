/*
 * The row asks for confirmation, runs the reset through the application state and reports how it
 * ended. The sequence is a coroutine in a friend class, started by confirm(). It waits twice, for
 * the dialog and for the reset, and the tile may be destroyed during either wait, so it holds
 * guarded pointers and checks them after each one. The tile's busy flag and the state's own reset
 * flag together decide what refresh() shows and whether the row can be used.
 */
#include "features/settings/presentation/reset_settings_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "features/settings/presentation/page_parts.h"

namespace reelvane::settings {

namespace {

/// The confirmation: true only for "确定重置".
QFuture<QVariant> askReset(QWidget* context) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    // Checked before any widget is created, so nothing is left without an owner when this throws.
    if (stack == nullptr) throw StateError("No route stack encloses the reset row");
    QLabel* text = detail::longText(
        l10n::tr(u"重置全部设置并删除自建乐器配置方案，我的曲集、评分和导入曲目将会保留。首次教程将在下次打开时重新显示。"),
        QStringLiteral("reset-settings-text"));
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Here the text's own width sizes the dialog's card.
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Replaces the minimum of 1 that longText sets; the height below is measured at this same
    // width.
    text->setMinimumWidth(280);
    scroll->setWidget(text);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget has just turned the text's background filling on, so this has to follow it.
    text->setAutoFillBackground(false);
    // Wrapped text is tallest at its narrowest, so the height at 280 pixels also suffices for a
    // wider card. A text 100 pixels high there gives a minimum of 108.
    scroll->setMinimumHeight(text->heightForWidth(280) + 8);
    auto* route = new widgets::DialogRoute(l10n::tr(u"重置设置"), scroll);
    route->setObjectName(QStringLiteral("reset-settings-dialog"));
    route
        ->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text,
                    [route] { route->finish(false); })
        ->setObjectName(QStringLiteral("cancel-reset-settings"));
    // The value passed to finish becomes the dialog's answer, and true comes from this button
    // alone.
    QPushButton* confirm = route->addAction(l10n::tr(u"确定重置"), theme::ButtonVariant::filled,
                                            [route] { route->finish(true); });
    confirm->setObjectName(QStringLiteral("confirm-reset-settings"));
    const theme::ColorScheme& scheme = theme::AppTheme::of(context).scheme();
    theme::AppStyle::setButtonBackground(confirm, QColor::fromRgba(scheme.error));
    theme::AppStyle::setButtonForeground(confirm, QColor::fromRgba(scheme.onError));
    return stack->push(route);
}

}  // namespace

class ResetSettingsFlow {
public:
    // The guarded pointer is taken by value, so it lives in the coroutine's own frame and turns
    // null if the tile is destroyed during a wait.
    static concurrency::UiTask<void> run(QPointer<ResetSettingsTile> tile) {
        // Leaves without asking when the tile is gone, when its own reset is running or when the
        // state already reports one.
        if (!tile || tile->busy_ || tile->state_.settings().resettingSettings) co_return;
        // Guarded separately, because the state can no longer be reached through the tile once the
        // tile is gone.
        QPointer<state::AppState> state(&tile->state_);
        bool confirmed = false;
        try {
            QFuture<QVariant> answer = askReset(tile);
            const QVariant value = co_await answer;
            // A dialog that closed without a value counts as a refusal, as does a failure to show
            // it.
            confirmed = value.isValid() && value.toBool();
        } catch (const std::exception&) {
            confirmed = false;
        }
        if (!tile || !confirmed || !state) co_return;
        // Set only after the confirmation, so a cancelled dialog leaves the row as it was.
        tile->busy_ = true;
        tile->refresh();

        bool failed = false;
        try {
            QFuture<void> reset = state->settings().resetSettings();
            co_await reset;
        } catch (const std::exception&) {
            // The failure is only noted here; the tile must first be checked before anything is
            // shown on it.
            failed = true;
        }
        // If the tile went away during the reset, neither outcome is reported.
        if (!tile) co_return;
        if (failed) {
            detail::showNotice(tile, l10n::tr(u"重置失败，请重试"), true);
            tile->busy_ = false;
            tile->refresh();
            co_return;
        }
        // Closing the routes takes the tile with them: the notice area is found first.
        QPointer<widgets::NoticeHost> notices(widgets::NoticeHost::of(tile));
        widgets::RouteStack* stack = widgets::RouteStack::of(tile);
        // Done before the routes close, since the tile may not be touched after that.
        tile->busy_ = false;
        tile->refresh();
        if (stack != nullptr) stack->closeAll();
        // The area may have been missing from the start or destroyed while the routes closed; the
        // settings are reset either way.
        if (notices) {
            widgets::AppSnackBar notice;
            notice.text = l10n::tr(u"设置已重置");
            notices->show(std::move(notice));
        }
    }
};

ResetSettingsTile::ResetSettingsTile(state::AppState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("reset-settings-tile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* trailing = new QWidget;
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    chevron_ = detail::rowChevron();
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("reset-settings-progress"));
    // An empty range makes the bar a running indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(20, 20);
    trailingLayout->addWidget(chevron_);
    trailingLayout->addWidget(progress_);
    row_ = new widgets::SettingsListTile(l10n::tr(u"重置设置"), {},
                                         detail::rowGlyph(theme::AppIcon::restore), trailing,
                                         [this] { confirm(); });
    row_->setObjectName(QStringLiteral("reset-settings"));
    const QColor error = QColor::fromRgba(theme::AppTheme::current().scheme().error);
    row_->titleLabel()->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700;").arg(error.name()));
    layout->addWidget(row_);
    // The state can begin or end a reset without this row, so each change checks again whether the
    // row may be used.
    connect(&state_, &state::AppState::changed, this, [this] { refresh(); });
    // Hides the progress bar before the row is first shown.
    refresh();
}

// The future also completes normally after a refusal or a failed reset, so it does not tell
// whether anything was reset.
QFuture<void> ResetSettingsTile::confirm() { return ResetSettingsFlow::run(this).future(); }

void ResetSettingsTile::refresh() {
    // Chevron and progress bar share the trailing place, and busy_ shows exactly one of them. A
    // reset started elsewhere disables the row but keeps the chevron.
    chevron_->setVisible(!busy_);
    progress_->setVisible(busy_);
    row_->setEnabled(!busy_ && !state_.settings().resettingSettings);
}

}  // namespace reelvane::settings
