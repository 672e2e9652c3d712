#include "effect_unit_gate.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "event_application.h"
#include "host_plugin/host_fixture.h"
#include "host_plugin/test_synth.h"
#include "mixer_state.h"
#include "render_callback.h"

namespace reelvane::host {
namespace {

using testing::PeakBetween;
using testing::TestSynth;
using Effect = EffectUnitGate::Effect;

// A synthesizer and mixer with reverb fully in the mix, rendered block by block.
struct Rig {
    Rig() {
        mixer->reverbEnabled = true;
        mixer->reverbLevel = 1.0;
        mixer->reverbSends.fill(127.0);
        ApplyEvent(synth.get(), event_type::kController, kChannel, 93, 127, *mixer);  // chorus
    }

    void Note(bool on) {
        ApplyEvent(synth.get(), on ? event_type::kNoteOn : event_type::kNoteOff, kChannel, 69,
                   on ? 120 : 0, *mixer);
    }

    // Renders `frames` frames through the gated path, or with every unit kept running.
    void Render(int frames, bool gated = true) {
        std::vector<float> left(kMixerBlockFrames), right(kMixerBlockFrames);
        for (int done = 0; done < frames; done += kMixerBlockFrames) {
            if (gated) {
                RenderMixedBlock(synth.get(), *mixer, kMixerBlockFrames, left.data(), right.data());
            } else {
                for (auto& buffer : mixer->dryBuffers) buffer.fill(0.0f);
                for (auto& buffer : mixer->effectBuffers) buffer.fill(0.0f);
                fluid_synth_process(synth.get(), kMixerBlockFrames, kEffectBufferCount,
                                    mixer->effectBufferTable.data(), kDryBufferCount,
                                    mixer->dryBufferTable.data());
                MixBlock(*mixer, kMixerBlockFrames, left.data(), right.data());
            }
            output.insert(output.end(), left.begin(), left.end());
            output.insert(output.end(), right.begin(), right.end());
        }
    }

    bool Running(Effect effect, int group = kChannel) const {
        return mixer->effectUnits.Running(effect, group);
    }

    static constexpr int kChannel = 4;
    TestSynth synth;
    std::unique_ptr<MixerState> mixer = std::make_unique<MixerState>();
    std::vector<float> output;
};

constexpr int kSecond = 44100;

TEST(EffectUnitGate, UnitsOfGroupsThatNeverSoundFallAsleep) {
    Rig rig;
    rig.Note(true);
    rig.Render(kEffectSleepFrames + 2 * kMixerBlockFrames);
    for (int group = 0; group < kGroupCount; ++group) {
        const bool sounding = group == Rig::kChannel;
        EXPECT_EQ(rig.Running(EffectUnitGate::kReverb, group), sounding) << "group " << group;
        EXPECT_EQ(rig.Running(EffectUnitGate::kChorus, group), sounding) << "group " << group;
    }
}

double Rms(const std::vector<float>& samples, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        sum += double{samples[i]} * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

// Groups marked silent get no buffers from FluidSynth: their units count as quiet and sleep.
TEST(EffectUnitGate, UnitsOfSilentGroupsWithoutBuffersFallAsleep) {
    Rig rig;
    SetSilentGroups(*rig.mixer, ((1 << kGroupCount) - 1) & ~ChannelBit(Rig::kChannel));
    rig.Note(true);
    rig.Render(kEffectSleepFrames + 2 * kMixerBlockFrames);
    EXPECT_TRUE(rig.Running(EffectUnitGate::kReverb));
    EXPECT_FALSE(rig.Running(EffectUnitGate::kReverb, Rig::kChannel + 1));
    EXPECT_FALSE(rig.Running(EffectUnitGate::kChorus, 0));
    EXPECT_GT(Rms(rig.output, 0), 0.0);
}

// The gate must not change what is heard. A note, its release and its reverb and chorus
// tails, a long rest in which the units fall asleep, and a second note that wakes them,
// rendered with and without the gate: the same samples until the units sleep, nothing above
// the noise floor lost while they sleep, and the second note as loud. (The reverb and chorus
// modulate their delays with oscillators that stand still while asleep, so the second note's
// tails match in level, not sample for sample; their phase is arbitrary anyway.)
TEST(EffectUnitGate, GatedRenderSoundsLikeUngatedRender) {
    Rig gated;
    Rig reference;
    for (Rig* rig : {&gated, &reference}) {
        rig->Note(true);
        rig->Render(kSecond / 4, rig == &gated);
        rig->Note(false);
    }
    std::size_t asleepFrom = 0;
    for (int block = 0; block < 6 * kSecond / kMixerBlockFrames; ++block) {
        gated.Render(kMixerBlockFrames);
        reference.Render(kMixerBlockFrames, false);
        if (asleepFrom == 0 && !gated.Running(EffectUnitGate::kReverb) &&
            !gated.Running(EffectUnitGate::kChorus)) {
            asleepFrom = gated.output.size();
        }
    }
    ASSERT_GT(asleepFrom, 0u) << "the units never fell asleep";
    const std::size_t secondNote = gated.output.size();
    for (Rig* rig : {&gated, &reference}) {
        rig->Note(true);
        rig->Render(kSecond / 2, rig == &gated);
    }
    EXPECT_TRUE(gated.Running(EffectUnitGate::kReverb));
    EXPECT_TRUE(gated.Running(EffectUnitGate::kChorus));

    ASSERT_EQ(gated.output.size(), reference.output.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < asleepFrom; ++i) {
        worst = std::max(worst, std::fabs(gated.output[i] - reference.output[i]));
    }
    EXPECT_LT(worst, 1e-6f);
    EXPECT_GT(PeakBetween(reference.output, 0, asleepFrom), 0.05f);
    EXPECT_LT(PeakBetween(reference.output, asleepFrom, secondNote), 1e-6f);
    EXPECT_EQ(PeakBetween(gated.output, asleepFrom + 2 * kLimiterDelayFrames, secondNote), 0.0f);
    // Within 0.4 dB: a sine through a full chorus beats against itself, and where the beat
    // falls depends on the oscillator's phase.
    EXPECT_NEAR(Rms(gated.output, secondNote) / Rms(reference.output, secondNote), 1.0, 0.05);
}

TEST(EffectUnitGate, NoteWakesTheUnitsOfItsGroupBeforeItsFirstBlock) {
    Rig rig;
    rig.Render(kEffectSleepFrames + 2 * kMixerBlockFrames);
    ASSERT_FALSE(rig.Running(EffectUnitGate::kReverb));
    rig.Note(true);
    rig.Render(kMixerBlockFrames);
    EXPECT_TRUE(rig.Running(EffectUnitGate::kReverb));
    EXPECT_TRUE(rig.Running(EffectUnitGate::kChorus));
    // The chorus delays the note by a few milliseconds only: it comes out in the first block.
    const auto& chorus = rig.mixer->effectBuffers[4 * Rig::kChannel + 2];
    EXPECT_GT(*std::max_element(chorus.begin(), chorus.end()), 1e-3f);
}

TEST(EffectUnitGate, TheChorusSleepsWhileNoSoundingVoiceSendsToIt) {
    Rig rig;
    ApplyEvent(rig.synth.get(), event_type::kController, Rig::kChannel, 93, 0, *rig.mixer);
    rig.Note(true);
    rig.Render(kEffectSleepFrames + 2 * kMixerBlockFrames);
    EXPECT_TRUE(rig.Running(EffectUnitGate::kReverb));
    EXPECT_FALSE(rig.Running(EffectUnitGate::kChorus));

    // The send of the sounding note rises: the chorus wakes before the next block.
    ApplyEvent(rig.synth.get(), event_type::kController, Rig::kChannel, 93, 127, *rig.mixer);
    rig.Render(2 * kMixerBlockFrames);
    EXPECT_TRUE(rig.Running(EffectUnitGate::kChorus));
    const auto& chorus = rig.mixer->effectBuffers[4 * Rig::kChannel + 2];
    EXPECT_GT(*std::max_element(chorus.begin(), chorus.end()), 1e-3f);
}

TEST(EffectUnitGate, EffectSwitchedOffByTheHostStaysOffWhileVoicesSound) {
    Rig rig;
    fluid_synth_reverb_on(rig.synth.get(), -1, 0);
    rig.mixer->effectUnits.SetWanted(EffectUnitGate::kReverb, false);
    rig.Note(true);
    rig.Render(kMixerBlockFrames);
    EXPECT_FALSE(rig.Running(EffectUnitGate::kReverb));
    EXPECT_TRUE(rig.Running(EffectUnitGate::kChorus));

    fluid_synth_reverb_on(rig.synth.get(), -1, 1);
    rig.mixer->effectUnits.SetWanted(EffectUnitGate::kReverb, true);
    rig.Render(kMixerBlockFrames);
    EXPECT_TRUE(rig.Running(EffectUnitGate::kReverb));
    EXPECT_GT(*std::max_element(rig.mixer->effectBuffers[4 * Rig::kChannel].begin(),
                                rig.mixer->effectBuffers[4 * Rig::kChannel].end()),
              0.0f);
}

TEST(EffectUnitGate, ResetRunsEveryUnitAgain) {
    Rig rig;
    rig.Render(kEffectSleepFrames + 2 * kMixerBlockFrames);
    ASSERT_FALSE(rig.Running(EffectUnitGate::kChorus, 0));
    InitMixerState(*rig.mixer);
    for (int group = 0; group < kGroupCount; ++group) {
        EXPECT_TRUE(rig.Running(EffectUnitGate::kReverb, group));
        EXPECT_TRUE(rig.Running(EffectUnitGate::kChorus, group));
    }
}

}  // namespace
}  // namespace reelvane::host
