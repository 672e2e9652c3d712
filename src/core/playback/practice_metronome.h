// The practice metronome: its volumes with their stored names, the clicks it adds to a
// practice take, the next downbeat a switch-on waits for, and the cue channel's levels.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace reelvane::arrangement {
class MidiAction;
class PcArrangement;
}  // namespace reelvane::arrangement

namespace reelvane::playback {

/// The metronome's volume, in this order.
enum class MetronomeVolume { low, medium, high };

/// Stored names: the member names ("low", "medium", "high").
QString metronomeVolumeName(MetronomeVolume volume);
/// The volume whose stored name equals the text exactly, else medium.
MetronomeVolume metronomeVolumeFromStorage(QStringView name);
/// 0.7, 0.85 and 1.0.
double metronomeLevel(MetronomeVolume volume);
/// round(96 x level) on a downbeat, round(82 x level) on another pulse.
int metronomeVelocity(MetronomeVolume volume, bool downbeat);

/// The cue channel's volume (controller 7) and channel gain.
struct CueLevels {
    int volume = 0;
    double gainDb = 0.0;

    bool operator==(const CueLevels&) const = default;
};
/// The metronome's level (82, 0 dB) or the quieter count-in's (58, 0 dB).
CueLevels cueLevels(bool metronome);

/// The take with a click on every pulse of every tempo span (or on each written meter group's
/// onset) before the take's end, a downbeat click on each bar's first, on the cue channel set
/// to program 0. An opening pickup bar gets no clicks, nor does a span whose tempo, pulse or
/// bar is not finite and positive; clicks on one millisecond give one click. The work is
/// bounded by the take's length, however many pulses its tempo map holds. Pure.
arrangement::PcArrangement withPracticeMetronome(const arrangement::PcArrangement& arrangement,
                                                 MetronomeVolume volume);

/// The time of the first metronome downbeat (a cue-channel note-on of key 84), in list order,
/// after `position`; `fallback` + 1 when there is none.
std::int64_t nextPracticeMetronomeDownbeat(const std::vector<arrangement::MidiAction>& actions,
                                           std::int64_t position, std::int64_t fallback);

}  // namespace reelvane::playback
