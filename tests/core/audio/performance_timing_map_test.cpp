/*
 * Checks the mapping between written and performed positions when beats are swung. A
 * PerformanceTimingBeat is one quarter long, and its split says where its written midpoint is
 * played; the map stretches one half of the beat and squeezes the other, and leaves positions
 * outside its beats alone. scoreToPerformance and performanceToScore must undo each other.
 */
#include "core/audio/performance_timing_map.h"

#include "core/audio/hornpipe_swing.h"
#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace reelvane::audio {
namespace {

const double twoThirds = hornpipeSwingSplit(HornpipeSwing::twoThirds);

TEST(HornpipeSwingTest, SplitsPlaceTheMidpointLater) {
    EXPECT_EQ(hornpipeSwingSplit(HornpipeSwing::straight), 0.5);
    // This literal is the double nearest to 2/3, so exact equality holds.
    EXPECT_EQ(twoThirds, 0.6666666666666666);
    EXPECT_EQ(hornpipeSwingSplit(HornpipeSwing::threeQuarters), 0.75);
}

TEST(PerformanceTimingMapTest, EmptyMapIsTheIdentity) {
    const PerformanceTimingMap map({});
    EXPECT_TRUE(map.isIdentity());
    EXPECT_EQ(map.scoreToPerformance(3.3), 3.3);
    EXPECT_EQ(map.performanceToScore(-7.1), -7.1);
}

TEST(PerformanceTimingMapTest, SwingsInsideTheBeatOnly) {
    const PerformanceTimingMap map({PerformanceTimingBeat(8, twoThirds)});
    EXPECT_FALSE(map.isIdentity());
    EXPECT_NEAR(map.scoreToPerformance(8.5), 8.0 + 2.0 / 3.0, 1e-12);
    // The first half is scaled by split / 0.5: 0.25 * 4/3 = 1/3. The second half runs from 2/3 to
    // 1, so 8.75 lands at 2/3 + 1/6 = 5/6.
    EXPECT_NEAR(map.scoreToPerformance(8.25), 8.0 + 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(map.scoreToPerformance(8.75), 8.0 + 5.0 / 6.0, 1e-12);
    EXPECT_EQ(map.scoreToPerformance(8.0), 8.0);
    EXPECT_EQ(map.scoreToPerformance(9.0), 9.0);
    EXPECT_EQ(map.scoreToPerformance(10.0), 10.0);
    EXPECT_EQ(map.scoreToPerformance(7.5), 7.5);
    EXPECT_NEAR(map.performanceToScore(8.0 + 2.0 / 3.0), 8.5, 1e-12);
}

TEST(PerformanceTimingMapTest, PositionJustBeforeABeatBelongsToIt) {
    const PerformanceTimingMap map({PerformanceTimingBeat(8, 0.75)});
    // 0.0005 before the start is scaled by split / 0.5 like the first half.
    EXPECT_NEAR(map.scoreToPerformance(7.9995), 8.0 - 0.0005 * 1.5, 1e-12);
    // 0.002 before the start is beyond the tolerance, so the position stays as it is.
    EXPECT_EQ(map.scoreToPerformance(7.998), 7.998);
    EXPECT_NEAR(map.scoreToPerformance(4.5 + 4.0), 8.75, 1e-12);
}

TEST(PerformanceTimingMapTest, ConversionsAreInverseAcrossNeighbouringBeats) {
    const PerformanceTimingMap map({PerformanceTimingBeat(0, twoThirds),
                                    PerformanceTimingBeat(1, 0.75), PerformanceTimingBeat(2, 0.25),
                                    PerformanceTimingBeat(5, twoThirds)});
    // The range covers positions before the first beat, three adjoining beats, the gap from 3 to 5
    // and the space after the last beat. A step of 1/16 is exact in binary, so beat edges are hit
    // precisely.
    for (double x = -1.0; x <= 7.0; x += 0.0625) {
        const double performed = map.scoreToPerformance(x);
        EXPECT_NEAR(map.performanceToScore(performed), x, 1e-9) << "at " << x;
    }
}

TEST(PerformanceTimingMapTest, LaterOfTwoCloseBeatsHoldsThePosition) {
    const PerformanceTimingMap map(
        {PerformanceTimingBeat(0, 0.75), PerformanceTimingBeat(0.5, twoThirds)});
    // Both beats touch 1.0, as the end of the first and the midpoint of the second; the second
    // wins and gives 0.5 + 2/3.
    EXPECT_NEAR(map.scoreToPerformance(1.0), 0.5 + 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(map.scoreToPerformance(0.25), 0.375, 1e-12);
}

TEST(PerformanceTimingBeatTest, SplitMustLieInsideTheBeat) {
    // A split of 0 or 1 would leave one half of the beat with no length, and the way back from
    // performance to score could not be computed.
    EXPECT_THROW(PerformanceTimingBeat(0, 0.0), ArgumentError);
    EXPECT_THROW(PerformanceTimingBeat(0, 1.0), ArgumentError);
    EXPECT_THROW(PerformanceTimingBeat(0, std::nan("")), ArgumentError);
    const PerformanceTimingBeat beat(3.5, 0.75);
    EXPECT_EQ(beat.toJson().dump(), R"({"start_quarter":3.5,"split":0.75})");
    EXPECT_EQ(PerformanceTimingBeat::fromJson(beat.toJson()), beat);
}

}  // namespace
}  // namespace reelvane::audio
