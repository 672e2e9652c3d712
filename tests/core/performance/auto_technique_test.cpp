#include "core/performance/auto_technique.h"

#include "core/arrangement/seeded_variation.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::performance {
namespace {

using arrangement::RuntimeNote;

RuntimeNote note(const char* rhythm, double duration) {
    return RuntimeNote({.duration = duration,
                        .pitches = {64},
                        .kind = QStringLiteral("n"),
                        .rhythm = QString::fromLatin1(rhythm)});
}

TEST(AutoTechnique, WalksTheProgramsRowsByTheDraw) {
    struct Case {
        int program;
        const char* rhythm;
        double duration;
        const char* level;
        bool room;
        double v;
        const char* technique;
    };
    const std::vector<Case> cases = {
        {109, "reel", 1.0, "session", true, 0.3, "staccatoTriplet"},
        {109, "reel", 1.0, "session", true, 0.9, "cut"},
        {109, "reel", 1.0, "full", true, 0.1, "crann"},
        {110, "Reel", 1.0, "session", false, 0.5, "roll"},
        {110, "Reel", 1.0, "session", false, 0.49, "cut"},
        {110, "reel", 0.5, "session", false, 0.23, "triplet"},
        {110, "reel", 0.5, "session", false, 0.24, "cut"},
        {110, "jig", 1.5, "session", true, 0.1, "slide"},
        {110, "jig", 1.5, "session", true, 0.2, "roll"},
        {110, "jig", 0.5, "session", true, 0.2, "cut"},
        {110, "jig", 1.5, "session", false, 0.5, "roll"},
        {110, "march", 1.0, "session", true, 0.1, "roll"},
        {21, "jig", 1.0, "full", true, 0.2, "longRoll"},
        {21, "jig", 1.0, "session", true, 0.2, "triplet"},
        {21, "jig", 1.0, "session", false, 0.6, "roll"},
        {78, "air", 2.0, "light", false, 0.3, "tap"},
        {78, "air", 2.0, "session", false, 0.3, "longRoll"},
        {78, "hornpipe", 0.5, "session", false, 0.2, "triplet"},
        {78, "jig", 0.75, "session", false, 0.7, "roll"},
        {73, "reel", 0.5, "session", false, 0.5, "triplet"},
        {73, "reel", 0.5, "session", false, 0.7, "tap"},
        {73, "reel", 0.5, "session", false, 0.9, "cut"},
        {73, "reel", 1.0, "session", false, 0.4, "longRoll"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(autoTechniqueForDraw(c.program, note(c.rhythm, c.duration),
                                       QString::fromLatin1(c.level), c.v, c.room),
                  QString::fromLatin1(c.technique))
            << c.program << " " << c.rhythm << " d " << c.duration << " v " << c.v;
    }
}

TEST(AutoTechnique, DrawsFromTheSeedByPartAndNote) {
    const RuntimeNote reel = note("reel", 1.0);
    for (int index = 0; index < 20; ++index) {
        const double v = arrangement::seededVariation(77, {31, 2, 110, index});
        EXPECT_EQ(autoTechnique(110, reel, u"session", 77, 2, index, false),
                  autoTechniqueForDraw(110, reel, u"session", v, false));
    }
}

}  // namespace
}  // namespace reelvane::performance
