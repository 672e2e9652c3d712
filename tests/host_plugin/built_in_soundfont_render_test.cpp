// The built-in SoundFont this build made, played by FluidSynth set up as the host sets it up:
// every preset of the playback engine's table selects and sounds, the bodhrán's keys repeat
// their nine strokes, and a guitar chord key sounds its root and fifth.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "host_plugin/tiny_sound_font.h"
#include "reelvane_test_paths.h"

namespace reelvane::host::testing {
namespace {

// The synthesizer setting, the seconds-to-frames conversion and the Goertzel frequencies all use
// this one rate; if they disagreed, note lengths and measured pitches would be off.
constexpr int kRate = 44100;

// One synthesizer serves the whole suite, so the font is loaded once and Render has to reset it
// before each note. A null synth_ means no usable font was found and skips each test.
class BuiltInSoundfontRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string stored = REELVANE_BUILT_SOUNDFONT;
        if (stored.empty() || !std::filesystem::exists(stored)) return;
        std::ifstream in(stored, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        // Twelve bytes is the least that holds both tags, at offsets 0 and 8, so the size test
        // must come first. Returning here leaves synth_ null.
        if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RVSF" ||
            std::string(bytes.data() + 8, 4) != "RVBK")
            return;
        // FluidSynth recognises a SoundFont by these two standard tags. The four size bytes
        // between them stay as stored.
        std::copy_n("RIFF", 4, bytes.begin());
        std::copy_n("sfbk", 4, bytes.begin() + 8);
        const std::string path = ProcessTempPath(::testing::TempDir(), "reelvane_built_in.sf2");
        // The unnamed stream closes at the end of this statement, so the whole file is on disk
        // before FluidSynth opens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
        fluid_settings_setint(settings_, "synth.midi-channels", 32);
        // With reverb and chorus off, only the voices reach the output, and no effect tail or
        // modulation enters the sample-exact comparison of the bodhrán keys.
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        synth_ = new_fluid_synth(settings_);
        soundFontId_ = fluid_synth_sfload(synth_, path.c_str(), 1);
        std::filesystem::remove(path);
    }
    static void TearDownTestSuite() {
        // The synthesizer goes first because it still refers to its settings.
        if (synth_ != nullptr) delete_fluid_synth(synth_);
        if (settings_ != nullptr) delete_fluid_settings(settings_);
        synth_ = nullptr;
        settings_ = nullptr;
    }
    void SetUp() override {
        // A missing font skips the test, whereas a font that is present but fails to load is a
        // failure.
        if (synth_ == nullptr)
            GTEST_SKIP() << "this build has no built-in SoundFont "
                            "(install musescore-general-soundfont-small)";
        ASSERT_GE(soundFontId_, 0) << "FluidSynth did not load the built-in SoundFont";
    }

    // Selecting by font id, bank and program fails when the font has no such preset, so the result
    // doubles as an existence check.
    static bool Select(int channel, int bank, int program) {
        return fluid_synth_program_select(synth_, channel, soundFontId_, bank, program) == FLUID_OK;
    }

    /// The left channel of one note from silence, `seconds` long.
    static std::vector<float> Render(int channel, int bank, int program, int key, int velocity,
                                     double seconds) {
        // The reset silences voices and also restores controllers and programs, so the preset must
        // be selected after it.
        fluid_synth_system_reset(synth_);
        EXPECT_TRUE(Select(channel, bank, program)) << bank << ":" << program;
        fluid_synth_noteon(synth_, channel, key, velocity);
        // Whole blocks of 64 frames, so nothing of this note is left in FluidSynth's block buffer
        // for the next render; after the note, one silent block flushes the voices out.
        const int frames = (static_cast<int>(seconds * kRate) + 63) / 64 * 64;
        // For example, 0.4 s is 17640 frames, which rounds up to 276 blocks, or 17664 frames.
        std::vector<float> left(frames), right(frames);
        fluid_synth_write_float(synth_, frames, left.data(), 0, 1, right.data(), 0, 1);
        fluid_synth_all_sounds_off(synth_, -1);
        std::vector<float> flush(256);
        fluid_synth_write_float(synth_, 64, flush.data(), 0, 1, flush.data() + 128, 0, 1);
        return left;
    }

    static double Peak(const std::vector<float>& samples) {
        double peak = 0;
        for (const float s : samples) peak = std::max(peak, std::abs(double(s)));
        return peak;
    }

    static inline fluid_settings_t* settings_ = nullptr;
    static inline fluid_synth_t* synth_ = nullptr;
    static inline int soundFontId_ = -1;
};

TEST_F(BuiltInSoundfontRender, EveryPresetOfTheTableSelectsAndSounds) {
    struct Preset {
        int bank, program, key;
    };
    // A bank and program listed twice is tried at two keys, as 0:0 is at 72 and 84.
    const Preset presets[] = {{0, 0, 72},    {0, 0, 84},    {0, 21, 67},   {0, 24, 45},
                              {0, 25, 45},   {0, 26, 55},   {1, 26, 55},   {0, 73, 72},
                              {1, 73, 72},   {0, 78, 74},   {1, 78, 74},   {2, 78, 74},
                              {3, 78, 74},   {0, 109, 62},  {19, 110, 67}, {24, 110, 67},
                              {25, 110, 67}, {26, 110, 67}, {128, 0, 36},  {128, 1, 36}};
    for (const Preset& p : presets) {
        // Bank 128 holds percussion, which is played on channel 9, the MIDI drum channel counted
        // from zero.
        const int channel = p.bank == 128 ? 9 : 0;
        // A peak of 1e-3 is 60 dB below full scale.
        EXPECT_GT(Peak(Render(channel, p.bank, p.program, p.key, 100, 0.4)), 1e-3)
            << p.bank << ":" << p.program << " key " << p.key;
    }
    // The reset inside Render undoes earlier selections, so the preset is chosen afresh before its
    // name is read.
    ASSERT_TRUE(Select(0, 0, 21));
    fluid_preset_t* accordion = fluid_synth_get_channel_preset(synth_, 0);
    ASSERT_NE(accordion, nullptr);
    EXPECT_STREQ(fluid_preset_get_name(accordion), "PRESET Button Accor");
}

// Keys 36 to 107 are 72 keys, eight rounds of nine. Keys 36 and 45 lie one round apart and must
// match sample for sample, which works because each render starts from silence on a block
// boundary.
TEST_F(BuiltInSoundfontRender, BodhranKeysSoundAndRepeatEveryNineKeys) {
    for (const int program : {0, 1}) {
        for (int key = 36; key <= 107; ++key)
            EXPECT_GT(Peak(Render(9, 128, program, key, 100, 0.15)), 1e-3) << program << ":" << key;
        EXPECT_EQ(Render(9, 128, program, 36, 100, 0.3), Render(9, 128, program, 45, 100, 0.3))
            << "kit " << program;
    }
}

TEST_F(BuiltInSoundfontRender, GuitarChordKeySoundsItsRootAndFifth) {
    const std::vector<float> chord = Render(0, 0, 24, 45, 100, 1.0);
    // Goertzel power at a frequency over the settled part of the chord.
    auto power = [&](double hz) {
        const double w = 2 * std::numbers::pi * hz / kRate;
        double s1 = 0, s2 = 0;
        // Starting at frame 4410 leaves out the first 0.1 s, where the attack spreads energy over
        // many frequencies.
        for (std::size_t i = kRate / 10; i < chord.size(); ++i) {
            const double s = chord[i] + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // This is the squared magnitude, not scaled by length. That is enough here, since the
        // powers compared come from the same samples.
        return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    };
    // Equal temperament from key 69 at 440 Hz: key 45 is two octaves lower, 110 Hz, and key 52
    // about 164.8 Hz.
    auto hz = [](int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); };
    const double root = power(hz(45)), fifth = power(hz(52));
    const double offChord = std::max(power(hz(48)), power(hz(51)));  // minor third, tritone
    EXPECT_GT(root, 10 * offChord);
    EXPECT_GT(fifth, 10 * offChord);
}

}  // namespace
}  // namespace reelvane::host::testing
