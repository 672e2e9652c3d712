// A FluidSynth synthesizer set up as the live host sets up its own (17 stereo groups with
// their own effects, 44,100 Hz) or as an export does (shared effects), loaded with the tiny test SoundFont.
#pragma once

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_application.h"
#include "host_plugin/tiny_sound_font.h"

namespace reelvane::host::testing {

class TestSynth {
public:
    /// `effectGroups` 1 sets the synthesizer up as an export does: one reverb and one chorus
    /// unit for all groups, the reverb sends left to the mixer.
    explicit TestSynth(int effectGroups = 17) {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.sample-rate", 44100.0);
        fluid_settings_setint(settings_, "synth.midi-channels", 32);
        fluid_settings_setint(settings_, "synth.audio-groups", 17);
        fluid_settings_setint(settings_, "synth.audio-channels", 17);
        fluid_settings_setint(settings_, "synth.effects-groups", effectGroups);
        fluid_settings_setint(settings_, "synth.polyphony", 96);
        synth_ = new_fluid_synth(settings_);
        if (synth_ == nullptr) {
            ADD_FAILURE() << "FluidSynth did not create a synthesizer";
            return;
        }
        if (effectGroups == 1) {
            for (int channel = 0; channel < 17; ++channel) fluid_synth_cc(synth_, channel, 91, 0);
        } else {
            PrimeReverbSends(synth_);
        }
        const std::string path = ProcessTempPath(::testing::TempDir(), "reelvane_tiny_test_font.sf2");
        soundFontId_ = fluid_synth_sfload(synth_, WriteTinySoundFont(path).c_str(), 1);
        EXPECT_GE(soundFontId_, 0) << "tiny SoundFont did not load";
        for (int channel = 0; channel < 17; ++channel) {
            SelectProgram(channel, kSinePresetProgram);
        }
    }
    ~TestSynth() {
        if (synth_ != nullptr) {
            delete_fluid_synth(synth_);
        }
        delete_fluid_settings(settings_);
    }
    TestSynth(const TestSynth&) = delete;
    TestSynth& operator=(const TestSynth&) = delete;

    fluid_synth_t* get() const { return synth_; }
    fluid_settings_t* settings() const { return settings_; }

    void SelectProgram(int channel, int program) {
        fluid_synth_program_select(synth_, channel, soundFontId_, 0, program);
    }

    /// Playing voices of `channel` as (key, velocity) pairs.
    std::vector<std::pair<int, int>> PlayingVoices(int channel) const {
        fluid_voice_t* voices[96] = {};
        fluid_synth_get_voicelist(synth_, voices, 96, -1);
        std::vector<std::pair<int, int>> found;
        for (fluid_voice_t* voice : voices) {
            if (voice != nullptr && fluid_voice_is_on(voice) &&
                fluid_voice_get_channel(voice) == channel) {
                found.emplace_back(fluid_voice_get_key(voice),
                                   fluid_voice_get_actual_velocity(voice));
            }
        }
        return found;
    }

private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int soundFontId_ = -1;
};

}  // namespace reelvane::host::testing
