/*
 * Checks which instrument may add companion notes when fiddle and accordion would both thicken the
 * melody at once. The coordinator's select takes time spans with priorities and returns the keys
 * it keeps. coordinateMelodyPolyphony works one level higher: it changes the rendered notes in
 * place, removes the companions of the losing instrument and adjusts the velocity of those that
 * stay. Roles in the texture plan come first, and a seeded coin settles equal support roles.
 * Because the map is modified, each run needs freshly built notes.
 */
#include "core/accompaniment/melody_polyphony.h"
#include "core/accompaniment/melody_polyphony_coordinator.h"

#include "core/arrangement/seeded_variation.h"
#include "core/arrangement/texture_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::MelodyEnsembleRole;
using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;

constexpr int kFiddle = 110;
constexpr int kAccordion = 21;

// The anchor is set to the start, so in these cases gestures that begin together compete in the
// same bucket. The part of the key before the colon is the instrument's program.
MelodyPolyphonyGesture gesture(const char* key, double start, double end, int priority = 0) {
    return {.key = QString::fromLatin1(key),
            .start = start,
            .end = end,
            .anchor = start,
            .priority = priority};
}

std::set<QString> keys(std::initializer_list<const char*> names) {
    std::set<QString> out;
    for (const char* name : names) out.insert(QString::fromLatin1(name));
    return out;
}

TEST(MelodyPolyphonyCoordinator, SelectKeepsGesturesThatDoNotOverlapEarlierOnes) {
    struct Case {
        const char* name;
        std::vector<MelodyPolyphonyGesture> gestures;
        std::set<QString> expected;
    };
    // A gesture is measured against those already kept, not those refused: 21:2 loses to 21:1 and
    // so does not block 21:3, which starts 0.5 after 21:1 ends. Keys compare as text, so "110:5"
    // comes before "21:5" although 110 is the larger number. Spans of zero or negative length are
    // dropped even with nothing to compete against.
    const std::vector<Case> cases = {
        {"0.1 apart overlap", {gesture("110:1", 0, 1), gesture("110:2", 1.1, 2)}, keys({"110:1"})},
        {"0.125 apart do not",
         {gesture("110:1", 0, 1), gesture("110:2", 1.125, 2)},
         keys({"110:1", "110:2"})},
        {"same instrument overlapping",
         {gesture("21:1", 0, 2), gesture("21:2", 1, 3), gesture("21:3", 2.5, 3)},
         keys({"21:1", "21:3"})},
        {"higher priority wins its bucket",
         {gesture("21:5", 0, 1, 110), gesture("110:5", 0, 1, 200)},
         keys({"110:5"})},
        {"equal priority goes by key bytes",
         {gesture("21:5", 0, 1, 100), gesture("110:5", 0, 1, 100)},
         keys({"110:5"})},
        {"empty gesture never kept", {gesture("110:1", 1, 1), gesture("110:2", 1, 0.5)}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MelodyPolyphonyCoordinator::select(c.gestures), c.expected) << c.name;
}

// The serial ties a companion to its melody note, so both are given the same number. Companions
// sound at 60 and melody notes at 67, and a companion is also marked as an automatic ornament.
RenderedNote note(double start, double duration, int velocity, std::int64_t serial,
                  bool companion = false, bool ornament = false) {
    return RenderedNote(RenderedNote::Fields{.start = start,
                                             .duration = duration,
                                             .pitches = {companion ? 60 : 67},
                                             .velocity = velocity,
                                             .serial = serial,
                                             .autoOrnament = ornament || companion,
                                             .companion = companion});
}

// Eight phrases of 4 quarters cover 0 to 32 with the same two roles throughout, so the phrase
// number is what changes from one coin toss to the next.
TexturePlan planWith(MelodyEnsembleRole fiddle, MelodyEnsembleRole accordion, std::int64_t seed) {
    std::vector<TextureEvent> events;
    for (int phrase = 0; phrase < 8; ++phrase)
        events.emplace_back(TextureEvent::Fields{
            .start = phrase * 4.0,
            .end = phrase * 4.0 + 4.0,
            .phrase = phrase,
            .melodyEnsembleRoles = {{kFiddle, fiddle}, {kAccordion, accordion}}});
    return TexturePlan(std::move(events), seed, QStringLiteral("natural"));
}

TEST(MelodyPolyphony, CoinDecidesBetweenEqualSupportRoles) {
    const std::int64_t seed = 4242;
    const TexturePlan plan = planWith(MelodyEnsembleRole::supportForeground,
                                      MelodyEnsembleRole::supportForeground, seed);
    bool sawFiddle = false;
    bool sawAccordion = false;
    for (int phrase = 0; phrase < 8; ++phrase) {
        const double at = phrase * 4.0;
        // Both instruments start and end together, so their companions must collide. An empty
        // runtime map leaves the rendered starts as anchors.
        std::map<int, std::vector<RenderedNote>> rendered = {
            {kFiddle, {note(at, 1, 90, 1), note(at, 1, 90, 1, true)}},
            {kAccordion, {note(at, 1, 80, 2), note(at, 1, 80, 2, true)}}};
        coordinateMelodyPolyphony(rendered, {}, plan, seed);
        // The test repeats the toss with the same seed and number list as the code under test;
        // changing that list or the 0.5 limit there must be matched here.
        const bool fiddleTurn = arrangement::seededVariation(seed, {98, 0, 1, phrase}) < 0.5;
        (fiddleTurn ? sawFiddle : sawAccordion) = true;
        // The winner keeps melody and companion, the loser just its melody note.
        EXPECT_EQ(rendered[kFiddle].size(), fiddleTurn ? 2u : 1u) << phrase;
        EXPECT_EQ(rendered[kAccordion].size(), fiddleTurn ? 1u : 2u) << phrase;
    }
    // Guards the test itself: if one seed gave the same winner in all eight phrases, the other
    // outcome would go unchecked.
    EXPECT_TRUE(sawFiddle && sawAccordion);
}

TEST(MelodyPolyphony, LeadFiddleBeatsSupportAccordionAtItsRuntimeAnchor) {
    const TexturePlan plan =
        planWith(MelodyEnsembleRole::lead, MelodyEnsembleRole::supportForeground, 7);
    // The role must decide before the coin does, so the result has to be the same for each of
    // these seeds.
    for (std::int64_t seed = 0; seed < 6; ++seed) {
        std::map<int, std::vector<RenderedNote>> rendered = {
            {kFiddle, {note(4.02, 1, 90, 1), note(4.02, 1, 90, 1, true)}},
            {kAccordion, {note(4.0, 1, 80, 2), note(4.0, 1, 80, 2, true)}}};
        // The fiddle's runtime note anchors it in the accordion's bucket.
        const std::map<int, std::vector<RuntimeNote>> runtime = {
            {kFiddle, {RuntimeNote(RuntimeNote::Fields{.start = 4.0, .serial = 1})}}};
        coordinateMelodyPolyphony(rendered, runtime, plan, seed);
        EXPECT_EQ(rendered[kFiddle].size(), 2u) << seed;
        EXPECT_EQ(rendered[kAccordion].size(), 1u) << seed;
    }
}

TEST(MelodyPolyphony, RewritesCompanionsAndLeavesOtherNotesAlone) {
    const TexturePlan plan({}, 1, QStringLiteral("natural"));
    const RenderedNote melody = note(0, 1, 90, 1);
    const RenderedNote ornament = note(-0.1, 0.1, 50, 1, false, true);
    // From here on the notes cover the ways a companion can lack a partner: no note with its
    // serial, just an ornament with its serial, or a melody note it does not overlap, as 5.5 + 0.5
    // = 6 merely touches the start.
    const RenderedNote orphan = note(2, 1, 70, 9, true);  // no melody note
    const RenderedNote ornamentOnly = note(4, 1, 70, 8, false, true);
    const RenderedNote orphanOfOrnament = note(4, 1, 70, 8, true);
    const RenderedNote early = note(6, 1, 70, 5);
    const RenderedNote endsBefore = note(5.5, 0.5, 70, 5, true);  // ends at the start
    std::map<int, std::vector<RenderedNote>> rendered = {
        {kFiddle,
         {ornament, melody, note(0, 1, 60, 1, true), orphan, ornamentOnly, orphanOfOrnament, early,
          endsBefore}}};
    coordinateMelodyPolyphony(rendered, {}, plan, 1);
    // The kept companion goes from 60 to 72, which is 0.8 of the melody's 90. The ornament at
    // velocity 50 shares the serial and comes first in the list, yet it is not taken as the
    // reference. Order is preserved.
    const std::vector<RenderedNote> expected = {ornament, melody, note(0, 1, 72, 1, true),
                                                ornamentOnly, early};
    EXPECT_EQ(rendered[kFiddle], expected);
    // contains is used because operator[] would insert the missing key and hide the answer.
    EXPECT_FALSE(rendered.contains(kAccordion));
}

}  // namespace
}  // namespace reelvane::accompaniment
