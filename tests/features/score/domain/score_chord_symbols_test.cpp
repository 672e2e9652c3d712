/*
 * Checks how chord symbols are derived from a tune's JSON map. A harmony plan, when there is one,
 * decides the chords by root and quality, and otherwise the piano part's pitches are recognised as
 * chords. Both routes end in labelled spans whose roots are spelt with sharps or flats according
 * to the key, first the one given by the caller and then, where events carry keys, the one in
 * force at the chord's start. Further tests call the recognition and spelling steps directly.
 */
#include "features/score/domain/score_chord_symbols.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace reelvane::score::score_chord_symbols_tests {
namespace {

using Json = nlohmann::ordered_json;

// Nests the items at runtime.guitars.strum.parts under the key "0", where the piano part is looked
// up. The braces matter: nlohmann makes an object of a list whose elements are all pairs starting
// with a string, and an array of other lists.
Json withPiano(Json items) {
    return Json{{"runtime", {{"guitars", {{"strum", {{"parts", {{"0", std::move(items)}}}}}}}}}};
}

TEST(ScoreChordSymbolsTest, PlanChordsTakeTheirRootAndQualitySuffix) {
    const Json map{{"runtime",
                    {{"harmony",
                      {{"events",
                        {{{"startQuarter", 0},
                          {"endQuarter", 2},
                          {"rootPitchClass", 11},
                          {"quality", "diminished"}},
                         {{"startQuarter", 2},
                          {"endQuarter", 4},
                          {"rootPitchClass", 11},
                          {"quality", "minorAdd2"}},
                         {{"startQuarter", 4},
                          {"endQuarter", 8},
                          {"rootPitchClass", 7},
                          {"quality", "major"}}}}}}}}};
    const auto spans = ScoreChordSymbols::sourceChords(map, u"G", 8);
    ASSERT_EQ(spans.size(), 3u);
    // Pitch class 11 is B and 7 is G. A major chord gets no suffix, so the third label is the bare
    // root.
    EXPECT_EQ(spans[0], (ChordSpan{0, 2, QStringLiteral(u"B\u00B0")}));
    EXPECT_EQ(spans[1], (ChordSpan{2, 4, "Bm(add2)"}));
    EXPECT_EQ(spans[2], (ChordSpan{4, 8, "G"}));

    // An empty plan is the answer, even with a piano part beside it.
    Json empty = withPiano({{{"k", "c"}, {"o", 0}, {"p", {55, 59, 62}}}});
    // An events list that is present but empty is different from a missing one. The piano pitches
    // 55, 59 and 62 form a G triad, so falling back to them would give a chord here instead of
    // nothing.
    empty["runtime"]["harmony"] = {{"events", Json::array()}};
    EXPECT_TRUE(ScoreChordSymbols::sourceChords(empty, u"G", 8).empty());
    // A runtime value of the wrong type gives an empty result and no exception.
    EXPECT_TRUE(ScoreChordSymbols::sourceChords(Json{{"runtime", 3}}, u"G", 8).empty());
    EXPECT_TRUE(ScoreChordSymbols::sourceChords(Json::object(), u"G", 8).empty());
}

TEST(ScoreChordSymbolsTest, PianoChordsAreRecognisedByVoicingOrderAndBass) {
    struct Case {
        // These are MIDI pitches, with 60 as middle C, and their order counts. 57, 60, 64, 67
        // starts on A and reads as Am7, while the same notes starting on 60 read as C.
        std::vector<int> pitches;
        // A separate bass can complete a chord: 64 and 67 alone are only E and G, but with 60
        // below them they make C. When no chord fits, as with 62 and 64, the label falls back to a
        // single root, D in both cases here.
        std::optional<int> bass;
        QString label;
    };
    const Case cases[] = {
        {{57, 60, 64}, std::nullopt, "Am"},
        {{60, 64, 67, 70}, std::nullopt, "C7"},
        {{60, 64, 67, 71}, std::nullopt, "Cmaj7"},
        {{62, 65, 68}, std::nullopt, QStringLiteral(u"D\u00B0")},
        {{57, 60, 64, 67}, std::nullopt, "Am7"},
        {{60, 57, 64, 67}, std::nullopt, "C"},
        {{64, 67}, 60, "C"},
        {{62, 64}, 50, "D"},
        {{62, 64}, std::nullopt, "D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScoreChordSymbols::chordLabel(c.pitches, c.bass, u"G"), c.label)
            << c.label.toStdString();
    }
    // Without its C, the pair E and G is not recognised. This call reports that with nullopt,
    // whereas chordLabel falls back to a root name.
    EXPECT_EQ(ScoreChordSymbols::recognizeChord(PitchClassSet{4, 7}), std::nullopt);
}

TEST(ScoreChordSymbolsTest, PitchClassNamesAreSpeltForTheKey) {
    // Pitch class 10 is either A sharp or B flat. The keys here have flats in their signatures,
    // including minor ones such as Dm, while the keys in the next loop do not, and the empty key
    // counts with those.
    for (const char16_t* key : {u"Dm", u"Gm", u"Cm", u"F", u"Fm", u"G minor", u"Bb", u"E-"}) {
        EXPECT_EQ(ScoreChordSymbols::pitchClassName(10, key), QStringLiteral(u"B\u266D"))
            << QString::fromUtf16(key).toStdString();
    }
    for (const char16_t* key : {u"D", u"Ddor", u"Dmix", u"G", u"", u"Em"}) {
        EXPECT_EQ(ScoreChordSymbols::pitchClassName(10, key), QStringLiteral(u"A\u266F"))
            << QString::fromUtf16(key).toStdString();
    }
    // Pitch classes wrap modulo 12, also below zero: -2 becomes 10 and 13 becomes 1.
    EXPECT_EQ(ScoreChordSymbols::pitchClassName(-2, u"Bb"), QStringLiteral(u"B\u266D"));
    EXPECT_EQ(ScoreChordSymbols::pitchClassName(13, u"E-"), QStringLiteral(u"D\u266D"));
}

// A tune in G that changes to F major at quarter 8 (its events carry the key in force): the
// chords after the change are spelt in F, B flat not A sharp, in a plan and from the piano.
TEST(ScoreChordSymbolsTest, ChordsAreSpeltInTheKeyInForceWhereTheyStart) {
    // Takes the map by value, so the events are added to a copy that is then returned. Keys switch
    // at exactly quarter 8, the start of a chord in both maps below.
    const auto withEvents = [](Json map) {
        Json events = Json::array();
        for (int q = 0; q < 16; q += 2)
            events.push_back({{"start_quarter", q}, {"key", q < 8 ? "G" : "F"}});
        map["events"] = events;
        return map;
    };
    const auto planned = [](double start, int root) {
        return Json{{"startQuarter", start}, {"endQuarter", start + 4},
                    {"rootPitchClass", root}, {"quality", "major"}};
    };
    const Json plan = withEvents(
        Json{{"runtime", {{"harmony", {{"events", {planned(0, 3), planned(4, 10), planned(8, 10),
                                                    planned(12, 3)}}}}}}});
    // The caller still passes G for the whole tune. The F spellings in the last two spans can
    // therefore only come from the key on the events.
    const auto spans = ScoreChordSymbols::sourceChords(plan, u"G", 16);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0].label, QStringLiteral(u"D\u266F"));
    EXPECT_EQ(spans[1].label, QStringLiteral(u"A\u266F"));
    EXPECT_EQ(spans[2].label, QStringLiteral(u"B\u266D"));
    EXPECT_EQ(spans[3].label, QStringLiteral(u"E\u266D"));

    // 58, 62 and 65 are a major triad on pitch class 10. The pitches are the same both times, yet
    // the spans stay apart because their labels differ after the key change.
    const Json piano = withEvents(withPiano({{{"k", "c"}, {"o", 0}, {"p", {58, 62, 65}}},
                                             {{"k", "c"}, {"o", 8}, {"p", {58, 62, 65}}}}));
    const auto recognised = ScoreChordSymbols::sourceChords(piano, u"G", 16);
    ASSERT_EQ(recognised.size(), 2u);
    EXPECT_EQ(recognised[0].label, QStringLiteral(u"A\u266F"));
    EXPECT_EQ(recognised[1].label, QStringLiteral(u"B\u266D"));

    // A modal key with flats in its signature spells flats.
    EXPECT_EQ(ScoreChordSymbols::pitchClassName(10, u"Gdor"), QStringLiteral(u"B\u266D"));
}

TEST(ScoreChordSymbolsTest, PianoSpansJoinEqualLabelsAndSkipEmptyItems) {
    const Json map = withPiano({
        {{"k", "n"}, {"o", 0}, {"p", {43}}},
        {{"k", "c"}, {"o", 1}, {"p", {55, 59, 62}}},    // G, starts on its bass at 0
        {{"k", "n"}, {"o", 2}, {"p", Json::array()}},   // empty: no bass
        {{"k", "c"}, {"o", 3}, {"p", {55.7, 59, 62}}},  // G again: joined
        {{"k", "c"}, {"o", 4}, {"p", Json::array()}},   // empty chord: ignored
        {{"k", "n"}, {"o", 1}, {"p", {50, "x"}}},       // bass far before its chord
        {{"k", "c"}, {"o", 6}, {"p", {57, 62}}},        // no triad: named after the bass D
        {{"k", "c"}, {"o", 9}, {"p", {60, 64, 67}}},    // beyond the tune: clamped
        {{"k", "x"}, {"o", 7}, {"p", {60, 64, 67}}},    // another kind
        7,
    });
    // The bass at 0 belongs to the G chord at 1 and pulls its start back to 0, while the bass at 1
    // is too far from the chord at 6 to move it. The bare number and the string among the pitches
    // are skipped without an error, and 55.7 counts as G.
    const auto spans = ScoreChordSymbols::sourceChords(map, u"G", 8);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0], (ChordSpan{0, 6, "G"}));
    EXPECT_EQ(spans[1], (ChordSpan{6, 8, "D"}));
    // The item at 9 lies past the tune's 8 quarters, so both ends are clamped to 8 and a span of
    // zero length remains.
    EXPECT_EQ(spans[2], (ChordSpan{8, 8, "C"}));
}

}  // namespace
}  // namespace reelvane::score::score_chord_symbols_tests
