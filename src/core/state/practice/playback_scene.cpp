/*
 * Moves the one playback controller between the practice and the player scene and handles the
 * practice focus view. Both switches end in leaveScene, which stops the controller before it
 * changes and stores the mode; the guarded one first asks about busy audio, ends a preview and
 * keeps the place of the scene being left. The operations are coroutines that hold their own
 * reference to the links across each wait. switching_ spans the whole guarded switch, so a second
 * request is refused and the playback relay stays out of it.
 */
#include "core/state/practice/playback_scene.h"

#include <algorithm>

#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/playback/playback_segment.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/preview_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/player/services/player_state.h"

namespace reelvane::state {

namespace keys = config::keys;

namespace {

/// The largest progress a parked take shows, so that it resumes inside the take.
constexpr double maxParkedProgress = 0.999999;

// An empty hook yields a finished future, so callers can await the result without testing the
// hook.
QFuture<void> orDone(const std::function<QFuture<void>()>& step) {
    return step ? step() : QtFuture::makeReadyFuture();
}

}  // namespace

const PlaybackScene::Links& PlaybackScene::links() const {
    Q_ASSERT(links_);
    return *links_;
}

void PlaybackScene::storeMainMode() const {
    config::PreferenceStore* store = links().context.preferences();
    if (store == nullptr) return;
    if (!store->set(QString::fromLatin1(keys::mainMode), name(links().practice.mainMode))) {
        links().context.warn(QString::fromUtf16(SettingsState::unsavedSetting));
    }
}

void PlaybackScene::keepPlayerPlace() const {
    const Links& l = links();
    if (!l.player.playerActive || !l.playerHooks.keepPlace) return;
    const auto segment = l.playback.currentSegment();
    l.playerHooks.keepPlace(l.playback.progress(),
                            segment ? std::optional<int>(segment->entryIndex) : std::nullopt);
}

void PlaybackScene::parkPracticePosition() const {
    const Links& l = links();
    PracticeSession& practice = l.practice;
    if (practice.mainMode != MainMode::practice || !l.playback.currentSegment()) return;
    const double quarter = practice.playedQuarter();
    practice.practicePositionQuarter = quarter;
    practice.practiceResumeQuarter = quarter;
    practice.practiceResumeProgress.reset();
    // A take at its very end, progress 1.0, is parked as 0.999999, while 0.4 stays 0.4.
    practice.practiceParkedProgress = std::clamp(l.playback.progress(), 0.0, maxParkedProgress);
}

QFuture<void> PlaybackScene::setMainMode(MainMode mode) {
    if (mode == links().practice.mainMode) return QtFuture::makeReadyFuture();
    return switchMainMode(mode);
}

// Unlike switchScene, this neither ends a preview nor parks the practice position, and it leaves
// switching_ alone.
concurrency::UiTask<void> PlaybackScene::switchMainMode(MainMode mode) {
    const std::shared_ptr<const Links> l = links_;
    keepPlayerPlace();
    co_await leaveScene(mode);
    co_await orDone(l->playerHooks.persistState);
    l->context.notify();
}

QFuture<bool> PlaybackScene::requestPlaybackScene(MainMode mode) {
    if (!playbackSceneConfirmer) return concurrency::readyFuture(true);
    // Tested before the mode, so even a request for the current mode is refused while a switch
    // runs.
    if (switching_) return concurrency::readyFuture(false);
    if (mode == links().practice.mainMode) return concurrency::readyFuture(true);
    // Set before the coroutine starts, so a request made while the user is still being asked is
    // already refused.
    switching_ = true;
    return switchScene(mode);
}

concurrency::UiTask<bool> PlaybackScene::switchScene(MainMode mode) {
    const std::shared_ptr<const Links> l = links_;
    try {
        if (l->playback.isBusy()) {
            bool confirmed = false;
            try {
                confirmed = co_await playbackSceneConfirmer(mode);
            } catch (...) {
                // A question that fails counts as a refusal, whereas failures in the steps after
                // it reach the caller.
                confirmed = false;
            }
            if (!confirmed) {
                switching_ = false;
                co_return false;
            }
        }
        co_await l->previews.stopPreview();
        // Must come before leaveScene, which clears playerActive and stops the controller that
        // both branches read.
        if (l->player.playerActive) {
            keepPlayerPlace();
        } else {
            parkPracticePosition();
        }
        co_await leaveScene(mode);
        co_await orDone(l->playerHooks.persistState);
        co_await l->practice.persistWorkspace();
    } catch (...) {
        switching_ = false;
        throw;
    }
    // Cleared before the notification, so listeners already see the switch as finished.
    switching_ = false;
    l->context.notify();
    co_return true;
}

concurrency::UiTask<void> PlaybackScene::leaveScene(MainMode mode) {
    const std::shared_ptr<const Links> l = links_;
    // Cleared before the stop, so that controller notifications during the wait are no longer
    // relayed to the player.
    l->player.playerActive = false;
    co_await l->playback.stop();
    l->practice.mainMode = mode;
    if (mode != MainMode::player && l->playerHooks.forgetNowPlaying) {
        l->playerHooks.forgetNowPlaying();
    }
    storeMainMode();
}

// --- Focus view -------------------------------------------------------------------------------

void PlaybackScene::armPracticeFullscreen() { links().practice.practiceFullscreenArmed = true; }

bool PlaybackScene::practiceFullscreenAllowed() const {
    return !desktopPractice() || links().practice.practiceFullscreenArmed;
}

void PlaybackScene::resetDesktopPracticeFullscreen() {
    PracticeSession& practice = links().practice;
    if (!desktopPractice() || !practice.practiceFullscreenArmed) return;
    practice.practiceFullscreenArmed = false;
    links().context.notify();
}

QFuture<void> PlaybackScene::exitPracticeFullscreen() { return leaveFullscreen(); }

concurrency::UiTask<void> PlaybackScene::leaveFullscreen() {
    const std::shared_ptr<const Links> l = links_;
    // An armed view is disarmed and notified before the audio is awaited; the notification at the
    // end follows once the controller has stopped or paused.
    resetDesktopPracticeFullscreen();
    if (l->playback.isCountingIn()) {
        co_await l->playback.stop();
    } else {
        co_await l->playback.pause();
    }
    l->context.notify();
}

}  // namespace reelvane::state
