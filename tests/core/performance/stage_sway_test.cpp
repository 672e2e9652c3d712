/*
 * Checks the slow pan movement of each instrument, first as the function StageSwayPan::offset and
 * then as the ramps that buildStageSwayEvents makes of it. An event holds the start of a ramp as
 * its time, the ramp's length in milliseconds as its controller and the target pan in millionths
 * as its value. The target is read at the end of the ramp and may differ from the previous one by
 * a limited step only. Passing a CorrelatedHumanTiming halves the ramps to 500 ms, cuts the step
 * to a quarter and brings in the texture's density.
 */
#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/performance/correlated_human_timing.h"
#include "core/performance/stage_sway_events.h"
#include "core/performance/stage_sway_pan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace reelvane::performance {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using audio::TempoMap;
using audio::TempoSpan;

constexpr std::int64_t kSeed = 4242;

// 120 quarters at 120 quarter BPM: one quarter every 500 ms, 60 s in all.
TempoMap steadyMap() { return TempoMap({TempoSpan(0, 120, 120, 1, 4)}, kSeed); }

TextureEvent span(double start, double end, double intensity) {
    return TextureEvent(TextureEvent::Fields{.start = start, .end = end, .intensity = intensity});
}

TexturePlan planOf(std::vector<TextureEvent> events) {
    return TexturePlan(std::move(events), kSeed, QStringLiteral("session"));
}

// Events of one channel keep their order, so neighbours in a list are consecutive ramps and can be
// compared directly.
std::map<int, std::vector<MidiPerformanceEvent>> byChannel(
    const std::vector<MidiPerformanceEvent>& events) {
    std::map<int, std::vector<MidiPerformanceEvent>> out;
    for (const MidiPerformanceEvent& event : events) out[event.channel()].push_back(event);
    return out;
}

TEST(StageSwayPan, StaysWithinTheFeelsAmplitude) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 2000; ++i) {
        const double seconds = i * 0.7;
        ASSERT_EQ(StageSwayPan::offset(EnsembleHumanFeel::loose, 110, kSeed, 0.0, seconds), 0.0);
        ASSERT_LE(
            std::abs(StageSwayPan::offset(EnsembleHumanFeel::loose, 110, kSeed, 1.0, seconds)),
            0.06);
        // A strength of 7.0 must not widen the sway beyond the 0.02 of the tight feel. The
        // negative seed and program have to work as well.
        ASSERT_LE(
            std::abs(StageSwayPan::offset(EnsembleHumanFeel::tight, -1, -kSeed, 7.0, seconds)),
            0.02);
    }
    // A strength that is not a number, or a time without end, must give the centre, since either
    // would otherwise spoil the pan computed from it.
    EXPECT_EQ(StageSwayPan::offset(EnsembleHumanFeel::session, 0, kSeed, nan, 3.0), 0.0);
    EXPECT_EQ(StageSwayPan::offset(EnsembleHumanFeel::session, 0, kSeed, 1.0,
                                   std::numeric_limits<double>::infinity()),
              0.0);
    // Below the limit the strength scales the sway in proportion: half the strength is half the
    // offset at the same moment.
    EXPECT_NEAR(StageSwayPan::offset(EnsembleHumanFeel::session, 24, kSeed, 0.5, 17.0),
                0.5 * StageSwayPan::offset(EnsembleHumanFeel::session, 24, kSeed, 1.0, 17.0),
                1e-15);
    EXPECT_NE(StageSwayPan::offset(EnsembleHumanFeel::session, 24, kSeed, 1.0, 17.0),
              StageSwayPan::offset(EnsembleHumanFeel::session, 73, kSeed, 1.0, 17.0));
}

TEST(StageSwayPan, MatchesItsTwoSines) {
    // Seed 0 and program 0 leave the key 0, so u(tag) hashes the tag alone.
    const auto unit = [](std::uint32_t tag) {
        std::uint32_t x = tag & 0x7FFFFFFF;
        x ^= x >> 16;
        // The product may wrap around at 32 bits. That does no harm, because the mask keeps only
        // the low 31 bits, which the overflow does not touch.
        x = (x * 73244475u) & 0x7FFFFFFF;
        x ^= x >> 16;
        return (x & 0xFFFF) / 65535.0;
    };
    const double twoPi = 6.283185307179586;
    // The main period lies between 8 and 20 seconds, and the second is 2.4 to 4 times as long. The
    // weights 0.8 and 0.2 add up to 1, so the sum cannot exceed the session feel's 0.04.
    const double p1 = 8 + 12 * unit(789);
    const double p2 = (2.4 + 1.6 * unit(1817)) * p1;
    const double expected = 0.04 * (0.8 * std::sin(twoPi * 5.0 / p1 + twoPi * unit(1573)) +
                                    0.2 * std::sin(twoPi * 5.0 / p2 + twoPi * unit(2449)));
    EXPECT_NEAR(StageSwayPan::offset(EnsembleHumanFeel::session, 0, 0, 1.0, 5.0), expected, 1e-15);
}

TEST(StageSwayEvents, RampOncePerSecondUpToTheEnd) {
    const ChannelProgramMap channels({{0, 110}, {3, 21}});
    // A piece of length 0 has no ramps at all.
    EXPECT_TRUE(buildStageSwayEvents(channels, 0, steadyMap(), planOf({}), kSeed,
                                     EnsembleHumanFeel::session, nullptr)
                    .empty());
    const auto events = buildStageSwayEvents(channels, 2300, steadyMap(), planOf({}), kSeed,
                                             EnsembleHumanFeel::session, nullptr);
    // 2300 ms need three ramps, starting at 0, 1000 and 2000. The last is cut to 300 ms so that it
    // ends with the piece. Two channels make six events.
    ASSERT_EQ(events.size(), 6u);
    // Channel by channel, in map order.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(events[i].channel(), i < 3 ? 0 : 3);
        EXPECT_EQ(events[i].type(), MidiPerformanceEventType::stageSway);
        EXPECT_EQ(events[i].timeMilliseconds(), (i % 3) * 1000);
        EXPECT_EQ(events[i].controller(), i % 3 == 2 ? 300 : 1000);
    }
    // The first target is the pan at the ramp's end, limited to 0.05 from the centre.
    const double first = StageSwayPan::offset(EnsembleHumanFeel::session, 110, kSeed, 1.0, 1.0);
    // The sway starts from the centre, so the step limit applies to the first target as well. An
    // offset of 0.05 is stored as 50000.
    EXPECT_EQ(events[0].value(), std::lround(std::clamp(first, -0.05, 0.05) * 1e6));
}

TEST(StageSwayEvents, MoveSlowlyFromTheCentre) {
    ChannelProgramMap channels;
    // Channel 15 is given a program like the others and must still get no events, which leaves 16
    // of the 17 channels.
    for (int channel = 0; channel < 17; ++channel)
        channel == 15 ? channels.assign(15, 78) : channels.assign(channel, channel * 7);
    const CorrelatedHumanTiming timing(kSeed, EnsembleHumanFeel::loose);
    for (const CorrelatedHumanTiming* correlated :
         {static_cast<const CorrelatedHumanTiming*>(nullptr), &timing}) {
        const auto events = buildStageSwayEvents(channels, 60000, steadyMap(), planOf({}), kSeed,
                                                 EnsembleHumanFeel::loose, correlated);
        const auto channelEvents = byChannel(events);
        EXPECT_FALSE(channelEvents.contains(15));
        EXPECT_EQ(channelEvents.size(), 16u);
        const int limit = correlated ? 12500 : 50000;
        for (const auto& [channel, list] : channelEvents) {
            // 60 s hold 60 ramps of a second, or 120 of half a second with correlated timing.
            ASSERT_EQ(list.size(), correlated ? 120u : 60u);
            EXPECT_LE(std::abs(list.front().value()), limit);
            for (std::size_t i = 1; i < list.size(); ++i) {
                EXPECT_GT(list[i].timeMilliseconds(), list[i - 1].timeMilliseconds());
                // Each value is rounded to a millionth on its own, so two neighbours that are
                // exactly one step apart can differ by one more after rounding.
                EXPECT_LE(std::abs(list[i].value() - list[i - 1].value()), limit + 1);
            }
        }
    }
}

TEST(StageSwayEvents, ExtraVoicesSwayWithTheirInstrument) {
    const auto valuesOf = [](int program, const CorrelatedHumanTiming* timing) {
        std::vector<int> values;
        for (const MidiPerformanceEvent& event :
             buildStageSwayEvents(ChannelProgramMap({{4, program}}), 20000, steadyMap(), planOf({}),
                                  kSeed, EnsembleHumanFeel::session, timing)) {
            values.push_back(event.value());
        }
        return values;
    };
    const CorrelatedHumanTiming timing(kSeed, EnsembleHumanFeel::session);
    EXPECT_EQ(valuesOf(278, nullptr), valuesOf(78, nullptr));
    EXPECT_EQ(valuesOf(126, &timing), valuesOf(24, &timing));
    EXPECT_EQ(valuesOf(411, nullptr), valuesOf(110, nullptr));
    EXPECT_EQ(valuesOf(410, &timing), valuesOf(110, &timing));
    EXPECT_EQ(valuesOf(412, &timing), valuesOf(110, &timing));
    // 410 and 412 share the sway of 110 only when correlated timing is given. Without it each
    // moves on its own, unlike 411, which follows 110 even then.
    EXPECT_NE(valuesOf(410, nullptr), valuesOf(110, nullptr));
    EXPECT_NE(valuesOf(412, nullptr), valuesOf(110, nullptr));
    EXPECT_EQ(swayProgramFor(100, false), 0);
    // The second argument tells whether correlated timing is in use. A program without a rule,
    // such as 42, comes back unchanged.
    EXPECT_EQ(swayProgramFor(173, true), 73);
    EXPECT_EQ(swayProgramFor(378, true), 78);
    EXPECT_EQ(swayProgramFor(42, true), 42);
}

TEST(StageSwayEvents, DensityFollowsTheTextureIntensity) {
    // Quarters 0-40 at intensity 1.035, 40-80 at 0.3, nothing after 80 (ms 40,000).
    const TexturePlan plan = planOf({span(0, 40, 1.035), span(40, 80, 0.3)});
    const CorrelatedHumanTiming timing(kSeed, EnsembleHumanFeel::session);
    const auto events = buildStageSwayEvents(ChannelProgramMap({{2, 24}}), 60000, steadyMap(), plan,
                                             kSeed, EnsembleHumanFeel::session, &timing);
    ASSERT_EQ(events.size(), 120u);
    double previous = 0.0;
    for (const MidiPerformanceEvent& event : events) {
        const std::int64_t t = event.timeMilliseconds();
        // One quarter lasts 500 ms, so the spans change at 20000 and 40000 ms. Intensity 1.035
        // gives density 1.0 and 0.3 gives 0.5, and with no span the density is back at 1.0.
        const double density = t < 20000 ? 1.0 : t < 40000 ? 0.5 : 1.0;
        // The density belongs to the start of the ramp, the offset to its end 500 ms later. The
        // ramp at 19500 therefore still uses density 1.0 for its target at 20 s.
        const double target = timing.stageOffset(24, density, (t + 500) / 1000.0);
        const double value = std::clamp(target, previous - 0.0125, previous + 0.0125);
        ASSERT_EQ(event.value(), std::lround(value * 1e6)) << t;
        // The next step is limited from the unrounded pan, not from the rounded value in the
        // event, so rounding errors do not add up over the 120 ramps.
        previous = value;
    }
}

}  // namespace
}  // namespace reelvane::performance
