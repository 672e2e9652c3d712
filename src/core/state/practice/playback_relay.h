// The application state's one listener of the playback controller.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/playback/playback_status.h"
#include "core/state/practice/playback_failure_hold.h"
#include "core/state/practice/player_hooks.h"

class QObject;

namespace reelvane::playback {
struct PlaybackSegment;
}

namespace reelvane::player {
class PlayerState;
}

namespace reelvane::state {

class StateContext;
class PlaybackPort;
class SettingsState;
class PracticeSession;
class PlaybackScene;
class PreviewState;

/// Copies what the controller reports into the practice or the player state, starts the next
/// practice set when one completes, hands player completions on, ends previews and keeps the
/// practice workspace written. It notifies the screens only when the status, the count-in, the
/// segment or a message changed or a take completed; the position alone notifies nobody.
class PlaybackRelay {
public:
    struct Links {
        /// The owner of the queued steps (the application state).
        QObject& owner;
        StateContext& context;
        PlaybackPort& playback;
        SettingsState& settings;
        PracticeSession& practice;
        const PlaybackScene& scene;
        PreviewState& previews;
        player::PlayerState& player;
        PlayerHooks playerHooks;
        /// Tells the ambience what to play.
        std::function<void()> syncAmbience;
        /// True while a settings reset runs; may be empty.
        std::function<bool()> resettingSettings;
    };

    void attach(Links links) { links_ = std::make_shared<const Links>(std::move(links)); }

    /// One notification of the controller.
    void relayPlayback();

    // What the relay last saw of the controller.
    playback::PlaybackStatus relayedStatus = playback::PlaybackStatus::idle;
    bool relayedCountingIn = false;
    int relayedCompletions = 0;
    /// Compared by identity.
    std::shared_ptr<const playback::PlaybackSegment> relayedSegment;
    std::optional<QString> relayedError;
    std::optional<QString> relayedNotice;
    /// The failure the pages show until a take plays or the player closes it.
    PlaybackFailureHold failureHold;

private:
    const Links& links() const;
    /// Runs `step` from the event loop, after what runs now.
    void later(std::function<void()> step) const;
    void relayToPlayer(bool statusChanged, bool segmentChanged, bool completed);
    void relayToPractice(bool statusChanged, bool completed);

    std::shared_ptr<const Links> links_;
};

}  // namespace reelvane::state
