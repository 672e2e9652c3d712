// What each MIDI channel of a take is set to: the SoundFont preset of its logical program and
// its volume, pan, effect sends, pitch-bend range, equaliser and gain, as both the one-call
// configuration and the call-by-call one send them.
#pragma once

#include "core/performance/instrument_tone_profile.h"
#include "core/playback/audio_output_profile.h"

#include <vector>

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::playback {

/// The bodhrán's channel.
inline constexpr int bodhranChannel = 9;
/// The cue channel of count-in and practice metronome.
inline constexpr int cueChannel = 15;
/// The cue level the practice metronome plays at: controller 7 and channel gain.
inline constexpr int cueVolume = 82;
inline constexpr double cueGainDb = 0.0;
/// The reverb send (controller 91) of every channel but the bodhrán's and the cue channel.
inline constexpr int standardReverbSend = 30;
/// Release time (controller 72) of fiddle channels.
inline constexpr int fiddleReleaseTime = 72;
/// The built-in SoundFont's file name.
inline constexpr QStringView builtInSoundfontName = u"reelvane.sf2";

/// The base program of a logical program: 25, 26 and 126 -> 24; 100 -> 0; 173 -> 73; 178, 278
/// and 378 -> 78; 410, 411 and 412 -> 110; any other itself. Mixes, tone balance, pans and
/// sends go by it, presets by the voice.
int logicalProgram(int program);

struct ChannelPreset {
    int bank = 0;
    int program = 0;

    bool operator==(const ChannelPreset&) const = default;
};

/// The SoundFont preset of a logical program on a channel. `builtInLoaded`: the loaded
/// SoundFont is the built-in one (its fiddle sits in several banks, its bodhrán has two kits).
ChannelPreset presetFor(int channel, int program, const set_builder::TradSet& set,
                        bool builtInLoaded);

/// The copy of a set every take is generated from: the full-attack fiddle comparison with the
/// built-in SoundFont, the original otherwise; no mono bows, bow sources not swapped, bow
/// expression on.
set_builder::TradSet withFiddleSettings(const set_builder::TradSet& set);

/// The sound settings channel values depend on.
struct ChannelSoundSettings {
    double stereoWidth = 1.0;
    ReverbStrength reverbStrength = ReverbStrength::medium;
    /// CC93 is enabled and the resolved profile is not mobileSpeakerSafe.
    bool chorusSends = true;
    performance::ToneBalanceSettings toneBalance;
};

/// Controller 7: the base program's mix volume scaled to 0..127.
int channelVolume(const set_builder::TradSet& set, int program);
/// Controller 10: 53 for program 0, 68 for program 100, else the ensemble's pan of the base
/// program narrowed by the stereo width.
int channelPan(const set_builder::TradSet& set, int program, double stereoWidth);
/// Controller 91: 30, the bodhrán one strength step lower (30 small, 15 medium, 20 large).
int reverbSendFor(int program, ReverbStrength strength);
/// Controller 93: 0 without chorus sends, else the performance style's send of the base.
int chorusSendFor(const set_builder::TradSet& set, int program, bool chorusSends);
/// 2 semitones for flutes (73, 173), whistles and fiddles; 0 for everything else.
int pitchBendRangeFor(int program);

/// The equaliser of a channel: three lists in band order, empty without a profile.
struct ChannelEqualizer {
    std::vector<double> frequencies;
    std::vector<double> gains;
    std::vector<double> bandwidths;  ///< octaves

    bool operator==(const ChannelEqualizer&) const = default;
};
ChannelEqualizer channelEqualizerFor(int program,
                                     const performance::ToneBalanceSettings& toneBalance);

/// One channel's entry of the one-call configuration ("configureAudioPrograms").
struct ChannelProgramConfig {
    int channel = 0;
    ChannelPreset preset;
    int volume = 0;      ///< "cc7"
    int pan = 64;        ///< "cc10"
    int reverbSend = 0;  ///< "cc91"
    int chorusSend = 0;  ///< "cc93"
    bool cue = false;
    bool fiddle = false;  ///< base 110
    int pitchRange = 0;
    double gainDb = 0.0;
    ChannelEqualizer equalizer;
};

/// The entry of a channel; the cue channel takes the cue level, centre pan and no sends.
ChannelProgramConfig channelProgramConfig(int channel, int program, const set_builder::TradSet& set,
                                          const ChannelSoundSettings& settings, bool builtInLoaded);

}  // namespace reelvane::playback
