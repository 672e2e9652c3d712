// The application's one synth facade: guards every call with an initialised state, forwards it
// to the platform layer and keeps the SoundFont files the synthesizer loads in a private cache.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/playback/synth_channel_arguments.h"

namespace reelvane::playback {

class SynthBridgePlatform;

/// The SoundFont cache file could not be written because the file system took no more bytes
/// (no space left, a quota, a file-size limit). `what()` names the file and the system's
/// words, for the log; the user is told `notEnoughSpaceMessage` instead.
class SoundfontCacheFull : public StateError {
public:
    using StateError::StateError;
    /// What the user reads when no SoundFont could be prepared for this reason.
    static constexpr const char* notEnoughSpaceMessage = "可用磁盘空间不足，无法准备音频。";
};

/// Talks to the synthesizer host. The host loads SoundFonts only from files, so every
/// SoundFont is first staged into the cache folder under a content-derived name, and deleted
/// when no loaded SoundFont uses it; every successful `init` starts from an empty folder.
/// The cache folder is private to the user (a shared temporary folder would let another user
/// plant a link and turn the wipe or the staging against another file). UI thread only;
/// operations interleave at their waits and touch the maps only between them.
class SynthBridge {
public:
    static constexpr const char* kNotInitialized =
        "SynthBridge is not initialized. Call init() first.";
    static constexpr const char* kAlreadyInitialized =
        "SynthBridge is already initialized. Call dispose() first if you want to re-initialize.";

    /// A bridge on `platform` (which must outlive it) that caches in `cacheFolder`.
    SynthBridge(SynthBridgePlatform& platform, QString cacheFolder);

    /// The program's one bridge: the program's platform layer, cached in the private cache
    /// folder "synth_bridge".
    static SynthBridge& shared();

    SynthBridge(const SynthBridge&) = delete;
    SynthBridge& operator=(const SynthBridge&) = delete;

    bool isInitialized() const { return initialized_; }
    /// Why the open synthesizer cannot play live, or none when it can (or is not open).
    const std::optional<QString>& liveOutputError() const { return liveOutputError_; }
    /// How long after the synthesizer renders a sound the listener hears it, as the open
    /// synthesizer's live output reported; 0 when unknown or not open.
    double outputLatencyMilliseconds() const { return outputLatencyMilliseconds_; }

    /// Opens the synthesizer (44100 Hz, 128 frames, 96 voices), then empties the cache folder.
    /// A failed opening leaves the bridge uninitialised and the folder untouched. A synthesizer
    /// that opened without a live output (no sound device) initialises the bridge for
    /// SoundFonts, configuration and offline rendering; `liveOutputError` then says why live
    /// playback is refused.
    concurrency::UiTask<void> init();
    /// Opens the live output again over the open synthesizer, keeping its SoundFonts and the
    /// cache folder; `liveOutputError` then says whether it plays live. Fails as the platform
    /// layer does (`platform::MissingPluginError` where the host cannot), the bridge staying
    /// open.
    concurrency::UiTask<void> reopenOutput();
    /// The open synthesizer's live output went away: live playback is refused with `message`
    /// until `reopenOutput` or a new `init` opens one.
    void markOutputLost(QString message);
    /// Forgets every SoundFont, closes the synthesizer, then empties the cache folder.
    concurrency::UiTask<void> dispose();
    /// Playback session without mixing or ducking; needs no opened synthesizer.
    concurrency::UiTask<void> configureAudioSession();

    /// Stages a copy of the file and loads it; answers the SoundFont's id.
    concurrency::UiTask<std::int32_t> loadSoundfontFile(QString path);
    /// Stages the bytes (flushed to disk) and loads them; answers the SoundFont's id.
    concurrency::UiTask<std::int32_t> loadSoundfontData(QByteArray bytes);
    /// Unloads the SoundFont, then releases its cache file (kept while another SoundFont uses
    /// it). A refused unload releases nothing.
    concurrency::UiTask<void> unloadSoundfont(std::int32_t sfId);

    concurrency::UiTask<void> selectInstrument(std::int32_t bank, std::int32_t channel,
                                               std::int32_t program, std::int32_t sfId);
    concurrency::UiTask<void> playNote(std::int32_t channel, std::int32_t key, std::int32_t sfId,
                                       std::int32_t velocity);
    concurrency::UiTask<void> stopNote(std::int32_t channel, std::int32_t key, std::int32_t sfId);
    concurrency::UiTask<void> stopAllNotes(std::int32_t sfId);
    concurrency::UiTask<void> controlChange(std::int32_t channel, std::int32_t controller,
                                            std::int32_t sfId, std::int32_t value);
    concurrency::UiTask<void> pitchBend(std::int32_t channel, std::int32_t sfId,
                                        std::int32_t value);
    /// Always two semitones.
    concurrency::UiTask<void> setPitchBendRange(std::int32_t channel, std::int32_t sfId);
    concurrency::UiTask<void> setChannelGain(std::int32_t channel, std::int32_t sfId,
                                             double gainDb);
    /// Bandwidths of another length than the frequencies are sent as 1.0 per frequency.
    concurrency::UiTask<void> setChannelEqualizer(std::vector<double> bandwidths,
                                                  std::int32_t channel,
                                                  std::vector<double> frequencies,
                                                  std::vector<double> gains, std::int32_t sfId);
    concurrency::UiTask<void> setReverb(bool enabled, double level, double roomSize);
    concurrency::UiTask<void> setMasterGain(double gain);

    /// Read-only views for tests.
    const QString& cacheFolder() const { return cacheFolder_; }
    const std::map<std::int32_t, QString>& soundfontPaths() const { return soundfontPaths_; }
    const std::map<QString, int>& fileUsers() const { return fileUsers_; }
    std::int64_t stagingCounter() const { return stagingCounter_; }

private:
    explicit SynthBridge(QString cacheFolder);

    SynthBridgePlatform& platform();
    void ensureInitialized() const;
    concurrency::UiTask<std::int32_t> loadTrackedSoundfont(QString file);
    /// On a worker: fills a new staging file with `writer` and renames it to the name `naming`
    /// gives; answers the final path.
    QFuture<QString> stageCacheFile(std::function<QString()> naming,
                                    std::function<void(const QString&)> writer);
    void releaseSoundfontFile(std::int32_t sfId);
    void wipeCacheDir();

    SynthBridgePlatform* platform_ = nullptr;
    QString cacheFolder_;
    bool initialized_ = false;
    std::optional<QString> liveOutputError_;
    double outputLatencyMilliseconds_ = 0.0;
    std::map<std::int32_t, QString> soundfontPaths_;
    std::map<QString, int> fileUsers_;
    std::int64_t stagingCounter_ = 0;
};

}  // namespace reelvane::playback
