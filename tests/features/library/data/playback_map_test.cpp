/*
 * Covers the accessors over the compiled playback map, a JSON object read through static functions
 * and small typed views. The guitar map sits once inside the runtime part, and both guitar styles
 * lead to that one object; unifyGuitarMaps brings maps with separate copies into this form. The
 * views answer a default or an empty optional for a key that is absent or holds another kind of
 * value, so callers needn't check the JSON first.
 */
#include "features/library/data/playback_map.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace reelvane::library {
namespace {

using nlohmann::ordered_json;

// Makes a map with one event, one bar and one whistle note, the last two inside the guitar map. It
// comes back by value, so a test can change its copy freely.
ordered_json compiledMap() {
    ordered_json guitar = {
        {MapKey::barOrigin, 0.5},
        {MapKey::barGrid, ordered_json::array({{{"start", 0}, {"end", 0.5}, {"origin", -1.5},
                                                {"number", -1}}})},
        {MapKey::parts,
         {{PartKey::whistle, ordered_json::array({{{"o", 0.0}, {"d", 0.5}, {"p", {62}},
                                                   {"k", "n"}, {"v", 90}}})}}}};
    ordered_json runtime = {{MapKey::rhythm, "Reel"}};
    PlaybackMap::setGuitarMap(runtime, guitar);
    return {{MapKey::schema, PlaybackMap::schema},
            {MapKey::events, ordered_json::array({{{EventKey::startQuarter, 0}}})},
            {MapKey::runtime, runtime}};
}

TEST(PlaybackMapGuitarTest, StrumAndArpeggioAreOneMap) {
    ordered_json map = compiledMap();
    // ASSERT stops the test on null, as the pointer is dereferenced further down.
    ASSERT_NE(PlaybackMap::guitarMap(map, u"arpeggio"), nullptr);
    // Addresses are compared, not contents: equal copies would fail here.
    EXPECT_EQ(PlaybackMap::guitarMap(map, u"arpeggio"), PlaybackMap::guitarMap(map, u"strum"));
    EXPECT_EQ(map[MapKey::runtime][MapKey::guitars].size(), 1u);

    // A change made through one style is seen through the other.
    (*PlaybackMap::guitarMap(map, u"arpeggio"))[MapKey::harmonyExact] = true;
    EXPECT_TRUE((*PlaybackMap::guitarMap(map, u"strum"))[MapKey::harmonyExact].get<bool>());
}

TEST(PlaybackMapGuitarTest, UnknownStyleFallsBackToStrumAndMissingIsNull) {
    const ordered_json map = compiledMap();
    EXPECT_EQ(PlaybackMap::guitarMap(map, u"fingerpick"), PlaybackMap::guitarMap(map));
    EXPECT_EQ(PlaybackMap::guitarMap(ordered_json::object()), nullptr);
    EXPECT_EQ(PlaybackMap::guitarMap(ordered_json::array()), nullptr);
}

TEST(PlaybackMapGuitarTest, UnifyKeepsOneMapFromSeparateCopies) {
    ordered_json map = compiledMap();
    ordered_json& guitars = map[MapKey::runtime][MapKey::guitars];
    guitars[GuitarStyle::arpeggio] = guitars[GuitarStyle::strum];
    PlaybackMap::unifyGuitarMaps(map);
    EXPECT_EQ(guitars.size(), 1u);
    EXPECT_TRUE(guitars.contains(GuitarStyle::strum));

    // With arpeggio alone, the map must not be lost along with its key: the bar grid still reads
    // the same afterwards, although the arpeggio entry is gone.
    ordered_json onlyArpeggio = compiledMap();
    ordered_json& other = onlyArpeggio[MapKey::runtime][MapKey::guitars];
    other[GuitarStyle::arpeggio] = other[GuitarStyle::strum];
    other.erase(GuitarStyle::strum);
    PlaybackMap::unifyGuitarMaps(onlyArpeggio);
    EXPECT_EQ(PlaybackMap::barGrid(onlyArpeggio), PlaybackMap::barGrid(compiledMap()));
    EXPECT_FALSE(other.contains(GuitarStyle::arpeggio));
}

TEST(PlaybackMapAccessTest, ReadsListsWhereverTheMapKeepsThem) {
    const ordered_json map = compiledMap();
    EXPECT_EQ(PlaybackMap::events(map).size(), 1u);
    EXPECT_EQ(PlaybackMap::barGrid(map).size(), 1u);
    // Number 78 leads to the whistle list of compiledMap; 24 has no list there and gives an empty
    // one, not an error.
    EXPECT_EQ(PlaybackMap::part(map, 78).size(), 1u);
    EXPECT_TRUE(PlaybackMap::part(map, 24).empty());

    // Here the bar grid lies at the top level, without a runtime part, and is found all the same.
    const ordered_json structureOnly = {{MapKey::barGrid, ordered_json::array({{}, {}})}};
    EXPECT_EQ(PlaybackMap::barGrid(structureOnly).size(), 2u);
    EXPECT_TRUE(PlaybackMap::events(structureOnly).empty());
}

TEST(PlaybackMapViewTest, ReadsTypedValuesAndToleratesAbsentKeys) {
    const ordered_json event = {{EventKey::startQuarter, 1},  // an integer reads as a number
                                {EventKey::durationQuarter, 0.5},
                                {EventKey::midiPitches, {62}},
                                {EventKey::writtenSection, 2},
                                {EventKey::meter, "6/8"}};
    const EventView view(event);
    // The end isn't stored but worked out: start 1 plus duration 0.5.
    EXPECT_DOUBLE_EQ(view.end(), 1.5);
    EXPECT_EQ(view.firstPitch(), 62);
    EXPECT_EQ(view.writtenSection(), 2);
    EXPECT_EQ(view.meter(), QString("6/8"));
    EXPECT_FALSE(view.isRest());
    EXPECT_FALSE(view.triplet().has_value());
    EXPECT_FALSE(view.writtenPartLabel().has_value());
    EXPECT_EQ(view.measureNumber(), 0);

    const ordered_json bar = {{BarKey::start, 0}, {BarKey::meterGroups, {3, 3}}};
    EXPECT_EQ(BarView(bar).meterGroups(), (std::vector<int>{3, 3}));
    EXPECT_FALSE(BarView(ordered_json::object()).meterGroups().has_value());

    const ordered_json note = {{NoteKey::velocity, 68}, {NoteKey::kind, "c"}, {"g", true}};
    // The note has only a plain velocity, which originalVelocity then answers.
    EXPECT_EQ(NoteView(note).originalVelocity(), 68);
    EXPECT_TRUE(NoteView(note).isChord());
    EXPECT_TRUE(NoteView(note).isGrace());
    EXPECT_FALSE(NoteView(note).isReelDuplet());
}

TEST(PlaybackMapViewTest, ValueOfAnotherKindReadsAsAbsent) {
    const ordered_json event = {{EventKey::startQuarter, "1"}, {EventKey::isRest, 1}};
    // The text 1 isn't converted to a number, and the number 1 isn't taken as true.
    EXPECT_DOUBLE_EQ(EventView(event).start(), 0);
    EXPECT_FALSE(EventView(event).isRest());
    EXPECT_FALSE(EventView(ordered_json("text")).writtenSection().has_value());
}

}  // namespace
}  // namespace reelvane::library
