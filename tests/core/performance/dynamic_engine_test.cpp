/*
 * Checks how an accent, a program, a role and a phrase position become a velocity factor and a
 * velocity offset. The range picks a profile whose first value is the depth of a mid-phrase swell
 * and whose second sets how strongly accents count. An instrument scale, chosen from program and
 * role, then multiplies both effects.
 */
#include "core/performance/dynamic_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace reelvane::performance {
namespace {

TEST(DynamicRangeNames, StoredNamesReadBackInIndexOrder) {
    const DynamicRange ranges[] = {DynamicRange::low, DynamicRange::medium, DynamicRange::high};
    const char* names[] = {"low", "medium", "high"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<int>(ranges[i]), i);
        EXPECT_EQ(dynamicRangeName(ranges[i]).toStdString(), names[i]);
        EXPECT_EQ(dynamicRangeFromName(QString::fromLatin1(names[i])), ranges[i]);
    }
}

// Names must match exactly: neither letter case nor a leading space is forgiven.
TEST(DynamicRangeNames, OtherTextsNameNoMember) {
    EXPECT_EQ(dynamicRangeFromName(u"Medium"), std::nullopt);
    EXPECT_EQ(dynamicRangeFromName(u" low"), std::nullopt);
    EXPECT_EQ(dynamicRangeFromName(u""), std::nullopt);
}

TEST(DynamicProfiles, HoldTheRangesConstants) {
    EXPECT_EQ(DynamicEngine::profileFor(DynamicRange::low), (DynamicProfile{0.0, 1.0, 3}));
    EXPECT_EQ(DynamicEngine::profileFor(DynamicRange::medium), (DynamicProfile{0.03, 1.2, 6}));
    EXPECT_EQ(DynamicEngine::profileFor(DynamicRange::high), (DynamicProfile{0.05, 1.5, 9}));
}

// The cases show which test wins when program and role disagree: 110 and 73 keep their own scale
// even as a drone, while program -1 as a drone gets 0.2 instead of its percussion 0.3.
TEST(DynamicInstrumentScale, IsTestedInOrder) {
    EXPECT_EQ(DynamicEngine::instrumentScale(110, u"drone"), 1.0);
    EXPECT_EQ(DynamicEngine::instrumentScale(73, u"drone"), 0.9);
    EXPECT_EQ(DynamicEngine::instrumentScale(78, u"lead"), 0.8);
    EXPECT_EQ(DynamicEngine::instrumentScale(109, u"lead"), 0.2);
    EXPECT_EQ(DynamicEngine::instrumentScale(-1, u"drone"), 0.2);
    EXPECT_EQ(DynamicEngine::instrumentScale(-1, u"percussion"), 0.3);
    EXPECT_EQ(DynamicEngine::instrumentScale(21, u"melody_accompaniment"), 0.7);
}

// The low profile has a swell depth of 0.0 and an accent factor of 1.0, which leaves no swell and
// no offset.
TEST(DynamicExpressions, LowIsNeutralWhateverTheAccent) {
    for (const int accent : {-9, -1, 0, 3, 12}) {
        for (const double position : {0.0, 0.5, 1.0}) {
            EXPECT_EQ(DynamicEngine::expression(accent, 110, DynamicRange::low, u"lead", position),
                      (DynamicExpression{1.0, 0}));
        }
    }
}

TEST(DynamicExpressions, SwellPeaksMidPhrase) {
    const DynamicExpression middle =
        DynamicEngine::expression(0, 110, DynamicRange::high, u"lead", 0.5);
    EXPECT_DOUBLE_EQ(middle.velocityFactor, 1.05);
    EXPECT_EQ(middle.velocityOffset, 0);
    EXPECT_EQ(DynamicEngine::expression(0, 110, DynamicRange::high, u"lead", 0.0).velocityFactor,
              1.0);
    // The sine of pi is not exactly zero in floating point, so the phrase end needs a tolerance
    // that the start does not.
    EXPECT_NEAR(DynamicEngine::expression(0, 110, DynamicRange::high, u"lead", 1.0).velocityFactor,
                1.0, 1e-15);
    // Outside 0..1 the position is clamped.
    EXPECT_EQ(DynamicEngine::expression(0, 78, DynamicRange::medium, u"lead", 1.5),
              DynamicEngine::expression(0, 78, DynamicRange::medium, u"lead", 1.0));
    EXPECT_DOUBLE_EQ(
        DynamicEngine::expression(0, 78, DynamicRange::medium, u"lead", 0.25).velocityFactor,
        1.0 + std::sin(std::numbers::pi * 0.25) * 0.03 * 0.8);
}

TEST(DynamicExpressions, AccentOffsetRoundsHalfAwayFromZero) {
    EXPECT_EQ(DynamicEngine::expression(-1, 110, DynamicRange::high, u"lead", 0.0).velocityOffset,
              -1);
    EXPECT_EQ(DynamicEngine::expression(1, 110, DynamicRange::high, u"lead", 0.0).velocityOffset,
              1);
    EXPECT_EQ(DynamicEngine::expression(4, 110, DynamicRange::medium, u"lead", 0.0).velocityOffset,
              1);
    // 5 x 0.2 x 0.3 = 0.3 for the bodhrán.
    EXPECT_EQ(
        DynamicEngine::expression(5, -1, DynamicRange::medium, u"percussion", 0.0).velocityOffset,
        0);
    EXPECT_EQ(DynamicEngine::expression(10, 21, DynamicRange::high, u"lead", 0.0).velocityOffset,
              4);
}

}  // namespace
}  // namespace reelvane::performance
