/*
 * Checks how AbcPartStructure::fromEvents turns compiled note events into part spans, and how one
 * span is written as JSON. The written-tune cases send an ABC body through
 * AbcBarTimeline::expandRepeats, and eventsOf turns the marked text into events. The other event
 * tests build their input by hand, to reach written labels, measure numbers and meters that a body
 * alone would not give. Positions are in quarters, and a span ends where the next one starts.
 */
#include "features/library/data/abc/abc_part_structure.h"

#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/playback_map.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace reelvane::library {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the named
// namespace and not in the anonymous one below.
void PrintTo(const AbcPartSpan& span, std::ostream* os) {
    *os << span.label().toStdString() << "#" << span.index() << "[" << span.start() << ", "
        << span.end() << ")";
}

namespace {

using nlohmann::ordered_json;

// Events as the compiler marks them: every letter of the expanded body is a note of one
// quarter carrying the section of the written-position marker before it.
ordered_json eventsOf(const QString& body) {
    // Captures the two numbers of a marker and the text up to the next bracket or bar line. A
    // field such as [P:x] ends the chunk, and its own letters add no notes: the third tune ends at
    // 16, not 18.
    static const QRegularExpression chunk(QStringLiteral("\\[RV:(\\d+):(\\d+)\\]([^\\[|]*)"));
    ordered_json events = ordered_json::array();
    double position = 0;
    auto it = chunk.globalMatch(AbcBarTimeline::expandRepeats(body));
    while (it.hasNext()) {
        const auto match = it.next();
        for (const QChar c : match.capturedView(3)) {
            // Blanks and digits take no time, so a written A2 would still count as one quarter.
            if (!c.isLetter()) continue;
            events.push_back({{EventKey::startQuarter, position},
                              {EventKey::durationQuarter, 1.0},
                              {EventKey::writtenSection, match.capturedView(2).toInt()},
                              {EventKey::meter, "4/4"}});
            position += 1;
        }
    }
    return events;
}

struct SpanCase {
    // Used as the test name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    QString body;
    std::vector<AbcPartSpan> spans;
};
void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class AbcPartStructureWrittenTunesTest : public ::testing::TestWithParam<SpanCase> {};
TEST_P(AbcPartStructureWrittenTunesTest, FindsTheParts) {
    EXPECT_EQ(AbcPartStructure::fromEvents(eventsOf(GetParam().body)), GetParam().spans);
}
// A section shorter than a bar joins a neighbour: GG (2 quarters) goes into the 8 after it and
// gives 0 to 10, and a lone closing B gives 0 to 9. AB is just as short but has no neighbour, so
// it stays. Two or three parts get letters here, five get numbers.
INSTANTIATE_TEST_SUITE_P(
    Tunes, AbcPartStructureWrittenTunesTest,
    ::testing::Values(
        SpanCase{"two_repeated_parts", "|: AAAA :|: BBBB :|", {{0, 8, 0, "A"}, {8, 16, 1, "B"}}},
        SpanCase{"music_after_end_repeat_is_one_section", "|: AAAA :| BBBB | CCCC |",
                 {{0, 8, 0, "A"}, {8, 16, 1, "B"}}},
        SpanCase{"inline_part_field_starts_a_section", "|: AAAA :|| BBBB || AAAA [P:x]",
                 {{0, 8, 0, "A"}, {8, 12, 1, "B"}, {12, 16, 2, "C"}}},
        SpanCase{"five_sections_numbered",
                 "AAAA || BBBB || CCCC || DDDD || EEEE",
                 {{0, 4, 0, "1"}, {4, 8, 1, "2"}, {8, 12, 2, "3"}, {12, 16, 3, "4"},
                  {16, 20, 4, "5"}}},
        SpanCase{"pickup_section_joins_next", "GG || AAAA | AAAA |", {{0, 10, 0, "A"}}},
        SpanCase{"closing_note_joins_previous", "AAAA | AAAA || B", {{0, 9, 0, "A"}}},
        SpanCase{"single_short_run_kept", "AB", {{0, 2, 0, "A"}}}),
    [](const auto& info) { return info.param.name; });

// The two "a" events merge despite their different sections, and the label comes out in upper
// case. B lasts only half a quarter yet keeps its own span. The last A takes index 0 again,
// because the index belongs to the label and not to the place in the list.
TEST(AbcPartStructureTest, WrittenLabelsWinOverSectionsAndAreNeverAbsorbed) {
    ordered_json events = ordered_json::array();
    const char* labels[] = {"a", "a", "B", "A"};
    const double lengths[] = {4, 4, 0.5, 4};
    double position = 0;
    for (int i = 0; i < 4; ++i) {
        events.push_back({{EventKey::startQuarter, position},
                          {EventKey::durationQuarter, lengths[i]},
                          {EventKey::writtenSection, i},
                          {EventKey::writtenPartLabel, labels[i]}});
        position += lengths[i];
    }
    EXPECT_EQ(AbcPartStructure::fromEvents(events),
              (std::vector<AbcPartSpan>{{0, 8, 0, "A"}, {8, 8.5, 1, "B"}, {8.5, 12.5, 0, "A"}}));
}

// With neither sections nor labels, the falls from 3 to 0 and from 7 to 4 are the only evidence of
// repeats. Both playings of a passage form one span: 8 bars of 4 quarters make 32.
TEST(AbcPartStructureTest, MeasureNumbersMarkPartsWhereThePlayJumpedBack) {
    ordered_json events = ordered_json::array();
    const int measures[] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7};
    double position = 0;
    for (const int measure : measures) {
        events.push_back({{EventKey::startQuarter, position},
                          {EventKey::durationQuarter, 4.0},
                          {EventKey::measureNumber, measure}});
        position += 4;
    }
    EXPECT_EQ(AbcPartStructure::fromEvents(events),
              (std::vector<AbcPartSpan>{{0, 32, 0, "A"}, {32, 64, 1, "B"}}));
}

TEST(AbcPartStructureTest, ShortnessIsMeasuredInTheRunsOwnMeter) {
    // Three quarters make a whole bar of 3/4 but not of the 4/4 default.
    ordered_json events = ordered_json::array();
    for (int i = 0; i < 6; ++i) {
        events.push_back({{EventKey::startQuarter, i},
                          {EventKey::durationQuarter, 1.0},
                          {EventKey::writtenSection, i < 3 ? 0 : 1}});
    }
    // Each run lasts 3 quarters. At 3/4 that is a whole bar and both runs stay; at the default of
    // 4 quarters both are short and become one.
    EXPECT_EQ(AbcPartStructure::fromEvents(events, "3/4").size(), 2u);
    EXPECT_EQ(AbcPartStructure::fromEvents(events).size(), 1u);
}

TEST(AbcPartStructureTest, NoMapsGiveNoSpans) {
    EXPECT_TRUE(AbcPartStructure::fromEvents(ordered_json::array()).empty());
    // Entries that are not objects are skipped without an error, as is a root that is not an
    // array.
    EXPECT_TRUE(AbcPartStructure::fromEvents(ordered_json::array({1, "x", nullptr})).empty());
    EXPECT_TRUE(AbcPartStructure::fromEvents(ordered_json::object()).empty());
}

// Comparing the dumped text also fixes the key order, which is not alphabetical, and the decimal
// form of whole positions.
TEST(AbcPartStructureTest, SpanJson) {
    EXPECT_EQ(AbcPartSpan(0.5, 8, 1, "B").toJson().dump(),
              R"({"start":0.5,"end":8.0,"index":1,"label":"B"})");
}

}  // namespace
}  // namespace reelvane::library
