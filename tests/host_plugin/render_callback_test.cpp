#include "render_callback.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_application.h"
#include "host_plugin/test_synth.h"

// Its own namespace: this file's helpers share a unity build unit with other test files.
namespace reelvane::host::render_callback_tests {
namespace {

using testing::TestSynth;

constexpr int kDelay = kLimiterDelayFrames;

// The render side of the queue with frames set directly, to pin the block plan down.
struct FrameQueue {
    bool TakeDue(ScheduledEvent& out) {
        if (next < frames.size() && frames[next] <= rendered) {
            out = ScheduledEvent{};
            out.data1 = static_cast<std::int32_t>(frames[next++]);
            return true;
        }
        return false;
    }
    std::optional<std::int64_t> NextFrame() const {
        return next < frames.size() ? std::optional(frames[next]) : std::nullopt;
    }
    std::int64_t renderedFrames() const { return rendered; }
    void AdvanceRenderedFrames(std::int64_t count) { rendered += count; }

    std::vector<std::int64_t> frames;
    std::size_t next = 0;
    std::int64_t rendered = 0;
};

std::vector<std::string> BlockPlan(FrameQueue queue, int frames) {
    std::vector<std::string> plan;
    detail::RunScheduledBlocks(
        queue, frames,
        [&](const ScheduledEvent& event) {
            plan.push_back("event " + std::to_string(event.data1));
        },
        [&](int offset, int length) {
            plan.push_back("block " + std::to_string(offset) + "+" + std::to_string(length));
        });
    return plan;
}

TEST(RenderCallbackBlocks, EndEachBlockAtTheNextEvent) {
    EXPECT_EQ(BlockPlan(FrameQueue{{100, 300}}, 1024),
              (std::vector<std::string>{"block 0+100", "event 100", "block 100+200", "event 300",
                                        "block 300+512", "block 812+212"}));
}

TEST(RenderCallbackBlocks, ApplyLateAndSameFrameEventsBeforeTheFirstBlock) {
    FrameQueue queue{{40, 50, 50, 700}};
    queue.rendered = 60;
    EXPECT_EQ(BlockPlan(queue, 700),
              (std::vector<std::string>{"event 40", "event 50", "event 50", "block 0+512",
                                        "block 512+128", "event 700", "block 640+60"}));
}

// A live render set-up as the host keeps it: one mutex over the mixer and the queue.
class RenderCallbackLive : public ::testing::Test {
protected:
    void SetUp() override {
        target = RenderTarget{&mutex, synth.get(), mixer.get(), &queue};
        queue.BeginQueue(kToken);
        ASSERT_TRUE(queue.AcceptBatch(kToken, 0, 0, std::nullopt));
    }

    void Schedule(std::vector<std::int32_t> row, std::int64_t position = 0) {
        queue.PushEvent(*ScheduledEventQueue::EventFromRow(row, position));
    }

    // Pulls `frames` frames through the callback in driver-sized periods.
    void Render(int frames, int period = 256) {
        std::vector<float> left(period), right(period);
        float* out[2] = {left.data(), right.data()};
        for (int done = 0; done < frames; done += period) {
            ASSERT_EQ(RenderCallback(&target, period, 0, nullptr, 2, out), 0);
            output.left.insert(output.left.end(), left.begin(), left.end());
            output.right.insert(output.right.end(), right.begin(), right.end());
        }
    }

    static constexpr std::int32_t kToken = 3;
    TestSynth synth;
    std::unique_ptr<MixerState> mixer = std::make_unique<MixerState>();
    ScheduledEventQueue queue;
    std::mutex mutex;
    RenderTarget target;
    struct {
        std::vector<float> left;
        std::vector<float> right;
    } output;
};

TEST_F(RenderCallbackLive, CallbackWithOneOutputBufferRendersNothing) {
    Schedule({0, 2, 0, 7, 100});
    float buffer[64] = {};
    float* out[1] = {buffer};
    EXPECT_EQ(RenderCallback(&target, 64, 0, nullptr, 1, out), -1);
    EXPECT_EQ(queue.renderedFrames(), 0);
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(RenderCallbackLive, SwayEventsTakeEffectOnTheirExactFrame) {
    ApplyEvent(synth.get(), event_type::kNoteOn, 0, 69, 127, *mixer);
    Schedule({5, event_type::kStageSway, 0, 0, 60000});    // frame 221
    Schedule({10, event_type::kStageSway, 0, 0, -60000});  // frame 441
    Render(1024);
    const double panned =
        std::sqrt(2.0) * std::cos(1.06 * M_PI / 4) / (std::sqrt(2.0) * std::sin(1.06 * M_PI / 4));
    int checked = 0;
    for (int frame = kDelay; frame < 1024; ++frame) {
        if (std::fabs(output.right[frame]) < 1e-3f) {
            continue;
        }
        const double ratio = output.left[frame] / output.right[frame];
        const double expected = frame < 221 + kDelay   ? 1.0
                                : frame < 441 + kDelay ? panned
                                                       : 1.0 / panned;
        ASSERT_NEAR(ratio, expected, 1e-4) << "frame " << frame;
        ++checked;
    }
    EXPECT_GT(checked, 500);
    EXPECT_EQ(queue.renderedFrames(), 1024);
}

TEST_F(RenderCallbackLive, NoteRowStartsItsGroupFadeOnItsFrame) {
    ApplyEvent(synth.get(), event_type::kNoteOn, 2, 69, 127, *mixer);
    Schedule({10, event_type::kNoteOn, 2, 81, 100, 1, 2});  // frame 441, 44-frame fade
    Render(1024);
    EXPECT_GT(std::fabs(output.left[441 + kDelay - 25]), 1e-3f);
    EXPECT_EQ(output.left[441 + kDelay], 0.0f);
    EXPECT_EQ(synth.PlayingVoices(2).size(), 2u);
}

TEST_F(RenderCallbackLive, SameFrameEventsApplyInArrivalOrder) {
    Schedule({0, event_type::kNoteOn, 1, 60, 100});
    Schedule({20, event_type::kNoteOff, 1, 60, 0});
    Schedule({20, event_type::kNoteOn, 1, 60, 100});
    Schedule({0, event_type::kNoteOn, 2, 60, 100});
    Schedule({20, event_type::kNoteOn, 2, 60, 100});
    Schedule({20, event_type::kNoteOff, 2, 60, 0});
    Render(1024);
    EXPECT_EQ(synth.PlayingVoices(1).size(), 1u);
    EXPECT_TRUE(synth.PlayingVoices(2).empty());
}

TEST_F(RenderCallbackLive, EventsForChannelsOutsideTheGroupsAreDroppedWhenDue) {
    Schedule({0, event_type::kNoteOn, 17, 60, 100});
    Schedule({0, event_type::kNoteOn, -1, 60, 100});
    Render(256);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(synth.PlayingVoices(17).empty());
    EXPECT_EQ(mixer->limiterGain, 1.0);
    EXPECT_EQ(*std::max_element(output.left.begin(), output.left.end()), 0.0f);
}

TEST_F(RenderCallbackLive, LateBatchAppliesAtTheStartOfTheNextBuffer) {
    ApplyEvent(synth.get(), event_type::kNoteOn, 0, 69, 127, *mixer);
    Render(512);
    Schedule({0, event_type::kStageSway, 0, 0, 60000}, -100);  // long past
    Render(512);
    EXPECT_NEAR(output.left[512 + kDelay + 10] / output.right[512 + kDelay + 10], 0.9518 / 1.0460,
                1e-3);
    EXPECT_NEAR(output.left[512 + kDelay - 10] / output.right[512 + kDelay - 10], 1.0, 1e-4);
}

// A take on the sample clock, pulled through the callback in the live output's 128-frame
// periods: the first batch puts the take's start on the frame being rendered when the batch
// was sent, and each note sounds at that frame plus its time, whenever its batch arrives, unless
// it arrives after the note was due: then the note sounds at once.
class ScheduledTakeTiming : public ::testing::Test {
protected:
    static constexpr std::int32_t kToken = 4;
    static constexpr int kPeriod = 128;

    void SetUp() override {
        target = RenderTarget{&mutex, synth.get(), mixer.get(), &queue};
        queue.BeginQueue(kToken);
    }

    static std::int64_t Frames(std::int64_t ms) { return (ms * 44100 + 500) / 1000; }

    void RenderUntil(std::int64_t frame) {
        std::vector<float> left(kPeriod), right(kPeriod);
        float* out[2] = {left.data(), right.data()};
        while (queue.renderedFrames() < frame) {
            ASSERT_EQ(RenderCallback(&target, kPeriod, 0, nullptr, 2, out), 0);
            output.insert(output.end(), left.begin(), left.end());
        }
    }

    // A batch as the controller sends it: a 20 ms note on its own channel at each take time,
    // as rows relative to `positionMs` (past ones at 0), arriving now after it was sent
    // `sentFramesAgo` frames ago.
    void Deliver(std::int64_t positionMs, const std::vector<std::int64_t>& noteTimes,
                 std::int64_t sentFramesAgo) {
        ASSERT_TRUE(queue.AcceptBatch(kToken, 0, positionMs, std::nullopt, sentFramesAgo));
        std::int32_t channel = 0;
        for (const std::int64_t time : noteTimes) {
            for (const auto& [at, type] : {std::pair{time, event_type::kNoteOn},
                                           std::pair{time + 20, event_type::kNoteOff}}) {
                const auto delta = static_cast<std::int32_t>(std::max<std::int64_t>(at - positionMs, 0));
                queue.PushEvent(*ScheduledEventQueue::EventFromRow(
                    std::vector<std::int32_t>{delta, type, channel, 69, 127}, positionMs));
            }
            channel = (channel + 1) % 16;
        }
    }

    // Frames at which a sound starts after at least 5 ms of silence, the mixer's look-ahead
    // taken off.
    std::vector<std::int64_t> Onsets() const {
        std::vector<std::int64_t> onsets;
        std::int64_t quiet = 1'000'000;
        for (std::size_t i = 0; i < output.size(); ++i) {
            if (std::fabs(output[i]) < 1e-3f) {
                ++quiet;
                continue;
            }
            if (quiet > 220) onsets.push_back(static_cast<std::int64_t>(i) - kDelay);
            quiet = 0;
        }
        return onsets;
    }

    // Each onset at its expected frame or a little after it: FluidSynth starts voices on its
    // own 64-frame blocks, and the attack takes a few frames to cross the threshold.
    static void ExpectOnsets(const std::vector<std::int64_t>& onsets,
                             const std::vector<std::int64_t>& expected) {
        ASSERT_EQ(onsets.size(), expected.size()) << ::testing::PrintToString(onsets);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_GE(onsets[i], expected[i]) << "note " << i;
            EXPECT_LT(onsets[i], expected[i] + 96) << "note " << i;
        }
    }

    TestSynth synth;
    std::unique_ptr<MixerState> mixer = std::make_unique<MixerState>();
    ScheduledEventQueue queue;
    std::mutex mutex;
    RenderTarget target;
    std::vector<float> output;
};

TEST_F(ScheduledTakeTiming, NotesOfABatchThatArrivesInTimeSoundAtTheirFrames) {
    constexpr std::int64_t kStart = 10 * kPeriod;
    RenderUntil(kStart);
    Deliver(0, {10, 70, 130, 190}, 0);
    RenderUntil(kStart + Frames(210));
    Deliver(200, {240, 300, 360}, Frames(3));  // later batches keep the first one's start
    RenderUntil(kStart + Frames(450));
    ExpectOnsets(Onsets(), {kStart + Frames(10), kStart + Frames(70), kStart + Frames(130),
                            kStart + Frames(190), kStart + Frames(240), kStart + Frames(300),
                            kStart + Frames(360)});
}

TEST_F(ScheduledTakeTiming, ALateBatchPlaysItsLateNotesAtOnceAndTheRestUnmoved) {
    constexpr std::int64_t kStart = 10 * kPeriod;
    // The first batch was sent at the take's start and arrives 55 ms later, after its note at
    // 40 ms was due.
    const std::int64_t firstArrival = kStart + Frames(55) / kPeriod * kPeriod;
    RenderUntil(firstArrival);
    Deliver(0, {40, 100, 160}, firstArrival - kStart);
    // The next one, sent at 200 ms, arrives at 250 ms, after its note at 240 ms was due.
    const std::int64_t secondArrival = kStart + Frames(250) / kPeriod * kPeriod;
    RenderUntil(secondArrival);
    Deliver(200, {240, 300, 360}, secondArrival - kStart - Frames(200));
    RenderUntil(kStart + Frames(450));
    ExpectOnsets(Onsets(), {firstArrival, kStart + Frames(100), kStart + Frames(160),
                            secondArrival, kStart + Frames(300), kStart + Frames(360)});
}

float PeakOf(const std::array<float, kMixerBlockFrames>& buffer) {
    float peak = 0.0f;
    for (const float sample : buffer) {
        peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}

// The mixer relies on FluidSynth's buffer layout: channel n dry into 2n and 2n + 1, its
// reverb into 4n and 4n + 1 and its chorus into 4n + 2 and 4n + 3. (Idle reverb units emit a
// residue far below audibility, hence the threshold.)
TEST_F(RenderCallbackLive, FluidSynthRendersEachChannelIntoItsOwnGroup) {
    ApplyEvent(synth.get(), event_type::kController, 5, 93, 127, *mixer);  // chorus send
    ApplyEvent(synth.get(), event_type::kNoteOn, 5, 69, 127, *mixer);
    std::vector<float> left(kMixerBlockFrames), right(kMixerBlockFrames);
    for (int block = 0; block < 8; ++block) {
        RenderMixedBlock(synth.get(), *mixer, kMixerBlockFrames, left.data(), right.data());
    }
    for (int buffer = 0; buffer < kDryBufferCount; ++buffer) {
        const bool ours = buffer / 2 == 5;
        EXPECT_EQ(PeakOf(mixer->dryBuffers[buffer]) > 0.0f, ours) << "dry buffer " << buffer;
    }
    for (int buffer = 0; buffer < kEffectBufferCount; ++buffer) {
        const bool ours = buffer / 4 == 5;
        EXPECT_EQ(PeakOf(mixer->effectBuffers[buffer]) > 1e-4f, ours)
            << "effect buffer " << buffer << " peak " << PeakOf(mixer->effectBuffers[buffer]);
    }
}

// Groups marked silent get no buffers from FluidSynth and are never cleared or read; with notes
// only on the other groups the mix is the same but for the residue that FluidSynth's idle
// reverb units emit until the gate stops them (far below the last bit of 16-bit audio).
TEST_F(RenderCallbackLive, SilentGroupsRenderNothingAndLeaveTheMixAsItWas) {
    TestSynth plainSynth;
    auto plainMixer = std::make_unique<MixerState>();
    constexpr std::int32_t kSilent = ~(ChannelBit(2) | ChannelBit(9)) & 0x1FFFF;
    SetSilentGroups(*mixer, kSilent);
    EXPECT_EQ(mixer->renderDryTable[2 * 4], nullptr);
    EXPECT_EQ(mixer->renderEffectTable[4 * 4 + 3], nullptr);
    EXPECT_EQ(mixer->renderDryTable[2 * 2 + 1], mixer->dryBufferTable[2 * 2 + 1]);
    for (auto [rig, state] : {std::pair{synth.get(), mixer.get()},
                              std::pair{plainSynth.get(), plainMixer.get()}}) {
        state->reverbEnabled = true;
        state->reverbLevel = 0.5;
        ApplyEvent(rig, event_type::kController, 2, 93, 127, *state);
        ApplyEvent(rig, event_type::kNoteOn, 2, 69, 110, *state);
        ApplyEvent(rig, event_type::kNoteOn, 9, 57, 90, *state);
    }
    std::vector<float> left(300), right(300), plainLeft(300), plainRight(300);
    for (int block = 0; block < 12; ++block) {
        const int count = block % 3 == 0 ? 300 : 37;
        RenderMixedBlock(synth.get(), *mixer, count, left.data(), right.data());
        RenderMixedBlock(plainSynth.get(), *plainMixer, count, plainLeft.data(), plainRight.data());
        for (int i = 0; i < count; ++i) {
            ASSERT_NEAR(left[i], plainLeft[i], 1e-6) << "block " << block << " frame " << i;
            ASSERT_NEAR(right[i], plainRight[i], 1e-6) << "block " << block << " frame " << i;
        }
    }
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.0f);
    for (int group = 0; group < kGroupCount; ++group) {
        if ((kSilent & ChannelBit(group)) == 0) continue;
        EXPECT_EQ(PeakOf(mixer->dryBuffers[2 * group]), 0.0f) << "group " << group;
        EXPECT_EQ(PeakOf(mixer->effectBuffers[4 * group + 1]), 0.0f) << "group " << group;
    }

    SetSilentGroups(*mixer, 0);
    EXPECT_EQ(mixer->renderDryTable, mixer->dryBufferTable);
    EXPECT_EQ(mixer->renderEffectTable, mixer->effectBufferTable);
}

// An export's synthesizer: one reverb for all groups, every voice sending its group's share of
// reverb times the group's gain and level, the units' output in group 0's effect buffers and
// its tail heard once the voices are gone.
TEST(RenderCallbackSharedEffects, EveryVoiceSendsItsGroupsShareToTheOneReverb) {
    TestSynth synth(1);
    auto mixer = std::make_unique<MixerState>();
    mixer->sharedEffects = true;
    mixer->groupCount = 6;
    SetSilentGroups(*mixer, ~(ChannelBit(2) | ChannelBit(5)) & 0x3F);
    mixer->reverbEnabled = true;
    mixer->reverbLevel = 0.5;
    mixer->channelGains[5] = 2.0;
    fluid_synth_reverb_on(synth.get(), -1, 1);
    ApplyEvent(synth.get(), event_type::kController, 2, 91, 30, *mixer);  // share 0.5
    ApplyEvent(synth.get(), event_type::kController, 5, 91, 12, *mixer);  // 0.2, then twice
    ApplyEvent(synth.get(), event_type::kController, 5, 102, 96, *mixer);  // host level +2 dB
    ApplyEvent(synth.get(), event_type::kNoteOn, 2, 69, 110, *mixer);
    ApplyEvent(synth.get(), event_type::kNoteOn, 5, 64, 100, *mixer);
    std::vector<float> left(kMixerBlockFrames), right(kMixerBlockFrames);
    for (int block = 0; block < 10; ++block) {
        RenderMixedBlock(synth.get(), *mixer, kMixerBlockFrames, left.data(), right.data());
    }
    RenderMixedBlock(synth.get(), *mixer, 1, left.data(), right.data());  // sends of the ramp's end
    const double level = std::pow(10.0, 32.0 / 160.0);
    fluid_voice_t* voices[8] = {};
    fluid_synth_get_voicelist(synth.get(), voices, 8, -1);
    int checked = 0;
    for (fluid_voice_t* voice : voices) {
        if (voice == nullptr) break;
        const bool second = fluid_voice_get_channel(voice) == 5;
        EXPECT_FLOAT_EQ(fluid_voice_gen_get(voice, 16), second ? 1000.0 * 0.2 * 2.0 * level : 500.0)
            << "channel " << fluid_voice_get_channel(voice);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
    EXPECT_GT(PeakOf(mixer->effectBuffers[0]), 1e-4f) << "the shared reverb";
    EXPECT_EQ(PeakOf(mixer->effectBuffers[4 * 2]), 0.0f) << "no reverb of the group's own";

    ApplyEvent(synth.get(), event_type::kNoteOff, 2, 69, 0, *mixer);
    ApplyEvent(synth.get(), event_type::kNoteOff, 5, 64, 0, *mixer);
    for (int block = 0; block < 40 && fluid_synth_get_active_voice_count(synth.get()) > 0; ++block) {
        RenderMixedBlock(synth.get(), *mixer, kMixerBlockFrames, left.data(), right.data());
    }
    ASSERT_EQ(fluid_synth_get_active_voice_count(synth.get()), 0);
    RenderMixedBlock(synth.get(), *mixer, kMixerBlockFrames, left.data(), right.data());
    EXPECT_EQ(PeakOf(mixer->dryBuffers[4]), 0.0f);
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 1e-4f) << "the reverb's tail";
}

// The callback as FluidSynth's own driver thread calls it, on ALSA's "null" device.
TEST_F(RenderCallbackLive, AlsaDriverOpensCallsTheCallbackAndCloses) {
    fluid_settings_t* settings = synth.settings();
    ASSERT_EQ(fluid_settings_setstr(settings, "audio.driver", "alsa"), FLUID_OK);
    ASSERT_EQ(fluid_settings_setstr(settings, "audio.alsa.device", "null"), FLUID_OK);
    fluid_settings_setint(settings, "audio.period-size", 128);
    fluid_settings_setint(settings, "synth.audio-channels", 1);
    ApplyEvent(synth.get(), event_type::kNoteOn, 0, 69, 127, *mixer);

    fluid_audio_driver_t* driver = new_fluid_audio_driver2(settings, RenderCallback, &target);
    ASSERT_NE(driver, nullptr) << "ALSA null device did not open";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::int64_t rendered = 0;
    while (rendered < 4096 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(mutex);
        rendered = queue.renderedFrames();
    }
    delete_fluid_audio_driver(driver);
    EXPECT_GE(rendered, 4096);

    std::int64_t afterClose = 0;
    {
        std::lock_guard lock(mutex);
        afterClose = queue.renderedFrames();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(mutex);
    EXPECT_EQ(queue.renderedFrames(), afterClose);
}

}  // namespace
}  // namespace reelvane::host::render_callback_tests
