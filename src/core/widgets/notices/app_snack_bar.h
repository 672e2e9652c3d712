// The program's one kind of transient notice at the foot of the window.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace reelvane::widgets {

/// Confirmations last 3 seconds, refusals that explain a limit 5.
enum class NoticeDuration { threeSeconds, fiveSeconds };

/// A labelled button on the notice; pressing it runs the callback and ends the notice.
struct NoticeAction {
    QString label;
    std::function<void()> callback;
};

/// One line of text (translated by the caller), how long it stays, and an optional action.
/// A notice with an action always stays 5 seconds, and leaves then even if not pressed.
struct AppSnackBar {
    QString text;
    NoticeDuration duration = NoticeDuration::threeSeconds;
    std::optional<NoticeAction> action;

    std::chrono::milliseconds effectiveDuration() const {
        if (action || duration == NoticeDuration::fiveSeconds) return std::chrono::seconds(5);
        return std::chrono::seconds(3);
    }
};

}  // namespace reelvane::widgets
