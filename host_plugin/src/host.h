// The plug-in object: owns the live synthesizer, its audio output, the channel mixer, the
// queue of scheduled events and the three method channels the application talks through.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fluidsynth/types.h>

#include "audio_export.h"
#include "audio_output.h"
#include "channels/encodable_value.h"
#include "channels/method_call.h"
#include "channels/method_channel.h"
#include "channels/method_result.h"
#include "channels/plugin_registrar.h"
#include "live_output_opening.h"
#include "mixer_state.h"
#include "output_stall_watch.h"
#include "reelvane/host_plugin.h"
#include "render_callback.h"
#include "scheduled_event_queue.h"

namespace reelvane::host {

inline constexpr const char* kSynthChannelName = "synth_bridge";
inline constexpr const char* kFilesChannelName = "com.kestrow.reelvane/files";
inline constexpr const char* kPowerChannelName = "com.kestrow.reelvane/power";
/// The channel of the calls the host makes to the application.
inline constexpr const char* kSynthRecoveryChannelName = "synth_bridge/recovery";

/// How long "init" waits for the live output before it answers without one.
inline constexpr std::chrono::milliseconds kOutputOpenLimit{4000};

/// Owns everything the plug-in does, for the life of the registrar that holds it. Channel
/// handlers run on the platform thread one at a time; the audio output's thread runs the
/// render callback, which holds `mutex` for each whole buffer. `mutex` guards the mixer, the
/// event queue and the stored reverb settings; handlers that change those take it, the others
/// call FluidSynth (thread-safe by its default setting) without it. The synthesizer, its
/// settings and its output exist together or not at all.
class Host : public channels::Plugin {
public:
    /// Creates the synth, files and power channels, in that order, on the registrar's
    /// messenger. The synthesizer starts only with the "init" method. `openOutput` opens the
    /// live audio output.
    explicit Host(channels::PluginRegistrar& registrar,
                  AudioOutputFactory openOutput = OpenLiveAudioOutput);
    /// Cancels and waits for an export, stops the synthesizer, releases the idle inhibit and
    /// drops a still-pending export answer (whose caller then gets the unanswered error).
    ~Host() override;

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void HandleSynthCall(const channels::MethodCall& call,
                         std::unique_ptr<channels::MethodResult> result);
    void HandleFilesCall(const channels::MethodCall& call,
                         std::unique_ptr<channels::MethodResult> result);
    void HandlePowerCall(const channels::MethodCall& call,
                         std::unique_ptr<channels::MethodResult> result);

    /// Read-only views for tests; read them on the platform thread or after a call's answer
    /// (and under `mutex()` while an audio output runs).
    fluid_synth_t* synth() const { return synth_; }
    const MixerState& mixer() const { return *mixer_; }
    const ScheduledEventQueue& eventQueue() const { return eventQueue_; }
    std::mutex& mutex() { return mutex_; }
    std::int32_t soundFontId() const { return soundFontId_; }
    const std::string& soundFontPath() const { return soundFontPath_; }
    double masterGain() const { return masterGain_; }
    const channels::EncodableMap& reverbSettings() const { return reverbSettings_; }
    /// Why live playback is refused although the synthesizer runs (no audio output opened),
    /// or empty text.
    const std::string& liveOutputError() const { return liveOutputError_; }
    /// Whether an export's answer is still owed.
    bool exportPending() const { return pendingExportResult_ != nullptr; }
    /// Whether an "init" still waits for its live output.
    bool outputOpening() const { return pendingInitResult_ != nullptr; }
    /// How long "init" waits for the live output (`kOutputOpenLimit` unless a test sets it).
    void setOutputOpenLimit(std::chrono::milliseconds limit) { outputOpenLimit_ = limit; }
    /// The clock the stall of the live output is measured on (the steady clock unless a test
    /// sets its own).
    void setStallClock(std::function<std::chrono::steady_clock::time_point()> clock) {
        stallClock_ = std::move(clock);
    }
    /// Looks once at the open live output: one that has taken no frames for
    /// `kOutputStallLimit` while a take plays (the event queue is open) is handled as failed.
    /// Platform thread; while an output is open, a watcher thread asks for it every
    /// `kOutputStallCheckInterval`.
    void CheckOutputStall();
    /// Whether a file opened while the program runs is still to be read or announced.
    bool openedFileBusy() const {
        return openedFileReadPosted_ || openedFileReading_ || !openedFilesWaiting_.empty();
    }

    /// One synth-channel call as a table method receives it: the arguments and the channel
    /// and key every table method reads.
    struct SynthCall {
        const channels::EncodableMap& arguments;
        std::int32_t channel;
        std::int32_t key;
    };
    using SynthMethod = void (Host::*)(const SynthCall& call, channels::MethodResult& result);

private:
    static SynthMethod FindSynthMethod(std::string_view name);

    // The offline export: started on the platform thread, decoded and rendered on
    // `exportThread_` (a long set's call holds millions of rows: reading them on the platform
    // thread would hold the window), answered by `HandleExportDone` on the platform thread.
    void StartAudioExport(channels::MethodChannel::EncodedCall call,
                          std::unique_ptr<channels::MethodResult> result);
    void HandleExportDone();

    // The files channel.
    void TakePendingReelVaneImport(channels::MethodResult& result);
    void SaveSharedFile(const channels::EncodableMap& arguments, channels::MethodResult& result);
    void ShareReelVane(const channels::EncodableMap& arguments, channels::MethodResult& result);
    /// Takes a share file named at start or opened while the program runs: every one is read
    /// in turn, in the order named, on `openedFileThread_`, and announced to the application,
    /// one that cannot be read as such; a path of another kind is dropped with a log line.
    void AnnounceOpenedFile(const std::string& path);
    /// Starts reading the first waiting file, unless a read runs (its end starts the next).
    void StartOpenedFileRead();
    /// On the platform thread once a read has ended: announces its file, then reads the next.
    void HandleOpenedFileRead();

    // Start and stop of the live synthesizer. "init" creates the synthesizer at once and opens
    // its output on a thread of its own, which `HandleOutputOpened` answers on the platform
    // thread, within `outputOpenLimit_`.
    void Init(const channels::EncodableMap& arguments,
              std::unique_ptr<channels::MethodResult> result);
    /// "reopenOutput": opens the live output again over the synthesizer that is open, which
    /// keeps its SoundFonts, channel set-up and block count; answered as "init" is.
    void ReopenOutput(std::unique_ptr<channels::MethodResult> result);
    /// Opens the live output over `synth_` on a thread of its own and answers `result` from
    /// `HandleOutputOpened`.
    void StartLiveOutput(std::unique_ptr<channels::MethodResult> result);
    void HandleOutputOpened(const std::shared_ptr<LiveOutputOpening>& opening);
    /// The open output failed (its sound server went away): closes it, refuses live playback
    /// from now on and tells the application. Platform thread.
    void HandleOutputFailed(const std::shared_ptr<LiveOutputOpening>& opening, const char* message);
    /// Starts and stops the thread that asks for `CheckOutputStall` while an output is open.
    void StartStallWatcher();
    void StopStallWatcher();
    /// Closes the live output, or gives up an opening; joins the opening's supervisor.
    void CloseLiveOutput();
    void ShutdownSynth();

    // SoundFonts load on a thread of their own, into a scratch synthesizer whose SoundFont the
    // live one then takes over: an SF3 file decodes all its samples while it loads, a second
    // and more for the built-in one, which the platform thread must not wait for.
    struct SoundfontLoad {
        std::string path;
        std::unique_ptr<channels::MethodResult> result;
        /// The live synthesizer the load is for; a load for one since replaced is dropped.
        std::uint64_t synthGeneration = 0;
        fluid_settings_t* settings = nullptr;
        fluid_synth_t* scratch = nullptr;
        int id = -1;
    };
    void StartSoundfontLoad(const channels::EncodableMap& arguments,
                            std::unique_ptr<channels::MethodResult> result);
    /// Starts the first waiting load on `soundFontLoader_` (none running).
    void RunNextSoundfontLoad();
    void HandleSoundfontLoaded();

    // Direct methods.
    void LoadSoundfont(const SynthCall& call, channels::MethodResult& result);
    void UnloadSoundfont(const SynthCall& call, channels::MethodResult& result);
    void SelectInstrument(const SynthCall& call, channels::MethodResult& result);
    void PlayNote(const SynthCall& call, channels::MethodResult& result);
    void StopNote(const SynthCall& call, channels::MethodResult& result);
    void StopAllNotes(const SynthCall& call, channels::MethodResult& result);
    void ControlChange(const SynthCall& call, channels::MethodResult& result);
    void PitchBend(const SynthCall& call, channels::MethodResult& result);
    void SetPitchBendRange(const SynthCall& call, channels::MethodResult& result);
    void ChannelPressure(const SynthCall& call, channels::MethodResult& result);
    void KeyPressure(const SynthCall& call, channels::MethodResult& result);

    // Scheduled events.
    void BeginScheduledEvents(const SynthCall& call, channels::MethodResult& result);
    void ScheduleEvents(const SynthCall& call, channels::MethodResult& result);
    /// Queues the rows of a batch when the queue accepts it; drops it otherwise.
    void QueueBatch(const channels::EncodableMap& arguments);
    void CancelScheduledEventsAndDrain(const channels::EncodableMap& arguments,
                                       channels::MethodResult& result);

    // Programs, mixer and effects.
    void ConfigureAudioPrograms(const SynthCall& call, channels::MethodResult& result);
    void SetMasterGain(const SynthCall& call, channels::MethodResult& result);
    void SetChannelGain(const SynthCall& call, channels::MethodResult& result);
    void SetChannelEqualizer(const SynthCall& call, channels::MethodResult& result);
    void SetReverb(const SynthCall& call, channels::MethodResult& result);
    void SetChorus(const SynthCall& call, channels::MethodResult& result);
    void SetTransportGain(const SynthCall& call, channels::MethodResult& result);
    void SetStageSway(const SynthCall& call, channels::MethodResult& result);
    void RestoreStageSway(const SynthCall& call, channels::MethodResult& result);
    /// Reverb on or off, room preset and level from `arguments`, kept whole for the export.
    /// Takes `mutex` itself.
    void ApplyReverbSettings(const channels::EncodableMap& arguments);

    channels::PluginRegistrar& registrar_;
    AudioOutputFactory openOutput_;
    std::vector<std::unique_ptr<channels::MethodChannel>> channels_;
    channels::MethodChannel* filesChannel_ = nullptr;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    /// The live output (or its opening); the output exists once the opening has ended.
    std::shared_ptr<LiveOutputOpening> liveOutput_;
    /// Waits for the opening within the limit, then posts `HandleOutputOpened`.
    std::thread openingSupervisor_;
    /// The answer owed to an "init" whose output is opening.
    std::unique_ptr<channels::MethodResult> pendingInitResult_;
    std::chrono::milliseconds outputOpenLimit_ = kOutputOpenLimit;
    std::function<std::chrono::steady_clock::time_point()> stallClock_ = [] {
        return std::chrono::steady_clock::now();
    };
    /// Platform thread only.
    OutputStallWatch stallWatch_;
    std::thread stallWatcher_;
    std::mutex stallWatcherMutex_;
    std::condition_variable stallWatcherWake_;
    bool stallWatcherStop_ = false;
    channels::EncodableMap reverbSettings_;
    /// Counts the live synthesizers made; a SoundFont load belongs to one of them.
    std::uint64_t synthGeneration_ = 0;
    /// The waiting loads; the first runs on `soundFontLoader_` once started.
    std::deque<SoundfontLoad> soundFontLoads_;
    bool soundFontLoading_ = false;
    std::thread soundFontLoader_;
    /// The scratch synthesizers of the SoundFonts the live synthesizer took over (they keep
    /// what those SoundFonts were read with); deleted after the live synthesizer.
    std::vector<std::pair<fluid_synth_t*, fluid_settings_t*>> soundFontHolders_;
    std::int32_t soundFontId_ = -1;
    std::string soundFontPath_;
    double masterGain_ = 1.5;
    std::unique_ptr<MixerState> mixer_;
    std::mutex mutex_;
    ScheduledEventQueue eventQueue_;
    /// What the render callback works on; its synthesizer is set before an output opens and
    /// cleared after the output is gone.
    RenderTarget renderTarget_;
    /// Set when "init" kept the synthesizer without a live output: the "audio_init" text.
    std::string liveOutputError_;
    std::thread exportThread_;
    /// The cancel switch and the progress of the export; the worker's only shared state
    /// besides `exportError_`.
    ExportStatus exportStatus_;
    /// Written by the worker only, read after it has been joined: the file written, and the
    /// failure (its code and text; an empty text means success).
    std::string exportOutputPath_;
    std::string exportErrorCode_;
    std::string exportError_;
    /// The answer owed to a running audio export.
    std::unique_ptr<channels::MethodResult> pendingExportResult_;
    /// Whether the share file named at start has been asked for.
    bool pendingImportTaken_ = false;
    /// Share files named and not yet read, in the order named, and whether a read is posted or
    /// running. Platform thread only.
    std::deque<std::string> openedFilesWaiting_;
    bool openedFileReadPosted_ = false;
    bool openedFileReading_ = false;
    /// Reads one opened file; joined before the next starts and when the host goes.
    std::thread openedFileThread_;
    /// What the read made of the file: written by `openedFileThread_` only, read after it
    /// has been joined.
    std::optional<channels::EncodableMap> openedFileAnnouncement_;
    /// Tasks posted to the platform thread hold this weakly and do nothing once it is gone.
    std::shared_ptr<Host*> aliveToken_;
};

/// Creates a `Host` for the registrar and hands it over; the registrar owns it from then on.
void RegisterHost(channels::PluginRegistrar& registrar);

/// The body of the exported registration entry: reads the registrar behind the C reference
/// (ignoring a null one) and registers the host. Never lets an exception escape; a failure is
/// printed as one line.
void RegisterWithRegistrarRef(ReelVanePluginRegistrarRef registrar) noexcept;

}  // namespace reelvane::host
