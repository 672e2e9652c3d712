/*
 * Asks the user to confirm a change between practice and the player: ask() pushes a titled dialog
 * with a fixed message onto the enclosing route stack and turns the value it finishes with into a
 * yes or no.
 */
#include "features/home/presentation/scene_switch_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::home {
namespace {

// A free function because the base class constructor takes the message as an argument, before the
// dialog itself is built.
QLabel* sceneSwitchMessage() {
    auto* body = new QLabel(l10n::tr(u"当前播放将暂停，练习进度和播放器队列会保留。"));
    body->setObjectName(QStringLiteral("scene-switch-message"));
    body->setWordWrap(true);
    body->setFont(theme::AppTheme::current().text().bodyMedium.font());
    return body;
}

}  // namespace

SceneSwitchDialog::SceneSwitchDialog(playback::MainMode target, QWidget* parent)
    : DialogRoute(target == playback::MainMode::player ? l10n::tr(u"切换到播放器")
                                                       : l10n::tr(u"切换到练习"),
                  sceneSwitchMessage(), parent) {
    setObjectName(QStringLiteral("scene-switch-dialog"));
    addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [this] { finish(false); })
        ->setObjectName(QStringLiteral("cancel-ipad-scene-switch"));
    addAction(l10n::tr(u"切换"), theme::ButtonVariant::filled, [this] { finish(true); })
        ->setObjectName(QStringLiteral("confirm-ipad-scene-switch"));
}

QFuture<bool> SceneSwitchDialog::ask(QWidget* context, playback::MainMode target) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the scene switch");
    // A result without a value, an invalid QVariant, counts as a refusal.
    return stack->push(new SceneSwitchDialog(target))
        .then([](const QVariant& value) { return value.isValid() && value.toBool(); });
}

}  // namespace reelvane::home
