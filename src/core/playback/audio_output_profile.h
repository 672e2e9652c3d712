// The output profile the playback engine applies (reverb, stereo width, the device-side
// compressor and low cut), the setting enumerations with their stored names, the stereo-width
// pan helper and the channel gain of each instrument.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace reelvane::playback {

/// The output profile. `autoDetect` is stored as "auto" (the requested profile is always it).
enum class AudioOutputProfile { autoDetect, proSpeaker, headphones, bluetooth, mobileSpeakerSafe };
/// Reverb strength, in this order.
enum class ReverbStrength { small, medium, large };
/// Reverb room, in this order.
enum class ReverbRoom { bedroom, hall, largeHall };

/// Stored names: the member names ("proSpeaker", "largeHall"), "auto" for `autoDetect`.
QString audioOutputProfileName(AudioOutputProfile profile);
QString reverbStrengthName(ReverbStrength strength);
QString reverbRoomName(ReverbRoom room);
/// The strength whose stored name equals the text exactly, else medium.
ReverbStrength reverbStrengthFromStorage(QStringView name);
/// The room whose stored name equals the text exactly, else hall.
ReverbRoom reverbRoomFromStorage(QStringView name);

/// 0.5 for small, 1 for medium, 1.5 for large.
double reverbStrengthFactor(ReverbStrength strength);

/// What the controller actually applies.
struct AppliedAudioOutputProfile {
    AudioOutputProfile profile = AudioOutputProfile::proSpeaker;
    bool compressorEnabled = false;
    bool lowCutEnabled = false;
    double reverbRoomSize = 0.325;
    double reverbLevel = 0.2;
    double stereoWidth = 1.0;

    /// Room size 0.1, 0.325 or 0.55 by room (hall when not given); level 0.1 x strength factor
    /// on a built-in speaker, else 0.2 x factor (built-in speaker, when not given: true for
    /// mobileSpeakerSafe and proSpeaker); compressor and low cut only for mobileSpeakerSafe,
    /// which also narrows the stereo width to 0.7.
    static AppliedAudioOutputProfile forProfile(AudioOutputProfile profile, ReverbStrength strength,
                                                std::optional<ReverbRoom> room = std::nullopt,
                                                std::optional<bool> builtInSpeaker = std::nullopt);

    bool operator==(const AppliedAudioOutputProfile&) const = default;
};

/// True exactly for the device identifiers whose built-in speakers take the full profile.
bool isKnownProIPhone(QStringView deviceIdentifier);

/// "bluetooth" and "headphones" by their names; "builtInSpeaker" proSpeaker on a known device,
/// else mobileSpeakerSafe; any other kind proSpeaker.
AudioOutputProfile resolveAudioOutputProfile(QStringView deviceIdentifier, QStringView outputKind);

/// round(64 + (pan - 64) x width), pan clamped to 0..127, width to 0..1, halves away from
/// zero, clamped to 0..127.
int panWithStereoWidth(int pan, double width);

/// The channel gain in dB of a logical program: fiddle voices 4 on the calibrated banks 32 to
/// 39, else 1; guitar voices 1; whistle voices 3; everything else 0.
double instrumentOutputGainDb(int program, int bank);

}  // namespace reelvane::playback
