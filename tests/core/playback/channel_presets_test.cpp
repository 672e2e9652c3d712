/*
 * Pins down how a channel's program and the current set turn into synth settings: bank and preset,
 * volume, pan, effect sends, gain, equalizer bands and bend range. Single look-ups come first,
 * then whole channel entries that combine them. The sets pass through withFiddleSettings before
 * use, because the fiddle flags it derives from the SoundFont name steer the bank choice. The
 * closing bool of the preset and entry calls says whether the built-in SoundFont is in use.
 */
#include "core/playback/channel_presets.h"

#include "core/audio/soundfont_identity.h"
#include "core/foundation/errors.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

namespace reelvane::playback {
namespace {

using audio::SoundfontIdentity;
using set_builder::BodhranSound;
using set_builder::FiddleComparison;
using set_builder::InstrumentMix;
using set_builder::InstrumentMixMap;
using set_builder::TradSet;

/// A set as a take plays it with the built-in SoundFont.
TradSet builtInSet(int lead, std::vector<int> accompaniment = {24}) {
    TradSet::Fields fields;
    fields.leadInstrumentProgram = lead;
    fields.accompanimentPrograms = std::move(accompaniment);
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    // withFiddleSettings decides by the SoundFont name, so the name has to be filled in before
    // this call. It also overwrites fiddle flags, so a test that needs its own flags applies them
    // with copyWith to the returned set.
    return withFiddleSettings(TradSet(fields));
}

TradSet withMix(const TradSet& set, InstrumentMixMap mix) {
    TradSet::Changes changes;
    changes.instrumentMix = std::move(mix);
    return set.copyWith(changes);
}

TEST(ChannelPresets, VoicesMapToTheirBankAndProgram) {
    const TradSet whistleLead = builtInSet(78);
    struct Case {
        int channel, program, bank, preset;
    };
    // Known voices carry their bank in the hundreds: 278 is preset 78 in bank 2, 173 is 73 in bank
    // 1. That is no general rule, as 100 gives preset 0 in bank 0. Unknown numbers are clamped to
    // 0 to 127 in bank 0, so -5 becomes 0 and 200 becomes 127.
    const Case cases[] = {{3, 278, 2, 78}, {3, 173, 1, 73},  {3, 126, 1, 26}, {3, 100, 0, 0},
                          {4, -5, 0, 0},   {4, 200, 0, 127}, {3, 378, 3, 78}, {3, 178, 1, 78},
                          {2, 25, 0, 25},  {2, 21, 0, 21}};
    for (const Case& c : cases)
        EXPECT_EQ(presetFor(c.channel, c.program, whistleLead, true),
                  (ChannelPreset{c.bank, c.preset}))
            << c.program;
}

TEST(ChannelPresets, BodhranKitFollowsItsMixWithTheBuiltInSoundfont) {
    const TradSet set = builtInSet(78, {-1});
    EXPECT_EQ(presetFor(9, -1, set, true), (ChannelPreset{128, 1}));
    InstrumentMix::Fields tipper;
    tipper.bodhranSound = BodhranSound::tipper;
    // The mix is keyed by the program number as text, so the bodhran's entry is "-1".
    const TradSet tipperSet = withMix(set, {{QStringLiteral("-1"), InstrumentMix(tipper)}});
    // Preset 0 is the tipper kit here. The same pair in the next check has another cause: -1 is
    // raised to 0 there.
    EXPECT_EQ(presetFor(9, -1, tipperSet, true), (ChannelPreset{128, 0}));
    // Another SoundFont has no kits of ours: the program is clamped as for any channel.
    EXPECT_EQ(presetFor(9, -1, set, false), (ChannelPreset{128, 0}));
}

TEST(ChannelPresets, FiddleBanksFollowTheFiddlesRole) {
    // The preset stays 110 throughout and the bank alone shows the role: 19 for a leading fiddle,
    // 25 for an accompanying one. The 410 voice moves from 24 to 26 in the same way, while 411
    // shares bank 19 with the plain lead.
    EXPECT_EQ(presetFor(2, 110, builtInSet(110), true), (ChannelPreset{19, 110}));
    EXPECT_EQ(presetFor(2, 410, builtInSet(110), true), (ChannelPreset{24, 110}));
    EXPECT_EQ(presetFor(2, 411, builtInSet(110), true), (ChannelPreset{19, 110}));
    EXPECT_EQ(presetFor(2, 110, builtInSet(78, {110}), true), (ChannelPreset{25, 110}));
    EXPECT_EQ(presetFor(2, 410, builtInSet(78, {110}), true), (ChannelPreset{26, 110}));
    TradSet::Changes guide;
    // In guide mode the accompanying fiddle is given the lead's bank, 19 instead of 25.
    guide.melodySupportMode = QStringLiteral("guide");
    EXPECT_EQ(presetFor(2, 110, builtInSet(78, {110}).copyWith(guide), true),
              (ChannelPreset{19, 110}));
}

TEST(ChannelPresets, BowVoicesOnAnotherSoundfont) {
    TradSet::Changes changes;
    changes.fiddleComparison = FiddleComparison::rr2FullAttack;
    changes.fiddleMonoBows = true;
    // The changes go on after builtInSet, which would otherwise reset the mono bows. The plain
    // fiddle falls back to bank 0 with another SoundFont, but the bow voices keep banks of their
    // own.
    const TradSet mono = builtInSet(110).copyWith(changes);
    EXPECT_EQ(presetFor(2, 110, mono, false), (ChannelPreset{0, 110}));
    EXPECT_EQ(presetFor(2, 410, mono, false).bank, 34);
    EXPECT_EQ(presetFor(2, 411, mono, false).bank, 33);
    EXPECT_EQ(presetFor(2, 412, mono, false).bank, 35);
    // The other changes are still set, so the two sets differ in the swap alone. It exchanges
    // neighbouring banks: 410 goes from 34 to 35, 411 from 33 to 32 and 412 from 35 to 34.
    changes.fiddleBowSourcesSwapped = true;
    const TradSet swapped = builtInSet(110).copyWith(changes);
    EXPECT_EQ(presetFor(2, 410, swapped, false).bank, 35);
    EXPECT_EQ(presetFor(2, 411, swapped, false).bank, 32);
    EXPECT_EQ(presetFor(2, 412, swapped, false).bank, 34);

    // Without the full attack the bow banks sit 16 lower and have no calibrated pair.
    TradSet::Changes original;
    original.fiddleComparison = FiddleComparison::original;
    // Bank 24 of the lead's 410 voice becomes 24 - 16 = 8, and the accompanying fiddle's 25
    // becomes 9.
    EXPECT_EQ(SoundfontIdentity::bowBankFor(builtInSet(110).copyWith(original), 410), 8);
    EXPECT_EQ(SoundfontIdentity::rr2BankFor(builtInSet(78, {110}).copyWith(original), false), 9);
}

TEST(ChannelPresets, FiddleSettingsFollowTheSoundfontName) {
    TradSet::Fields fields;
    // Upper case checks that the name is compared without regard to case. Both flags below start
    // as true to show that the built-in SoundFont switches them off.
    fields.soundfontName = QStringLiteral("REELVANE.SF2");
    fields.fiddleMonoBows = true;
    fields.fiddleBowSourcesSwapped = true;
    const TradSet set = withFiddleSettings(TradSet(fields));
    EXPECT_EQ(set.fiddleComparison(), FiddleComparison::rr2FullAttack);
    EXPECT_FALSE(set.fiddleMonoBows());
    EXPECT_FALSE(set.fiddleBowSourcesSwapped());
    EXPECT_TRUE(set.fiddleBowExpression());
    fields.soundfontName = QStringLiteral("other.sf2");
    EXPECT_EQ(withFiddleSettings(TradSet(fields)).fiddleComparison(), FiddleComparison::original);
}

TEST(ChannelPresets, BatchEntriesOfASessionSet) {
    TradSet::Fields fields;
    // Without a lead the fiddle counts as accompaniment, which is why its entry below has bank 25
    // and not 19.
    fields.leadInstrumentProgram = set_builder::programs::noLead;
    fields.accompanimentPrograms = {24, 110, 21, -1};
    fields.performanceStyle = QStringLiteral("session");
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    const TradSet set = withFiddleSettings(TradSet(fields));
    const ChannelSoundSettings settings;

    const ChannelProgramConfig guitar = channelProgramConfig(1, 24, set, settings, true);
    EXPECT_EQ(guitar.preset, (ChannelPreset{0, 24}));
    EXPECT_EQ(guitar.volume, 81);
    EXPECT_EQ(guitar.pan, 49);
    EXPECT_EQ(guitar.reverbSend, 30);
    EXPECT_EQ(guitar.chorusSend, 5);
    EXPECT_EQ(guitar.gainDb, 1.0);
    // The three lists run in parallel with one value per band, frequencies first.
    EXPECT_EQ(guitar.equalizer, (ChannelEqualizer{{120, 250, 3000}, {1, -1, -1}, {1, 1, 1}}));
    EXPECT_FALSE(guitar.cue);

    const ChannelProgramConfig fiddle = channelProgramConfig(2, 110, set, settings, true);
    EXPECT_EQ(fiddle.preset.bank, 25);
    EXPECT_EQ(fiddle.volume, 76);
    EXPECT_EQ(fiddle.pan, 52);
    EXPECT_EQ(fiddle.chorusSend, 0);
    EXPECT_TRUE(fiddle.fiddle);
    EXPECT_EQ(fiddle.pitchRange, 2);

    const ChannelProgramConfig accordion = channelProgramConfig(3, 21, set, settings, true);
    EXPECT_EQ(accordion.pan, 76);
    EXPECT_EQ(accordion.gainDb, 0.0);

    const ChannelProgramConfig bodhran = channelProgramConfig(9, -1, set, settings, true);
    EXPECT_EQ(bodhran.preset, (ChannelPreset{128, 1}));
    EXPECT_EQ(bodhran.volume, 121);
    EXPECT_EQ(bodhran.pan, 64);
    EXPECT_EQ(bodhran.reverbSend, 15);
    EXPECT_TRUE(bodhran.equalizer.frequencies.empty());

    // Channel 15 becomes a cue entry although program 0 is not part of the set. It is centred and
    // has no reverb or chorus, and its volume and gain come from the cue constants instead of the
    // mix.
    const ChannelProgramConfig cue = channelProgramConfig(15, 0, set, settings, true);
    EXPECT_EQ(cue.volume, cueVolume);
    EXPECT_EQ(cue.pan, 64);
    EXPECT_EQ(cue.reverbSend, 0);
    EXPECT_EQ(cue.chorusSend, 0);
    EXPECT_EQ(cue.gainDb, cueGainDb);
    EXPECT_TRUE(cue.cue);
    EXPECT_EQ(cue.equalizer.frequencies, (std::vector<double>{80, 150, 300}));
}

TEST(ChannelPresets, ChannelValues) {
    const TradSet set = builtInSet(78, {0, -1});
    EXPECT_EQ(channelPan(set, 0, 0.0), 53);  // the piano's voices ignore pan and width
    // Program 100 is a second piano voice, so 68 does not depend on the width given. The whistle
    // does follow it and sits at the centre, 64, for width 0.
    EXPECT_EQ(channelPan(set, 100, 0.7), 68);
    EXPECT_EQ(channelPan(set, 78, 0.0), 64);
    EXPECT_EQ(reverbSendFor(-1, ReverbStrength::small), 30);
    // The bodhran's send does not grow with the strength: medium, at 15, is the lowest of the
    // three.
    EXPECT_EQ(reverbSendFor(-1, ReverbStrength::medium), 15);
    EXPECT_EQ(reverbSendFor(-1, ReverbStrength::large), 20);
    EXPECT_EQ(reverbSendFor(78, ReverbStrength::large), 30);
    EXPECT_EQ(chorusSendFor(set, 0, false), 0);
    for (const int program : {73, 173, 78, 278, 110, 412}) EXPECT_EQ(pitchBendRangeFor(program), 2);
    // 109 and 72 lie just below the bending programs 110 and 73, so a range check that is off by
    // one would show here.
    for (const int program : {0, 24, 126, 21, -1, 109, 72})
        EXPECT_EQ(pitchBendRangeFor(program), 0);
    // Each pair is a voice and its base program. The base is not just the number less 100: 126
    // folds to 24, as 25 and 26 do, and -1 stays as it is.
    const int bases[][2] = {{25, 24},  {26, 24},  {126, 24},  {100, 0},   {173, 73},  {178, 78},
                            {278, 78}, {378, 78}, {410, 110}, {411, 110}, {412, 110}, {-1, -1}};
    for (const auto& [program, base] : bases) EXPECT_EQ(logicalProgram(program), base);
    // A flat tone balance leaves every channel without bands.
    EXPECT_TRUE(channelEqualizerFor(
                    110, performance::ToneBalanceSettings(performance::ToneBalanceMode::flat, {}))
                    .frequencies.empty());
}

}  // namespace
}  // namespace reelvane::playback
