/*
 * Checks the repair that keeps an accented note from being drowned by the unaccented note beside
 * it. If the plan wanted the neighbour quieter than the accent but it came out louder, it is
 * lowered to the accent's velocity; the accent itself keeps its own. Rendered notes supply the
 * velocities, runtime notes the timing and the accent, and a map the planned velocities, all
 * joined by serial, while the texture plan tells which notes share a phrase. Most tests start from
 * one pair that needs the repair and change a single condition.
 */
#include "core/performance/accent_protection.h"

#include "core/arrangement/texture_plan.h"

#include <gtest/gtest.h>

namespace reelvane::performance {
namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;

// Two phrases of the first pass (0-8, 8-16) and the second pass (16-24).
TexturePlan phrases() {
    return TexturePlan({TextureEvent({.start = 0, .end = 8, .phrase = 0}),
                        TextureEvent({.start = 8, .end = 16, .phrase = 1}),
                        TextureEvent({.start = 16, .end = 24, .repeat = 2, .phrase = 0})},
                       1, QStringLiteral("session"));
}

// A beat strength of 0.9 counts as accented and 0.3 does not. The other ways to mark an accent
// have cases of their own.
RuntimeNote runtime(std::int64_t serial, double start, double duration, bool accented) {
    return RuntimeNote({.start = start,
                        .duration = duration,
                        .pitches = {62},
                        .beatStrength = accented ? 0.9 : 0.3,
                        .serial = serial});
}

// No start or duration is set here, so the timing that the pairs are judged by has to come from
// the runtime note with the same serial.
RenderedNote rendered(std::int64_t serial, int velocity) {
    return RenderedNote({.pitches = {62}, .velocity = velocity, .serial = serial});
}

struct Pair {
    std::vector<RenderedNote> rendered;
    std::vector<RuntimeNote> runtime;
    std::unordered_map<std::int64_t, int> planned;
};

// An unaccented eighth, then an accented one, planned 70 and 80.
Pair eighths(int first, int second) {
    return Pair{{rendered(1, first), rendered(2, second)},
                {runtime(1, 1.5, 0.5, false), runtime(2, 2.0, 0.5, true)},
                {{1, 70}, {2, 80}}};
}

std::vector<int> velocities(const std::vector<RenderedNote>& notes) {
    std::vector<int> out;
    for (const RenderedNote& note : notes) out.push_back(note.velocity());
    return out;
}

std::vector<int> protect(const Pair& pair) {
    return velocities(protectAdjacentAccents(pair.rendered, pair.runtime, pair.planned, phrases()));
}

TEST(AccentProtection, BringsTheNeighbourDownToTheAccent) {
    // The repair works in both directions: the neighbour is lowered whether it comes before or
    // after the accent.
    EXPECT_EQ(protect(eighths(76, 72)), (std::vector<int>{72, 72}));
    // Accent first, then the unaccented note.
    Pair reversed{{rendered(2, 72), rendered(1, 76)},
                  {runtime(2, 1.5, 0.5, true), runtime(1, 2.0, 0.5, false)},
                  {{1, 70}, {2, 80}}};
    const auto out =
        protectAdjacentAccents(reversed.rendered, reversed.runtime, reversed.planned, phrases());
    EXPECT_EQ(velocities(out), (std::vector<int>{72, 72}));
    // Comparing the whole note shows that the velocity is all that has changed.
    EXPECT_EQ(out[1], reversed.rendered[1].copyWithVelocity(72));
}

// Both conditions are strict. The neighbour must be planned quieter than the accent, so 82 or 80
// against 80 stops the repair, and it must sound louder, so 70 against 80 or 72 against 72 stops
// it too. A note without a planned velocity or without a partner stays as it is.
TEST(AccentProtection, LeavesPairsThatNeedNoRepair) {
    Pair plannedQuieter = eighths(76, 72);
    plannedQuieter.planned = {{1, 82}, {2, 80}};
    EXPECT_EQ(protect(plannedQuieter), (std::vector<int>{76, 72}));
    plannedQuieter.planned = {{1, 80}, {2, 80}};
    EXPECT_EQ(protect(plannedQuieter), (std::vector<int>{76, 72}));
    EXPECT_EQ(protect(eighths(70, 80)), (std::vector<int>{70, 80}));
    EXPECT_EQ(protect(eighths(72, 72)), (std::vector<int>{72, 72}));
    Pair unplanned = eighths(76, 72);
    unplanned.planned.erase(1);
    EXPECT_EQ(protect(unplanned), (std::vector<int>{76, 72}));
    Pair single = eighths(76, 72);
    single.rendered.pop_back();
    EXPECT_EQ(protect(single), (std::vector<int>{76}));
}

TEST(AccentProtection, ComparesOnlyNotesOfOnePhraseAndVoice) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*change)(Pair&);
        bool repaired;
    };
    // The base pair is two eighths in one phrase. A length ratio of 2 is still close enough, one
    // of 4 is not, and starts 0.0005 apart count as a chord rather than as neighbours.
    const Case cases[] = {
        {"plain pair", [](Pair&) {}, true},
        {"quarter beside eighth", [](Pair& p) { p.runtime[1] = runtime(2, 2.0, 1.0, true); }, true},
        {"half beside eighth", [](Pair& p) { p.runtime[1] = runtime(2, 2.0, 2.0, true); }, false},
        {"zero length", [](Pair& p) { p.runtime[0] = runtime(1, 1.5, 0.0, false); }, false},
        {"chord", [](Pair& p) { p.runtime[1] = runtime(2, 1.5005, 0.5, true); }, false},
        {"next phrase",
         [](Pair& p) {
             p.runtime[0] = runtime(1, 7.5, 0.5, false);
             // A start of exactly 8 belongs to the span that begins there, not to the one that
             // ends there. Otherwise both notes would share a phrase and be repaired.
             p.runtime[1] = runtime(2, 8.0, 0.5, true);
         },
         false},
        {"next pass",
         [](Pair& p) {
             p.runtime[0] = runtime(1, 15.5, 0.5, false);
             p.runtime[1] = runtime(2, 16.0, 0.5, true);
         },
         false},
        {"outside every span", [](Pair& p) { p.runtime[1] = runtime(2, 30.0, 0.5, true); }, false},
        {"both accented", [](Pair& p) { p.runtime[0] = runtime(1, 1.5, 0.5, true); }, false},
        {"missing runtime", [](Pair& p) { p.runtime.pop_back(); }, false},
        {"other output program",
         [](Pair& p) { p.rendered[1] = p.rendered[1].copyWithOutputProgram(410); }, false},
        {"ornament",
         [](Pair& p) {
             RenderedNote::Fields f = p.rendered[0].fields();
             f.autoOrnament = true;
             p.rendered[0] = RenderedNote(f);
         },
         false},
        {"companion",
         [](Pair& p) {
             RenderedNote::Fields f = p.rendered[1].fields();
             f.companion = true;
             p.rendered[1] = RenderedNote(f);
         },
         false},
        {"other hand",
         [](Pair& p) {
             RuntimeNote::Fields f = p.runtime[1].fields();
             f.pianoRightHand = true;
             p.runtime[1] = RuntimeNote(f);
         },
         false},
        {"accented by accent",
         [](Pair& p) {
             // The size of the accent counts and not its sign: -2 is enough, while 1 in the next
             // case is not.
             p.runtime[1] = RuntimeNote({.start = 2.0, .duration = 0.5, .accent = -2, .serial = 2});
         },
         true},
        {"accent of one is not enough",
         [](Pair& p) {
             p.runtime[1] = RuntimeNote({.start = 2.0, .duration = 0.5, .accent = 1, .serial = 2});
         },
         false},
        {"structural attack",
         [](Pair& p) {
             p.runtime[1] = RuntimeNote(
                 {.start = 2.0, .duration = 0.5, .serial = 2, .structuralAttack = true});
         },
         true},
        // A later runtime note with the same serial replaces the earlier one.
        {"later serial wins", [](Pair& p) { p.runtime.push_back(runtime(2, 2.0, 4.0, true)); },
         false},
    };
    for (const Case& c : cases) {
        // The changes are made in place, so every case needs a fresh pair.
        Pair pair = eighths(76, 72);
        c.change(pair);
        EXPECT_EQ(protect(pair), (c.repaired ? std::vector<int>{72, 72} : std::vector<int>{76, 72}))
            << c.name;
    }
}

TEST(AccentProtection, ARepairedNoteTakesPartInTheNextPair) {
    // Unaccented, accented, unaccented: 80 73 78 planned 60 75 60. The first pair lowers
    // nothing of the accent; the second lowers the third note to 73.
    Pair chain{
        {rendered(1, 80), rendered(2, 73), rendered(3, 78)},
        {runtime(1, 1.0, 0.5, false), runtime(2, 1.5, 0.5, true), runtime(3, 2.0, 0.5, false)},
        {{1, 60}, {2, 75}, {3, 60}}};
    // Both neighbours are brought down to the accent between them, from 80 and from 78 to 73.
    EXPECT_EQ(protect(chain), (std::vector<int>{73, 73, 73}));
    // Accented, unaccented (lowered from 75 to 70), accented at 72: against the old 75 the
    // third pair would need a repair, against the new 70 it does not.
    Pair second{
        {rendered(1, 70), rendered(2, 75), rendered(3, 72)},
        {runtime(1, 1.0, 0.5, true), runtime(2, 1.5, 0.5, false), runtime(3, 2.0, 0.5, true)},
        {{1, 80}, {2, 60}, {3, 65}}};
    // A repair judged on the old 75 would aim at 72 for the middle note. The 70 shows that pairs
    // are taken from left to right and read velocities already lowered.
    EXPECT_EQ(protect(second), (std::vector<int>{70, 70, 72}));
}

}  // namespace
}  // namespace reelvane::performance
