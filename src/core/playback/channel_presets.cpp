/*
 * Turns a logical program and the set's settings into the values one MIDI channel is given. Most
 * values go through logicalProgram, so variants of an instrument share the mix of their base,
 * while presetFor looks at the variant itself to pick bank and preset. channelProgramConfig calls
 * the other functions and gathers their results into one entry. The functions keep no state
 * between calls.
 */
#include "core/playback/channel_presets.h"

#include "core/accompaniment/ensemble_orchestrator.h"
#include "core/audio/soundfont_identity.h"
#include "core/foundation/rounding.h"
#include "core/performance/pc_performance.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>

namespace reelvane::playback {

using audio::SoundfontIdentity;
using set_builder::BodhranSound;
using set_builder::FiddleComparison;
using set_builder::TradSet;

// Programs without a case pass through unchanged, including -1, which reverbSendFor tests for.
int logicalProgram(int program) {
    switch (program) {
        case 25:
        case 26:
        case 126:
            return 24;
        case 100:
            return 0;
        case 173:
            return 73;
        case 178:
        case 278:
        case 378:
            return 78;
        case 410:
        case 411:
        case 412:
            return 110;
        default:
            return program;
    }
}

// The channel is tested before the program, so channel 9 gets bank 128 whatever its program. A
// fiddle voice takes its bank from the built-in SoundFont when that is loaded, otherwise from the
// bow; plain 110 then stays in bank 0. Program 178 on a melody channel gives bank 1, preset 78.
ChannelPreset presetFor(int channel, int program, const TradSet& set, bool builtInLoaded) {
    const bool fiddle = SoundfontIdentity::isFiddleVoice(program);
    int bank = 0;
    if (channel == bodhranChannel)
        bank = 128;
    else if (program == 126 || program == 173 || program == 178)
        bank = 1;
    else if (program == 278)
        bank = 2;
    else if (program == 378)
        bank = 3;
    else if (fiddle && builtInLoaded)
        bank = SoundfontIdentity::bundledFiddleBank(set, program == 410 || program == 412);
    else if (fiddle && program != 110)
        bank = SoundfontIdentity::bowBankFor(set, program);

    // Variant numbers lie above 127 or stand for another preset, so they are mapped before the
    // clamp. Program 25 keeps preset 25 although its base is 24, and -1 on channel 9 without the
    // built-in SoundFont is clamped to 0.
    int preset = program;
    if (channel == bodhranChannel && builtInLoaded)
        preset = set.mixFor(-1).bodhranSound() == BodhranSound::hotrod ? 1 : 0;
    else if (program == 173)
        preset = 73;
    else if (program == 178 || program == 278 || program == 378)
        preset = 78;
    else if (program == 126)
        preset = 26;
    else if (fiddle)
        preset = 110;
    else if (program == 100)
        preset = 0;
    else
        preset = std::clamp(program, 0, 127);
    return {bank, preset};
}

TradSet withFiddleSettings(const TradSet& set) {
    TradSet::Changes changes;
    // Only the set's name is lowercased, so the constant must stay in lower case to match.
    changes.fiddleComparison = set.soundfontName().toLower() == builtInSoundfontName
                                   ? FiddleComparison::rr2FullAttack
                                   : FiddleComparison::original;
    changes.fiddleMonoBows = false;
    changes.fiddleBowSourcesSwapped = false;
    changes.fiddleBowExpression = true;
    return set.copyWith(changes);
}

int channelVolume(const TradSet& set, int program) {
    // The mix volume is a percentage: 80 gives 80 * 127 / 100 = 101.6, rounded to 102.
    return static_cast<int>(
        roundToInt(set.mixFor(logicalProgram(program)).volume() * 127.0 / 100.0));
}

int channelPan(const TradSet& set, int program, double stereoWidth) {
    // Programs 0 and 100 share base 0, so they have to be told apart before logicalProgram folds
    // them. Their pans are fixed and ignore the stereo width.
    if (program == 0) return 53;
    if (program == 100) return 68;
    return panWithStereoWidth(
        accompaniment::EnsembleOrchestrator::panFor(set, logicalProgram(program)), stereoWidth);
}

int reverbSendFor(int program, ReverbStrength strength) {
    if (logicalProgram(program) != -1) return standardReverbSend;
    // Stepping down by one relies on the strengths being consecutive and rising from small, which
    // has nothing below it and stays.
    const ReverbStrength lower = strength == ReverbStrength::small
                                     ? strength
                                     : static_cast<ReverbStrength>(static_cast<int>(strength) - 1);
    // Dividing by the current factor makes the send times that factor equal the standard send at
    // the lower strength. At medium the small factor is half the current one, so 30 becomes 15.
    return static_cast<int>(roundToInt(standardReverbSend * reverbStrengthFactor(lower) /
                                       reverbStrengthFactor(strength)));
}

int chorusSendFor(const TradSet& set, int program, bool chorusSends) {
    if (!chorusSends) return 0;
    return performance::PcPerformance::effects(logicalProgram(program), set.performanceStyle());
}

int pitchBendRangeFor(int program) {
    const int base = logicalProgram(program);
    // Whistle and fiddle variants are caught by their base: 278 has base 78 and gets 2, while 25
    // has base 24 and gets 0.
    return program == 73 || program == 173 || base == 78 || base == 110 ? 2 : 0;
}

ChannelEqualizer channelEqualizerFor(int program,
                                     const performance::ToneBalanceSettings& toneBalance) {
    ChannelEqualizer equalizer;
    if (const auto profile = toneBalance.profileFor(logicalProgram(program))) {
        // Each band adds one value to all three lists, so the same index always means the same
        // band.
        for (const performance::ToneBand& band : profile->bands()) {
            equalizer.frequencies.push_back(band.frequencyHz);
            equalizer.gains.push_back(band.gainDb);
            // The tone profiles keep each band's width in octaves in this field.
            equalizer.bandwidths.push_back(band.q);
        }
    }
    return equalizer;
}

ChannelProgramConfig channelProgramConfig(int channel, int program, const TradSet& set,
                                          const ChannelSoundSettings& settings,
                                          bool builtInLoaded) {
    ChannelProgramConfig config;
    config.channel = channel;
    config.preset = presetFor(channel, program, set, builtInLoaded);
    config.fiddle = logicalProgram(program) == 110;
    config.pitchRange = pitchBendRangeFor(program);
    config.equalizer = channelEqualizerFor(program, settings.toneBalance);
    // Returns early, so the sends keep their default of 0 and the set's mix is not consulted.
    // Preset, pitch range and equaliser above still follow the program.
    if (channel == cueChannel) {
        config.volume = cueVolume;
        config.pan = 64;
        config.cue = true;
        config.gainDb = cueGainDb;
        return config;
    }
    config.volume = channelVolume(set, program);
    config.pan = channelPan(set, program, settings.stereoWidth);
    config.reverbSend = reverbSendFor(program, settings.reverbStrength);
    config.chorusSend = chorusSendFor(set, program, settings.chorusSends);
    // Needs the bank, so the preset has to be resolved first.
    config.gainDb = instrumentOutputGainDb(program, config.preset.bank);
    return config;
}

}  // namespace reelvane::playback
