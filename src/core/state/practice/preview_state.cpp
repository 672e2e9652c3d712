/*
 * Runs a preview on the shared playback controller and hands playback back afterwards. Starting a
 * preview records where the player or practice stood, stops the current take and plays the
 * preview's set; ending it goes through one restore step that picks the player or practice by what
 * was recorded. Both are coroutines that suspend at the controller, so each takes a new generation
 * number first and compares it after a wait, giving up when something newer has begun. Previews
 * started while one is running share the first one's record, so playback returns to the original
 * owner and not to an earlier preview.
 */
#include "core/state/practice/preview_state.h"

#include <QObject>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/state/collaborators/playback_port.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/practice/practice_session.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/library/domain/tune.h"
#include "features/player/services/player_state.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

using playback::PlaybackStatus;
using set_builder::TradSet;

namespace {

bool playingOrPaused(PlaybackStatus status) {
    return status == PlaybackStatus::playing || status == PlaybackStatus::paused;
}

}  // namespace

// Needs attach to have run first; the assertion checks this in debug builds only.
const PreviewState::Links& PreviewState::links() const {
    Q_ASSERT(links_);
    return *links_;
}

// Example: a preview takes generation 4 and waits, a second one takes 5; when the first wakes, 4
// differs from 5 and it gives up. This reads members, so after a wait the caller must test its
// alive token first.
bool PreviewState::overtaken(int generation) const {
    return generation != previewGeneration || links().context.isDisposed();
}

// --- Starting ---------------------------------------------------------------------------------

TradSet PreviewState::previewSetFor(const library::Tune& tune) const {
    return links().settings.newSessionDefaultsForRhythm(tune.rhythm())
        .copyWith({.name = tune.title(),
                   .entries = std::vector{SavedCollections::newSetEntry(tune, 1)}});
}

QFuture<void> PreviewState::previewTune(const library::Tune& tune, TuneOptions options) {
    const TradSet set = previewSetFor(tune);
    // The ending and the global accompaniment are not options of a tune preview; they keep the
    // SetOptions defaults, both true.
    return previewSet(set, SetOptions{
                               .restorePracticeAfterPreview = options.restorePracticeAfterPreview,
                               .startProgress = options.startProgress,
                               .startQuarter = options.startQuarter,
                           });
}

QFuture<void> PreviewState::previewSet(const TradSet& set, SetOptions options) {
    return playPreview(set, options);
}

// The set is taken by value because the coroutine still needs it after a suspension, when the
// caller's object may be gone.
concurrency::UiTask<void> PreviewState::playPreview(TradSet set, SetOptions options) {
    // Local copies outlive this object: the links stay valid across the waits, and the weak token
    // tells whether members may still be touched.
    const std::shared_ptr<const Links> l = links_;
    const std::weak_ptr<bool> alive = alive_;
    // Usage counters, which a start from stopped would tell, do not exist on this platform.
    const int generation = ++previewGeneration;
    // Must come before the stop, which would change the status and progress being saved, and
    // before previewing is set, since that flag tells a first preview from a follow-up one.
    if (!previewing) saveOwners(options.restorePracticeAfterPreview);
    previewStarting = true;
    previewing = true;
    try {
        co_await l->playback.stop();
        // An overtaken step leaves the flags as they are, because they now belong to whatever
        // overtook it.
        if (alive.expired() || overtaken(generation)) co_return;
        // Built after the wait, so global settings changed while the old take was stopping still
        // apply.
        const TradSet played =
            options.useGlobalAccompaniment
                ? l->settings.withGlobalPlaybackSettings(set)
                : set.copyWith({.guitarChordMode = set_builder::GuitarChordMode::wholeTuneC,
                                .melodyBasedChordTiming = true,
                                .phraseGuitarStrumming = true,
                                .correlatedHumanTiming = true});
        co_await l->playback.playSet(played, {.startProgress = options.startProgress,
                                              .startScoreQuarter = options.startQuarter,
                                              .includeEnding = options.includeEnding});
        if (alive.expired() || overtaken(generation)) co_return;
    } catch (...) {
        // A failure of an overtaken start is swallowed; restoring here would take playback from
        // the newer owner.
        if (alive.expired() || overtaken(generation)) co_return;
        previewStarting = false;
        restoreAfterPreview();
        throw;
    }
    previewStarting = false;
    const PlaybackStatus status = l->playback.status();
    if (status == PlaybackStatus::idle || status == PlaybackStatus::error) {
        // The take never started or already ended, and its end was not relayed as one.
        restoreAfterPreview();
        co_return;
    }
    l->context.notify();
}

void PreviewState::saveOwners(bool restorePractice) {
    const Links& l = links();
    player::PlayerState& player = l.player;
    // The player counts as owner only in player mode, while active and with a non-empty queue;
    // otherwise playback goes back to practice.
    if (l.practice.mainMode == MainMode::player && player.playerActive &&
        !player.playerQueue->empty()) {
        playerBeforePreview = true;
        const std::optional<player::PlayerCursor> cursor = player.currentPlayerCursor();
        previewPlayerItemId = cursor ? std::optional(cursor->queueItemId()) : std::nullopt;
        previewPlayerEntryId = cursor ? std::optional(cursor->entryId()) : std::nullopt;
        previewPlayerProgress = player::PlayerState::clampPosition(l.playback.progress());
        player.setPlayerPosition(previewPlayerProgress);
        previewPlayerStatus = l.playback.status();
        player.playerActive = false;
        if (l.playerHooks.syncNowPlaying) l.playerHooks.syncNowPlaying(true);
    } else {
        playerBeforePreview = false;
    }
    // Saved in both cases. When the player was the owner, the progress below is the player's,
    // which is why practiceReturn gives nothing then.
    previewPracticeQuarter = l.practice.practicePositionQuarter;
    previewPracticeProgress = l.playback.progress();
    restorePracticeAfterPreview = restorePractice;
    previewPracticeStatus = l.playback.status();
    ownersSaved_ = true;
}

// --- Ending -----------------------------------------------------------------------------------

QFuture<void> PreviewState::stopPreview() { return endPreview(); }

concurrency::UiTask<void> PreviewState::endPreview() {
    const std::shared_ptr<const Links> l = links_;
    const std::weak_ptr<bool> alive = alive_;
    // Raised even when no preview runs, so that a step still waiting gives up.
    const int generation = ++previewGeneration;
    if (!previewing) co_return;
    // Cleared before the stop, so that the relay may end the preview when the stop is reported.
    previewStarting = false;
    co_await l->playback.stop();
    if (alive.expired()) co_return;
    // The relay usually gave playback back when the stop was reported; this is for a stop
    // that was not.
    if (!overtaken(generation)) restoreAfterPreview();
}

void PreviewState::restoreAfterPreview() {
    if (!previewing) return;
    // Cleared before anything is restored, which makes a second call do nothing: the relay and
    // endPreview can both get here for one stop.
    previewing = false;
    ownersSaved_ = false;
    if (playerBeforePreview) {
        restorePlayer();
    } else {
        restorePractice();
    }
}

void PreviewState::restorePlayer() {
    const Links& l = links();
    player::PlayerState& player = l.player;
    const std::optional<QString> itemId = std::exchange(previewPlayerItemId, std::nullopt);
    const std::optional<QString> entryId = std::exchange(previewPlayerEntryId, std::nullopt);
    const double savedProgress = std::exchange(previewPlayerProgress, 0.0);
    const PlaybackStatus savedStatus = std::exchange(previewPlayerStatus, PlaybackStatus::idle);
    playerBeforePreview = false;

    // Looked up by id, not by index, because the queue may have changed during the preview. A
    // missing block or entry leaves the entry at -1.
    const player::PlayerQueueBlock* block = itemId ? player.findBlock(*itemId) : nullptr;
    const int entry =
        block != nullptr && entryId ? player::PlayerState::entryIndex(*block, *entryId) : -1;
    double position = 0.0;
    const bool placeFound = entry >= 0;
    if (placeFound) {
        player.selectPlayerBlock(*itemId);
        player.playerTuneIndex = entry;
        position = savedProgress;
    } else {
        // The saved place is gone: the first playable tune of the current block, from its
        // start, and nothing resumes there.
        player.playerPlanTuneOnly = false;
        player.playerLoopEntryId.reset();
        const std::vector<player::PlayerQueueBlock>& queue = *player.playerQueue;
        int first = 0;
        if (!queue.empty()) {
            // The block index is clamped into the queue: index 5 in a queue of 3 blocks gives 2. A
            // block without a playable tune gives tune index -1, an empty queue 0.
            const std::size_t current = static_cast<std::size_t>(
                std::clamp(player.playerBlockIndex, 0, static_cast<int>(queue.size()) - 1));
            first = player::PlayerState::nextPlayableTuneIndex(queue[current], -1).value_or(-1);
        }
        player.playerTuneIndex = first;
        player.playerPlanStartTuneIndex = first;
    }
    // The position is read back from the player below, so the display and the resume use the value
    // as the player holds it.
    player.setPlayerPosition(position);
    l.playback.restorePresentation(player.playerPosition());
    l.context.notify();
    if (l.playerHooks.persistState) l.playerHooks.persistState();
    if (placeFound && !player.playerQueue->empty() && player.playerTuneIndex >= 0 &&
        playingOrPaused(savedStatus) && l.playerHooks.resumeAfterPreview) {
        l.playerHooks.resumeAfterPreview(savedStatus == PlaybackStatus::paused,
                                         player.playerPosition());
    }
}

// Leaves previewing set and the saved practice position in place: the end of the preview still
// puts practice back at its quarter, but starts nothing.
void PreviewState::clearRestorations() {
    playerBeforePreview = false;
    previewPlayerItemId.reset();
    previewPlayerEntryId.reset();
    previewPlayerProgress = 0.0;
    previewPlayerStatus = PlaybackStatus::idle;
    restorePracticeAfterPreview = false;
    previewPracticeStatus = PlaybackStatus::idle;
    ownersSaved_ = false;
}

void PreviewState::restorePractice() {
    const Links& l = links();
    PracticeSession& practice = l.practice;
    const bool resume = std::exchange(restorePracticeAfterPreview, false);
    const PlaybackStatus savedStatus = std::exchange(previewPracticeStatus, PlaybackStatus::idle);
    const double quarter = previewPracticeQuarter;
    practice.practicePositionQuarter = quarter;
    // A quarter of 12.5 becomes the resume point; 0 leaves none. The resume progress is dropped so
    // that it cannot compete with the quarter.
    practice.practiceResumeQuarter = quarter > 0.0 ? std::optional(quarter) : std::nullopt;
    practice.practiceResumeProgress.reset();
    l.playback.restorePresentation(previewPracticeProgress);
    l.context.notify();
    if (resume && !practice.practiceSet.entries().empty() && playingOrPaused(savedStatus)) {
        resumePracticeAfterPreview(savedStatus == PlaybackStatus::paused, quarter);
    }
}

// Does not raise previewGeneration, so a preview step under way gives up only if the generation is
// raised as well. The next preview saves the owners afresh.
void PreviewState::abandonPreview() {
    previewStarting = false;
    previewing = false;
    ownersSaved_ = false;
}

std::optional<PreviewState::PracticeReturn> PreviewState::practiceReturn() const {
    // The saved quarter and progress are not reset after a run, so ownersSaved_ decides whether
    // they still count.
    if (!previewing || !ownersSaved_ || playerBeforePreview) return std::nullopt;
    return PracticeReturn{.quarter = previewPracticeQuarter, .progress = previewPracticeProgress};
}

QFuture<void> PreviewState::resumePracticeAfterPreview(bool paused, double quarter) {
    const Links& l = links();
    // Plays the practice set as it is now, under the current global settings. A negative or NaN
    // quarter fails the comparison and becomes 0.0.
    return l.playback.playPracticeSet(l.settings.withGlobalPlaybackSettings(l.practice.practiceSet),
                                      quarter > 0.0 ? quarter : 0.0, 0, 0.0, paused);
}

}  // namespace reelvane::state
