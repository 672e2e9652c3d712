/*
 * Translates sound settings to and from their stored names and turns an output profile into
 * concrete reverb, width, compressor and low-cut values. The functions keep no state and work from
 * constant tables and switches. A profile, for instance one picked by resolveAudioOutputProfile
 * from the device and output kind, becomes numbers in forProfile, while panWithStereoWidth and
 * instrumentOutputGainDb are separate per-channel calculations.
 */
#include "core/playback/audio_output_profile.h"

#include "core/foundation/rounding.h"

#include <algorithm>
#include <array>

namespace reelvane::playback {

namespace {

// An entry's position is the numeric value of its enumerator, here and in the two tables below.
// Reordering a table or its enumeration alone would make stored names load as other settings.
constexpr std::array<QStringView, 5> profileNames{u"auto", u"proSpeaker", u"headphones",
                                                  u"bluetooth", u"mobileSpeakerSafe"};
constexpr std::array<QStringView, 3> strengthNames{u"small", u"medium", u"large"};
constexpr std::array<QStringView, 3> roomNames{u"bedroom", u"hall", u"largeHall"};

// The index of the matching name becomes the enumerator: "largeHall" is found at 2 in roomNames
// and gives ReverbRoom::largeHall. The comparison is case-sensitive, so "Hall" gives the fallback.
template <typename Enum, std::size_t N>
Enum fromStorage(const std::array<QStringView, N>& names, QStringView name, Enum fallback) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<Enum>(i);
    return fallback;
}

}  // namespace

QString audioOutputProfileName(AudioOutputProfile profile) {
    return profileNames[static_cast<std::size_t>(profile)].toString();
}

QString reverbStrengthName(ReverbStrength strength) {
    return strengthNames[static_cast<std::size_t>(strength)].toString();
}

QString reverbRoomName(ReverbRoom room) {
    return roomNames[static_cast<std::size_t>(room)].toString();
}

ReverbStrength reverbStrengthFromStorage(QStringView name) {
    return fromStorage(strengthNames, name, ReverbStrength::medium);
}

ReverbRoom reverbRoomFromStorage(QStringView name) {
    return fromStorage(roomNames, name, ReverbRoom::hall);
}

double reverbStrengthFactor(ReverbStrength strength) {
    switch (strength) {
        case ReverbStrength::small:
            return 0.5;
        case ReverbStrength::medium:
            return 1.0;
        case ReverbStrength::large:
            return 1.5;
    }
    // Reached only by a value outside the enumerators; it counts as medium.
    return 1.0;
}

AppliedAudioOutputProfile AppliedAudioOutputProfile::forProfile(
    AudioOutputProfile profile, ReverbStrength strength, std::optional<ReverbRoom> room,
    std::optional<bool> builtInSpeaker) {
    const bool mobile = profile == AudioOutputProfile::mobileSpeakerSafe;
    // A given flag overrides the guess from the profile, so headphones with the flag true take the
    // speaker's lower reverb level.
    const bool speaker =
        builtInSpeaker.value_or(mobile || profile == AudioOutputProfile::proSpeaker);
    AppliedAudioOutputProfile applied;
    applied.profile = profile;
    applied.compressorEnabled = mobile;
    applied.lowCutEnabled = mobile;
    switch (room.value_or(ReverbRoom::hall)) {
        case ReverbRoom::bedroom:
            applied.reverbRoomSize = 0.1;
            break;
        case ReverbRoom::hall:
            applied.reverbRoomSize = 0.325;
            break;
        case ReverbRoom::largeHall:
            applied.reverbRoomSize = 0.55;
            break;
    }
    // For example, mobileSpeakerSafe at large gives 0.1 x 1.5 = 0.15, and headphones at small give
    // 0.2 x 0.5 = 0.1.
    applied.reverbLevel = (speaker ? 0.1 : 0.2) * reverbStrengthFactor(strength);
    applied.stereoWidth = mobile ? 0.7 : 1.0;
    return applied;
}

bool isKnownProIPhone(QStringView deviceIdentifier) {
    static constexpr std::array<QStringView, 6> known{u"iPhone16,1", u"iPhone16,2", u"iPhone17,1",
                                                      u"iPhone17,2", u"iPhone18,1", u"iPhone18,2"};
    return std::find(known.begin(), known.end(), deviceIdentifier) != known.end();
}

AudioOutputProfile resolveAudioOutputProfile(QStringView deviceIdentifier, QStringView outputKind) {
    if (outputKind == u"bluetooth") return AudioOutputProfile::bluetooth;
    if (outputKind == u"headphones") return AudioOutputProfile::headphones;
    if (outputKind == u"builtInSpeaker")
        return isKnownProIPhone(deviceIdentifier) ? AudioOutputProfile::proSpeaker
                                                  : AudioOutputProfile::mobileSpeakerSafe;
    return AudioOutputProfile::proSpeaker;
}

int panWithStereoWidth(int pan, double width) {
    const int clampedPan = std::clamp(pan, 0, 127);
    const double clampedWidth = std::clamp(width, 0.0, 1.0);
    // Scales the distance from the centre, 64. At width 0.7, pan 127 gives 64 + 63 x 0.7 = 108.1,
    // so 108, and pan 0 gives 64 - 44.8 = 19.2, so 19; width 0 puts every pan at 64.
    const auto result = roundToInt(64.0 + (clampedPan - 64) * clampedWidth);
    return static_cast<int>(std::clamp<std::int64_t>(result, 0, 127));
}

double instrumentOutputGainDb(int program, int bank) {
    switch (program) {
        case 110:
        case 410:
        case 411:
        case 412:
            // The only group where the bank matters: bank 39 gives 4 dB, bank 40 gives 1 dB.
            return bank >= 32 && bank <= 39 ? 4.0 : 1.0;
        case 24:
        case 25:
        case 26:
        case 126:
            return 1.0;
        case 78:
        case 178:
        case 278:
        case 378:
            return 3.0;
        default:
            return 0.0;
    }
}

}  // namespace reelvane::playback
