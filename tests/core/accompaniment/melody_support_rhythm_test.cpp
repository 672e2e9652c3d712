/*
 * Feeds small hand-built note lists to the static queries of MelodySupportRhythm and pins where
 * they accept or refuse a pattern. The helpers build JSON note maps with onset, length and pitches
 * under o, d and p; several tests then change one entry of a valid pattern, so a refusal can be
 * traced to that entry. The queries that start from an index return an empty optional when the
 * pattern is missing, while the duplet conversion returns a list as long as its input.
 */
#include "core/accompaniment/melody_support_rhythm.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using nlohmann::ordered_json;
using Maps = std::vector<ordered_json>;

ordered_json noteMap(double onset, double length, std::vector<int> pitches,
                     ordered_json extra = ordered_json::object()) {
    ordered_json map = {{"o", onset}, {"d", length}, {"p", pitches}, {"k", "n"},
                        {"b", 0.5},   {"a", 0},      {"v", 80},      {"ov", 80}};
    // Entries of extra are written last, so they replace a default of the same key or add a new
    // one such as triplet.
    for (const auto& [key, value] : extra.items()) map[key] = value;
    return map;
}

// Three touching notes of one written triplet starting at `onset`.
Maps triplet(double onset, double each, std::array<int, 3> pitches, const char* id = "t1") {
    Maps maps;
    for (int i = 0; i < 3; ++i) {
        maps.push_back(noteMap(onset + each * i, each, {pitches[i]}, {{"triplet", id}}));
    }
    return maps;
}

TEST(MelodySupportRhythm, ShortTripletLengthLimit) {
    // The limit lies between two totals: 3 x 0.3343 = 1.0029 is still accepted, while 3 x 0.335 =
    // 1.005 is refused.
    const Maps shortest = triplet(0.0, 0.3343, {62, 64, 66});
    ASSERT_TRUE(MelodySupportRhythm::shortTripletDurationAt(shortest, 0));
    EXPECT_NEAR(*MelodySupportRhythm::shortTripletDurationAt(shortest, 0), 3 * 0.3343, 1e-12);
    EXPECT_FALSE(MelodySupportRhythm::shortTripletDurationAt(triplet(0.0, 0.335, {62, 64, 66}), 0));
    // Too few maps after the start.
    EXPECT_FALSE(MelodySupportRhythm::shortTripletDurationAt(shortest, 1));
}

TEST(MelodySupportRhythm, BrokenTripletsAreNotShortTriplets) {
    struct Case {
        const char* name;
        const char* key;
        ordered_json value;
    };
    const std::vector<Case> cases = {
        {"grace", "g", true},
        {"tied", "t", "start"},
        {"chord", "k", "c"},
        {"other triplet", "triplet", "t2"},
        {"two pitches", "p", {62, 66}},
    };
    for (const Case& c : cases) {
        Maps maps = triplet(0.0, 1.0 / 3.0, {62, 64, 66});
        // Altering the middle note shows that the check looks past the start index. Keys such as g
        // and t are not in the default map and are created here.
        maps[1][c.key] = c.value;
        EXPECT_FALSE(MelodySupportRhythm::shortTripletDurationAt(maps, 0)) << c.name;
    }
    Maps gap = triplet(0.0, 1.0 / 3.0, {62, 64, 66});
    // The second note ends at about 0.667, so an onset of 0.7 leaves a hole of about 0.033, too
    // wide to count as touching.
    gap[2]["o"] = 0.7;
    EXPECT_FALSE(MelodySupportRhythm::shortTripletDurationAt(gap, 0)) << "gap";
}

TEST(MelodySupportRhythm, ReelLeadDupletsConvertOnlySamePitchTriplets) {
    const Maps mixed = triplet(0.0, 1.0 / 3.0, {62, 62, 64});
    const auto kept = MelodySupportRhythm::reelLeadDuplets(mixed);
    ASSERT_EQ(kept.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(kept[i], mixed[i]);

    Maps maps = triplet(1.0, 1.0 / 3.0, {62, 62, 62});
    const Maps second = triplet(2.0, 1.0 / 3.0, {66, 66, 66}, "t2");
    maps.insert(maps.end(), second.begin(), second.end());
    maps.push_back(noteMap(3.0, 1.0, {67}));
    const Maps before = maps;
    // A triplet from 1.0 to 2.0 becomes two notes of half its total length, at 1.0 and 1.5. They
    // use the slots of the first and third note; the middle slot stays empty so that indices still
    // match the input.
    const auto result = MelodySupportRhythm::reelLeadDuplets(maps);
    EXPECT_EQ(maps, before);
    ASSERT_EQ(result.size(), 7U);
    for (const std::size_t start : {0U, 3U}) {
        const double onset = start == 0 ? 1.0 : 2.0;
        ASSERT_TRUE(result[start] && result[start + 2]);
        EXPECT_FALSE(result[start + 1]);
        EXPECT_DOUBLE_EQ((*result[start])["o"].get<double>(), onset);
        EXPECT_NEAR((*result[start])["d"].get<double>(), 0.5, 1e-12);
        EXPECT_EQ((*result[start])["reel_duplet"], true);
        EXPECT_NEAR((*result[start + 2])["o"].get<double>(), onset + 0.5, 1e-12);
        EXPECT_NEAR((*result[start + 2])["d"].get<double>(), 0.5, 1e-12);
        EXPECT_EQ((*result[start + 2])["reel_duplet"], true);
    }
    EXPECT_EQ(result[6], maps[6]);
}

TEST(MelodySupportRhythm, RepeatedPitchRunStaysWithinTheWindow) {
    const Maps one = {noteMap(0.0, 0.5, {62}), noteMap(0.5, 0.5, {64})};
    EXPECT_FALSE(MelodySupportRhythm::repeatedPitchWithin(one, 0, 1.5));

    const Maps three = {noteMap(0.0, 0.5, {62}), noteMap(0.5, 0.5, {62}), noteMap(1.0, 0.5, {62}),
                        noteMap(1.5, 0.5, {62})};
    // A note counts if its end lies within the window, measured from the first onset. With 1.5 the
    // third note ends exactly on the limit and fits, the fourth would end at 2.0; with 1.498 two
    // notes remain, 1.0 long.
    EXPECT_EQ(MelodySupportRhythm::repeatedPitchWithin(three, 0, 1.5),
              (MelodySupportRhythm::RepeatedRun{3, 1.5}));
    // The third note would end 0.002 past a window of 0.998.
    EXPECT_EQ(MelodySupportRhythm::repeatedPitchWithin(three, 0, 1.498),
              (MelodySupportRhythm::RepeatedRun{2, 1.0}));
    // A tied or differently pitched note ends the run.
    Maps tied = three;
    // The window of 2.0 used below would hold all four notes, so the tie alone stops the count at
    // two.
    tied[2]["t"] = "start";
    EXPECT_EQ(MelodySupportRhythm::repeatedPitchWithin(tied, 0, 2.0),
              (MelodySupportRhythm::RepeatedRun{2, 1.0}));
}

TEST(MelodySupportRhythm, PlainEighthsNeedFourPlainNotesOnTheGrid) {
    const Maps plain = {noteMap(2.0, 0.5, {69}), noteMap(2.5, 0.5, {71}), noteMap(3.0, 0.5, {69}),
                        noteMap(3.5, 0.5, {74})};
    EXPECT_EQ(MelodySupportRhythm::plainEighthsAt(plain, 0), (std::array<int, 4>{69, 71, 69, 74}));
    EXPECT_FALSE(MelodySupportRhythm::plainEighthsAt(plain, 1));

    struct Case {
        const char* name;
        const char* key;
        ordered_json value;
    };
    const std::vector<Case> cases = {
        {"dotted", "d", 0.75}, {"tied", "t", "stop"},  {"triplet", "triplet", "t1"},
        {"chord", "k", "c"},   {"off grid", "o", 3.1},
    };
    for (const Case& c : cases) {
        Maps maps = plain;
        // The third note is changed, so the whole group of four must be checked and not just its
        // start.
        maps[2][c.key] = c.value;
        EXPECT_FALSE(MelodySupportRhythm::plainEighthsAt(maps, 0)) << c.name;
    }
}

}  // namespace
}  // namespace reelvane::accompaniment
