// The controller's sound settings: output profile and reverb, chorus sends, tone balance, low
// cut and expression boost, sent to the synthesizer when they change during a take.
#include "core/platform/channel_errors.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/performance_state.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <vector>

namespace reelvane::playback {

namespace {

/// Waits for every future, in order; the first failure is raised after all have finished.
concurrency::UiTask<void> awaitAll(std::vector<QFuture<void>> futures) {
    std::exception_ptr failure;
    for (QFuture<void>& future : futures) {
        // The catch sits inside the loop so that a failed send does not end the waiting for those
        // after it. If the second and fourth futures fail, the second's exception is rethrown; an
        // empty list completes without waiting.
        try {
            co_await future;
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

QString textOr(const channels::EncodableValue* value, const QString& fallback) {
    // The fallback covers an absent entry as well as one that holds something other than a string.
    const std::string* text = value != nullptr ? value->getIf<std::string>() : nullptr;
    return text != nullptr ? QString::fromStdString(*text) : fallback;
}

}  // namespace

const set_builder::TradSet* AudioPlaybackController::loadedSet() const {
    // A non-null answer also proves that sfId_ is set, which is why callers dereference it after
    // this check alone. The pointer is borrowed from take_.currentSet.
    return sfId_ && take_.currentSet ? take_.currentSet.get() : nullptr;
}

// Asks the synthesizer's channel for the output device, resolves the profile from it and sends the
// result. The two channel errors caught here do not stop it: the device kind and identifier
// already held are used instead. disposed_ is read again after the await because the controller
// may be disposed while the answer is pending.
concurrency::UiTask<void> AudioPlaybackController::refreshAudioOutputProfile() {
    if (disposed_) co_return;
    try {
        const channels::EncodableValue info = co_await synthChannel_.getAudioDebugInfo();
        if (disposed_) co_return;
        // A map without one of the entries sets that field to "unknown", while an answer that is
        // no map leaves both fields as they were.
        if (info.getIf<channels::EncodableMap>() != nullptr) {
            deviceOutputKind_ = textOr(info.find("outputKind"), QStringLiteral("unknown"));
            deviceIdentifier_ = textOr(info.find("deviceIdentifier"), QStringLiteral("unknown"));
        }
    } catch (const platform::MissingPluginError&) {
    } catch (const platform::ChannelFrameworkError&) {
    }
    if (disposed_) co_return;
    resolvedOutputProfile_ = resolveAudioOutputProfile(deviceIdentifier_, deviceOutputKind_);
    appliedOutputProfile_ =
        AppliedAudioOutputProfile::forProfile(resolvedOutputProfile_, reverbStrength_, reverbRoom_,
                                              deviceOutputKind_ == u"builtInSpeaker");
    co_await applyAudioOutputProfile();
}

// Sends the profile as a whole, then the chorus sends and pans of each channel.
// appliedOutputProfile_ is taken as it stands, so a caller that changes the reverb strength, room
// or device must rebuild it first; lowCutFrequency_ is read directly and needs no rebuild.
concurrency::UiTask<void> AudioPlaybackController::applyAudioOutputProfile() {
    if (disposed_) co_return;
    reverbEnabled_ = true;
    reverbRoomSize_ = appliedOutputProfile_.reverbRoomSize;
    reverbLevel_ = appliedOutputProfile_.reverbLevel;
    bool missingPlugin = false;
    try {
        // Chorus goes out as off under mobileSpeakerSafe even when cc93Enabled_ is set; the user's
        // setting itself is left alone.
        const DeviceAudioProfileArguments profile{
            .profile = audioOutputProfileName(resolvedOutputProfile_),
            .compressorEnabled = appliedOutputProfile_.compressorEnabled,
            .lowCutEnabled = appliedOutputProfile_.lowCutEnabled,
            .lowCutFrequency = lowCutFrequency_,
            .reverbRoomSize = reverbRoomSize_,
            .reverbLevel = reverbLevel_,
            .stereoWidth = appliedOutputProfile_.stereoWidth,
            .cc93Enabled =
                cc93Enabled_ && resolvedOutputProfile_ != AudioOutputProfile::mobileSpeakerSafe,
        };
        co_await synthChannel_.setDeviceAudioProfile(profile);
    } catch (const platform::MissingPluginError&) {
        // A coroutine may not await inside a catch block, so the flag carries the case out to the
        // reverb fallback below. A framework error does not set it and gets no fallback.
        missingPlugin = true;
    } catch (const platform::ChannelFrameworkError&) {
    }
    if (missingPlugin && synthBridge_.isInitialized())
        co_await synthBridge_.setReverb(true, reverbLevel_, reverbRoomSize_);
    if (disposed_) co_return;
    const set_builder::TradSet* set = loadedSet();
    if (set == nullptr) co_return;
    std::vector<QFuture<void>> sends{applyCurrentCc93()};
    const double width = appliedOutputProfile_.stereoWidth;
    for (const auto& [channel, program] : take_.channelPrograms.entries()) {
        // Controller 10 is MIDI pan, with 64 as its centre: the cue channel stays in the middle at
        // any stereo width, while the others are placed by program and width.
        const int pan = channel == cueChannel ? 64 : channelPan(*set, program, width);
        sends.push_back(synthBridge_.controlChange(channel, 10, *sfId_, pan));
    }
    QFuture<void> all = awaitAll(std::move(sends));
    co_await all;
}

// Sends controller 93, the MIDI chorus send, to each channel of the take. Channels are not skipped
// when chorus is off, since a skipped one would keep the value it was last sent.
concurrency::UiTask<void> AudioPlaybackController::applyCurrentCc93() {
    const set_builder::TradSet* set = loadedSet();
    if (set == nullptr) co_return;
    const bool sends = channelSoundSettings().chorusSends;
    std::vector<QFuture<void>> futures;
    for (const auto& [channel, program] : take_.channelPrograms.entries())
        futures.push_back(
            synthBridge_.controlChange(channel, 93, *sfId_, chorusSendFor(*set, program, sends)));
    QFuture<void> all = awaitAll(std::move(futures));
    co_await all;
}

concurrency::UiTask<void> AudioPlaybackController::applyToneBalanceForChannel(int channel,
                                                                              int program,
                                                                              int bank) {
    if (!sfId_) co_return;
    // Copied before the first await, so that the equalizer and the gain go to the same SoundFont
    // even if sfId_ changes in between.
    const std::int32_t sfId = *sfId_;
    ChannelEqualizer equalizer = channelEqualizerFor(program, toneBalance_);
    QFuture<void> sent = synthBridge_.setChannelEqualizer(std::move(equalizer.bandwidths), channel,
                                                          std::move(equalizer.frequencies),
                                                          std::move(equalizer.gains), sfId);
    co_await sent;
    // The gain waits for the equalizer to finish and is not sent if that fails. The cue channel
    // gets the equalizer but no instrument gain.
    if (channel != cueChannel)
        co_await synthBridge_.setChannelGain(channel, sfId, instrumentOutputGainDb(program, bank));
}

QFuture<void> AudioPlaybackController::setToneBalanceSettings(
    performance::ToneBalanceSettings settings) {
    if (disposed_) return awaitAll({});
    // Stored before the sends because applyToneBalanceForChannel() reads toneBalance_. Without a
    // loaded set the value is still kept, and the returned future has nothing to wait for.
    toneBalance_ = std::move(settings);
    const set_builder::TradSet* set = loadedSet();
    std::vector<QFuture<void>> futures;
    if (set != nullptr) {
        for (const auto& [channel, program] : take_.channelPrograms.entries())
            futures.push_back(applyToneBalanceForChannel(channel, program,
                                                         presetFor(channel, program, *set).bank));
    }
    return awaitAll(std::move(futures));
}

QFuture<void> AudioPlaybackController::setReverbStrength(ReverbStrength strength) {
    // The lambda captures nothing and takes its state as parameters, because parameters are copied
    // into the coroutine frame, whereas captures would live in the temporary lambda object and be
    // gone after the first suspension. The other setters here follow the same pattern; self is a
    // plain pointer, so the controller must outlive the task.
    return [](AudioPlaybackController* self, ReverbStrength strength) -> concurrency::UiTask<void> {
        if (self->disposed_ || strength == self->reverbStrength_) co_return;
        self->reverbStrength_ = strength;
        // Rebuilt from the device details already known; unlike a change of room, a change of
        // strength does not query the device again.
        self->appliedOutputProfile_ = AppliedAudioOutputProfile::forProfile(
            self->resolvedOutputProfile_, strength, self->reverbRoom_,
            self->deviceOutputKind_ == u"builtInSpeaker");
        co_await self->applyAudioOutputProfile();
        // Looked up after the await, since the set or SoundFont may have gone in the meantime.
        if (self->loadedSet() != nullptr) {
            for (const auto& [channel, program] : self->take_.channelPrograms.entries()) {
                // Controller 91 is the MIDI reverb send; 0 keeps the cue channel dry at any
                // strength.
                const int send = channel == cueChannel ? 0 : reverbSendFor(program, strength);
                co_await self->synthBridge_.controlChange(channel, 91, *self->sfId_, send);
            }
        }
        self->notify();
    }(this, strength);
}

QFuture<void> AudioPlaybackController::setReverbRoom(ReverbRoom room) {
    return [](AudioPlaybackController* self, ReverbRoom room) -> concurrency::UiTask<void> {
        if (self->disposed_ || room == self->reverbRoom_) co_return;
        // Must be stored before the refresh, which builds the new profile from reverbRoom_. The
        // sends on controller 91 are not repeated, as they depend on program and strength but not
        // on the room.
        self->reverbRoom_ = room;
        co_await self->refreshAudioOutputProfile();
        self->notify();
    }(this, room);
}

QFuture<void> AudioPlaybackController::setAudioOutputProfile(AudioOutputProfile) {
    return [](AudioPlaybackController* self) -> concurrency::UiTask<void> {
        if (self->disposed_) co_return;
        // Any request is recorded as autoDetect, and the profile that goes out is resolved from
        // the device the synthesizer reports.
        self->requestedOutputProfile_ = AudioOutputProfile::autoDetect;
        co_await self->refreshAudioOutputProfile();
        self->notify();
    }(this);
}

QFuture<void> AudioPlaybackController::setCc93Enabled(bool enabled) {
    return [](AudioPlaybackController* self, bool enabled) -> concurrency::UiTask<void> {
        if (self->disposed_ || enabled == self->cc93Enabled_) co_return;
        self->cc93Enabled_ = enabled;
        co_await self->applyCurrentCc93();
        self->notify();
    }(this, enabled);
}

QFuture<void> AudioPlaybackController::setLowCutFrequency(int hz) {
    return [](AudioPlaybackController* self, int hz) -> concurrency::UiTask<void> {
        if (self->disposed_) co_return;
        constexpr int allowed[] = {100, 150, 200, 250, 300};
        // A value off the list becomes 100 rather than its nearest neighbour: 200 stays 200, but
        // 290 gives 100.
        self->lowCutFrequency_ =
            std::find(std::begin(allowed), std::end(allowed), hz) != std::end(allowed) ? hz : 100;
        // Before the bridge is initialized the frequency is only stored; it goes out with the next
        // profile that is applied.
        if (self->synthBridge_.isInitialized()) co_await self->applyAudioOutputProfile();
        self->notify();
    }(this, hz);
}

QFuture<void> AudioPlaybackController::setMidiExpressionBoost(int boost) {
    // Clamped before the comparison, so a request for 15 while the boost is already 10 counts as
    // unchanged and sends nothing.
    const int clamped = std::clamp(boost, 0, 10);
    if (disposed_ || clamped == midiExpressionBoost_) return awaitAll({});
    midiExpressionBoost_ = clamped;
    const set_builder::TradSet* set = loadedSet();
    if (set == nullptr ||
        (status_ != PlaybackStatus::playing && status_ != PlaybackStatus::paused)) {
        return awaitAll({});
    }
    // Flutes and whistles follow their own expression events when the take has any.
    const bool eventsShapeWinds = !take_.performanceEvents.empty();
    // The sends are collected here, outside the coroutine, so the loop over take_ has no
    // suspension point in which the take could change; the coroutine only waits for them.
    std::vector<QFuture<void>> sends;
    for (const auto& [channel, program] : take_.channelPrograms.entries()) {
        if ((isFluteProgram(program) || isWhistleProgram(program)) && eventsShapeWinds) continue;
        sends.push_back(
            synthBridge_.controlChange(channel, 11, *sfId_, expressionFor(*set, channel, program)));
    }
    return [](AudioPlaybackController* self,
              std::vector<QFuture<void>> sends) -> concurrency::UiTask<void> {
        QFuture<void> all = awaitAll(std::move(sends));
        co_await all;
        if (self->disposed_) co_return;
        // Runs after the expression sends have finished, with the position as it is then rather
        // than when the boost was set. A failed send raises from the await above and skips it.
        self->restorePerformanceState(self->positionMilliseconds_);
    }(this, std::move(sends));
}

}  // namespace reelvane::playback
