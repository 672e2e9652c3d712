#include "features/score/domain/score_chord_symbols.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace reelvane::score::score_chord_symbols_tests {
namespace {

using Json = nlohmann::ordered_json;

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
    EXPECT_EQ(spans[0], (ChordSpan{0, 2, QStringLiteral(u"B\u00B0")}));
    EXPECT_EQ(spans[1], (ChordSpan{2, 4, "Bm(add2)"}));
    EXPECT_EQ(spans[2], (ChordSpan{4, 8, "G"}));

    // An empty plan is the answer, even with a piano part beside it.
    Json empty = withPiano({{{"k", "c"}, {"o", 0}, {"p", {55, 59, 62}}}});
    empty["runtime"]["harmony"] = {{"events", Json::array()}};
    EXPECT_TRUE(ScoreChordSymbols::sourceChords(empty, u"G", 8).empty());
    EXPECT_TRUE(ScoreChordSymbols::sourceChords(Json{{"runtime", 3}}, u"G", 8).empty());
    EXPECT_TRUE(ScoreChordSymbols::sourceChords(Json::object(), u"G", 8).empty());
}

TEST(ScoreChordSymbolsTest, PianoChordsAreRecognisedByVoicingOrderAndBass) {
    struct Case {
        std::vector<int> pitches;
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
    EXPECT_EQ(ScoreChordSymbols::recognizeChord(PitchClassSet{4, 7}), std::nullopt);
}

TEST(ScoreChordSymbolsTest, PitchClassNamesAreSpeltForTheKey) {
    for (const char16_t* key : {u"Dm", u"Gm", u"Cm", u"F", u"Fm", u"G minor", u"Bb", u"E-"}) {
        EXPECT_EQ(ScoreChordSymbols::pitchClassName(10, key), QStringLiteral(u"B\u266D"))
            << QString::fromUtf16(key).toStdString();
    }
    for (const char16_t* key : {u"D", u"Ddor", u"Dmix", u"G", u"", u"Em"}) {
        EXPECT_EQ(ScoreChordSymbols::pitchClassName(10, key), QStringLiteral(u"A\u266F"))
            << QString::fromUtf16(key).toStdString();
    }
    EXPECT_EQ(ScoreChordSymbols::pitchClassName(-2, u"Bb"), QStringLiteral(u"B\u266D"));
    EXPECT_EQ(ScoreChordSymbols::pitchClassName(13, u"E-"), QStringLiteral(u"D\u266D"));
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
    const auto spans = ScoreChordSymbols::sourceChords(map, u"G", 8);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0], (ChordSpan{0, 6, "G"}));
    EXPECT_EQ(spans[1], (ChordSpan{6, 8, "D"}));
    EXPECT_EQ(spans[2], (ChordSpan{8, 8, "C"}));
}

}  // namespace
}  // namespace reelvane::score::score_chord_symbols_tests
