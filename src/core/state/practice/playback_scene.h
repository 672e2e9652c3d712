// The switch between the practice and the player scene, which share the one playback
// controller, and the desktop focus view of practice.
#pragma once

#include <QFuture>

#include <functional>
#include <memory>

#include "core/concurrency/ui_task.h"
#include "core/state/practice/player_hooks.h"
#include "core/state/state_enums.h"

class QObject;

namespace reelvane::player {
class PlayerState;
}

namespace reelvane::state {

class StateContext;
class PlaybackPort;
class PracticeSession;
class PreviewState;

/// Which scene is the main mode and the guarded switch between them. The operations need the
/// links the façade attaches. UI thread only.
class PlaybackScene {
public:
    /// Asks the user before a switch to `target` interrupts busy audio; true to go on.
    using Confirmer = std::function<QFuture<bool>(MainMode target)>;

    /// Set by the home shell while it exists; none switches without asking.
    Confirmer playbackSceneConfirmer;

    struct Links {
        /// The owner of the operations' continuations (the application state).
        QObject& owner;
        StateContext& context;
        PlaybackPort& playback;
        PracticeSession& practice;
        PreviewState& previews;
        player::PlayerState& player;
        PlayerHooks playerHooks;
    };

    void attach(Links links) { links_ = std::make_shared<const Links>(std::move(links)); }

    /// Switches at once, without asking: saves the player's place when it owns playback,
    /// stops the controller, stores and writes the mode and the player state, then notifies.
    QFuture<void> setMainMode(MainMode mode);
    /// The guarded switch: true when the scene is (or already was) `mode`, false when the user
    /// refused or another switch runs. Without a confirmer nothing changes and it is true.
    /// Leaving practice keeps its position as the resume quarter. A failure clears the running
    /// switch and reaches the caller.
    QFuture<bool> requestPlaybackScene(MainMode mode);
    /// True while a guarded switch runs; the playback relay then ignores the controller.
    bool switchingPlaybackScene() const { return switching_; }
    /// Writes the main mode's key; a refused write adds the settings' warning.
    void storeMainMode() const;
    /// Keeps the player's place from the controller while the player owns playback.
    void keepPlayerPlace() const;

    // The desktop focus view of practice.
    /// This program always runs on the desktop.
    static constexpr bool desktopPractice() { return true; }
    /// Lets the focus view show (no notification).
    void armPracticeFullscreen();
    /// The focus view may show: off the desktop always, on it once armed.
    bool practiceFullscreenAllowed() const;
    /// Disarms (notifying) when armed; called whenever the program returns to the foreground.
    void resetDesktopPracticeFullscreen();
    /// Disarms, then stops a count-in or pauses the take, then notifies.
    QFuture<void> exitPracticeFullscreen();

private:
    const Links& links() const;
    /// Keeps the practice position as where the set resumes, and the take's progress to show.
    void parkPracticePosition() const;
    concurrency::UiTask<void> switchMainMode(MainMode mode);
    concurrency::UiTask<bool> switchScene(MainMode mode);
    /// The last step of both switches: controller stopped, mode stored and written.
    concurrency::UiTask<void> leaveScene(MainMode mode);
    concurrency::UiTask<void> leaveFullscreen();

    std::shared_ptr<const Links> links_;
    bool switching_ = false;
};

}  // namespace reelvane::state
