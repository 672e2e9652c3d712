#include "host.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_map>

#include "channel_arguments.h"
#include "event_application.h"

namespace reelvane::host {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

constexpr const char* kNotInitializedCode = "not_initialized";
constexpr const char* kNotInitializedMessage = "Initialize Windows audio first";
constexpr const char* kChannelCode = "channel";
constexpr const char* kChannelMessage = "Invalid MIDI channel";
constexpr const char* kAudioInitCode = "audio_init";
constexpr const char* kSynthFailedMessage = "Unable to start the synthesizer";
/// The details of an "audio_init" answer whose synthesizer stays for offline work.
constexpr const char* kSynthesizerRunningKey = "synthesizerRunning";
/// The answer to a successful "init": how long after rendering the live output's sound is
/// heard, so that the application can show the place being heard rather than the one being
/// rendered.
constexpr const char* kOutputLatencyKey = "outputLatencyMilliseconds";
/// The call on the recovery channel that tells the application its live output has failed.
constexpr const char* kOutputFailedMethod = "audioOutputFailed";
constexpr const char* kOutputLostMessage = "The audio output stopped: the sound server went away";
constexpr const char* kOutputStalledMessage =
    "The audio output stopped taking sound: the sound server does not answer";
constexpr const char* kClosedWhileOpeningMessage =
    "The synthesizer was closed while its audio output opened";

constexpr int kDefaultPolyphony = 96;
constexpr int kDefaultBufferSize = 128;
constexpr int kMinimumPeriodSize = 128;

/// The methods that play live and so need an audio output.
bool PlaysLive(std::string_view name) {
    return name == "playNote" || name == "beginScheduledEvents" || name == "scheduleEvents";
}

/// "Unable to open the audio output (PulseAudio, ALSA)", naming the drivers tried.
std::string NoOutputMessage() {
    std::string tried;
    for (const std::string& driver : PreferredAudioDrivers()) {
        if (!tried.empty()) tried += ", ";
        tried += driver == "pulseaudio" ? "PulseAudio" : driver == "alsa" ? "ALSA" : driver;
    }
    return "Unable to open the audio output (" + tried + ")";
}

}  // namespace

Host::Host(channels::PluginRegistrar& registrar, AudioOutputFactory openOutput)
    : registrar_(registrar),
      openOutput_(std::move(openOutput)),
      mixer_(std::make_unique<MixerState>()),
      renderTarget_{&mutex_, nullptr, mixer_.get(), &eventQueue_},
      aliveToken_(std::make_shared<Host*>(this)) {
    InitMixerState(*mixer_);
    const auto addChannel = [this](const char* name, auto handler) {
        auto channel = std::make_unique<channels::MethodChannel>(registrar_.messenger(), name);
        channel->setMethodCallHandler(
            [this, handler](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                (this->*handler)(call, std::move(result));
            });
        channels_.push_back(std::move(channel));
    };
    addChannel(kSynthChannelName, &Host::HandleSynthCall);
    channels_.back()->setMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            HandleSynthCall(call, std::move(result));
        },
        {"renderAudioFile"},
        [this](channels::MethodChannel::EncodedCall call, std::unique_ptr<MethodResult> result) {
            StartAudioExport(std::move(call), std::move(result));
        });
    addChannel(kFilesChannelName, &Host::HandleFilesCall);
    addChannel(kPowerChannelName, &Host::HandlePowerCall);
    filesChannel_ = channels_[1].get();
    std::weak_ptr<Host*> alive = aliveToken_;
    registrar_.hostServices().setOpenedFileHandler([alive](const std::string& path) {
        if (const auto host = alive.lock()) (*host)->AnnounceOpenedFile(path);
    });
}

Host::~Host() {
    // A completion posted from here on finds no host.
    aliveToken_.reset();
    exportStatus_.cancelRequested = true;
    if (exportThread_.joinable()) exportThread_.join();
    if (openedFileThread_.joinable()) openedFileThread_.join();
    ShutdownSynth();
    // A SoundFont still loading is waited for: its thread holds a scratch synthesizer.
    if (soundFontLoader_.joinable()) soundFontLoader_.join();
    for (SoundfontLoad& load : soundFontLoads_) {
        if (load.scratch != nullptr) delete_fluid_synth(load.scratch);
        if (load.settings != nullptr) delete_fluid_settings(load.settings);
    }
    registrar_.hostServices().setOpenedFileHandler({});
    // A keep-awake request never outlives the plug-in.
    registrar_.hostServices().setIdleInhibited(false);
    // Dropped without an answer, the sink tells the waiting caller that no answer will come.
    pendingExportResult_.reset();
}

Host::SynthMethod Host::FindSynthMethod(std::string_view name) {
    static const std::unordered_map<std::string_view, SynthMethod> kTable = {
        {"loadSoundfont", &Host::LoadSoundfont},
        {"unloadSoundfont", &Host::UnloadSoundfont},
        {"selectInstrument", &Host::SelectInstrument},
        {"playNote", &Host::PlayNote},
        {"stopNote", &Host::StopNote},
        {"stopAllNotes", &Host::StopAllNotes},
        {"panic", &Host::StopAllNotes},
        {"controlChange", &Host::ControlChange},
        {"pitchBend", &Host::PitchBend},
        {"setPitchBendRange", &Host::SetPitchBendRange},
        {"channelPressure", &Host::ChannelPressure},
        {"keyPressure", &Host::KeyPressure},
        {"setMasterGain", &Host::SetMasterGain},
        {"setChannelGain", &Host::SetChannelGain},
        {"setChannelEqualizer", &Host::SetChannelEqualizer},
        {"setReverb", &Host::SetReverb},
        {"setChorus", &Host::SetChorus},
        {"beginScheduledEvents", &Host::BeginScheduledEvents},
        {"scheduleEvents", &Host::ScheduleEvents},
        {"configureAudioPrograms", &Host::ConfigureAudioPrograms},
        {"setTransportGain", &Host::SetTransportGain},
        {"setStageSway", &Host::SetStageSway},
        {"restoreStageSway", &Host::RestoreStageSway},
    };
    const auto found = kTable.find(name);
    return found != kTable.end() ? found->second : nullptr;
}

void Host::HandleSynthCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    const std::string& name = call.method();
    const EncodableMap& arguments = ArgumentMap(call.arguments());
    if (name == "configureAudioSession") {
        result->success();
        return;
    }
    if (name == "getAudioExportProgress") {
        result->success(EncodableValue(exportStatus_.progress.load()));
        return;
    }
    if (name == "cancelAudioExport") {
        exportStatus_.cancelRequested = true;
        result->success();
        return;
    }
    if (name == "init") {
        Init(arguments, std::move(result));
        return;
    }
    if (name == "reopenOutput") {
        ReopenOutput(std::move(result));
        return;
    }
    if (name == "dispose") {
        ShutdownSynth();
        result->success();
        return;
    }
    if (name == "cancelScheduledEventsAndDrain") {
        CancelScheduledEventsAndDrain(arguments, *result);
        return;
    }
    const SynthMethod method = FindSynthMethod(name);
    if (method == nullptr) {
        result->notImplemented();
        return;
    }
    if (synth_ == nullptr) {
        result->error(kNotInitializedCode, kNotInitializedMessage);
        return;
    }
    // Every table method is checked, also those that play on no channel.
    const SynthCall synthCall{arguments, IntArgument(arguments, "channel", 0),
                              IntArgument(arguments, "key", 0)};
    if (!IsGroupChannel(synthCall.channel)) {
        result->error(kChannelCode, kChannelMessage);
        return;
    }
    if (!liveOutputError_.empty() && PlaysLive(name)) {
        result->error(kAudioInitCode, liveOutputError_);
        return;
    }
    if (method == &Host::LoadSoundfont) {
        StartSoundfontLoad(arguments, std::move(result));
        return;
    }
    (this->*method)(synthCall, *result);
}

void Host::HandlePowerCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method() != "setIdleTimerDisabled") {
        result->notImplemented();
        return;
    }
    // Only the bare boolean true holds the inhibit; anything else releases it.
    const auto* flag = call.arguments().getIf<bool>();
    registrar_.hostServices().setIdleInhibited(flag != nullptr && *flag);
    result->success();
}

void Host::Init(const EncodableMap& arguments, std::unique_ptr<MethodResult> result) {
    ShutdownSynth();
    {
        const std::lock_guard lock(mutex_);
        InitMixerState(*mixer_);
        // The new synthesizer's first block is the next frame the output renders.
        eventQueue_.StartSynthBlocks();
    }
    settings_ = new_fluid_settings();
    if (settings_ != nullptr) {
        fluid_settings_setnum(settings_, "synth.sample-rate", kSampleRate);
        fluid_settings_setint(settings_, "synth.midi-channels", 32);
        fluid_settings_setint(settings_, "synth.audio-groups", kGroupCount);
        fluid_settings_setint(settings_, "synth.audio-channels", kGroupCount);
        fluid_settings_setint(settings_, "synth.effects-groups", kGroupCount);
        fluid_settings_setint(settings_, "synth.polyphony",
                              IntArgument(arguments, "polyphony", kDefaultPolyphony));
        // The callback renders a period at a time; the output keeps enough periods queued
        // for the latency a busy desktop's sound server needs.
        const int period =
            std::max(IntArgument(arguments, "bufferSize", kDefaultBufferSize), kMinimumPeriodSize);
        fluid_settings_setint(settings_, "audio.period-size", period);
        fluid_settings_setint(settings_, "audio.periods", LiveOutputPeriods(period, kSampleRate));
        fluid_settings_setstr(settings_, "audio.driver", PreferredAudioDrivers().front().c_str());
        synth_ = new_fluid_synth(settings_);
    }
    if (synth_ == nullptr) {
        ShutdownSynth();
        result->error(kAudioInitCode, kSynthFailedMessage);
        return;
    }
    PrimeReverbSends(synth_);
    // The synthesizer keeps its 17 groups; the output opens one stereo pair.
    fluid_settings_setint(settings_, "synth.audio-channels", 1);
    StartLiveOutput(std::move(result));
}

void Host::ReopenOutput(std::unique_ptr<MethodResult> result) {
    if (synth_ == nullptr) {
        result->error(kNotInitializedCode, kNotInitializedMessage);
        return;
    }
    // An output that plays, or one opening, stays: a second opening would close the first.
    if (liveOutputError_.empty() && liveOutput_ != nullptr) {
        if (pendingInitResult_ != nullptr) {
            result->error(kAudioInitCode, "The audio output is opening");
            return;
        }
        if (AudioOutput* output = liveOutput_->output()) {
            result->success(
                EncodableMap{{kOutputLatencyKey, EncodableValue(output->latencyMilliseconds())}});
            return;
        }
    }
    CloseLiveOutput();
    // The synthesizer, its SoundFonts, channels and mixer stay as they are; its blocks go on
    // counting from where they were, since the frames it rendered are still counted.
    {
        const std::lock_guard lock(mutex_);
        eventQueue_.ClearQueue();
    }
    StartLiveOutput(std::move(result));
}

void Host::StartLiveOutput(std::unique_ptr<MethodResult> result) {
    renderTarget_.synth = synth_;
    // A sound server that takes the connection and never answers would hold the caller for
    // as long as it stays silent: the output opens on a thread of its own, and the answer
    // comes when it has opened, failed, or taken longer than the limit.
    liveOutput_ = LiveOutputOpening::Start(openOutput_, settings_);
    pendingInitResult_ = std::move(result);
    openingSupervisor_ = std::thread([opening = liveOutput_, limit = outputOpenLimit_,
                                      token = std::weak_ptr<Host*>(aliveToken_),
                                      &runner = registrar_.platformTaskRunner()]() mutable {
        opening->WaitFor(limit);
        // The host joins this thread before it goes, but the task may run later.
        runner.postTask([token = std::move(token), opening = std::move(opening)] {
            if (const std::shared_ptr<Host*> host = token.lock())
                (*host)->HandleOutputOpened(opening);
        });
    });
}

void Host::ShutdownSynth() {
    // The output goes first: its thread is the only other user of the synthesizer.
    CloseLiveOutput();
    renderTarget_.synth = nullptr;
    {
        const std::lock_guard lock(mutex_);
        eventQueue_.ClearQueue();
    }
    if (synth_ != nullptr) {
        delete_fluid_synth(synth_);
        synth_ = nullptr;
    }
    if (settings_ != nullptr) {
        delete_fluid_settings(settings_);
        settings_ = nullptr;
    }
    for (const auto& [scratch, scratchSettings] : soundFontHolders_) {
        delete_fluid_synth(scratch);
        delete_fluid_settings(scratchSettings);
    }
    soundFontHolders_.clear();
    // Loads for this synthesizer still running or waiting are dropped when they end.
    ++synthGeneration_;
    soundFontId_ = -1;
    liveOutputError_.clear();
}

void Host::HandleOutputOpened(const std::shared_ptr<LiveOutputOpening>& opening) {
    // An opening replaced or closed since has been answered already.
    if (opening != liveOutput_ || pendingInitResult_ == nullptr) return;
    if (openingSupervisor_.joinable()) openingSupervisor_.join();
    const std::unique_ptr<MethodResult> result = std::move(pendingInitResult_);
    if (AudioOutput* output = liveOutput_->output()) {
        liveOutputError_.clear();
        liveOutput_->Adopt(&renderTarget_);
        output->setFailureHandler([token = std::weak_ptr<Host*>(aliveToken_), opening,
                                   &runner = registrar_.platformTaskRunner()] {
            runner.postTask([token, opening] {
                if (const std::shared_ptr<Host*> host = token.lock())
                    (*host)->HandleOutputFailed(opening, kOutputLostMessage);
            });
        });
        StartStallWatcher();
        result->success(
            EncodableMap{{kOutputLatencyKey, EncodableValue(output->latencyMilliseconds())}});
        return;
    }
    // No output (none opened, or none within the limit): a machine without a sound device
    // still exports, so the synthesizer stays for SoundFonts, configuration and offline
    // rendering, and live playback is refused.
    CloseLiveOutput();
    renderTarget_.synth = nullptr;
    liveOutputError_ = NoOutputMessage();
    result->error(kAudioInitCode, liveOutputError_,
                  EncodableValue(EncodableMap{{kSynthesizerRunningKey, true}}));
}

void Host::HandleOutputFailed(const std::shared_ptr<LiveOutputOpening>& opening,
                              const char* message) {
    if (opening != liveOutput_ || synth_ == nullptr) return;
    CloseLiveOutput();
    renderTarget_.synth = nullptr;
    {
        const std::lock_guard lock(mutex_);
        eventQueue_.ClearQueue();
    }
    liveOutputError_ = message;
    // The application listens on the recovery channel as the handler of its calls.
    channels::MethodChannel(registrar_.messenger(), kSynthRecoveryChannelName)
        .invokeMethod(kOutputFailedMethod,
                      EncodableMap{{"message", EncodableValue(liveOutputError_)}},
                      [](const channels::MethodResponse&) {});
}

void Host::CheckOutputStall() {
    if (liveOutput_ == nullptr || synth_ == nullptr || !liveOutputError_.empty() ||
        pendingInitResult_ != nullptr || liveOutput_->output() == nullptr) {
        return;
    }
    bool playing = false;
    {
        // Never waits: a mutex held means an output rendering (so not stalled) or a handler at
        // work; the next look comes soon.
        const std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        playing = eventQueue_.active();
    }
    if (stallWatch_.Stalled(stallClock_(), liveOutput_->framesTaken(), playing)) {
        const std::shared_ptr<LiveOutputOpening> stalled = liveOutput_;
        HandleOutputFailed(stalled, kOutputStalledMessage);
    }
}

void Host::StartStallWatcher() {
    StopStallWatcher();
    stallWatch_ = OutputStallWatch();
    {
        const std::lock_guard lock(stallWatcherMutex_);
        stallWatcherStop_ = false;
    }
    stallWatcher_ = std::thread([this, token = std::weak_ptr<Host*>(aliveToken_),
                                 &runner = registrar_.platformTaskRunner()] {
        std::unique_lock lock(stallWatcherMutex_);
        while (!stallWatcherWake_.wait_for(lock, kOutputStallCheckInterval,
                                           [this] { return stallWatcherStop_; })) {
            runner.postTask([token] {
                if (const std::shared_ptr<Host*> host = token.lock()) (*host)->CheckOutputStall();
            });
        }
    });
}

void Host::StopStallWatcher() {
    if (!stallWatcher_.joinable()) return;
    {
        const std::lock_guard lock(stallWatcherMutex_);
        stallWatcherStop_ = true;
    }
    stallWatcherWake_.notify_all();
    stallWatcher_.join();
}

void Host::CloseLiveOutput() {
    StopStallWatcher();
    if (liveOutput_ != nullptr) {
        liveOutput_->Close();
        liveOutput_.reset();
    }
    if (openingSupervisor_.joinable()) openingSupervisor_.join();
    if (pendingInitResult_ != nullptr) {
        const std::unique_ptr<MethodResult> result = std::move(pendingInitResult_);
        result->error(kAudioInitCode, kClosedWhileOpeningMessage);
    }
}

void RegisterHost(channels::PluginRegistrar& registrar) {
    registrar.addPlugin(std::make_unique<Host>(registrar));
}

void RegisterWithRegistrarRef(ReelVanePluginRegistrarRef registrar) noexcept {
    if (registrar == nullptr) return;
    // The runner passes its registrar's PluginRegistrar base pointer unchanged.
    auto& target = *reinterpret_cast<channels::PluginRegistrar*>(registrar);
    try {
        RegisterHost(target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ReelVane host plug-in registration failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ReelVane host plug-in registration failed\n");
    }
}

}  // namespace reelvane::host
