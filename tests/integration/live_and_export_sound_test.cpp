// A take heard live and the same take exported sound alike: the controller plays a set through
// the real host plug-in (its output a stub the test renders) and the export of the playing take
// is rendered by the same host; the two are lined up and their octave bands compared, which
// the channels' equalisers shape. A change of the tone settings during a take is heard then
// and at the next start.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "biquad.h"
#include "core/playback/audio_output_profile.h"
#include "core/playback/channel_presets.h"
#include "core/playback/export_render_request.h"
#include "core/playback/synth_channel.h"
#include "integration/controller_sound_stage.h"
#include "mixer_state.h"

namespace reelvane::playback::live_and_export_tests {
namespace {

using testing::soundFrameAt;

constexpr int kStepLimit = 15000;  // five minutes of fake time

/// Two stereo signals as doubles.
struct Stereo {
    std::vector<double> left;
    std::vector<double> right;
    std::size_t size() const { return left.size(); }
};

/// The first frame louder than `threshold`.
std::optional<std::size_t> firstSound(const Stereo& signal, double threshold = 1e-3) {
    for (std::size_t i = 0; i < signal.size(); ++i)
        if (std::abs(signal.left[i]) > threshold || std::abs(signal.right[i]) > threshold) return i;
    return std::nullopt;
}

/// The correlation of `a` from `from` over `length` frames with `b` shifted by `lag`.
double correlation(const Stereo& a, const Stereo& b, std::size_t from, std::size_t length,
                   std::ptrdiff_t lag) {
    double score = 0.0;
    for (std::size_t i = from; i < from + length && i < a.size(); ++i) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + lag;
        if (j < 0 || static_cast<std::size_t>(j) >= b.size()) continue;
        score += a.left[i] * b.left[static_cast<std::size_t>(j)] +
                 a.right[i] * b.right[static_cast<std::size_t>(j)];
    }
    return score;
}

/// The offset of `b` against `a` (b's frame = a's frame + offset) within `reach` of `guess`:
/// the lag of the largest correlation over `length` frames from `from`.
std::ptrdiff_t alignment(const Stereo& a, const Stereo& b, std::size_t from, std::size_t length,
                         std::ptrdiff_t guess, std::ptrdiff_t reach) {
    std::ptrdiff_t best = guess;
    double bestScore = -1e300;
    for (std::ptrdiff_t lag = guess - reach; lag <= guess + reach; ++lag) {
        const double score = correlation(a, b, from, length, lag);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

/// Energy of one side in the octave band around `centre` (a band-pass of one octave).
double bandEnergy(const std::vector<double>& samples, std::size_t from, std::size_t to,
                  double centre) {
    const double w0 = 2.0 * std::numbers::pi * centre / 44100.0;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * 1.0 * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0;
    const double a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, energy = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double x = samples[i];
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        energy += y * y;
    }
    return energy;
}

class LiveAndExportSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    void SetUp() override {
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
    }

    template <class Done>
    bool stepUntil(Done done, int limit = kStepLimit) {
        for (int i = 0; i < limit; ++i) {
            testing::DrainEvents();
            if (done()) return true;
            if (outputs.callback != nullptr) render();
            time.advanceBy(std::chrono::milliseconds(20));
        }
        return false;
    }
    void stepFor(std::int64_t milliseconds) {
        for (std::int64_t at = 0; at < milliseconds; at += 20) step();
    }

    /// A fiddle reel with accordion and guitar: instruments whose tone profiles shape them.
    static set_builder::TradSet fiddleReelSet() {
        set_builder::TradSet::Fields fields;
        fields.leadInstrumentProgram = 110;
        fields.accompanimentPrograms = {21, 24};
        fields.soundfontName = QStringLiteral("reelvane.sf2");
        fields.entries.emplace_back(set_builder::SetEntry::Fields{
            .tune = testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D"),
            .repeats = 1});
        return set_builder::TradSet(fields);
    }

    /// The playing take's export request, as the export builds it.
    RenderAudioFileArguments exportOfPlayingTake() {
        const arrangement::PcArrangement& take = *controller.take().currentArrangement;
        const accompaniment::BodhranAudioTimeline timeline = take.forAudio();
        ExportChannelSettings settings;
        settings.sound.stereoWidth = controller.appliedOutputProfile().stereoWidth;
        settings.sound.reverbStrength = controller.reverbStrength();
        settings.sound.chorusSends =
            controller.cc93Enabled() &&
            controller.resolvedOutputProfile() != AudioOutputProfile::mobileSpeakerSafe;
        settings.sound.toneBalance = controller.toneBalance();
        settings.midiExpressionBoost = controller.midiExpressionBoost();
        settings.builtInSoundfontLoaded =
            controller.loadedSoundfontName() == builtInSoundfontName.toString();
        const RenderAudioFileArguments request = exportRenderArguments(
            exportFileNames(scratch.path(), QStringLiteral("take"), 1),
            controller.soundfontId().value_or(0), take.programs(), *controller.take().currentSet,
            settings, timeline.actions(), timeline.performanceEvents(),
            timeline.durationMilliseconds());
        return request;
    }

    /// The export rendered by the host.
    Stereo rendered(const RenderAudioFileArguments& request) {
        SynthChannel synth(registrar.messenger());
        QFile file(testing::Await(synth.renderAudioFile(SynthChannel::encodeRenderAudioFile(request))));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        Stereo signal;
        for (qsizetype at = 44; at + 4 <= wav.size(); at += 4) {
            std::int16_t left = 0, right = 0;
            std::memcpy(&left, wav.constData() + at, 2);
            std::memcpy(&right, wav.constData() + at + 2, 2);
            signal.left.push_back(left / 32767.0);
            signal.right.push_back(right / 32767.0);
        }
        return signal;
    }

    /// The channel whose program is `base`, in the playing take.
    std::optional<std::pair<int, int>> channelOf(int base) const {
        for (const auto& [channel, program] : controller.take().currentArrangement->programs())
            if (logicalProgram(program) == base) return std::pair{channel, program};
        return std::nullopt;
    }

    /// The host's equaliser of `channel` is the one the controller's settings give `program`.
    void expectHostEqualizer(int channel, int program, const char* when) {
        const ChannelEqualizer bands = channelEqualizerFor(program, controller.toneBalance());
        ASSERT_FALSE(bands.frequencies.empty()) << "the program has a tone profile";
        std::vector<host::EqualizerBand> expected;
        for (std::size_t i = 0; i < bands.frequencies.size(); ++i)
            expected.push_back({bands.frequencies[i], bands.gains[i], bands.bandwidths[i]});
        const host::GroupEqualizer built = host::BuildGroupEqualizer(expected);
        const std::vector<host::Biquad>& heard = hostPlugin->mixer().equalizers[channel][0];
        ASSERT_EQ(heard.size(), built[0].size()) << when;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_DOUBLE_EQ(heard[i].b0, built[0][i].b0) << when << ", band " << i;
            EXPECT_DOUBLE_EQ(heard[i].a1, built[0][i].a1) << when << ", band " << i;
        }
    }
};

TEST_F(LiveAndExportSoundTest, ATakeHeardLiveSoundsAsItsExport) {
    keepSamples = true;
    controller.playSet(fiddleReelSet());
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::playing; }));
    const RenderAudioFileArguments request = exportOfPlayingTake();
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::idle; }))
        << "the take ended by itself";
    stepFor(2500);
    const Stereo live{std::vector<double>(samplesLeft.begin(), samplesLeft.end()),
                      std::vector<double>(samplesRight.begin(), samplesRight.end())};
    const Stereo exported = rendered(request);

    const std::optional<std::size_t> liveStart = firstSound(live);
    const std::optional<std::size_t> exportStart = firstSound(exported);
    ASSERT_TRUE(liveStart && exportStart);
    // Lined up on the first notes (the two start their sound differently: set-up, lead-in),
    // then to the frame over four seconds.
    const std::ptrdiff_t coarse = alignment(
        exported, live, *exportStart + soundFrameAt(500), soundFrameAt(500),
        static_cast<std::ptrdiff_t>(*liveStart) - static_cast<std::ptrdiff_t>(*exportStart),
        static_cast<std::ptrdiff_t>(soundFrameAt(100)));
    const std::ptrdiff_t offset =
        alignment(exported, live, *exportStart, soundFrameAt(4000), coarse, 64);
    // The music: from the first sound to the end of the export's take (its 2 s tail left out).
    const std::size_t from = *exportStart;
    const std::size_t to = std::min<std::size_t>(
        exported.size() - soundFrameAt(2000),
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(live.size()) - offset));
    ASSERT_GT(to, from + soundFrameAt(10'000)) << "ten seconds of music at least";
    Stereo liveLined;
    for (std::size_t i = 0; i < exported.size(); ++i) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + offset;
        const bool inside = j >= 0 && static_cast<std::size_t>(j) < live.size();
        liveLined.left.push_back(inside ? live.left[static_cast<std::size_t>(j)] : 0.0);
        liveLined.right.push_back(inside ? live.right[static_cast<std::size_t>(j)] : 0.0);
    }

    double music = 0.0, difference = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        music += exported.left[i] * exported.left[i] + exported.right[i] * exported.right[i];
        const double dl = liveLined.left[i] - exported.left[i];
        const double dr = liveLined.right[i] - exported.right[i];
        difference += dl * dl + dr * dr;
    }
    const double underDb = 10.0 * std::log10(music / difference);
    RecordProperty("difference_under_music_db", std::to_string(underDb));
    // Every note falls in the synthesizer's blocks where it falls in the export: a take that
    // starts off a block's start moves each note by its own part of a block against the
    // export and leaves a difference as loud as the music. What is left is the reverb: one
    // unit a channel live against the export's one shared unit, alike in every band.
    EXPECT_GE(underDb, 22.0) << "the difference of the live take and its export against the music";
    for (const double centre : {63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
        const double liveBand = bandEnergy(liveLined.left, from, to, centre) +
                                bandEnergy(liveLined.right, from, to, centre);
        const double exportBand = bandEnergy(exported.left, from, to, centre) +
                                  bandEnergy(exported.right, from, to, centre);
        const double apartDb = 10.0 * std::log10(liveBand / exportBand);
        EXPECT_LE(std::abs(apartDb), 0.5) << "octave band " << centre << " Hz: live " << apartDb
                                          << " dB against the export";
    }
}

TEST_F(LiveAndExportSoundTest, AToneChangeDuringATakeIsStillHeardAfterTheNextStart) {
    const set_builder::TradSet set = fiddleReelSet();
    controller.playSet(set);
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::playing; }));
    const std::optional<std::pair<int, int>> fiddle = channelOf(110);
    ASSERT_TRUE(fiddle);
    expectHostEqualizer(fiddle->first, fiddle->second, "the take's start");

    // The player lifts the fiddle's first band on the tone settings page while it plays.
    testing::Await(controller.setToneBalanceSettings(
        controller.toneBalance().withGain(110, 0, performance::ToneBalanceSettings::maxGainDb)));
    stepFor(200);
    expectHostEqualizer(fiddle->first, fiddle->second, "changed during the take");

    controller.stop();
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::idle; }));
    controller.playSet(set);
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::playing; }));
    const std::optional<std::pair<int, int>> again = channelOf(110);
    ASSERT_TRUE(again);
    expectHostEqualizer(again->first, again->second, "the next start");
    EXPECT_DOUBLE_EQ(
        channelEqualizerFor(again->second, controller.toneBalance()).gains.front(),
        performance::ToneBalanceSettings::maxGainDb);
}

}  // namespace
}  // namespace reelvane::playback::live_and_export_tests
