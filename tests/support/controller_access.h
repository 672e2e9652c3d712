// The playback controller's private operations and state, for its tests.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/playback/audio_playback_controller.h"
#include "features/score/services/pc_score_assets.h"

namespace reelvane::playback::detail {

// Gives tests a way to the controller's private members through static methods that take the
// controller by reference, so the struct itself holds no state. Tests usually put the controller
// into a situation with the setters, call one internal step directly, then read the outcome
// through the accessors. The setters assign fields and run no controller method, so related fields
// stay as they were unless the test sets them too. The remaining methods forward to the private
// method of the same name, and two of them first build an argument from the controller's own
// state.
struct ControllerAccess {
    using Controller = AudioPlaybackController;

    // Returns the controller's own object, not a copy: writes through the reference change the
    // controller, and the reference must not outlive it.
    static PlaybackTake& take(Controller& c) { return c.take_; }
    static PlaybackTransport& transport(Controller& c) { return c.transport_; }
    static void setStatus(Controller& c, PlaybackStatus status) { c.status_ = status; }
    static void setCountingIn(Controller& c, bool countingIn) { c.isCountingIn_ = countingIn; }
    // All three fields are written on every call. After a call with a stop at 6000, setTimeline(c,
    // 8000, 500) puts the stop back to 0 instead of keeping 6000.
    static void setTimeline(Controller& c, std::int64_t duration, std::int64_t leadIn,
                            std::int64_t stopAt = 0) {
        c.durationMilliseconds_ = duration;
        c.leadInMilliseconds_ = leadIn;
        c.stopAtMilliseconds_ = stopAt;
    }
    // Leaving out the name clears it: setSoundfont(c, 3) stores id 3 and drops any name stored
    // before.
    static void setSoundfont(Controller& c, std::optional<std::int32_t> sfId,
                             std::optional<QString> name = std::nullopt) {
        c.sfId_ = sfId;
        c.loadedSoundfontName_ = std::move(name);
    }
    static void setOutputProfile(Controller& c, AudioOutputProfile profile) {
        c.resolvedOutputProfile_ = profile;
    }
    static void setSourceProgress(Controller& c, std::optional<SourceProgress> progress) {
        c.sourceProgress_ = progress;
    }
    static void setPracticeLoopRange(Controller& c, std::optional<audio::PracticeLoopRange> r) {
        c.practiceLoopRange_ = r;
    }
    static void setNotice(Controller& c, std::optional<QString> notice) {
        c.noticeMessage_ = std::move(notice);
    }
    // A generation number read before this call no longer equals the controller's, which lets a
    // test make earlier work look outdated.
    static void bumpGeneration(Controller& c) { ++c.generation_; }
    static void setExportFolder(Controller& c, QString folder) {
        // The field holds a callable, not a path. The lambda owns its string, so the caller's may
        // go away, and each call returns a fresh copy.
        c.exportFolder_ = [folder = std::move(folder)] { return folder; };
    }
    static void bumpSeekGeneration(Controller& c) { ++c.seekGeneration_; }

    // Take preparation.
    static QFuture<std::optional<PreparedTake>> preparePlaybackTake(
        Controller& c, std::shared_ptr<const set_builder::TradSet> set, bool includeEnding,
        std::function<bool()> isCurrent, std::function<void(int)> onSourcesLoaded = {},
        int sourceConcurrency = 3) {
        // The set must not be null, and the request has to be made before the next statement moves
        // the pointer away.
        const harmony::HarmonyRequest request = c.environment_.scoreAssets.requestFor(*set);
        // Uses the controller's own generator, which must exist because it is dereferenced, and
        // its current repair setting.
        return c.preparePlaybackTake(std::move(set), *c.takeGenerator_, request, includeEnding,
                                     std::move(isCurrent), c.autoRepair_,
                                     std::move(onSourcesLoaded), sourceConcurrency);
    }
    static std::int64_t seedForTake(Controller& c) { return c.seedForTake(); }
    static std::shared_ptr<PlaybackPrefetch> prefetchUpcomingSet(Controller& c,
                                                                 const set_builder::TradSet& set,
                                                                 bool practice) {
        return c.prefetchUpcomingSet(set, practice);
    }
    static bool prefetchIsCurrent(Controller& c, const PlaybackPrefetch& prefetch) {
        return c.prefetchIsCurrent(prefetch);
    }

    // Position.
    static void updatePosition(Controller& c, std::int64_t p) { c.updatePosition(p); }
    static std::int64_t heardPosition(Controller& c, std::int64_t p) { return c.heardPosition(p); }
    static std::int64_t scoreAudioPosition(Controller& c, double q) {
        return c.scoreAudioPosition(q);
    }
    static std::int64_t loopScoreAudioPosition(Controller& c, double q) {
        return c.loopScoreAudioPosition(q);
    }
    static std::int64_t positionInsideLoop(Controller& c, std::int64_t p) {
        return c.positionInsideLoop(p);
    }
    static std::int64_t wrapPracticePosition(Controller& c, std::int64_t p) {
        return c.wrapPracticePosition(p);
    }

    // Native scheduling.
    static QFuture<void> beginNativeScheduling(Controller& c, std::int64_t position) {
        return c.beginNativeScheduling(position);
    }
    static void scheduleNativeEvents(Controller& c, std::int64_t now,
                                     std::vector<SynthEventRow> pending = {},
                                     std::optional<std::int64_t> replaceFrom = std::nullopt) {
        // With the defaults, an empty list of pending rows and no replacement start are handed on.
        c.scheduleNativeEvents(now, std::move(pending), replaceFrom);
    }
    static QFuture<void> cancelNativeScheduling(Controller& c) {
        return c.cancelNativeScheduling();
    }
    static QFuture<void> resetSynth(Controller& c) { return c.resetSynth(); }

    // In-app dispatch and restore.
    static void dispatchDueEvents(Controller& c, std::int64_t now) { c.dispatchDueEvents(now); }
    // The answer comes through a future, so a test must let it finish before reading the bool.
    static QFuture<bool> restoreNotesForStart(Controller& c, std::int64_t position) {
        return c.restoreNotesForStart(position);
    }
    static void restoreSustainedNotes(Controller& c, std::int64_t position) {
        c.restoreSustainedNotes(position);
    }
    static void restorePerformanceState(Controller& c, std::int64_t position) {
        c.restorePerformanceState(position);
    }
    static void applyExpression(Controller& c, std::int64_t now) { c.applyExpression(now); }
    static QFuture<void> fadeAndStopNotes(Controller& c, std::int64_t generation,
                                          std::optional<std::int64_t> seekGeneration = {}) {
        // Without a second argument the controller receives no seek generation, which is different
        // from receiving 0.
        return c.fadeAndStopNotes(generation, seekGeneration);
    }
    static QFuture<void> resetPitchBends(Controller& c) { return c.resetPitchBends(); }
    static void displayGuitarFallback(Controller& c, const arrangement::PcArrangement& a) {
        c.displayGuitarFallback(a);
    }

    // Live changes.
    static const std::optional<StagedLiveChange>& stagedLiveChange(Controller& c) {
        // A reference to the live field: copy it to compare the state before and after a step.
        return c.stagedLiveChange_;
    }
    static std::optional<double> liveSeamQuarter(Controller& c) { return c.liveSeamQuarter_; }
    static bool liveTempoOnly(Controller& c) { return c.liveTempoOnly_; }
    // Only the presence of the timer object is tested; the timer itself is not asked whether it is
    // active.
    static bool liveTimerRunning(Controller& c) { return c.liveSettingsTimer_ != nullptr; }
    static bool liveOperationRunning(Controller& c) { return c.liveOperation().has_value(); }
    // Both sets come first, then both maps, old before new. Swapping two of the same type still
    // compiles.
    static bool needsLiveSynthUpdate(Controller& c, const set_builder::TradSet& oldSet,
                                     const set_builder::TradSet& newSet,
                                     const arrangement::ChannelProgramMap& oldMap,
                                     const arrangement::ChannelProgramMap& newMap) {
        return c.needsLiveSynthUpdate(oldSet, newSet, oldMap, newMap);
    }
    static bool switchLoopTempo(Controller& c, std::int64_t position, std::int64_t boundary,
                                bool native, double seamQuarter) {
        // The take is built from the pending live settings, so a test must have those in place
        // first. The local pointer keeps the take alive during the call below, which dereferences
        // it and so needs a non-null result.
        const std::shared_ptr<const PreparedLiveTake> prepared =
            c.liveTakeFor(c.retimeLiveSnapshot(c.pendingLiveSettings_, std::nullopt), nullptr);
        return c.switchLoopTempo(position, boundary, native, seamQuarter, *prepared);
    }
};

}  // namespace reelvane::playback::detail
