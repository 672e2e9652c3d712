// The controller's synthesizer set-up: opening the synthesizer, choosing and loading the
// SoundFont, and configuring the channels of a take.
#include "core/audio/soundfont_asset_codec.h"

#include <QDebug>

#include "core/platform/asset_bundle.h"
#include "core/platform/channel_errors.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "core/playback/synth_channel.h"
#include "features/set_builder/domain/trad_set.h"

#include <exception>

namespace reelvane::playback {

namespace {

using channels::EncodableMap;
using channels::EncodableValue;

/// Where the resource archive keeps the built-in SoundFont.
constexpr const char* kBundledSoundfontKey = "assets/audio_bank/reelvane.rvsnd";

// MIDI pitch bend is a 14-bit value from 0 to 16383, so 8192 is the middle and means no bend.
constexpr int kBendCentre = 8192;

}  // namespace

// The built-in flag is false while no SoundFont is loaded, because an empty optional equals no
// name; presets therefore depend on the load having finished first.
ChannelPreset AudioPlaybackController::presetFor(int channel, int program,
                                                 const set_builder::TradSet& set) const {
    return playback::presetFor(channel, program, set,
                               loadedSoundfontName_ == builtInSoundfontName.toString());
}

// Gathers the values that the batch and the channel-by-channel configuration share, so both shape
// the sound alike. Chorus needs both conditions: with cc93Enabled_ true and the mobileSpeakerSafe
// profile resolved, chorusSends is still false.
ChannelSoundSettings AudioPlaybackController::channelSoundSettings() const {
    return ChannelSoundSettings{
        .stereoWidth = appliedOutputProfile_.stereoWidth,
        .reverbStrength = reverbStrength_,
        .chorusSends =
            cc93Enabled_ && resolvedOutputProfile_ != AudioOutputProfile::mobileSpeakerSafe,
        .toneBalance = toneBalance_,
    };
}

// The stored asset has to pass through restoreBundledSoundfont before the synthesizer gets it, so
// this font is loaded from memory and not by path. Errors go to the caller, which then tries its
// next candidate.
concurrency::UiTask<std::int32_t> AudioPlaybackController::loadBundledSoundfont() {
    const QString key = QString::fromLatin1(kBundledSoundfontKey);
    const QByteArray stored = co_await environment_.assets.load(key);
    QFuture<std::int32_t> loading =
        synthBridge_.loadSoundfontData(audio::restoreBundledSoundfont(stored));
    const std::int32_t id = co_await loading;
    co_return id;
}

// Tries the candidates in order and keeps the first that loads; sfId_ and loadedSoundfontName_ are
// set together, or both stay empty when it throws. With candidates A and B where A fails, B is
// recorded, and the next ensureSynth sees that B is not the front candidate and tries A again.
concurrency::UiTask<void> AudioPlaybackController::loadFirstUsableSoundfont(
    std::vector<ResolvedSoundfont> candidates) {
    if (sfId_) {
        const std::int32_t previous = *sfId_;
        // The id is cleared before the wait, so code that runs during the unloading does not find
        // a SoundFont that is on its way out.
        sfId_.reset();
        loadedSoundfontName_.reset();
        co_await synthBridge_.unloadSoundfont(previous);
    }
    sfId_.reset();
    loadedSoundfontName_.reset();
    QString lastFailure = QStringLiteral("null");
    // A cache the disk has no room for fails every candidate alike: the user is told that,
    // not which SoundFont could not be staged where.
    bool cacheFull = false;
    for (const ResolvedSoundfont& candidate : candidates) {
        try {
            std::int32_t id = 0;
            if (candidate.name == builtInSoundfontName)
                id = co_await loadBundledSoundfont();
            else {
                QFuture<std::int32_t> loading =
                    synthBridge_.loadSoundfontFile(candidate.path.value_or(QString()));
                id = co_await loading;
            }
            sfId_ = id;
            loadedSoundfontName_ = candidate.name;
            co_return;
        } catch (const SoundfontCacheFull& error) {
            // A full cache does not end the loop, since a later candidate may still load, as the
            // built-in one does from memory. The flag outlives later failures of another kind, so
            // the final error still names the lack of space.
            cacheFull = true;
            lastFailure = QString::fromUtf8(error.what());
        } catch (const std::exception& error) {
            lastFailure = QString::fromUtf8(error.what());
        }
    }
    if (cacheFull) {
        qWarning().noquote() << "ReelVane SoundFont load failed:" << lastFailure;
        throw SoundfontCacheFull(SoundfontCacheFull::notEnoughSpaceMessage);
    }
    throw StateError(
        (QStringLiteral("没有可加载的 SF2 / SF3 音色库:") + lastFailure).toStdString());
}

// Does nothing on an open synthesizer. The audio session is configured before init, and the gain
// and output profile are applied only once init has succeeded.
concurrency::UiTask<void> AudioPlaybackController::initializeSynth() {
    if (synthBridge_.isInitialized()) co_return;
    co_await synthBridge_.configureAudioSession();
    try {
        co_await synthBridge_.init();
    } catch (...) {
        // Failed openings count as well: ensureSynth compares this counter to learn whether an
        // opening has ended, not whether it went well.
        ++synthOpenings_;
        throw;
    }
    ++synthOpenings_;
    co_await synthBridge_.setMasterGain(masterGain_);
    co_await refreshAudioOutputProfile();
}

QFuture<void> AudioPlaybackController::prepareSound(const set_builder::TradSet& set) {
    if (disposed_ || status_ != PlaybackStatus::idle || sfId_) return QtFuture::makeReadyFuture();
    // Copied before synthChain_ is overwritten below, so each preparation waits for the one before
    // it and two never open the synthesizer at once.
    const QFuture<void> previous = synthChain_;
    // The lambda captures nothing on purpose: the closure is destroyed at the end of this
    // statement while the coroutine lives on, and only parameters are copied into the coroutine's
    // frame.
    synthChain_ = [](AudioPlaybackController* self, QFuture<void> previous,
                     QString soundfontName) -> concurrency::UiTask<void> {
        // A failure of the previous link belongs to whoever waited for it and must not stop this
        // preparation.
        try {
            co_await previous;
        } catch (const std::exception&) {
        }
        // A take or an export that came first has opened what it needed.
        if (self->disposed_ || self->sfId_) co_return;
        try {
            co_await self->initializeSynth();
            // Without a live output the next take opens the synthesizer again, and the
            // SoundFont with it.
            if (self->synthBridge_.liveOutputError()) co_return;
            const std::vector<ResolvedSoundfont> candidates =
                co_await self->soundfontLibrary_.candidates(soundfontName);
            // Checked again because the controller may have been disposed of, or a take may have
            // loaded a SoundFont, during the waits above.
            if (candidates.empty() || self->disposed_ || self->sfId_) co_return;
            QFuture<void> loaded = self->loadFirstUsableSoundfont(candidates);
            co_await loaded;
        } catch (const std::exception& error) {
            qWarning().noquote() << "ReelVane sound preparation failed:" << error.what();
        }
    }(this, previous, set.soundfontName())
                                                                .future();
    return synthChain_;
}

concurrency::UiTask<void> AudioPlaybackController::ensureSynth(
    arrangement::ChannelProgramMap channelPrograms,
    std::shared_ptr<const set_builder::TradSet> set, std::optional<std::int64_t> askedAtOpening) {
    // Read before initializeSynth, which would make it true in every case. A synthesizer opened
    // just now without an output has given a fresh answer and is not reopened at once.
    const bool wasOpen = synthBridge_.isInitialized();
    co_await initializeSynth();
    // A synthesizer left without a live output (none opened, or its sound server went away
    // during a take) opens its output again for the next take, which so finds a device or a
    // server that has come (back) since; unless an opening ended while the take waited for it
    // (the sound's preparation at start-up), which is as fresh an answer as another would be.
    // The synthesizer keeps its SoundFont, whose load and decoding take seconds; only a host
    // that cannot open the output alone has the synthesizer opened anew.
    const bool answeredMeanwhile = askedAtOpening && *askedAtOpening != synthOpenings_;
    // If the take noted 4 openings when it was asked for and the counter is now 5, the output was
    // tried meanwhile and is not tried again. Without a noted count the output is always retried.
    if (wasOpen && synthBridge_.liveOutputError() && !answeredMeanwhile) {
        // The outcome is kept in a flag because C++ does not allow co_await inside a catch
        // handler, and the fallback below has to wait.
        bool reopened = false;
        try {
            co_await synthBridge_.reopenOutput();
            reopened = true;
        } catch (const platform::MissingPluginError&) {
        } catch (const std::exception& error) {
            qWarning().noquote() << "ReelVane live output reopening failed:" << error.what();
        }
        if (reopened) {
            ++synthOpenings_;
            co_await refreshAudioOutputProfile();
        } else {
            co_await resetSynth();
            co_await initializeSynth();
        }
    }
    // Without a live output the synthesizer serves exports only; a take reports the output's
    // error.
    if (const std::optional<QString>& noOutput = synthBridge_.liveOutputError())
        throw SynthChannelError("audio_init", noOutput->toStdString());
    const QString soundfontName = set->soundfontName();
    const std::vector<ResolvedSoundfont> candidates =
        co_await soundfontLibrary_.candidates(soundfontName);
    if (candidates.empty()) throw StateError("没有可用的 SF2 / SF3 音色库。");
    // Only the front candidate counts as the wanted font, so a fallback loaded earlier is replaced
    // as soon as a take asks again. After resetSynth the same test decides whether the font must
    // be loaded anew.
    if (!sfId_ || loadedSoundfontName_ != candidates.front().name) {
        QFuture<void> loaded = loadFirstUsableSoundfont(candidates);
        co_await loaded;
    }
    QFuture<void> configured = configurePrograms(std::move(channelPrograms), std::move(set));
    co_await configured;
}

// True only when the host answers with "applied" as a boolean true; a missing or differently typed
// entry counts as false and leads configurePrograms to the single calls.
concurrency::UiTask<bool> AudioPlaybackController::configureProgramsBatch(
    arrangement::ChannelProgramMap channelPrograms,
    std::shared_ptr<const set_builder::TradSet> set) {
    if (!sfId_) throw StateError("No SoundFont is loaded");
    const ChannelSoundSettings settings = channelSoundSettings();
    const bool builtIn = loadedSoundfontName_ == builtInSoundfontName.toString();
    channels::EncodableList entries;
    for (const auto& [channel, program] : channelPrograms.entries())
        entries.emplace_back(
            synth_arguments::programEntry(
                channelProgramConfig(channel, program, *set, settings, builtIn)));
    // The reverb travels with the programs, so an applied batch needs no setReverb call
    // afterwards.
    QFuture<EncodableValue> pending = synthChannel_.configureAudioPrograms(
        *sfId_, std::move(entries), reverbEnabled_, reverbRoomSize_, reverbLevel_);
    const EncodableValue answer = co_await pending;
    const EncodableValue* applied = answer.find("applied");
    co_return applied != nullptr && applied->getIf<bool>() != nullptr&& * applied->getIf<bool>();
}

// Without onlyChannels it configures the whole take, by one batch if the host can do it; with
// onlyChannels it sends single calls for those channels alone and leaves the notice and the reverb
// untouched.
concurrency::UiTask<void> AudioPlaybackController::configurePrograms(
    arrangement::ChannelProgramMap channelPrograms, std::shared_ptr<const set_builder::TradSet> set,
    std::optional<std::set<int>> onlyChannels) {
    if (!onlyChannels) noticeMessage_.reset();
    if (!onlyChannels && batchConfiguration_ != BatchConfiguration::unavailable) {
        bool applied = false;
        try {
            QFuture<bool> batch = configureProgramsBatch(channelPrograms, set);
            applied = co_await batch;
        } catch (const platform::MissingPluginError&) {
            applied = false;
        }
        // The answer is remembered, so a host that lacks the batch is asked once and later full
        // configurations go straight to the loop. Any error other than a missing plug-in leaves
        // before this line and the state stays as it was.
        batchConfiguration_ =
            applied ? BatchConfiguration::available : BatchConfiguration::unavailable;
        if (applied) co_return;
    }
    if (!sfId_) throw StateError("No SoundFont is loaded");
    const ChannelSoundSettings settings = channelSoundSettings();
    for (const auto& [channel, program] : channelPrograms.entries()) {
        if (onlyChannels && !onlyChannels->contains(channel)) continue;
        // A copy keeps one id for all messages of this channel, even if the member changes during
        // a wait.
        const std::int32_t sfId = *sfId_;
        const ChannelPreset preset = presetFor(channel, program, *set);
        co_await synthBridge_.selectInstrument(preset.bank, channel, preset.program, sfId);
        // The cue channel has its own gain and stays dry: pan 64 is the centre of 0 to 127,
        // expression is full and both effect sends are 0. It skips the tone balance and bend
        // set-up below.
        if (channel == cueChannel) {
            co_await configureCueGain(true);
            co_await synthBridge_.controlChange(channel, 10, sfId, 64);
            co_await synthBridge_.controlChange(channel, 11, sfId, 127);
            co_await synthBridge_.controlChange(channel, 91, sfId, 0);
            co_await synthBridge_.controlChange(channel, 93, sfId, 0);
            continue;
        }
        const int base = logicalProgram(program);
        co_await synthBridge_.controlChange(channel, 91, sfId,
                                            reverbSendFor(program, settings.reverbStrength));
        co_await synthBridge_.controlChange(channel, 93, sfId,
                                            chorusSendFor(*set, program, settings.chorusSends));
        // The test uses the logical program, so every program that logicalProgram maps to 110 gets
        // the fiddle's release time.
        if (base == 110) co_await synthBridge_.controlChange(channel, 72, sfId, fiddleReleaseTime);
        co_await synthBridge_.controlChange(channel, 7, sfId, channelVolume(*set, program));
        co_await synthBridge_.controlChange(channel, 10, sfId,
                                            channelPan(*set, program, settings.stereoWidth));
        // Modulation is set to 0 so that a value left by an earlier take does not sound in this
        // one.
        co_await synthBridge_.controlChange(channel, 1, sfId, 0);
        co_await applyToneBalanceForChannel(channel, program, preset.bank);
        // The bend range is set first and the wheel then centred, which clears a bend left on the
        // channel. Programs with a range of 0 need neither message.
        if (pitchBendRangeFor(program) > 0) {
            co_await synthBridge_.setPitchBendRange(channel, sfId);
            co_await synthBridge_.pitchBend(channel, sfId, kBendCentre);
        }
    }
    if (!onlyChannels)
        co_await synthBridge_.setReverb(reverbEnabled_, reverbLevel_, reverbRoomSize_);
}

}  // namespace reelvane::playback
