/*
 * Follows a playback map on its way to a harmony plan and checks the stages between. The map is
 * analysed, divided into key runs and cut into chord slots; slots that repeat each other are then
 * grouped, and chords are chosen and merged into events. The early tests stop at the slots or at
 * the repeat groups, and the later ones call planRegionChords or generate and inspect events and
 * decision records. Times are in quarter notes counted from the start of the tune, including any
 * pickup.
 */
#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "core/harmony/harmony_engine_detail.h"

#include "core/harmony/playback_map_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::harmony::detail {
namespace {

using reelvane::harmony::testing::PlaybackMapBuilder;

const QString hash(64, u'a');

// The chord slots of the first key run of a map.
std::vector<Slot> slotsOf(const nlohmann::ordered_json& map, HarmonyProfile profile,
                          HarmonyPolicy policy) {
    // The run is taken from this same analysis, and front() needs at least one run to exist.
    const TuneAnalysis tune = analyzeTune(map, policy);
    return chordSlots(tune, keyRuns(tune).front(), profile, policy);
}

// Reduces the slots to the first start followed by each end, so slots 0 to 1.5 and 1.5 to 3 give
// {0, 1.5, 3}. The list must not be empty. Later starts are not looked at, so a gap between slots
// would not show.
std::vector<double> boundariesOf(const std::vector<Slot>& slotList) {
    std::vector<double> points{slotList.front().start};
    for (const Slot& s : slotList) points.push_back(s.end);
    return points;
}

// Bars filled with eighth notes on a scale run.
PlaybackMapBuilder eighths(const std::string& meter, const std::string& rhythm, double barLength,
                           int bars) {
    PlaybackMapBuilder map("D", meter, rhythm, barLength);
    map.bars(bars);
    static constexpr int scale[] = {62, 64, 66, 67, 69, 71, 73, 74};
    // Two eighths go into each quarter: a 5/8 bar of 2.5 quarters gets 5 notes and a 9/8 bar gets
    // 9. Rounding guards the count against a quotient that falls just short of a whole number.
    const int count = static_cast<int>(std::lround(barLength * bars / 0.5));
    for (int i = 0; i < count; ++i) map.note(0.5 * i, 0.5, scale[i % 8]);
    return map;
}

struct BoundaryCase {
    std::string name;
    std::string meter;
    std::string rhythm;
    double barLength;
    HarmonyProfile profile;
    HarmonyPolicy policy;
    // Includes the start and the end of the bar, so a bar that is not split has two entries.
    std::vector<double> boundaries;
};

void PrintTo(const BoundaryCase& c, std::ostream* out) { *out << c.name; }

class HarmonyChordBoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(HarmonyChordBoundaryTest, BarsSplitOnTheirMainBeats) {
    const auto& c = GetParam();
    const auto map = eighths(c.meter, c.rhythm, c.barLength, 1).build();
    EXPECT_EQ(boundariesOf(slotsOf(map, c.profile, c.policy)), c.boundaries);
}

using P = HarmonyProfile;
using R = HarmonyPolicy;

// The conservative jig shows that the policy matters as well as the profile: it stays whole under
// phraseRouteV1 and melodyTimed but splits at 1.5 under legacy151. The waltz stays whole in the
// normal legacy case and splits on each beat in the rich phrase-route case. In 5/8 the slots are
// uneven, with 2.0 quarters followed by the remaining 0.5.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, HarmonyChordBoundaryTest,
    ::testing::Values(
        BoundaryCase{"jig_phrase_route_normal",
                     "6/8",
                     "jig",
                     3.0,
                     P::normal,
                     R::phraseRouteV1,
                     {0.0, 1.5, 3.0}},
        BoundaryCase{"jig_phrase_route_conservative",
                     "6/8",
                     "jig",
                     3.0,
                     P::conservative,
                     R::phraseRouteV1,
                     {0.0, 3.0}},
        BoundaryCase{"jig_melody_timed_conservative",
                     "6/8",
                     "jig",
                     3.0,
                     P::conservative,
                     R::melodyTimed,
                     {0.0, 3.0}},
        BoundaryCase{"jig_legacy_conservative",
                     "6/8",
                     "jig",
                     3.0,
                     P::conservative,
                     R::legacy151,
                     {0.0, 1.5, 3.0}},
        BoundaryCase{
            "slip_jig", "9/8", "slip jig", 4.5, P::normal, R::legacy151, {0.0, 1.5, 3.0, 4.5}},
        BoundaryCase{"waltz_normal", "3/4", "waltz", 3.0, P::normal, R::legacy151, {0.0, 3.0}},
        BoundaryCase{
            "waltz_rich", "3/4", "waltz", 3.0, P::rich, R::phraseRouteV1, {0.0, 1.0, 2.0, 3.0}},
        BoundaryCase{"reel", "4/4", "reel", 4.0, P::normal, R::phraseRouteV1, {0.0, 2.0, 4.0}},
        BoundaryCase{"polka", "2/4", "polka", 2.0, P::normal, R::legacy151, {0.0, 1.0, 2.0}},
        BoundaryCase{"five_eight", "5/8", "", 2.5, P::normal, R::legacy151, {0.0, 2.0, 2.5}}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyChordBoundaryPickupTest, APickupBarHasNoInnerBoundary) {
    PlaybackMapBuilder map("D", "4/4", "reel", 4.0);
    // The ten eighths fill the pickup from 0 to 1 and the full bar from 1 to 5. The half bar is
    // counted from the barline, so the inner boundary lies at 1.0 + 2.0 = 3.0.
    map.pickup(1.0).bars(1).run(0.0, 0.5, {69, 71, 62, 64, 66, 67, 69, 71, 74, 73});
    EXPECT_EQ(boundariesOf(slotsOf(map.build(), P::normal, R::phraseRouteV1)),
              (std::vector<double>{0.0, 1.0, 3.0, 5.0}));
}

TEST(HarmonyChordBoundaryAirTest, AnAirChangesChordAtPhraseStartsLongNotesAndRests) {
    PlaybackMapBuilder map("D", "4/4", "air", 4.0);
    map.bars(2)
        .run(0.0, 0.5, {62, 64})
        .note(1.0, 2.0, 66)  // long: opens a slot
        .run(3.0, 0.5, {67, 69})
        .run(4.0, 0.5, {71, 69})
        .note(5.0, 1.0, std::nullopt)  // a rest opens a slot whatever its length
        .run(6.0, 0.5, {66, 64, 62});
    map.note(7.5, 0.5, 62);
    // The barline at 4.0 opens no slot, and neither does the end of the long note at 3.0 or of the
    // rest at 6.0. What remains is the start, the long note at 1.0, the rest at 5.0 and the end of
    // the tune.
    EXPECT_EQ(boundariesOf(slotsOf(map.build(), P::normal, R::legacy151)),
              (std::vector<double>{0.0, 1.0, 5.0, 8.0}));
}

TEST(HarmonyChordBoundaryMeterTest, AnEighthMeterWithoutAnIntegerNumeratorIsAFormatError) {
    // The map is built outside the assertion, so the exception has to come from the analysis or
    // the slot building.
    const auto map = eighths("3+3+2/8", "", 4.0, 1).build();
    EXPECT_THROW(slotsOf(map, P::normal, R::legacy151), FormatException);
}

TEST(HarmonyChordSlotTest, SlotsCarryTheirBarPlaceAndWrittenIdentity) {
    PlaybackMapBuilder map("D", "4/4", "reel", 4.0);
    map.bars(2)
        .note(0.0, 1.0, 62, "1:0")
        .note(1.0, 1.5, 64, "1:1")  // held over the half bar
        .note(2.5, 0.5, std::nullopt, "1:2")
        .note(3.0, 1.0, 67, "1:3")
        .note(4.0, 4.0, 62, "2:0");
    const std::vector<Slot> slotList = slotsOf(map.build(), P::normal, R::phraseRouteV1);
    // An ASSERT rather than an EXPECT, because the checks below index up to slot 3 and would read
    // past the end of a shorter list.
    ASSERT_EQ(slotList.size(), 4u);
    // An identity joins the slot's notes with bars, each as written id, offset from the slot start
    // and pitch, and ends with the slot length. The last 2.0000 is that length.
    EXPECT_EQ(slotList[0].writtenId, QStringLiteral("1:0:0.0000:62|1:1:1.0000:64:2.0000"));
    // The slot starts at 2.0 but the held note began at 1.0, which gives it the offset -1.0000. A
    // rest writes null for its pitch, so a rest and a note in the same place give different
    // identities.
    EXPECT_EQ(slotList[1].writtenId,
              QStringLiteral("1:1:-1.0000:64|1:2:0.5000:null|1:3:1.0000:67:2.0000"));

    EXPECT_TRUE(slotList[0].phraseStart);
    EXPECT_DOUBLE_EQ(slotList[0].boundaryWeight, 1.3);
    // The half bar weighs 0.8, against 1.3 for the slot that opens the phrase.
    EXPECT_TRUE(slotList[1].strongInBar);
    EXPECT_DOUBLE_EQ(slotList[1].boundaryWeight, 0.8);
    EXPECT_DOUBLE_EQ(slotList[1].barOffset, 2.0);
    EXPECT_FALSE(slotList[1].cadence);
    // The tune's last bar closes its phrase and section; its second half ends the phrase.
    EXPECT_TRUE(slotList[2].barStart);
    EXPECT_TRUE(slotList[2].secondOfPair);
    EXPECT_TRUE(slotList[2].sectionEnd);
    EXPECT_FALSE(slotList[2].cadence);
    EXPECT_TRUE(slotList[3].cadence);
    EXPECT_TRUE(slotList[3].phraseEnd);
}

// All slots made here hold one note of the same pitch, so that grouping depends on the two
// identities passed in.
Slot withIdentity(const char* writtenId, const char* phraseId) {
    Slot s;
    s.writtenId = QString::fromLatin1(writtenId);
    Note n;
    n.pitch = 62;
    n.phraseId = QString::fromLatin1(phraseId);
    s.notes = {n};
    s.end = 2.0;
    return s;
}

TEST(HarmonyRepeatGroupTest, SlotsWithOneWrittenIdentityRepeatEachOther) {
    const std::vector<Slot> slotList{withIdentity("a", "phrase0:0"), withIdentity("b", "phrase0:1"),
                                     withIdentity("a", "phrase1:0"), withIdentity("c", "phrase1:1"),
                                     withIdentity("b", "phrase2:0")};
    const RepeatGroups groups = repeatGroups(slotList, HarmonyPolicy::phraseRouteV1);
    // Groups are ordered by their first member. The root list maps each slot to the lowest index
    // in its group, so slot 4, which repeats slot 1, gets 1, and the unrepeated slot 3 gets
    // itself.
    EXPECT_EQ(groups.groups, (std::vector<std::vector<int>>{{0, 2}, {1, 4}, {3}}));
    EXPECT_EQ(groups.root, (std::vector<int>{0, 1, 0, 3, 1}));
}

TEST(HarmonyRepeatGroupTest, TheLegacyRouteAlsoTiesRecurringPhrasePlaces) {
    // Slot 2 repeats slot 0 as written and slot 1's place in a recurring phrase shape.
    const std::vector<Slot> slotList{withIdentity("a", "phrase0:0"), withIdentity("b", "phrase1:0"),
                                     withIdentity("a", "phrase1:0"),
                                     withIdentity("c", "phrase2:0")};
    // Slots 0 and 2 share the written identity a, and slots 1 and 2 share the place phrase1:0. The
    // ties chain, so 0 and 1 land in one group although they have neither in common. Slot 3 shares
    // nothing and stays alone.
    EXPECT_EQ(repeatGroups(slotList, HarmonyPolicy::legacy151).groups,
              (std::vector<std::vector<int>>{{0, 1, 2}, {3}}));
    // Here the phrase place no longer counts, so slot 1 drops out of the group and just the
    // written match between 0 and 2 is left.
    EXPECT_EQ(repeatGroups(slotList, HarmonyPolicy::phraseRouteV1).groups,
              (std::vector<std::vector<int>>{{0, 2}, {1}, {3}}));
}

// Eighth notes alternating D and A in 4/4: a melody that only ever supports a D drone.
PlaybackMapBuilder drone(int bars) {
    PlaybackMapBuilder map("D", "4/4", "reel", 4.0);
    map.bars(bars);
    for (int i = 0; i < bars * 8; ++i) map.note(0.5 * i, 0.5, i % 2 == 0 ? 62 : 69);
    return map;
}

TEST(HarmonyPlanAssemblyTest, DecisionRecordsCountHowLongTheChordHeld) {
    const HarmonyPlan plan = generate(drone(6).build(), P::normal, hash, R::phraseRouteV1);
    ASSERT_EQ(plan.events().size(), 1u);
    EXPECT_EQ(plan.events()[0].rootPitchClass(), 2);
    EXPECT_EQ(plan.events()[0].quality(), QStringLiteral("major"));
    EXPECT_DOUBLE_EQ(plan.events()[0].endQuarter(), 24.0);

    const std::vector<nlohmann::ordered_json>& decisions = plan.decisions();
    // Six bars with two half-bar slots each give 12 records, although the single event above
    // merges them all. Decisions are thus kept per slot, not per event.
    ASSERT_EQ(decisions.size(), 12u);
    std::vector<std::string> keys;
    // The last record is used because it contains retainedReason, which the first seven leave out.
    for (const auto& item : decisions[11].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sourceHash", "playbackBar", "writtenId",
                                              "repeatIdentity", "mode", "modeConfidence", "root",
                                              "quality", "bass", "start", "end", "selectedFit",
                                              "alternativeFit", "rootRun", "basicChordRun",
                                              "functionRun", "decisionReason", "retainedReason"}));
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        const auto& record = decisions[k];
        EXPECT_EQ(record["playbackBar"], k / 2 + 1);
        // The bars sound alike, yet each slot keeps its own index as its identity: equal sound
        // alone does not make a repeat.
        EXPECT_EQ(record["repeatIdentity"], k);
        EXPECT_EQ(record["root"], 2);
        EXPECT_EQ(record["bass"], 2);
        // Runs are counted in bars and include the current slot. Each slot adds half a bar, so
        // record 0 shows 0.5 and record 7 shows 4.0.
        EXPECT_DOUBLE_EQ(record["rootRun"].get<double>(), 0.5 * (k + 1));
        EXPECT_DOUBLE_EQ(record["basicChordRun"].get<double>(), 0.5 * (k + 1));
        EXPECT_DOUBLE_EQ(record["functionRun"].get<double>(), 0.5 * (k + 1));
        // Record 7 is the first whose run reaches four bars, and from there on a record has to say
        // why the chord was kept.
        EXPECT_EQ(record.contains("retainedReason"), k >= 7);
    }
    EXPECT_EQ(decisions[7]["retainedReason"], "drone_supported");
    EXPECT_EQ(decisions[10]["decisionReason"], "phrase-route");
    // The last slot closes the phrase, so it gives the closure as its reason for keeping the chord
    // instead of the drone, and its decision reason gains the cadence suffix.
    EXPECT_EQ(decisions[11]["retainedReason"], "phrase_closure_protected");
    EXPECT_EQ(decisions[11]["decisionReason"], "phrase-route-cadence");
}

TEST(HarmonyPlanAssemblyTest, AKeyChangeKeepsEqualChordsApart) {
    auto map = drone(4);
    // Four bars hold 32 eighths, so events 16 to 31 are bars 3 and 4, and the new key starts at 16
    // × 0.5 = 8.0. The edit has to come before build() below.
    for (int i = 16; i < 32; ++i) map.json()["events"][i]["key"] = "Dmaj";
    const HarmonyPlan plan = generate(map.build(), P::normal, hash, R::legacy151);
    ASSERT_EQ(plan.regions().size(), 2u);
    ASSERT_EQ(plan.events().size(), 2u);
    // Both events have the same root, so it is the region border that keeps them from merging into
    // one.
    EXPECT_EQ(plan.events()[0].rootPitchClass(), plan.events()[1].rootPitchClass());
    EXPECT_DOUBLE_EQ(plan.events()[0].endQuarter(), 8.0);
    EXPECT_DOUBLE_EQ(plan.events()[1].startQuarter(), 8.0);
    EXPECT_TRUE(plan.decisions().empty());
}

TEST(HarmonyPlanAssemblyTest, ASingleCandidateIsAsSureAsItsFit) {
    const auto map = eighths("6/8", "jig", 3.0, 1).build();
    const TuneAnalysis tune = analyzeTune(map, R::phraseRouteV1);
    const KeyRun run = keyRuns(tune).front();
    const std::vector<Note> notes(tune.notes.begin(), tune.notes.end());
    const TonalRegion region = tonality(notes, run.start, run.end);
    // Cuts the list down to its first candidate so that no runner-up exists. The conservative jig
    // bar is one slot under this policy, which is why a single event and a single decision are
    // expected.
    const std::vector<Candidate> only{candidates(region, P::conservative).front()};
    const RegionChords chords =
        planRegionChords(tune, run, region, only, P::conservative, hash, R::phraseRouteV1);
    ASSERT_EQ(chords.events.size(), 1u);
    ASSERT_EQ(chords.decisions.size(), 1u);
    EXPECT_FALSE(chords.decisions[0].contains("alternativeFit"));
    const double selected = chords.decisions[0]["selectedFit"].get<double>();
    // With no alternative to measure against, the confidence comes from the size of the selected
    // fit alone. A fit of 1.0 would give 1 - exp(-1), about 0.632, and a larger one moves closer
    // to 1.
    EXPECT_NEAR(chords.events[0].confidence(), 1.0 - std::exp(-std::abs(selected)), 1e-12);
    // The reason joins the quality, a fixed phrase and the decision reason. The only slot is also
    // the last, hence the cadence suffix.
    EXPECT_EQ(chords.events[0].reason(),
              QStringLiteral("major; melody/metric fit; phrase-route-cadence"));
}

TEST(HarmonyPlanAssemblyTest, LegacyPickupTakesTheFirstFullBarsChord) {
    PlaybackMapBuilder map("D", "4/4", "reel", 4.0);
    // The pickup's C# belongs to A major, the bars after it to D.
    map.pickup(1.0).bars(2).note(0.0, 1.0, 73);
    // Sixteen eighths of D and F# fill the two full bars from 1.0 to 9.0, right after the pickup
    // note.
    for (int i = 0; i < 16; ++i) map.note(1.0 + 0.5 * i, 0.5, i % 2 == 0 ? 62 : 66);
    const HarmonyPlan plan = generate(map.build(), P::normal, hash, R::legacy151);
    ASSERT_FALSE(plan.events().empty());
    EXPECT_EQ(plan.events()[0].startQuarter(), 0.0);
    EXPECT_EQ(plan.events()[0].rootPitchClass(), 2);
    // The event that starts at 0.0 must reach past the pickup, so the pickup shares the D chord of
    // the bar after it instead of having one of its own.
    EXPECT_GT(plan.events()[0].endQuarter(), 1.0);
}

TEST(HarmonyPlanAssemblyTest, RepeatsShareTheirChordsAndIdentity) {
    // Bars 1 and 2 as written, played twice, then bar 3. A hornpipe: the reel pass after the
    // legacy route may part repeats that lead into different bars.
    PlaybackMapBuilder map("G", "4/4", "hornpipe", 4.0);
    map.bars(5);
    const std::vector<std::vector<int>> written{{67, 71, 74, 71, 67, 71, 74, 79},
                                                {66, 69, 72, 69, 62, 66, 69, 72}};
    // Holds the written bar for each played bar. Passes 2 and 3 play written bars 0 and 1 again,
    // with the same pitches and the same note ids, which makes their slots repeats of the first
    // four.
    const std::vector<int> order{0, 1, 0, 1};
    for (std::size_t pass = 0; pass < order.size(); ++pass) {
        for (int i = 0; i < 8; ++i) {
            const double start = 4.0 * static_cast<double>(pass) + 0.5 * i;
            map.note(start, 0.5, written[order[pass]][i],
                     std::to_string(order[pass] + 1) + ":" + std::to_string(i));
        }
    }
    map.note(16.0, 4.0, 67, "3:0");
    for (const HarmonyPolicy policy : {R::legacy151, R::phraseRouteV1}) {
        SCOPED_TRACE(harmonyPolicyName(policy).toStdString());
        const HarmonyPlan plan = generate(map.build(), P::normal, hash, policy);
        // Finds the event that covers a moment and returns its root and quality as one text. The
        // end is exclusive, so a moment on a border belongs to the later event.
        const auto chordAt = [&plan](double quarter) {
            for (const HarmonyEvent& event : plan.events()) {
                if (event.startQuarter() <= quarter && quarter < event.endQuarter()) {
                    return std::to_string(event.rootPitchClass()) + event.quality().toStdString();
                }
            }
            return std::string("none");
        };
        // These are the starts of the four half-bar slots of the first pass; the second pass plays
        // the same music two bars, or 8 quarters, later.
        for (const double quarter : {0.0, 2.0, 4.0, 6.0})
            EXPECT_EQ(chordAt(quarter), chordAt(quarter + 8.0));
    }
    const HarmonyPlan routed = generate(map.build(), P::normal, hash, R::phraseRouteV1);
    // Slots 4 to 7 point back to 0 to 3, since a repeat takes the index of the first slot in its
    // group. Without the shared written ids they would carry their own index.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(routed.decisions()[k + 4]["repeatIdentity"], k);
}

}  // namespace
}  // namespace reelvane::harmony::detail
