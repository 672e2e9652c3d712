// The question before a switch between practice and the player interrupts playback.
#pragma once

#include <QFuture>

#include "core/playback/main_mode.h"
#include "core/widgets/dialogs/dialog_route.h"

namespace reelvane::home {

/// Titled "切换到播放器" or "切换到练习", it says that the current playback pauses and that
/// practice progress and the player queue are kept. "取消", Escape and a press beside the card
/// answer false; "切换" (the filled action, "confirm-ipad-scene-switch", also Return) true.
class SceneSwitchDialog : public widgets::DialogRoute {
    Q_OBJECT

public:
    explicit SceneSwitchDialog(playback::MainMode target, QWidget* parent = nullptr);

    /// Shows the dialog on the route stack of `context`'s window and answers the choice.
    /// Throws StateError when no route stack encloses `context`.
    static QFuture<bool> ask(QWidget* context, playback::MainMode target);
};

}  // namespace reelvane::home
