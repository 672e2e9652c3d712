/*
 * Checks how a chord plan is written into a playback map, and how a map written that way is later
 * taken back to the legacy route. Where exact chords matter, a test plants a plan in the thread's
 * plan cache, then calls apply with the same map content, profile, route and legacy profile; a
 * difference in any of these gives another cache key, and the planner would then work out its own
 * chords. The result is read back as JSON through small accessors and compared with notes worked
 * out by hand. The plan cache is state shared by all tests on the thread, so the fixture empties
 * it around each one.
 */
#include "core/harmony/harmony_runtime.h"

#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"
#include "core/harmony/harmony_engine_detail.h"
#include "core/harmony/playback_map_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reelvane::harmony {
namespace {

using Json = nlohmann::ordered_json;
using Map = HarmonyRuntime::Map;
using testing::PlaybackMapBuilder;

// Map is a shared pointer to const JSON, so EXPECT_EQ on two Maps compares addresses and shows
// that the very same map came back; tests that mean equal content compare the dereferenced values
// or their dumps.
Map shared(Json map) { return std::make_shared<const Json>(std::move(map)); }

// Times are in quarters and pitch classes count semitones up from C, so root 7 with {7, 11, 2} is
// G B D.
HarmonyEvent chord(double start, double end, int root, std::vector<int> pitchClasses) {
    return HarmonyEvent(start, end, root, 1, QStringLiteral("major"), std::move(pitchClasses), 1.0,
                        QStringLiteral("test"));
}

// Puts a hand-made plan where the planner will find it for this map and request, so a test
// decides the chords the runtime writes.
void plant(const Json& source, HarmonyProfile profile, HarmonyPolicy route,
           std::optional<HarmonyProfile> legacyProfile, std::vector<HarmonyEvent> events,
           HarmonyPolicy planPolicy, std::optional<QString> reason = std::nullopt) {
    // The route is part of the hashed text as well as of the request key below, so a plan planted
    // for one route is not found under another.
    const std::string text = detail::sourceHashText(source, route);
    // The view does not own its bytes, so text has to stay alive until the digest has been taken.
    const QString hash = hashes::sha256Hex(QByteArrayView(text.data(), qsizetype(text.size())));
    // The key joins the source hash, the rhythm text and the request's own key with colons. It has
    // to match the key the planner builds; otherwise the planted plan is ignored without an error
    // and the test sees planned chords instead.
    const QString key = hash + u':' + detail::rhythmText(source) + u':' +
                        HarmonyRequest(profile, route, legacyProfile).cacheKey();
    // The flag before planPolicy is true just when a reason is given, so a planted plan cannot
    // carry one without the other.
    detail::threadPlanCache().store(key, HarmonyPlan(profile, hash, std::move(events), {},
                                                     reason.has_value(), planPolicy, reason, {}));
}

// Returns a reference into the map, so the Map must outlive it. at() throws on a missing key,
// which fails the test instead of creating an empty style.
const Json& guitarMap(const Map& map, const char* style = "strum") {
    return map->at("runtime").at("guitars").at(style);
}
// Programs are string keys; the tests read "24" for the guitar part and "0" for the piano part.
const Json& part(const Map& map, const char* program, const char* style = "strum") {
    return guitarMap(map, style).at("parts").at(program);
}

// The four note fields the guitar tests compare; other keys of a stored note are left out of the
// comparison.
struct Onset {
    double o;
    double d;
    std::vector<int> p;
    int v;
    // Doubles are compared exactly here, so expected values such as 0.78 must be the same double
    // the runtime stores. A value that comes from a subtraction needs EXPECT_NEAR on the single
    // field instead.
    friend bool operator==(const Onset&, const Onset&) = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Onset;
// without it a failed comparison would print raw bytes.
void PrintTo(const Onset& n, std::ostream* out) {
    *out << "{o " << n.o << " d " << n.d << " v " << n.v << " p";
    for (const int p : n.p) *out << ' ' << p;
    *out << '}';
}

// Keeps the stored order and does not sort, so comparing the result with a list also checks the
// order in which the runtime writes notes.
std::vector<Onset> notesFrom(const Json& part, double from) {
    std::vector<Onset> notes;
    for (const Json& n : part) {
        // The bound is inclusive: with from at 1.5, a note exactly on 1.5 is kept, which is how a
        // test skips the first chord of cThenG and still sees the first note of the second.
        if (n.at("o").get<double>() >= from)
            notes.push_back({n.at("o").get<double>(), n.at("d").get<double>(),
                             n.at("p").get<std::vector<int>>(), n.at("v").get<int>()});
    }
    return notes;
}

// A plan stored by one test would stay in the thread's cache and could answer a later test that
// uses the same map and request, hence the clearing on both sides.
class HarmonyRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { detail::threadPlanCache().clear(); }
    void TearDown() override { detail::threadPlanCache().clear(); }

    // The built map with the parts a compiled map holds (placeholders for the two replaced).
    static Json withParts(PlaybackMapBuilder& map) {
        // The order of the keys matters, because ordered_json keeps insertion order and a later
        // test expects "78" to stay first. The numbers 1 and 2 are not notes: were a part left
        // unreplaced, reading "o" from them would throw.
        map.json()["runtime"]["guitars"]["strum"]["parts"] =
            Json{{"78", Json::array()}, {"24", Json::array({1})}, {"0", Json::array({2})}};
        return map.build();
    }

    // Eight pitches at a step of 0.5 cover 4.0 quarters, so the melody fills the first bar and,
    // with the default of two bars, leaves the second without notes.
    static Json reel(int bars = 2) {
        PlaybackMapBuilder map("D", "4/4", "reel", 4.0);
        map.bars(bars).run(0.0, 0.5, {62, 66, 69, 66, 62, 66, 69, 74});
        return withParts(map);
    }

    // C for a bar and a half, then G (G B D) to the end of bar 1.
    static std::vector<HarmonyEvent> cThenG() {
        // The change falls at 1.5 quarters, between two beats of a 4.0-quarter bar, so a pattern
        // that starts with the chord can be told from one that waits for the next beat.
        return {chord(0.0, 1.5, 0, {0, 4, 7}), chord(1.5, 4.0, 7, {7, 11, 2})};
    }
};

// Two inputs leave nothing to do, the legacy profile and a map without its ABC source. In both
// cases the caller gets back its own pointer, not an equal copy.
TEST_F(HarmonyRuntimeTest, LeavesTheMapItselfWhenNothingIsToBeDone) {
    const Map source = shared(reel());
    EXPECT_EQ(HarmonyRuntime::apply(source, HarmonyProfile::legacy), source);
    Json withoutAbc = reel();
    withoutAbc.erase("source_abc");
    const Map bare = shared(withoutAbc);
    // Even the rich profile on a whole-tune route changes nothing once source_abc is gone.
    EXPECT_EQ(HarmonyRuntime::apply(bare, HarmonyProfile::rich, HarmonyPolicy::phraseRouteV1),
              bare);
    // A null map is an error of the caller and not one of the cases with nothing to do.
    EXPECT_THROW(HarmonyRuntime::apply(nullptr, HarmonyProfile::normal), ArgumentError);
}

TEST_F(HarmonyRuntimeTest, RefusesAMapOfTheWrongShapeWithoutWritingAnything) {
    // Each entry damages a fresh reel in one place, from a missing branch down to a bar start of
    // the wrong type, so a failure points at a single check.
    const std::vector<std::pair<std::string, std::function<void(Json&)>>> cases = {
        {"no runtime", [](Json& m) { m.erase("runtime"); }},
        {"no guitars", [](Json& m) { m["runtime"].erase("guitars"); }},
        {"no parts", [](Json& m) { m["runtime"]["guitars"]["strum"].erase("parts"); }},
        {"no bar grid", [](Json& m) { m["runtime"]["guitars"]["strum"].erase("bar_grid"); }},
        {"grid not a list", [](Json& m) { m["runtime"]["guitars"]["strum"]["bar_grid"] = 4; }},
        {"bar start text",
         [](Json& m) { m["runtime"]["guitars"]["strum"]["bar_grid"][0]["start"] = "0"; }},
    };
    for (const auto& [name, breakIt] : cases) {
        SCOPED_TRACE(name);
        Json broken = reel();
        breakIt(broken);
        const Map source = shared(broken);
        // The dump is taken before the call, so the comparison after the throw covers values and
        // key order of the whole map.
        const std::string before = source->dump();
        EXPECT_THROW(HarmonyRuntime::apply(source, HarmonyProfile::normal), TypeError);
        EXPECT_EQ(source->dump(), before);
    }
}

// Two chords give four piano entries, a bass note and then a chord for each, so indexes 0 and 1
// belong to C and 2 and 3 to G.
TEST_F(HarmonyRuntimeTest, PianoPlaysTheBassThenTheChordTonesAboveIt) {
    const Json source = reel();
    plant(source, HarmonyProfile::normal, HarmonyPolicy::legacy151, std::nullopt, cThenG(),
          HarmonyPolicy::legacy151);
    const Map result = HarmonyRuntime::apply(shared(source), HarmonyProfile::normal);
    const Json& piano = part(result, "0");
    ASSERT_EQ(piano.size(), 4u);
    // The bass lasts as long as its chord: it starts at 1.5 and runs for 4.0 - 1.5 = 2.5. Pitch 43
    // is a G, since 43 mod 12 is 7.
    const Json expectedBass = Json::parse(
        R"({"o":1.5,"d":2.5,"p":[43],"k":"n","b":1.0,"a":0,"v":53,"ov":53,"c2":[],"c3":[]})");
    EXPECT_EQ(piano[2].dump(), expectedBass.dump());  // also the key order
    // The chord starts an octave above the bass, 43 + 12 = 55, and its other tones lie above that
    // root: 59 is B and 62 is D.
    EXPECT_EQ(piano[3].at("p"), Json::array({55, 59, 62}));
    EXPECT_EQ(piano[3].at("k"), "c");
    EXPECT_EQ(piano[3].at("v"), 46);
    EXPECT_EQ(piano[1].at("p"), Json::array({48, 52, 55}));
}

TEST_F(HarmonyRuntimeTest, GuitarStepsFromTheChordStartOrOnTheGridWhenAnchored) {
    const Json source = reel(1);
    // Unanchored, the first note falls on the chord start at 1.5 and the rest on the whole
    // quarters 2.0 and 3.0. Root and full chord alternate from the first note on.
    const std::vector<Onset> free = {
        {1.5, 0.78, {55}, 64}, {2.0, 0.78, {55, 59, 62}, 56}, {3.0, 0.78, {55}, 64}};
    // Anchored, nothing sounds at 1.5. The pattern waits for the beat at 2.0 and starts there with
    // the root, so the roles on 2.0 and 3.0 are swapped compared with the unanchored case.
    const std::vector<Onset> anchored = {{2.0, 0.78, {55}, 64}, {3.0, 0.78, {55, 59, 62}, 56}};
    for (const auto& [route, expected] : {std::pair{HarmonyPolicy::phraseRouteV1, free},
                                          std::pair{HarmonyPolicy::phraseAwareReel, anchored}}) {
        SCOPED_TRACE(harmonyPolicyName(route).toStdString());
        // Planted again on each turn because the route is part of the key.
        plant(source, HarmonyProfile::normal, route, HarmonyProfile::normal, cThenG(), route);
        const Map result = HarmonyRuntime::apply(shared(source), HarmonyProfile::normal, route,
                                                 HarmonyProfile::normal);
        EXPECT_EQ(notesFrom(part(result, "24"), 1.5), expected);
    }
}

// In 6/8 the pattern moves by 0.5 quarter and not by 1.0, with root and chord still alternating.
TEST_F(HarmonyRuntimeTest, SixEightBarsStepInEighthsAndStopWithTheChord) {
    PlaybackMapBuilder builder("D", "6/8", "jig", 3.0);
    builder.bars(1).run(0.0, 0.5, {62, 66, 69, 66, 62, 66});
    const Json source = withParts(builder);
    // The first chord ends at 1.2, between the steps at 1.0 and 1.5, so its last note has to be
    // cut.
    plant(source, HarmonyProfile::normal, HarmonyPolicy::legacy151, std::nullopt,
          {chord(0.0, 1.2, 2, {2, 6, 9}), chord(1.2, 3.0, 7, {7, 11, 2})},
          HarmonyPolicy::legacy151);
    const Map result = HarmonyRuntime::apply(shared(source), HarmonyProfile::normal);
    const std::vector<Onset> firstChord = notesFrom(part(result, "24"), 0.0);
    // The lines below index up to element 2, so a shorter list has to stop the test here.
    ASSERT_GE(firstChord.size(), 3u);
    EXPECT_EQ(firstChord[0], (Onset{0.0, 0.39, {50}, 64}));
    EXPECT_EQ(firstChord[1], (Onset{0.5, 0.39, {50, 54, 57}, 56}));
    EXPECT_EQ(firstChord[2].o, 1.0);
    // The chord ends at 1.2, which leaves 1.2 - 1.0 = 0.2 for a note that would otherwise last
    // 0.39. The subtraction is not exact in binary, hence the tolerance.
    EXPECT_NEAR(firstChord[2].d, 0.2, 1e-9);  // the chord ends first
}

TEST_F(HarmonyRuntimeTest, ArpeggioRuleOnlyForAStoredArpeggioStyle) {
    Json source = reel(1);
    Json& guitars = source["runtime"]["guitars"];
    // The new style starts as a copy of "strum", so any difference between the two results comes
    // from the style's name alone.
    guitars["arpeggio"] = guitars["strum"];
    // One D major chord over the full bar gives four steps, one more than the chord has tones, so
    // the arpeggio has to wrap round to its root.
    plant(source, HarmonyProfile::normal, HarmonyPolicy::phraseAwareReel, HarmonyProfile::normal,
          {chord(0.0, 4.0, 2, {2, 6, 9})}, HarmonyPolicy::phraseAwareReel);
    const Map result =
        HarmonyRuntime::apply(shared(source), HarmonyProfile::normal,
                              HarmonyPolicy::phraseAwareReel, HarmonyProfile::normal);
    std::vector<int> arpeggio;
    for (const Onset& n : notesFrom(part(result, "24", "arpeggio"), 0.0))
        arpeggio.push_back(n.p.at(0));
    // One pitch at a time: root 50, third 54, fifth 57, then the root again. The strum style has
    // the whole chord on its second step, as the next check shows.
    EXPECT_EQ(arpeggio, (std::vector<int>{50, 54, 57, 50}));
    EXPECT_EQ(notesFrom(part(result, "24"), 0.0).at(1).p, (std::vector<int>{50, 54, 57}));

    // A map that stores only "strum" gets no "arpeggio" style.
    const Json strumOnly = reel(1);
    // No plan is planted for this call, so the checks look at the styles and the flag and not at
    // the chords.
    const Map plain = HarmonyRuntime::apply(shared(strumOnly), HarmonyProfile::normal);
    EXPECT_EQ(plain->at("runtime").at("guitars").size(), 1u);
    EXPECT_TRUE(guitarMap(plain).at("harmony_exact").get<bool>());
}

TEST_F(HarmonyRuntimeTest, AnEmptyGridOrAFarOriginIsHandled) {
    Json empty = reel();
    // Without bars the guitar has no steps to play on and its part comes out empty, which also
    // shows that the placeholder is replaced. The piano part still gets its notes.
    empty["runtime"]["guitars"]["strum"]["bar_grid"] = Json::array();
    const Map noBars = HarmonyRuntime::apply(shared(empty), HarmonyProfile::normal);
    EXPECT_TRUE(part(noBars, "24").empty());
    EXPECT_FALSE(part(noBars, "0").empty());

    PlaybackMapBuilder far("D", "4/4", "reel", 4.0);
    // Counting quarters one by one from an origin of -1.0e9 would take a billion turns to reach
    // the bar, so the steps have to be computed directly. The notes must still land on 0, 1, 2 and
    // 3.
    far.bar(0.0, 4.0, -1.0e9, 4.0).run(0.0, 0.5, {62, 66, 69, 66, 62, 66, 69, 74});
    const Json source = withParts(far);
    plant(source, HarmonyProfile::normal, HarmonyPolicy::legacy151, std::nullopt,
          {chord(0.0, 4.0, 2, {2, 6, 9})}, HarmonyPolicy::legacy151);
    const Map result = HarmonyRuntime::apply(shared(source), HarmonyProfile::normal);
    std::vector<double> onsets;
    for (const Onset& n : notesFrom(part(result, "24"), 0.0)) onsets.push_back(n.o);
    EXPECT_EQ(onsets, (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
}

// The legacy profile of the first request is legacy, which is the case where the old runtime is
// kept inside the new one; the calls at the end vary that condition.
TEST_F(HarmonyRuntimeTest, WritesTheRecordAfterThePlanAndKeepsOtherPartsAndKeys) {
    const Json input = reel();
    const Map source = shared(input);
    const std::string before = source->dump();
    plant(input, HarmonyProfile::rich, HarmonyPolicy::phraseAwareReel, HarmonyProfile::legacy,
          cThenG(), HarmonyPolicy::phraseAwareReel);
    const Map result = HarmonyRuntime::apply(
        source, HarmonyProfile::rich, HarmonyPolicy::phraseAwareReel, HarmonyProfile::legacy);
    EXPECT_EQ(source->dump(), before);

    const Json& runtime = result->at("runtime");
    const Json& record = runtime.at("harmony");
    std::vector<std::string> tail;
    for (auto it = record.begin(); it != record.end(); ++it) tail.push_back(it.key());
    // Keeps the last five keys, so the check is independent of the plan's own fields before them.
    // It needs a record of at least five keys.
    tail.erase(tail.begin(), tail.end() - 5);
    EXPECT_EQ(tail, (std::vector<std::string>{"planId", "requestedPolicy", "legacyProfile",
                                              "effectivePolicy", "applicationStatus"}));
    const std::string planId = record.at("planId").get<std::string>();
    EXPECT_EQ(planId.size(), 64u);
    EXPECT_EQ(planId.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Rebuilds the identity behind planId: request key, source hash, effective policy and events,
    // in this order, written as compact JSON and hashed. A change to the order, the spacing or one
    // of the four parts changes the id.
    const Json identity =
        Json::array({HarmonyRequest(HarmonyProfile::rich, HarmonyPolicy::phraseAwareReel,
                                    HarmonyProfile::legacy)
                         .cacheKey()
                         .toStdString(),
                     record.at("sourceHash"), "phraseAwareReel", record.at("events")});
    EXPECT_EQ(QString::fromStdString(planId),
              hashes::sha256HexOfText(QString::fromStdString(json::dumpCompact(identity))));
    EXPECT_EQ(record.at("legacyProfile"), "legacy");
    EXPECT_EQ(record.at("applicationStatus"), "applied");
    EXPECT_EQ(runtime.at("harmony_source"), "structure-aware-analysis");
    // The complete runtime object as it was before the call, placeholders included, which is what
    // lets a fallback restore the input exactly.
    EXPECT_EQ(runtime.at("priorHarmonyRuntime"), input.at("runtime"));
    // New keys at the end, existing ones in place; other programs' parts untouched.
    std::vector<std::string> keys;
    for (auto it = runtime.begin(); it != runtime.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rhythm", "guitars", "harmony", "harmony_source",
                                              "priorHarmonyRuntime"}));
    const Json& parts = guitarMap(result).at("parts");
    EXPECT_EQ(parts.begin().key(), "78");
    EXPECT_EQ(parts.at("78"), Json::array());

    // The prior runtime is kept only for a whole-tune route whose legacy profile is legacy.
    plant(input, HarmonyProfile::rich, HarmonyPolicy::phraseAwareReel, HarmonyProfile::normal,
          cThenG(), HarmonyPolicy::phraseAwareReel);
    // Same route and same chords, but with normal as the legacy profile, so nothing is kept.
    EXPECT_FALSE(HarmonyRuntime::apply(source, HarmonyProfile::rich, HarmonyPolicy::phraseAwareReel,
                                       HarmonyProfile::normal)
                     ->at("runtime")
                     .contains("priorHarmonyRuntime"));
    EXPECT_FALSE(HarmonyRuntime::apply(source, HarmonyProfile::rich)
                     ->at("runtime")
                     .contains("priorHarmonyRuntime"));
}

// Nothing is planted, so the planner itself decides. The request does not apply to this rhythm,
// yet the parts are still written, from a plan on the legacy route.
TEST_F(HarmonyRuntimeTest, AWholeTuneRequestOnAHornpipeIsNotApplicableButStillRewritesTheParts) {
    PlaybackMapBuilder builder("D", "4/4", "hornpipe", 4.0);
    builder.bars(2).run(0.0, 0.5, {62, 66, 69, 66, 62, 66, 69, 74, 71, 67, 64, 67, 66, 64, 62, 62});
    const Map result = HarmonyRuntime::apply(shared(withParts(builder)), HarmonyProfile::rich,
                                             HarmonyPolicy::melodyTimed, HarmonyProfile::normal);
    const Json& record = result->at("runtime").at("harmony");
    EXPECT_EQ(record.at("applicationStatus"), "notApplicable");
    EXPECT_EQ(record.at("effectivePolicy"), "legacy151");
    // The record does not repeat the argument: melodyTimed was passed and phraseRouteV1 is stored.
    EXPECT_EQ(record.at("requestedPolicy"), "phraseRouteV1");  // narrowed
    EXPECT_FALSE(part(result, "24").empty());
    EXPECT_FALSE(part(result, "0").empty());
    EXPECT_TRUE(guitarMap(result).at("harmony_exact").get<bool>());
    // The requested policy alone does not make a map whole-tune; here the effective one is
    // legacy151.
    EXPECT_FALSE(HarmonyRuntime::isWholeTune(*result));
}

TEST_F(HarmonyRuntimeTest, FallbackRestoresAKeptPriorRuntime) {
    const Json input = reel();
    plant(input, HarmonyProfile::rich, HarmonyPolicy::phraseAwareReel, HarmonyProfile::legacy,
          cThenG(), HarmonyPolicy::phraseAwareReel);
    const Map whole = HarmonyRuntime::apply(shared(input), HarmonyProfile::rich,
                                            HarmonyPolicy::phraseAwareReel, HarmonyProfile::legacy);
    ASSERT_TRUE(HarmonyRuntime::isWholeTune(*whole));
    const Map back = HarmonyRuntime::fallbackToLegacy(whole);
    // Compares contents, not pointers: the restored map equals the input in full, with no harmony
    // record left behind.
    EXPECT_EQ(*back, input);
    EXPECT_FALSE(HarmonyRuntime::isWholeTune(*back));
}

// With conservative as the legacy profile no prior runtime is kept, so the fallback has to plan
// again using that profile.
TEST_F(HarmonyRuntimeTest, FallbackHarmonisesAgainOnTheLegacyRouteAndSaysWhy) {
    const Json input = reel();
    plant(input, HarmonyProfile::rich, HarmonyPolicy::phraseAwareReel, HarmonyProfile::conservative,
          cThenG(), HarmonyPolicy::phraseAwareReel);
    const Map whole =
        HarmonyRuntime::apply(shared(input), HarmonyProfile::rich, HarmonyPolicy::phraseAwareReel,
                              HarmonyProfile::conservative);
    const std::string before = whole->dump();
    const Map back = HarmonyRuntime::fallbackToLegacy(whole);
    EXPECT_EQ(whole->dump(), before);
    const Json& record = back->at("runtime").at("harmony");
    EXPECT_EQ(record.at("profile"), "conservative");
    EXPECT_EQ(record.at("effectivePolicy"), "legacy151");
    // The new record still names the route first asked for, next to the legacy route now in
    // effect.
    EXPECT_EQ(record.at("requestedPolicy"), "phraseAwareReel");
    EXPECT_EQ(record.at("applicationStatus"), "fallback");
    EXPECT_EQ(record.at("fallbackReason"), "renderer_cannot_preserve_chord");
    EXPECT_FALSE(HarmonyRuntime::isWholeTune(*back));

    // Over a list: every map mapped, and the list is whole-tune when any map is.
    const Map plain = shared(input);
    // One whole-tune map is enough for the list, even though the first map has no record at all.
    EXPECT_TRUE(HarmonyRuntime::isWholeTune(std::vector<Map>{plain, whole}));
    const std::vector<Map> mapped =
        HarmonyRuntime::fallbackToLegacy(std::vector<Map>{plain, whole});
    // A pointer comparison: a map with nothing to fall back from is passed through and keeps its
    // place in the list.
    EXPECT_EQ(mapped.at(0), plain);  // no harmony record: the map itself
    EXPECT_FALSE(HarmonyRuntime::isWholeTune(mapped));
}

// The legacy profile leaves a map as it is, so without a kept runtime there is nothing to plan or
// restore. The record is marked as a fallback while its effective policy, and with it the
// whole-tune state, remains.
TEST_F(HarmonyRuntimeTest, FallbackWithALegacyProfileAndNoPriorRuntimeStaysWholeTune) {
    Json crafted = reel();
    crafted["runtime"]["harmony"] = Json{{"effectivePolicy", "phraseRouteV1"},
                                         {"legacyProfile", "legacy"},
                                         {"applicationStatus", "applied"}};
    const Map back = HarmonyRuntime::fallbackToLegacy(shared(crafted));
    const Json& record = back->at("runtime").at("harmony");
    EXPECT_TRUE(HarmonyRuntime::isWholeTune(*back));
    EXPECT_EQ(record.at("applicationStatus"), "fallback");
    // The crafted record has no requestedPolicy; the value expected here equals its
    // effectivePolicy.
    EXPECT_EQ(record.at("requestedPolicy"), "phraseRouteV1");
}

}  // namespace
}  // namespace reelvane::harmony
