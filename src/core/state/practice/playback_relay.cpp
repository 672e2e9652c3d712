/*
 * Turns the playback controller's notifications into updates of the practice or the player state.
 * relayPlayback compares what the controller reports with the relayed fields, stores the new
 * values, then either ends a finished preview or hands on to relayToPlayer or relayToPractice,
 * depending on playerActive. While settings are being reset or the scene is switching, only the
 * ambience and the held failure are updated. Steps that start the next set or handle a player
 * completion are queued through later and check the state again when they run. The links must be
 * attached before the first notification.
 */
#include "core/state/practice/playback_relay.h"

#include <QMetaObject>
#include <QObject>

#include "core/playback/playback_segment.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/practice/playback_scene.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/preview_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/player/services/player_state.h"

namespace reelvane::state {

using playback::PlaybackEndReason;
using playback::PlaybackStatus;

const PlaybackRelay::Links& PlaybackRelay::links() const {
    Q_ASSERT(links_);
    return *links_;
}

// The owner is the context object of the queued call, so Qt runs the step on the owner's thread
// and drops it if the owner is destroyed first.
void PlaybackRelay::later(std::function<void()> step) const {
    QMetaObject::invokeMethod(&links().owner, std::move(step), Qt::QueuedConnection);
}

void PlaybackRelay::relayPlayback() {
    const Links& l = links();
    if (l.syncAmbience) l.syncAmbience();
    const PlaybackPort& playback = l.playback;
    // A failure is held whatever else the relay leaves out.
    const bool failureChanged = failureHold.update(playback.status(), playback.errorMessage());
    // Returning here leaves the relayed fields as they were, so the first full relay afterwards
    // still sees the difference as a change.
    if ((l.resettingSettings && l.resettingSettings()) || l.scene.switchingPlaybackScene()) {
        if (failureChanged) l.context.notify();
        return;
    }

    const PlaybackStatus status = playback.status();
    // A pending settings change waits through loading. Once loading is over the flag is cleared
    // first, and the change is scheduled only if a take is playing or paused.
    if (l.settings.liveSettingsPending() && status != PlaybackStatus::loading) {
        l.settings.clearLiveSettingsPending();
        if (status == PlaybackStatus::playing || status == PlaybackStatus::paused) {
            // The queued steps hold the shared links instead of this, so the links stay valid
            // until the step has run.
            const std::shared_ptr<const Links> kept = links_;
            later([kept] {
                if (!kept->context.isDisposed()) kept->settings.scheduleLiveGlobalSettings();
            });
        }
    }

    const bool countingIn = playback.isCountingIn();
    std::shared_ptr<const playback::PlaybackSegment> segment = playback.currentSegment();
    std::optional<QString> error = playback.errorMessage();
    std::optional<QString> notice = playback.noticeMessage();
    const bool statusChanged = status != relayedStatus;
    const bool countingInChanged = countingIn != relayedCountingIn;
    const bool segmentChanged = segment != relayedSegment;
    const bool messageChanged = error != relayedError || notice != relayedNotice;
    const int completions = playback.completedPlays();
    // The completion count makes each finished take count once: with 2 relayed and 3 reported at
    // idle, completed is true and 3 is stored, so a further notification with 3 is no new
    // completion.
    const bool completed = status == PlaybackStatus::idle &&
                           playback.endReason() == PlaybackEndReason::completed &&
                           completions != relayedCompletions;
    if (completed) relayedCompletions = completions;
    // Stored before the branches below, because relayToPlayer and relayToPractice read the relayed
    // status, segment and completion count.
    relayedStatus = status;
    relayedCountingIn = countingIn;
    relayedSegment = std::move(segment);
    relayedError = std::move(error);
    relayedNotice = std::move(notice);

    // An idle status while the preview is still starting is not taken as its end.
    if (l.previews.previewing && !l.previews.previewStarting &&
        (status == PlaybackStatus::idle || status == PlaybackStatus::error)) {
        l.previews.restoreAfterPreview();
        if (failureChanged) l.context.notify();
        return;
    }
    if (l.player.playerActive) {
        relayToPlayer(statusChanged, segmentChanged, completed);
    } else {
        relayToPractice(statusChanged, completed);
    }
    if (statusChanged || countingInChanged || segmentChanged || messageChanged || completed ||
        failureChanged) {
        l.context.notify();
    }
}

void PlaybackRelay::relayToPlayer(bool statusChanged, bool segmentChanged, bool completed) {
    const Links& l = links();
    const PlayerHooks& hooks = l.playerHooks;
    // The place is kept on every relay, while the steps below run only on a change, so progress
    // alone does not write the player state.
    if (hooks.keepPlace) {
        hooks.keepPlace(l.playback.progress(), relayedSegment
                                                   ? std::optional<int>(relayedSegment->entryIndex)
                                                   : std::nullopt);
    }
    if (statusChanged || segmentChanged) {
        if (hooks.syncNowPlaying) hooks.syncNowPlaying(false);
        if (hooks.scheduleLookahead) hooks.scheduleLookahead();
    }
    if (statusChanged && (relayedStatus == PlaybackStatus::paused ||
                          relayedStatus == PlaybackStatus::idle) &&
        hooks.persistState) {
        hooks.persistState();
    }
    if (completed) {
        const std::shared_ptr<const Links> kept = links_;
        const int seen = relayedCompletions;
        // By the time this runs the player may have closed, another take may have completed or a
        // new one may have started; in each case the old completion is dropped.
        later([kept, seen] {
            if (kept->context.isDisposed() || !kept->player.playerActive ||
                kept->playback.completedPlays() != seen ||
                kept->playback.status() != PlaybackStatus::idle) {
                return;
            }
            if (kept->playerHooks.handleCompletion) kept->playerHooks.handleCompletion();
        });
    }
}

void PlaybackRelay::relayToPractice(bool statusChanged, bool completed) {
    const Links& l = links();
    PracticeSession& practice = l.practice;
    // A preview uses the same controller, so its position must not overwrite the place in the
    // practice set.
    if (l.previews.previewing) return;
    if (relayedSegment) {
        const double quarter = practice.playedQuarter();
        const double progress = l.playback.progress();
        practice.practicePositionQuarter = quarter;
        // A quarter of 0 and a progress of 0 or 1 are stored as no resume point: progress 0.4 is
        // kept, 1.0 becomes none.
        practice.practiceResumeQuarter =
            quarter > 0.0 ? std::optional<double>(quarter) : std::nullopt;
        practice.practiceResumeProgress =
            progress > 0.0 && progress < 1.0 ? std::optional<double>(progress) : std::nullopt;
        practice.scheduleWorkspaceCheckpoint();
    }
    if (statusChanged && relayedStatus == PlaybackStatus::paused) practice.checkpointWorkspace();

    // With three sets queued, index 1 gives next 2 and the last set follows; index 2 gives next 3,
    // which is past the end, so the queue stops there.
    const std::size_t next = static_cast<std::size_t>(practice.practiceIndex) + 1;
    if (completed && next < practice.practiceQueue.size()) {
        practice.practiceIndex = static_cast<int>(next);
        practice.clearPracticeLoop();
        // The new index, set and cleared position are in place before the workspace is written, so
        // the record describes the set about to play.
        practice.practiceSet = practice.practiceQueue[next];
        practice.resetPracticePosition();
        practice.persistWorkspace();
        const std::shared_ptr<const Links> kept = links_;
        const int seen = relayedCompletions;
        // Starts the set only if the controller still rests on the same completion; anything
        // played or stopped in between wins over the automatic advance.
        later([kept, seen] {
            const PlaybackPort& playback = kept->playback;
            if (kept->context.isDisposed() || playback.completedPlays() != seen ||
                playback.endReason() != PlaybackEndReason::completed ||
                playback.status() != PlaybackStatus::idle) {
                return;
            }
            kept->practice.playCurrentSet({.userInitiated = false});
        });
    } else if (completed) {
        practice.resetPracticePosition();
        practice.persistWorkspace();
    } else if (statusChanged && relayedStatus == PlaybackStatus::idle) {
        practice.resetPracticePosition();
        practice.checkpointWorkspace();
    }
}

}  // namespace reelvane::state
