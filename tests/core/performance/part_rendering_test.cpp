/*
 * Checks how the part renderer orders notes, shapes their velocities, folds their pitches and sets
 * their phrase, legato and glide fields. A test fills a `Render`, runs it and reads two results:
 * the returned notes, and `before`, the velocities by serial as they stand ahead of the fiddle's
 * stabiliser. The fiddle tests pass hand-made engine records to `run`, so the effect of a single
 * record can be predicted without the planning engines. Several equality checks come with an
 * inequality that proves the compared setting matters at all; keep such pairs together when
 * changing a test.
 */
#include "core/performance/part_rendering.h"

#include "core/performance/part_rendering_fixture.h"
#include "core/performance/part_rendering_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace reelvane::performance {
namespace {

using arrangement::MelodyEnsembleRole;
using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using render_fixture::note;
using render_fixture::Render;
using render_fixture::twoPhrases;
using render_fixture::velocities;
using set_builder::FiddleLegatoStyle;
using set_builder::FiddleTechniqueStyle;
using set_builder::OrnamentIntensity;

// A humanised whistle lead over two phrases.
Render whistleLead() {
    Render render;
    render.texture = twoPhrases();
    render.humanize = true;
    render.range = DynamicRange::high;
    // The pitches cycle through 62 to 66 and the beats alternate between strong and weak. Notes 0
    // to 7 lie in the first phrase and 8 to 11 in the second, so phrase and beat shaping both have
    // something to act on.
    for (int i = 0; i < 12; ++i) {
        render.notes.push_back(
            note(i * 1.0, 1.0, {62 + i % 5}, {.beatStrength = (i % 2) ? 0.4 : 1.0}));
    }
    return render;
}

// The match is case-sensitive: "Session" is as unknown as "jazz" or an empty name, and all three
// get the session rendering.
TEST(PartRendering, AnUnknownStyleRendersAsSession) {
    Render session = whistleLead();
    const std::vector<RenderedNote> expected = session.run();
    for (const char* style : {"", "jazz", "Session"}) {
        // Built afresh for every name, because a run leaves its velocities in the `Render` and
        // would hand them to the next one.
        Render other = whistleLead();
        other.style = QString::fromLatin1(style);
        EXPECT_EQ(other.run(), expected) << style;
        EXPECT_EQ(other.before, session.before) << style;
    }
    // The counter-check: a known style does change the velocities. Without it the loop above would
    // also pass if the renderer ignored the style altogether.
    Render plain = whistleLead();
    plain.style = QStringLiteral("plain");
    plain.program = 24;
    session.program = 24;
    EXPECT_NE(velocities(plain.run()), velocities(session.run()));
}

// Notes are sorted by start, then by serial, whatever their order in the input. Here serial 20
// comes first because it starts at 0, although it is the highest number; the three notes at 1
// follow as 3, 5 and 9.
TEST(PartRendering, EqualStartsComeOutBySerial) {
    Render render;
    render.notes = {note(1, 1, {64}, {.serial = 9}), note(0, 1, {62}, {.serial = 20}),
                    note(1, 1, {67}, {.serial = 3}), note(1, 1, {71}, {.serial = 5})};
    std::vector<std::int64_t> serials;
    for (const RenderedNote& rendered : render.run()) serials.push_back(rendered.serial());
    EXPECT_EQ(serials, (std::vector<std::int64_t>{20, 3, 5, 9}));
}

// An ending note skips the shaping that other notes go through, leaves no entry in `before` and
// doesn't disturb what the renderer remembers for the next ordinary note.
TEST(PartRendering, AnEndingNotePassesUnshapedAndLeavesTheCarriedStateAlone) {
    Render render;
    render.program = 110;
    render.notes = {note(0, 1, {62}, {.serial = 1}),
                    note(1, 0.01, {50, 57}, {.velocity = 90, .serial = 2, .ending = true}),
                    note(2, 2, {62},
                         {.velocity = 90,
                          .serial = 3,
                          .ending = true,
                          .supportVelocity = 33,
                          .outputProgram = 410}),
                    note(4, 1, {62}, {.serial = 4})};
    const std::vector<RenderedNote> out = render.run();
    // Stops the test here if a note is missing, since the checks below index up to `out[3]`.
    ASSERT_EQ(out.size(), 4u);
    // Comparing the whole record also proves that the fields not named here stay at their
    // defaults. The velocity of 90 and both pitches come through as written, while the duration is
    // raised from 0.01 to 0.025 quarters.
    EXPECT_EQ(out[1], RenderedNote({.start = 1,
                                    .duration = 0.025,
                                    .pitches = {50, 57},
                                    .velocity = 90,
                                    .serial = 2,
                                    .rhythm = QStringLiteral("reel"),
                                    .phraseEnd = true}));
    // A support velocity replaces the written one, so 33 comes out and not 90. The duration of 2
    // is long enough to stay as it is, and the output program is passed on.
    EXPECT_EQ(out[2].velocity(), 33);
    EXPECT_EQ(out[2].duration(), 2.0);
    EXPECT_EQ(out[2].outputProgram(), 410);
    // Code that looks up a velocity by serial must therefore allow for ending notes having none.
    EXPECT_FALSE(render.before.contains(2));
    EXPECT_FALSE(render.before.contains(3));
    // The last note repeats the fiddle's pitch from before the ending notes.
    EXPECT_FALSE(out[0].decorated());
    EXPECT_TRUE(out[3].decorated());
}

// Pitches move by whole octaves, each on its own, so the note names survive but a chord's spacing
// may not: for program 78, 40 rises two octaves to 64 while 84 falls one to 72. A pitch already in
// range stays, as 59 does. Program 110 isn't folded, so its 40 is left alone.
TEST(PartRendering, WindsFoldTheirPitchesIntoRange) {
    struct Case {
        int program;
        std::vector<int> written;
        std::vector<int> played;
    };
    for (const Case& c : std::vector<Case>{{78, {90}, {78}},
                                           {78, {59}, {59}},
                                           {78, {40, 84}, {64, 72}},
                                           {73, {55}, {67}},
                                           {73, {91}, {79}},
                                           {110, {40}, {40}}}) {
        Render render;
        render.program = c.program;
        render.notes = {note(0, 1, c.written)};
        EXPECT_EQ(render.run().front().pitches(), c.played) << c.program;
    }
}

// The first note of a group carries the start flag and the last one the end flag. Starts 0 and 15
// fall into the block from 0 to 16, and 16, 20 and 31 into the next. A start of exactly 16 opens
// the new block, and 20 lies inside it and gets neither flag.
TEST(PartRendering, PhraseFlagsFollowTheGroups) {
    Render render;
    render.program = 24;
    render.role = QStringLiteral("harmony");
    // Without spans, the 16-quarter blocks group the notes.
    render.notes = {note(0, 1, {60}), note(15, 1, {62}), note(16, 1, {64}), note(20, 1, {65}),
                    note(31, 1, {67})};
    std::vector<std::pair<bool, bool>> flags;
    for (const RenderedNote& r : render.run()) flags.emplace_back(r.phraseStart(), r.phraseEnd());
    EXPECT_EQ(flags,
              (std::vector<std::pair<bool, bool>>{
                  {true, false}, {false, true}, {true, false}, {false, false}, {false, true}}));
}

TEST(PartRendering, ANoteWithoutASpanPlaysAsSupportForegroundInPhraseZero) {
    // A concertina's density softening and dynamics read the role, phrase and offset.
    const auto concertina = [](TexturePlan texture) {
        // The notes thin out from three pitches to two to one, and the second begins while the
        // first still sounds, which gives the density softening something to work on. Only the
        // texture differs between calls.
        Render render;
        render.program = 21;
        render.role = QStringLiteral("melody_accompaniment");
        render.range = DynamicRange::high;
        render.texture = std::move(texture);
        render.notes = {note(0, 1, {60, 64, 67}), note(0.25, 1, {62, 65}), note(1, 2, {64})};
        return render.run();
    };
    // No spans at all, so the renderer has to fall back on its defaults for each note.
    const TexturePlan bare({}, 1, QStringLiteral("session"));
    // One span over all the notes that spells out the expected fallback: support foreground for
    // program 21, with the phrase number left at its default.
    const TexturePlan foreground(
        {TextureEvent({.start = 0,
                       .end = 16,
                       .intensity = 0.95,
                       .melodyEnsembleRoles = {{21, MelodyEnsembleRole::supportForeground}}})},
        1, QStringLiteral("session"));
    // Differs from `foreground` in the role alone, so a change in velocity can come from nothing
    // else. That shows the equality below isn't met by just any role.
    const TexturePlan background(
        {TextureEvent({.start = 0,
                       .end = 16,
                       .intensity = 0.95,
                       .melodyEnsembleRoles = {{21, MelodyEnsembleRole::supportBackground}}})},
        1, QStringLiteral("session"));
    EXPECT_EQ(concertina(bare), concertina(foreground));
    EXPECT_NE(velocities(concertina(bare)), velocities(concertina(background)));
}

// Each collection starts with one entry, so the checks would notice an entry being added, changed
// or cleared when there is nothing to render.
TEST(PartRendering, EmptyNotesLeaveTheSharedCollectionsAlone) {
    Render render;
    render.strong[5] = true;
    render.before[5] = 60;
    render.ornaments.add(3.0);
    EXPECT_TRUE(render.run().empty());
    EXPECT_EQ(render.strong, (std::unordered_map<std::int64_t, bool>{{5, true}}));
    EXPECT_EQ(render.before, (std::unordered_map<std::int64_t, int>{{5, 60}}));
    EXPECT_EQ(render.ornaments.size(), 1u);
}

TEST(PartRendering, SourceOnlyStillShapesVelocities) {
    const auto concertina = [](OrnamentIntensity intensity) {
        Render render;
        render.program = 21;
        render.intensity = intensity;
        render.range = DynamicRange::medium;
        // The starts 0 to 7 give serials 1, 101 and so on up to 701. They are all different, so
        // the map ends up with one entry per note.
        for (int i = 0; i < 8; ++i) render.notes.push_back(note(i, 1, {60 + i}, {.velocity = 30}));
        // Run for what it writes to `before`; the returned notes are dropped because their number
        // can depend on the ornament level.
        render.run();
        // Figures replace notes at the richer level; the shaped velocities stay the same.
        return render.before;
    };
    const std::unordered_map<std::int64_t, int> sourceOnly =
        concertina(OrnamentIntensity::sourceOnly);
    EXPECT_EQ(sourceOnly, concertina(OrnamentIntensity::rich));
    EXPECT_EQ(sourceOnly.size(), 8u);
    // At least one velocity must have moved from the written 30. Otherwise two runs that shape
    // nothing would also compare equal.
    EXPECT_TRUE(
        std::ranges::any_of(sourceOnly, [](const auto& entry) { return entry.second != 30; }));
}

// Profiles are compared by address: `profileFor` must return the shared instance itself and not an
// equal copy.
TEST(PartRendering, TheNaturalBowFiddleIsNeutralAtLowOrnamentIntensities) {
    using melody::melodyPerformanceProfileFor;
    const auto* neutral = &melody::NeutralFiddlePerformanceProfile::instance();
    const auto* natural = melodyPerformanceProfileFor(110, FiddleTechniqueStyle::naturalBow);
    EXPECT_EQ(detail::profileFor(110, FiddleTechniqueStyle::naturalBow, OrnamentIntensity::light),
              neutral);
    EXPECT_EQ(
        detail::profileFor(110, FiddleTechniqueStyle::naturalBow, OrnamentIntensity::sourceOnly),
        neutral);
    EXPECT_EQ(detail::profileFor(110, FiddleTechniqueStyle::naturalBow, OrnamentIntensity::session),
              natural);
    // If both names pointed to one object, the checks above could not tell which profile had been
    // chosen.
    EXPECT_NE(natural, neutral);
    // Program 24 has no profile and yields null, so a caller must test the pointer before using
    // it.
    EXPECT_EQ(detail::profileFor(24, FiddleTechniqueStyle::naturalBow, OrnamentIntensity::light),
              nullptr);
}

// The role is set in the second span only, yet it decides the legato style for the whole plan.
TEST(PartRendering, ASubordinateSupportSpanMakesTheFiddlesLegatoLight) {
    const TexturePlan subordinate(
        {TextureEvent({.start = 0, .end = 4}),
         TextureEvent({.start = 4,
                       .end = 8,
                       .melodyEnsembleRoles = {{110, MelodyEnsembleRole::subordinateSupport}}})},
        1, QStringLiteral("session"));
    EXPECT_EQ(detail::effectiveLegatoStyle(110, FiddleLegatoStyle::expressive, subordinate),
              FiddleLegatoStyle::light);
    // The rule lowers a stronger style to light but never switches legato on: off stays off. The
    // next two checks leave the style alone, one because the plan has no such role and one because
    // the program isn't the fiddle's.
    EXPECT_EQ(detail::effectiveLegatoStyle(110, FiddleLegatoStyle::off, subordinate),
              FiddleLegatoStyle::off);
    EXPECT_EQ(detail::effectiveLegatoStyle(110, FiddleLegatoStyle::session, twoPhrases()),
              FiddleLegatoStyle::session);
    EXPECT_EQ(detail::effectiveLegatoStyle(21, FiddleLegatoStyle::session, subordinate),
              FiddleLegatoStyle::session);
}

// The distance counts on both sides and includes its limit. 8.25, 7.75 and 0.25 are exact in
// binary, so the limit is really met and not just missed through rounding.
TEST(OrnamentStartsTest, FindsAStartWithinTheDistance) {
    OrnamentStarts starts;
    EXPECT_FALSE(starts.anyWithin(8.0, 0.25));
    starts.add(8.0);
    // Added after the later start, so the lookup can't rely on starts arriving in ascending order.
    starts.add(2.0);
    EXPECT_TRUE(starts.anyWithin(8.25, 0.25));
    EXPECT_TRUE(starts.anyWithin(7.75, 0.25));
    EXPECT_FALSE(starts.anyWithin(8.26, 0.25));
    // Lies between the two starts, 3 quarters from each, so having neighbours on both sides isn't
    // enough.
    EXPECT_FALSE(starts.anyWithin(5.0, 0.25));
    EXPECT_TRUE(starts.anyWithin(2.1, 0.25));
}

// The fiddle's engine records as the renderer reads them.
class FiddleRecords : public ::testing::Test {
protected:
    // Ten single notes, half a quarter apart with no gaps, at rising pitches. No pitch repeats,
    // because a repeated pitch alone can mark a fiddle note as decorated and would blur the effect
    // of the records.
    FiddleRecords() {
        render.program = 110;
        render.style = QStringLiteral("plain");
        for (int i = 0; i < 10; ++i) {
            render.notes.push_back(note(i * 0.5, 0.5, {60 + i}, {.velocity = 100}));
        }
    }

    // The fixed group number 7 is what the rendered notes of a melodic triplet report as their bow
    // group.
    static melody::FiddleTripletExpression triplet(int position, melody::FiddleTripletType type,
                                                   double gain = 1.0) {
        return {.groupNumber = 7, .position = position, .type = type, .gain = gain};
    }
    static melody::FiddleBowGroupExpression bow(int position, double gain = 1.0) {
        return {
            .groupId = 1000000, .position = position, .size = 3, .gain = gain, .slideCents = 30};
    }
    static melody::FiddleLegatoTransition legato(double gain = 1.0) {
        return {.articulation = melody::FiddleArticulation::legato,
                .gain = gain,
                .slideCents = -50,
                .slideLength = 12};
    }

    Render render;
};

// Traces each kind of record to the fields it sets on a rendered note. The vectors are
// deliberately of different lengths, 9, 6 and 7 for ten notes: a position past the end counts as
// having no record.
TEST_F(FiddleRecords, FlagsLegatoGlidesAndGroups) {
    using melody::FiddleTripletType;
    FiddlePlans plans;
    plans.triplets = {triplet(0, FiddleTripletType::melodic),
                      triplet(1, FiddleTripletType::melodic),
                      triplet(2, FiddleTripletType::melodic),
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      triplet(0, FiddleTripletType::samePitch)};
    plans.bowGroups = {std::nullopt, std::nullopt, std::nullopt, bow(0), bow(1), bow(2)};
    // A transition is stored at the note it leaves and acts on the next one, so the entry at 6
    // shows up on note 7.
    plans.transitions = {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, legato()};
    const std::vector<RenderedNote> out = render.run(plans);
    struct Expected {
        bool legato;
        double cents;
        int milliseconds;
        bool decorated;
        std::optional<int> group;
    };
    // Notes 0 to 2 are the melodic triplet: all are decorated and in group 7, with legato from the
    // second on. Notes 3 to 5 are the bow group: 30 cents throughout, legato and 20 ms from the
    // second on, and no group number on the last. Note 7 takes the transition's -50 cents and 12
    // ms. Note 8, a same-pitch triplet, is decorated but has neither legato nor group, and note 9
    // has no record.
    const std::vector<Expected> expected = {
        {false, 0, 0, true, 7},         {true, 0, 0, true, 7},          {true, 0, 0, true, 7},
        {false, 30, 0, false, 1000000}, {true, 30, 20, false, 1000000}, {true, 30, 20, false, {}},
        {false, 0, 0, false, {}},       {true, -50, 12, false, {}},     {false, 0, 0, true, {}},
        {false, 0, 0, false, {}}};
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].legato(), expected[i].legato) << i;
        EXPECT_EQ(out[i].legatoGlideCents(), expected[i].cents) << i;
        EXPECT_EQ(out[i].legatoGlideMilliseconds(), expected[i].milliseconds) << i;
        EXPECT_EQ(out[i].decorated(), expected[i].decorated) << i;
        EXPECT_EQ(out[i].bowGroup(), expected[i].group) << i;
    }
}

TEST_F(FiddleRecords, EngineFactorsApplyInOrderOfPrecedence) {
    using melody::FiddleTripletType;
    // Copied before either one runs, so the two keep separate velocity maps and `plain` serves as
    // the baseline without records.
    Render plain = render;
    plain.run();
    FiddlePlans plans;
    // Note 0: a triplet wins over everything else; 3: the compensation over the bow group;
    // 5: the bow group over the legato transition into it; 7: the transition alone; 8: a
    // chord ignores its compensation.
    plans.triplets = {triplet(0, FiddleTripletType::melodic, 0.5)};
    plans.compensations.resize(10);
    // Would double note 0 and add 4 if it were applied, which is easy to tell from the triplet's
    // halving.
    plans.compensations[0] = melody::FiddleFastNoteCompensation{.velocityBoost = 4, .gain = 2.0};
    plans.compensations[3] = melody::FiddleFastNoteCompensation{.velocityBoost = -3, .gain = 0.9};
    plans.bowGroups.resize(10);
    plans.bowGroups[3] = bow(0, 0.6);
    plans.bowGroups[5] = bow(1, 0.7);
    plans.transitions.resize(10);
    // Leads into note 5, where the bow group's 0.7 must win over this 0.4.
    plans.transitions[4] = legato(0.4);
    plans.transitions[6] = legato(0.8);
    plans.transitions[8] = melody::FiddleLegatoTransition{
        .articulation = melody::FiddleArticulation::repeatedNote, .gain = 0.1};
    // Keeps the start and therefore the serial 401, so the chord can still be compared with the
    // single note in `plain`.
    render.notes[8] = note(4.0, 0.5, {68, 75}, {.velocity = 100});
    plans.compensations[8] = melody::FiddleFastNoteCompensation{.velocityBoost = 9, .gain = 0.5};
    render.run(plans);
    // Looks up the velocity by serial and needs a finished run: `at` throws when there is no
    // entry.
    const auto b = [&](Render& r, int i) { return r.before.at(r.notes[i].serial()); };
    // The gain is applied to the baseline and rounded; a compensation then adds its boost to the
    // rounded value. From a baseline of 100, note 0 would get 50 and note 3 would get 90 - 3 = 87.
    EXPECT_EQ(b(render, 0), static_cast<int>(std::lround(b(plain, 0) * 0.5)));
    EXPECT_EQ(b(render, 3), -3 + static_cast<int>(std::lround(b(plain, 3) * 0.9)));
    EXPECT_EQ(b(render, 5), static_cast<int>(std::lround(b(plain, 5) * 0.7)));
    EXPECT_EQ(b(render, 7), static_cast<int>(std::lround(b(plain, 7) * 0.8)));
    // A chord has no compensation, and a repeated-note transition into 9 gives no factor.
    EXPECT_EQ(b(render, 8), b(plain, 8));
    // These notes have no factor of their own. Notes 4 and 6 are where transitions begin, and the
    // gain must not land on them.
    for (int i : {1, 2, 4, 6, 9}) EXPECT_EQ(b(render, i), b(plain, i)) << i;
}

// Recomputes the expected velocities with a second stabiliser. It carries state from note to note,
// so it must be fed each note once and in playing order, just as the renderer does.
TEST_F(FiddleRecords, TheStabiliserFollowsTheNotesInOrder) {
    using melody::FiddleTripletType;
    render.style = QStringLiteral("session");
    render.range = DynamicRange::medium;
    for (int i = 0; i < 10; ++i) {
        // Replaces the constructor's notes, so the velocity is now the helper's default of 80.
        // Notes 0, 4 and 8 are strong beats, 4 is also a structural attack and 6 has a strong
        // accent.
        render.notes[i] = note(i * 0.5, 0.5, {60 + i},
                               {.beatStrength = (i % 4 == 0) ? 1.0 : 0.3,
                                .accent = i == 6 ? 2 : 0,
                                .structuralAttack = i == 4});
    }
    FiddlePlans plans;
    plans.triplets = {std::nullopt, triplet(0, FiddleTripletType::melodic),
                      triplet(1, FiddleTripletType::melodic),
                      triplet(2, FiddleTripletType::melodic)};
    const std::vector<RenderedNote> out = render.run(plans);
    // Without gestures or a humaniser, each note's deviation is 64.
    melody::FiddleDynamicsStabilizer stabilizer;
    bool moved = false;
    for (int i = 0; i < 10; ++i) {
        const RuntimeNote& n = render.notes[i];
        const int b = render.before.at(n.serial());
        // These inputs mirror what the renderer derives for itself. All ten notes form one phrase,
        // so the position is the index and the progress runs from 0 to 1 in ninths; the triplet
        // begins at note 1.
        const int r = stabilizer.stabilize({.tripletStart = i == 1,
                                            .lastInPhrase = i == 9,
                                            .dynamicRange = DynamicRange::medium,
                                            .phrasePosition = i,
                                            .phraseStart = i == 0,
                                            .beatWeight = n.beatStrength(),
                                            .phraseProgress = i / 9.0,
                                            .rhythm = n.rhythm(),
                                            .structuralAttack = n.structuralAttack(),
                                            .deviation = 64,
                                            .strongAccent = i == 6});
        // 64 is the stabiliser's neutral value, so only the distance from it is added: 80 with a
        // result of 70 gives 86. The sum is kept between 1 and 127.
        EXPECT_EQ(out[i].velocity(), std::clamp(b + r - 64, 1, 127)) << i;
        moved = moved || out[i].velocity() != b;
    }
    // Makes sure the stabiliser changed something; if it returned 64 throughout, the loop would
    // prove nothing.
    EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace reelvane::performance
