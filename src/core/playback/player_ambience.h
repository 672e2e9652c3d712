// The player's room ambience: its level setting, the gains it plays at, and the voice that
// plays the recording.
#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>

namespace reelvane::playback {

/// The ambience level the user chose; stored by name, `off` by default.
enum class PlayerAmbience { off, small, large };

/// The stored name: "off", "small" or "large".
QString name(PlayerAmbience level);
/// The level whose name equals `stored` exactly; none otherwise.
std::optional<PlayerAmbience> playerAmbienceFromName(const QString& stored);

/// The linear gain of a level: 0 for `off`, -7 dB for `small`, -4 dB for `large`.
double ambienceGain(PlayerAmbience level);

/// How much of the ambience is left as the take ends, from the end of the music `musicEndMs`,
/// the end of the take `takeEndMs` and the position `positionMs`: 1 until the music ends, then
/// falling linearly to 0 at the end of the take; 1 when the music end is below 1 or not before
/// the take's end.
double ambienceEndingGain(double musicEndMs, double takeEndMs, double positionMs);

/// One player of the ambience recording. UI thread only.
class AmbienceVoice {
public:
    virtual ~AmbienceVoice() = default;
    /// Loads a local file; the future gives its duration in milliseconds (0 when the player
    /// reports none) or fails.
    virtual QFuture<std::int64_t> load(const QString& path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekToStart() = 0;
    /// 0 to 1, linear.
    virtual void setVolume(double volume) = 0;
    /// Milliseconds from the start; the duration once the recording has played to its end,
    /// until it is sought again.
    virtual std::int64_t position() const = 0;
    /// Releases the player; nothing works afterwards.
    virtual void dispose() = 0;
};

}  // namespace reelvane::playback
