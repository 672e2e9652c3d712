/*
 * Checks how an accompanying fiddle or accordion gets its own version of the lead melody. The
 * melody is read from JSON parts, and the texture plan says in which spans a program supports it.
 * Those spans are grouped into phrases, and each phrase is shifted by octaves into the
 * instrument's register. Notes are then cut at the edges of the support, repeated or ornamental
 * groups are held as one, and a support velocity is set. The function returns the next free serial
 * together with the notes, so a caller can number the following part.
 */
#include "core/accompaniment/melody_support_part.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::AccentGrid;
using arrangement::InstrumentRole;
using arrangement::MelodyEnsembleRole;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using nlohmann::ordered_json;

constexpr int kAccordion = 21;
constexpr int kWhistle = 78;
constexpr int kFiddle = 110;

// Builds one melody note with neutral defaults. Entries in extra are written last, so they replace
// a default such as "b" or add a new key such as "t".
ordered_json noteMap(double onset, double length, int pitch,
                     ordered_json extra = ordered_json::object()) {
    ordered_json map = {{"o", onset}, {"d", length}, {"p", {pitch}}, {"k", "n"},
                        {"b", 0.5},   {"a", 0},      {"v", 80},      {"ov", 80}};
    for (const auto& [key, value] : extra.items()) map[key] = value;
    return map;
}

// One bar's span of 4 quarters (3 for `length` 3) supported by `programs`.
TextureEvent bar(double start, int phrase, std::vector<int> programs,
                 std::map<int, MelodyEnsembleRole> ensembleRoles = {}, double length = 4.0) {
    // The accent grid follows the bar length: 4 and 2 for a bar of four quarters, 3 and 1.5 for a
    // bar of three. The bar index is a truncated quotient, so a bar placed at quarter 10 gets
    // index 2.
    return TextureEvent(TextureEvent::Fields{
        .start = start,
        .end = start + length,
        .origin = start,
        .roles = {{kWhistle, InstrumentRole::primary}},
        .barIndex = static_cast<int>(start / length),
        .phrase = phrase,
        .melodySupportPrograms = std::move(programs),
        .melodyEnsembleRoles = std::move(ensembleRoles),
        .accentGrid = AccentGrid{length, length / 2.0},
    });
}

TexturePlan planOf(std::vector<TextureEvent> events) {
    return TexturePlan(std::move(events), 7, QStringLiteral("natural"));
}

ordered_json sourceOf(const char* rhythm) {
    return {{"key", "D"}, {"runtime", {{"rhythm", rhythm}}}};
}

// The key is the program number of kWhistle as text, the instrument that bar marks as primary; the
// two must agree.
ordered_json partsOf(ordered_json melody) { return {{"78", std::move(melody)}}; }

struct Expected {
    double start;
    double duration;
    int pitch;
    std::int64_t serial;
};

// The size check is an ASSERT so that a mismatch leaves this helper before the loop reads past the
// end; the calling test still continues. Times get a tolerance because thirds of a quarter are not
// exact in binary.
void expectNotes(const std::vector<RuntimeNote>& notes, const std::vector<Expected>& expected) {
    ASSERT_EQ(notes.size(), expected.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_NEAR(notes[i].start(), expected[i].start, 1e-9) << i;
        EXPECT_NEAR(notes[i].duration(), expected[i].duration, 1e-9) << i;
        EXPECT_EQ(notes[i].pitches(), std::vector<int>{expected[i].pitch}) << i;
        EXPECT_EQ(notes[i].serial(), expected[i].serial) << i;
    }
}

const ordered_json kNoStyle = ordered_json::object();

// Three ways to end up with no notes: an empty melody, a plan without spans, and a plan whose span
// supports another program. In each the starting serial 40 must come back unused.
TEST(MelodySupportPart, NothingToSupportLeavesTheSerial) {
    const TexturePlan plan = planOf({bar(0, 0, {kFiddle})});
    const ordered_json melody = ordered_json::array({noteMap(0, 1, 66)});
    const auto empty = makeMelodySupport(40, kNoStyle, partsOf(ordered_json::array()), kFiddle,
                                         sourceOf("reel"), plan, 0.0);
    EXPECT_EQ(empty.first, 40);
    EXPECT_TRUE(empty.second.empty());
    const auto noSpans = makeMelodySupport(40, kNoStyle, partsOf(melody), kFiddle, sourceOf("reel"),
                                           planOf({}), 0.0);
    EXPECT_EQ(noSpans.first, 40);
    EXPECT_TRUE(noSpans.second.empty());
    const auto notSupporting =
        makeMelodySupport(40, kNoStyle, partsOf(melody), kAccordion, sourceOf("reel"), plan, 0.0);
    EXPECT_EQ(notSupporting.first, 40);
    EXPECT_TRUE(notSupporting.second.empty());
}

TEST(MelodySupportPart, PhrasesEnterAndRelease) {
    // Support over bars 1 and 2 (phrases 0 and 1) of a repeat placed at set quarter 10.
    const TexturePlan plan =
        planOf({bar(10, 0, {}), bar(14, 0, {kFiddle}), bar(18, 1, {kFiddle}), bar(22, 1, {})});
    const std::vector<SupportPhrase> phrases = supportPhrases(plan.events(), kFiddle);
    ASSERT_EQ(phrases.size(), 2U);
    // The first phrase enters because the bar before it has no support. The second follows
    // directly on supported bars, so it is a continuation.
    EXPECT_TRUE(phrases[0].entering);
    EXPECT_FALSE(phrases[1].entering);
    // The phrase points into the plan's own event list, so the plan must outlive the phrases.
    EXPECT_EQ(phrases[1].first, &plan.events()[2]);
    EXPECT_DOUBLE_EQ(phrases[0].end, 18.0);
    // Support runs on through the second phrase, so the release is at 22 and not at this phrase's
    // end, 18.
    EXPECT_EQ(phrases[0].releaseAt, 22.0);

    const ordered_json melody = ordered_json::array({
        noteMap(3.5, 1.0, 62, {{"t", "start"}}),  // sounds into the entering phrase
        noteMap(4.5, 2.5, 64),
        noteMap(7.0, 1.5, 66),  // sounds on into the next phrase: played once, in full
        noteMap(8.0, 3.5, 67), noteMap(11.5, 1.0, 69),  // cut where the support stops
    });
    const auto [serial, notes] =
        makeMelodySupport(100, kNoStyle, partsOf(melody), kFiddle, sourceOf("reel"), plan, 10.0);
    EXPECT_EQ(serial, 105);
    // Melody times are shifted by the placement at 10. The first note would last from 13.5 to 14.5
    // and is trimmed to start with the support at 14. The last would last from 21.5 to 22.5 and is
    // cut at 22. The note at 17 crosses the phrase border at 18 and keeps its full 1.5.
    expectNotes(notes, {{14.0, 0.5, 62, 100},
                        {14.5, 2.5, 64, 101},
                        {17.0, 1.5, 66, 102},
                        {18.0, 3.5, 67, 103},
                        {21.5, 0.5, 69, 104}});
    // The source note opened a tie, but its trimmed remainder must sound as an ordinary note.
    EXPECT_FALSE(notes[0].tie());
    EXPECT_FALSE(notes[0].grace());
    for (const RuntimeNote& note : notes) {
        EXPECT_EQ(note.supportVelocity(), 54);
        EXPECT_EQ(note.rhythm(), QStringLiteral("reel"));
        EXPECT_EQ(note.tonicPitchClass(), 2);
    }
}

TEST(MelodySupportPart, ReelTripletAndFigure) {
    const TexturePlan plan = planOf({bar(0, 0, {kAccordion}), bar(4, 0, {kAccordion})});
    ordered_json melody = ordered_json::array();
    // Three notes of one third on the same pitch fill exactly one quarter and should merge into a
    // single held note.
    for (int i = 0; i < 3; ++i)
        melody.push_back(noteMap(1.0 / 3.0 * i, 1.0 / 3.0, 69, {{"triplet", 1}}));
    melody.push_back(noteMap(1.0, 1.0, 71));
    // A B A C at beat three, then A B A B at beat one of the next bar.
    for (const auto& [onset, pitch] : std::vector<std::pair<double, int>>{{2.0, 69},
                                                                          {2.5, 71},
                                                                          {3.0, 69},
                                                                          {3.5, 74},
                                                                          {4.0, 69},
                                                                          {4.5, 71},
                                                                          {5.0, 69},
                                                                          {5.5, 71}}) {
        melody.push_back(noteMap(onset, 0.5, pitch));
    }
    // The rhythm is written with a capital here, and the reel treatment must still apply.
    const auto [serial, notes] =
        makeMelodySupport(0, kNoStyle, partsOf(melody), kAccordion, sourceOf("Reel"), plan, 0.0);
    // Serials count the melody notes read, not those returned: 3 + 1 + 8 = 12. A held note keeps
    // the serial of its first member, which leaves gaps such as 0 to 3.
    EXPECT_EQ(serial, 12);
    expectNotes(notes, {{0.0, 1.0, 69, 0},
                        {1.0, 1.0, 71, 3},
                        {2.0, 1.0, 69, 4},
                        {3.0, 0.5, 69, 6},
                        {3.5, 0.5, 74, 7},
                        {4.0, 0.5, 69, 8},
                        {4.5, 0.5, 71, 9},
                        {5.0, 0.5, 69, 10},
                        {5.5, 0.5, 71, 11}});
    EXPECT_TRUE(notes[0].heldSupportNote());
    EXPECT_FALSE(notes[1].heldSupportNote());
    // In 69, 71, 69, 74 the first note is held over the second, so 71 disappears and 69 lasts a
    // full quarter. The later 69, 71, 69, 71 stays as four separate notes.
    EXPECT_TRUE(notes[2].heldSupportNote());
    EXPECT_FALSE(notes[5].heldSupportNote());
}

TEST(MelodySupportPart, JigBeatOfRepeatedNotes) {
    const TexturePlan plan = planOf({bar(0, 0, {kFiddle}, {}, 3.0)});
    const ordered_json melody =
        ordered_json::array({noteMap(0.0, 0.5, 66), noteMap(0.5, 0.5, 66), noteMap(1.0, 0.5, 66),
                             noteMap(1.5, 0.5, 66), noteMap(2.0, 0.5, 64), noteMap(2.5, 0.5, 62)});
    // The meter comes from the style's bar grid, not from the rhythm name, and decides whether the
    // notes group in beats of 1.5 quarters.
    const ordered_json grid = {
        {"bar_grid", {{{"start", 0}, {"end", 3}, {"origin", 0}, {"meter", "6/8"}}}}};
    const auto [serial, notes] =
        makeMelodySupport(0, grid, partsOf(melody), kFiddle, sourceOf("jig"), plan, 0.0);
    // Six notes are read and four returned, and the counter still moves on by six.
    EXPECT_EQ(serial, 6);
    // The run stops at the beat: the fourth 66 is a beat of its own.
    expectNotes(notes,
                {{0.0, 1.5, 66, 0}, {1.5, 0.5, 66, 3}, {2.0, 0.5, 64, 4}, {2.5, 0.5, 62, 5}});
    EXPECT_TRUE(notes[0].heldSupportNote());
    EXPECT_FALSE(notes[1].heldSupportNote());

    // A bar in 3/4 is no compound bar; the accordion in a reel has no jig support at all.
    const ordered_json simple = {
        {"bar_grid", {{{"start", 0}, {"end", 3}, {"origin", 0}, {"meter", "3/4"}}}}};
    // With the same notes and rhythm but a 3/4 bar, nothing is merged.
    EXPECT_EQ(makeMelodySupport(0, simple, partsOf(melody), kFiddle, sourceOf("jig"), plan, 0.0)
                  .second.size(),
              6U);
}

TEST(MelodySupportPart, OctaveShiftFitsTheRegister) {
    // A foreground fiddle phrase 70..83 (mean 76): cost 5 at -12 against 7 at 0.
    const std::vector<int> fiddle = {70, 75, 76, 76, 83};
    // The cost is the distance between the shifted mean and the second argument: 76 - 12 = 64 lies
    // 5 from 69, while 76 itself lies 7 away. After the shift the phrase spans 58 to 71, inside
    // the limits 55 and 88.
    EXPECT_EQ(phraseOctaveShift(fiddle, 69, 88, 55), -12);
    // A subordinate accordion phrase 74..86 (mean 79): cost 2 at -24.
    const std::vector<int> accordion = {74, 77, 79, 79, 86};
    // 79 - 24 = 55 lies 2 from 57. The shifted range, 50 to 62, fits between 48 and 72; a shift of
    // -12 would leave the top note at 74, above the limit.
    EXPECT_EQ(phraseOctaveShift(accordion, 57, 72, 48), -24);
    // Equal costs: the lower shift.
    const std::vector<int> between = {72};
    // 72 lies 6 above 66 and 60 lies 6 below it.
    EXPECT_EQ(phraseOctaveShift(between, 66, 127, 0), -12);
    // An empty phrase has no mean, so it must return before one is computed and stay where it is.
    EXPECT_EQ(phraseOctaveShift({}, 66, 84, 48), 0);

    const TexturePlan plan =
        planOf({bar(0, 0, {kAccordion}, {{kAccordion, MelodyEnsembleRole::subordinateSupport}})});
    ordered_json melody = ordered_json::array();
    for (int i = 0; i < 5; ++i) melody.push_back(noteMap(i * 0.5, 0.5, accordion[i]));
    const auto [serial, notes] =
        makeMelodySupport(0, kNoStyle, partsOf(melody), kAccordion, sourceOf("reel"), plan, 0.0);
    ASSERT_EQ(notes.size(), 5U);
    // One shift serves the whole phrase, so the intervals survive: 74 and 86 become 50 and 62,
    // still an octave apart.
    EXPECT_EQ(notes[0].pitches(), std::vector<int>{50});
    EXPECT_EQ(notes[4].pitches(), std::vector<int>{62});
    // Neighbours move with the note; companions keep the written register.
    EXPECT_EQ(notes[0].upper(), 52);
    // The written neighbours of 74 in D major are 76 and 73; moved by -24 they become 52 and 49.
    // The companion 69 stays, where a shifted one would be 45.
    EXPECT_EQ(notes[0].lower(), 49);
    EXPECT_EQ(notes[0].concertinaTwo(), std::vector<int>{69});
}

// One row per rule for the support velocity. Each row has a single melody note, so the expected
// number shows the effect of role, pairing and beat without other influences.
TEST(MelodySupportPart, SupportVelocityByRoleAndTurn) {
    struct Case {
        const char* name;
        int program;
        MelodyEnsembleRole role;
        bool pair;  // fiddle and accordion both support, with densities
        double beat;
        int expected;
    };
    // Comparing rows shows the size of the effects. A fiddle at 54 drops to 50 in the background
    // role, and to 49 when the accordion has the turn. A subordinate fiddle off its turn is lower
    // still, at 45.
    const std::vector<Case> cases = {
        {"foreground fiddle alone", kFiddle, MelodyEnsembleRole::supportForeground, false, 0.5, 54},
        {"strong beat", kAccordion, MelodyEnsembleRole::supportForeground, false, 0.72, 54},
        {"lead role", kFiddle, MelodyEnsembleRole::lead, false, 0.5, 54},
        {"subordinate accordion", kAccordion, MelodyEnsembleRole::subordinateSupport, false, 0.5,
         44},
        {"background", kFiddle, MelodyEnsembleRole::supportBackground, false, 0.5, 50},
        // Phrase 0 of repeat 1 is odd: the accordion leads, the fiddle does not.
        {"fiddle off its turn", kFiddle, MelodyEnsembleRole::supportForeground, true, 0.5, 49},
        {"accordion on its turn", kAccordion, MelodyEnsembleRole::supportForeground, true, 0.5, 49},
        {"subordinate off its turn", kFiddle, MelodyEnsembleRole::subordinateSupport, true, 0.5,
         45},
    };
    for (const Case& c : cases) {
        // The fields are copied out of a finished event so that a row can change a few of them;
        // the event built from the copy gets them later.
        TextureEvent::Fields fields = bar(0, 0, {c.program}).fields();
        fields.melodyEnsembleRoles = {{c.program, c.role}};
        // A pair needs both programs in the support list, a support role for each and a density
        // for each. The whistle's primary role is overwritten here, yet the melody note is still
        // expected to be supported.
        if (c.pair) {
            fields.melodySupportPrograms = {kFiddle, kAccordion};
            fields.roles = {{kFiddle, InstrumentRole::support},
                            {kAccordion, InstrumentRole::support}};
            fields.densities = {{kFiddle, 0.6}, {kAccordion, 0.6}};
        }
        const TexturePlan plan = planOf({TextureEvent(fields)});
        const ordered_json melody = ordered_json::array({noteMap(0, 1, 66, {{"b", c.beat}})});
        const auto notes =
            makeMelodySupport(0, kNoStyle, partsOf(melody), c.program, sourceOf("reel"), plan, 0.0)
                .second;
        ASSERT_EQ(notes.size(), 1U) << c.name;
        EXPECT_EQ(notes[0].supportVelocity(), c.expected) << c.name;
    }

    // The phrase-end fill adds 5 from the span's midpoint on.
    TextureEvent::Fields fill = bar(0, 0, {kFiddle}).fields();
    // Both settings are needed for the fill: the span must end a phrase and name this program as
    // the one that fills.
    fill.phraseEnd = true;
    fill.fillProgram = kFiddle;
    const ordered_json melody =
        ordered_json::array({noteMap(1.5, 0.5, 66), noteMap(2.0, 0.5, 66, {{"b", 0.9}})});
    const auto notes = makeMelodySupport(0, kNoStyle, partsOf(melody), kFiddle, sourceOf("reel"),
                                         planOf({TextureEvent(fill)}), 0.0)
                           .second;
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0].supportVelocity(), 54);
    // The span runs from 0 to 4, so its midpoint is 2.0 and a note exactly there already gets the
    // 5. The other 2 of the rise from 54 to 61 go with "b" at 0.9 instead of 0.5. The note at 1.5
    // is before the midpoint and keeps 54.
    EXPECT_EQ(notes[1].supportVelocity(), 61);
}

TEST(MelodySupportPart, MalformedMelodyRaises) {
    const TexturePlan plan = planOf({bar(0, 0, {kFiddle})});
    // The bad maps start from valid notes and differ in one key, so the error can be traced to the
    // absent onset or to the text used as a length.
    ordered_json noOnset = noteMap(0, 1, 66);
    noOnset.erase("o");
    ordered_json textLength = noteMap(0, 1, 66);
    textLength["d"] = "long";
    for (const ordered_json& map : {noOnset, textLength}) {
        EXPECT_THROW(makeMelodySupport(0, kNoStyle, partsOf(ordered_json::array({map})), kFiddle,
                                       sourceOf("reel"), plan, 0.0),
                     TypeError);
    }
    // Here the melody itself is a number instead of an array, so the failure comes before a single
    // note is read.
    EXPECT_THROW(makeMelodySupport(0, kNoStyle, {{"78", 5}}, kFiddle, sourceOf("reel"), plan, 0.0),
                 TypeError);
}

}  // namespace
}  // namespace reelvane::accompaniment
