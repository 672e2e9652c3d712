// What the application state needs of the playback controller.
#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/harmony/harmony_models.h"
#include "core/performance/instrument_tone_profile.h"
#include "core/playback/audio_output_profile.h"
#include "core/playback/playback_status.h"
#include "core/playback/practice_metronome.h"

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::state {

/// The narrow view of the playback controller that the state reads and drives. The state owns
/// it; pages use the controller itself.
class PlaybackPort {
public:
    using ListenerId = std::uint64_t;

    virtual ~PlaybackPort() = default;

    virtual playback::PlaybackStatus status() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isCountingIn() const = 0;
    virtual double positionMilliseconds() const = 0;
    /// Where the take stops: its effective end, or below 1 when it plays to its end.
    virtual double stopTimeMilliseconds() const = 0;
    virtual double durationMilliseconds() const = 0;
    /// The latest end of the take's music before its stop time; 0 when there is none.
    virtual double musicEndMilliseconds() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual std::optional<QString> noticeMessage() const = 0;
    /// The set of the current take; null while there is none.
    virtual std::shared_ptr<const set_builder::TradSet> currentSet() const = 0;
    /// The automatic ABC repair switch.
    virtual bool autoRepair() const = 0;
    virtual void setAutoRepair(bool enabled) = 0;

    // The sound settings, restored and changed by the state; none of the futures is awaited.
    /// Switches the practice metronome after the previous switch.
    virtual QFuture<void> configurePracticeMetronome(bool enabled,
                                                     playback::MetronomeVolume volume) = 0;
    virtual QFuture<void> setMidiExpressionBoost(int boost) = 0;
    /// 100, 150, 200, 250 or 300 Hz; anything else is taken as 100.
    virtual QFuture<void> setLowCutFrequency(int hz) = 0;
    virtual QFuture<void> setCc93Enabled(bool enabled) = 0;
    /// The automatic output profile.
    virtual QFuture<void> setAudioOutputProfile() = 0;
    virtual QFuture<void> setReverbStrength(playback::ReverbStrength strength) = 0;
    virtual QFuture<void> setReverbRoom(playback::ReverbRoom room) = 0;
    virtual QFuture<void> setToneBalanceSettings(performance::ToneBalanceSettings settings) = 0;
    /// Queues `set`'s global accompaniment, harmonised with `profile`, as a live change of the
    /// playing take; nothing while there is no current set.
    virtual void updateLiveAccompaniment(const set_builder::TradSet& set,
                                         harmony::HarmonyProfile profile) = 0;

    virtual ListenerId addListener(std::function<void()> listener) = 0;
    virtual void removeListener(ListenerId id) = 0;
    /// Stops playback and releases the synthesizer; nothing works afterwards.
    virtual void dispose() = 0;
};

}  // namespace reelvane::state
