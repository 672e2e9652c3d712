// The built-in SoundFont of this build through the synth bridge and the real host plug-in: it
// restores, stages and loads, and every preset of the playback table selects.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/audio/soundfont_asset_codec.h"
#include "core/platform/resource_archive.h"
#include "core/playback/synth_bridge/method_channel_synth_bridge.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "host.h"
#include "host_plugin/host_fixture.h"
#include "integration/qt_thread_registrar.h"
#include "reelvane_test_paths.h"
#include "support/recording_plugin.h"

namespace reelvane::playback {
namespace {

// Drives the bridge as a client would, then reads the host's own synthesizer directly, so a
// selection counts only if it really arrived there.
TEST(BuiltInSoundfontHost, RestoresLoadsAndSelectsEveryPreset) {
    // Ends up empty either when the archive file does not exist or when reading the entry gives
    // nothing; both cases skip the test instead of failing it.
    const std::optional<QByteArray> stored =
        QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE))
            ? platform::ResourceArchive(QStringLiteral(REELVANE_BUILT_ARCHIVE))
                  .read(QStringLiteral("assets/audio_bank/reelvane.rvsnd"))
            : std::nullopt;
    if (!stored)
        GTEST_SKIP() << "this build's archive has no built-in SoundFont "
                        "(install musescore-general-soundfont-small)";
    // A null function silences FluidSynth's warnings for the whole process; errors are still
    // logged.
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    // The locals are destroyed in reverse order, so the bridge goes before the registrar it talks
    // through, and the output log outlasts both.
    QTemporaryDir scratch;
    host::testing::StubOutputLog outputs;
    testing::QtThreadRegistrar registrar;
    auto created =
        std::make_unique<host::Host>(registrar, host::testing::StubOutputFactory(outputs));
    // Taken before the move, after which `created` no longer leads to the host.
    host::Host* hostPlugin = created.get();
    registrar.addPlugin(std::move(created));
    MethodChannelSynthBridge platform{registrar.messenger()};
    SynthBridge bridge{platform, scratch.path() + QStringLiteral("/synth_bridge")};

    testing::Await(bridge.init().future());
    const std::int32_t sfId =
        testing::Await(bridge.loadSoundfontData(audio::restoreBundledSoundfont(*stored)).future());
    // Pairs of bank and program. Neighbouring rows always differ, so a selection that had no
    // effect would leave the previous row's preset and fail: {0, 26} then {1, 26} is told apart by
    // the bank alone.
    const int table[][2] = {{0, 0},   {0, 21},   {0, 24},   {0, 25},   {0, 26},  {1, 26},
                            {0, 73},  {1, 73},   {0, 78},   {1, 78},   {2, 78},  {3, 78},
                            {0, 109}, {19, 110}, {24, 110}, {25, 110}, {26, 110}};
    for (const auto& [bank, program] : table) {
        // Awaited because the next line reads the synthesizer directly; the arguments run bank,
        // channel, program.
        testing::Await(bridge.selectInstrument(bank, 0, program, sfId).future());
        fluid_preset_t* preset = fluid_synth_get_channel_preset(hostPlugin->synth(), 0);
        ASSERT_NE(preset, nullptr) << bank << ":" << program;
        EXPECT_EQ(fluid_preset_get_banknum(preset), bank);
        EXPECT_EQ(fluid_preset_get_num(preset), program);
        if (program == 21) {
            EXPECT_STREQ(fluid_preset_get_name(preset), "PRESET Button Accor");
        }
    }
    // Drum kits are selected from bank 128 on channel 9, and only their program number is
    // compared.
    for (const int kit : {0, 1}) {
        testing::Await(bridge.selectInstrument(128, 9, kit, sfId).future());
        fluid_preset_t* preset = fluid_synth_get_channel_preset(hostPlugin->synth(), 9);
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(fluid_preset_get_num(preset), kit);
    }
    testing::Await(bridge.dispose().future());
}

}  // namespace
}  // namespace reelvane::playback
