// The program's one kind of transient notice at the foot of the window.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace reelvane::widgets {

/// Confirmations last 3 seconds, refusals that explain a limit 5. A failure (work the user
/// asked for was not done) or a warning stays until the user dismisses it or does the same
/// thing again.
enum class NoticeDuration { threeSeconds, fiveSeconds, untilDismissed };

/// A labelled button on the notice; pressing it runs the callback and ends the notice.
struct NoticeAction {
    QString label;
    std::function<void()> callback;
};

/// One line of text (translated by the caller), how long it stays, and an optional action.
/// A passing notice with an action always stays 5 seconds, and leaves then even if not
/// pressed; one that stays until dismissed keeps its action until then.
struct AppSnackBar {
    QString text;
    NoticeDuration duration = NoticeDuration::threeSeconds;
    std::optional<NoticeAction> action;
    /// For a notice that stays: what it reports on (the work that failed, "backup-export").
    /// A later notice with the same key takes its place (the work was tried again), and
    /// `NoticeHost::dismiss` ends it when the work is tried again and succeeds.
    QString key;

    bool staysUntilDismissed() const { return duration == NoticeDuration::untilDismissed; }
    std::chrono::milliseconds effectiveDuration() const {
        if (action || duration == NoticeDuration::fiveSeconds) return std::chrono::seconds(5);
        return std::chrono::seconds(3);
    }
};

/// The notice of work that failed: stays until dismissed or replaced by the next outcome of
/// the same work (`key`).
inline AppSnackBar failureNotice(QString text, QString key,
                                 std::optional<NoticeAction> action = std::nullopt) {
    return AppSnackBar{std::move(text), NoticeDuration::untilDismissed, std::move(action),
                       std::move(key)};
}

}  // namespace reelvane::widgets
