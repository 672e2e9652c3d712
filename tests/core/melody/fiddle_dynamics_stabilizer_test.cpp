/*
 * Checks how fiddle loudness is kept from jumping between notes, and how concertina velocity is
 * lowered as voices and density grow. The stabilizer looks up a family, a profile and a pulse
 * delta without any object, while stabilize limits each value against the result it returned last.
 * That carried value makes the order of calls matter, so the window tests use a fresh object for
 * each sequence. The concertina calculation at the end is called without an object.
 */
#include "core/melody/fiddle_dynamics_stabilizer.h"

#include "core/melody/concertina_density_compensation.h"

#include <gtest/gtest.h>

#include <utility>

namespace reelvane::melody {
namespace {

using Family = FiddleDanceDynamicsFamily;
using performance::DynamicRange;

TEST(FiddleDynamicsStabilizerTest, FamiliesAndTable) {
    // The narrower names must win over the general one: Single Jig and Slip Jig have families of
    // their own, while Double jig falls to plain jig.
    for (const auto& [text, family] : {std::pair{u"Single Jig", Family::singleJig},
                                       {u"Barndance", Family::barnDance},
                                       {u"Slip Jig", Family::slipJig},
                                       {u"Hornpipe", Family::hornpipe},
                                       {u"Reel", Family::reel},
                                       {u"Double jig", Family::jig},
                                       {u"Slow Air", Family::air},
                                       {u"Mazurka", Family::mazurka},
                                       {u"Schottische", Family::other},
                                       {u"", Family::other}}) {
        EXPECT_EQ(FiddleDynamicsStabilizer::familyFor(text), family) << family;
        EXPECT_EQ(FiddleDynamicsStabilizer::profileFor(text).family, family);
    }
    EXPECT_EQ(fiddleDanceDynamicsFamilyText(Family::barnDance),
              QStringLiteral("FiddleDanceDynamicsFamily.barnDance"));
    const auto& march = FiddleDynamicsStabilizer::profileFor(Family::march);
    EXPECT_EQ(march, (FiddleDanceDynamicsProfile{Family::march, 3, 0.4, 0.55, false}));
    // This window of 2 sets the low-range limit in the middle of a phrase below: after 70 the next
    // result stays within 68 to 72.
    EXPECT_EQ(FiddleDynamicsStabilizer::profileFor(Family::air).velocityWindow, 2);
}

TEST(FiddleDynamicsStabilizerTest, PulseDeltas) {
    // Jig deltas repeat every three positions as 1, 0, -1; position 4 gives 1 - 4 % 3 = 0. A reel
    // gets no pulse even at 1.0.
    for (int position = 0; position < 6; ++position) {
        EXPECT_EQ(FiddleDynamicsStabilizer::pulseDelta(Family::jig, position, 0.5),
                  1 - position % 3);
        EXPECT_EQ(FiddleDynamicsStabilizer::pulseDelta(Family::reel, position, 1.0), 0);
    }
    EXPECT_EQ(FiddleDynamicsStabilizer::pulseDelta(Family::hornpipe, 1, 0.72), 1);
    EXPECT_EQ(FiddleDynamicsStabilizer::pulseDelta(Family::barnDance, 1, 0.71), -1);
    EXPECT_EQ(FiddleDynamicsStabilizer::pulseDelta(Family::march, 1, 0.9), 2);
    EXPECT_EQ(FiddleDynamicsStabilizer::pulseDelta(Family::march, 1, 0.55), 1);
    EXPECT_EQ(FiddleDynamicsStabilizer::pulseDelta(Family::march, 1, 0.5), -1);
}

// Weight and progress stay fixed, so only range, position and deviation move the result. Position
// 0 also sets phraseStart, which puts the note under the boundary rule.
FiddleStabilizerNote airNote(DynamicRange range, int position, int deviation) {
    return {.lastInPhrase = false,
            .dynamicRange = range,
            .phrasePosition = position,
            .phraseStart = position == 0,
            .beatWeight = 0.5,
            .phraseProgress = 0.5,
            .rhythm = QStringLiteral("Air"),
            .deviation = deviation};
}

TEST(FiddleDynamicsStabilizerTest, LowRangeWindows) {
    FiddleDynamicsStabilizer stabilizer;
    // The first note is never windowed; the arc adds 1.
    EXPECT_EQ(stabilizer.stabilize(airNote(DynamicRange::low, 3, 69)), 70);
    // 120 + 1 would be 121, but the window of 2 around the previous result allows 72 at most. It
    // is centred on the result 70, not on the input 69.
    EXPECT_EQ(stabilizer.stabilize(airNote(DynamicRange::low, 4, 120)), 72);
    FiddleDynamicsStabilizer second;
    second.stabilize(airNote(DynamicRange::low, 3, 69));
    EXPECT_EQ(second.stabilize(airNote(DynamicRange::low, 4, 1)), 68);
    // A phrase start is a boundary: window 5 in the low range.
    FiddleDynamicsStabilizer third;
    third.stabilize(airNote(DynamicRange::low, 3, 69));
    EXPECT_EQ(third.stabilize(airNote(DynamicRange::low, 0, 127)), 75);
    FiddleDynamicsStabilizer fourth;
    fourth.stabilize(airNote(DynamicRange::low, 3, 69));
    EXPECT_EQ(fourth.stabilize(airNote(DynamicRange::low, 0, 1)), 65);
}

TEST(FiddleDynamicsStabilizerTest, HighRangeLeavesBoundariesFree) {
    FiddleDynamicsStabilizer stabilizer;
    EXPECT_EQ(stabilizer.stabilize(airNote(DynamicRange::high, 3, 63)), 64);
    EXPECT_EQ(stabilizer.stabilize(airNote(DynamicRange::high, 4, 120)), 73);
    EXPECT_EQ(stabilizer.stabilize(airNote(DynamicRange::high, 0, 120)), 121);
    // The free phrase start still became the new reference, so 1 + 1 = 2 is raised to 121 - 9 =
    // 112. In the medium range below the step is 6: 64 - 6 = 58.
    EXPECT_EQ(stabilizer.stabilize(airNote(DynamicRange::high, 1, 1)), 112);
    FiddleDynamicsStabilizer medium;
    medium.stabilize(airNote(DynamicRange::medium, 3, 63));
    EXPECT_EQ(medium.stabilize(airNote(DynamicRange::medium, 4, 1)), 58);
    FiddleStabilizerNote accent = airNote(DynamicRange::medium, 5, 1);
    accent.strongAccent = true;
    // A strong accent skips the window, so 2 stands although the previous result was 58, and it is
    // stored as the next reference.
    EXPECT_EQ(medium.stabilize(accent), 2);
    EXPECT_EQ(medium.previous(), 2);
}

TEST(ConcertinaDensityCompensationTest, VelocityDelta) {
    using arrangement::MelodyEnsembleRole;
    struct Case {
        int voices, density;
        MelodyEnsembleRole role;
        int delta;
    };
    // The role changes the cut for the same texture: 4 voices at density 5 give -4 for the lead
    // and -7 for subordinate support. At 1 voice and density 1 both get 0.
    for (const Case& c : {Case{4, 5, MelodyEnsembleRole::lead, -4},
                          Case{4, 5, MelodyEnsembleRole::subordinateSupport, -7},
                          Case{1, 1, MelodyEnsembleRole::lead, 0},
                          Case{1, 1, MelodyEnsembleRole::subordinateSupport, 0},
                          Case{2, 3, MelodyEnsembleRole::supportForeground, -3},
                          Case{3, 1, MelodyEnsembleRole::supportBackground, -4},
                          Case{1, 3, MelodyEnsembleRole::subordinateSupport, -1}}) {
        EXPECT_EQ(ConcertinaDensityCompensation::velocityDelta(c.voices, c.density, c.role),
                  c.delta)
            << c.voices << " " << c.density;
    }
}

}  // namespace
}  // namespace reelvane::melody
