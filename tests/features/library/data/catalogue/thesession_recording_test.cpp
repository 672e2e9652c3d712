/*
 * Tests how albums are gathered from the tunes they appear on, sorted, and read for their track
 * lists. A lookup joins two tables: tunes gives album ids with track labels, albums gives title,
 * artist and year, and the result is one recording per album in sortsBefore order. That order is
 * also tested on its own, first by pairs and then by its general laws, because sorting with an
 * inconsistent comparison is undefined behaviour.
 */
#include "features/library/data/catalogue/thesession_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"

namespace reelvane::library {
namespace {

using nlohmann::json;

std::vector<QString> ids(const std::vector<TheSessionRecording>& albums) {
    std::vector<QString> result;
    for (const auto& album : albums) result.push_back(album.id());
    return result;
}

TEST(TheSessionRecordingLookupTest, CollectsEachAlbumsTracksOverAllTunes) {
    const json data = json::parse(R"({
        "albums": {"12": ["Morning Star", "Kate", 1998], "7": ["Blackbird", null, null]},
        "tunes": {"100": {"12": ["2"], "7": ["5", "2"]}, "200": {"12": ["9", "2"]}}
    })");

    // Album 12 gets track 2 from tune 100, then 9 and 2 from tune 200; the repeated 2 is dropped,
    // leaving 2, 9. Album 7 keeps 5 before 2, so labels stay in order of first sight and aren't
    // sorted.
    const auto albums = TheSessionRecording::lookup(data, {"100", "200"});

    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums[0], TheSessionRecording({.id = "7",
                                              .title = "Blackbird",
                                              .artist = std::nullopt,
                                              .year = std::nullopt,
                                              .tracks = {"5", "2"}}));
    EXPECT_EQ(albums[1], TheSessionRecording({.id = "12",
                                              .title = "Morning Star",
                                              .artist = "Kate",
                                              .year = 1998,
                                              .tracks = {"2", "9"}}));
}

TEST(TheSessionRecordingLookupTest, LeavesOutAlbumsWithoutAnAlbumRow) {
    // Album 2 has a row that is no array and album 3 has none at all; both are skipped without an
    // error.
    const json data = json::parse(R"({
        "albums": {"1": ["Kept", null, null], "2": "not a row"},
        "tunes": {"100": {"1": ["1"], "2": ["1"], "3": ["4"]}}
    })");
    EXPECT_EQ(ids(TheSessionRecording::lookup(data, {"100", "999"})), std::vector<QString>{"1"});
}

TEST(TheSessionRecordingLookupTest, FailsWithoutTheMembersItNeeds) {
    EXPECT_THROW(TheSessionRecording::lookup(json::parse(R"({"tunes":{}})"), {"1"}), TypeError);
    EXPECT_THROW(TheSessionRecording::lookup(json::parse(R"({"albums":{},"tunes":[]})"), {"1"}),
                 TypeError);
    // The album row is fine here; the track label 3 is a number instead of text, and that throws.
    const json badLabel =
        json::parse(R"({"albums":{"1":["A",null,null]},"tunes":{"5":{"1":[3]}}})");
    EXPECT_THROW(TheSessionRecording::lookup(badLabel, {"5"}), TypeError);
}

struct OrderCase {
    std::string name;
    TheSessionRecording first;
    TheSessionRecording second;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

TheSessionRecording album(QString id, std::optional<QString> title,
                          std::optional<QString> artist = std::nullopt) {
    return TheSessionRecording({.id = std::move(id),
                                .title = std::move(title),
                                .artist = std::move(artist),
                                .year = std::nullopt,
                                .tracks = {}});
}

class TheSessionRecordingOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TheSessionRecordingOrderTest, SortsTheFirstBeforeTheSecond) {
    // Both directions are checked, since a comparison that answers true both ways would pass the
    // first line alone.
    EXPECT_TRUE(TheSessionRecording::sortsBefore(GetParam().first, GetParam().second));
    EXPECT_FALSE(TheSessionRecording::sortsBefore(GetParam().second, GetParam().first));
}

// In the title and artist cases the first album has the higher id, so falling through to the ids
// would give the wrong answer. By number 9 comes before 10, though as text it would come after; 07
// and 7 are equal as numbers and only their text decides.
INSTANTIATE_TEST_SUITE_P(
    Pairs, TheSessionRecordingOrderTest,
    ::testing::Values(
        OrderCase{"titled_before_untitled", album("9", "Zebra"), album("1", std::nullopt)},
        OrderCase{"titled_before_blank_title", album("9", "Zebra"), album("1", "  ")},
        OrderCase{"title_ignores_case_and_blanks", album("9", " apple"), album("1", "Banana")},
        OrderCase{"missing_artist_counts_as_empty", album("9", "A", std::nullopt),
                  album("1", "A", "Bob")},
        OrderCase{"artist_ignores_case", album("9", "A", "bob"), album("1", "A", "Carl")},
        OrderCase{"ids_as_numbers", album("9", "A"), album("10", "A")},
        OrderCase{"decimal_id_before_other_id_on_a_tie", album("10", "A"), album("x1", "A")},
        OrderCase{"other_ids_by_text_on_a_tie", album("a7", "A"), album("b1", "A")},
        OrderCase{"equal_numbers_by_text", album("07", "A"), album("7", "A")}),
    [](const auto& info) { return info.param.name; });

// Ties on title and artist between decimal and other ids must still sort: the order has to be
// a strict weak ordering over any mix of ids, or sorting is undefined.
TEST(TheSessionRecordingOrderTest, IsAStrictWeakOrderingOverMixedIds) {
    std::vector<TheSessionRecording> albums;
    // These ids tie on title and artist, so the id rules alone decide. The long one doesn't fit in
    // 64 bits, and the empty, negative and mixed ones are no plain decimals.
    for (const char* id : {"9", "10", "1a", "x", "007", "7", "", "-3", "99999999999999999999999"}) {
        albums.push_back(album(id, "Same", "Same"));
    }
    albums.push_back(album("5", "Other"));
    // Nothing may sort before itself, and a before b with b before c must give a before c. Ten
    // albums make 1000 triples, few enough to try in full.
    for (const auto& a : albums) {
        EXPECT_FALSE(TheSessionRecording::sortsBefore(a, a)) << a.id().toStdString();
        for (const auto& b : albums) {
            for (const auto& c : albums) {
                if (TheSessionRecording::sortsBefore(a, b) &&
                    TheSessionRecording::sortsBefore(b, c)) {
                    EXPECT_TRUE(TheSessionRecording::sortsBefore(a, c))
                        << a.id().toStdString() << " " << b.id().toStdString() << " "
                        << c.id().toStdString();
                }
            }
        }
    }
}

TEST(TheSessionRecordingLookupTest, NonDecimalAlbumIdsTyingOnTitleStillSort) {
    const json data = json::parse(R"({
        "albums": {"b": ["Same", "Band", null], "a": ["Same", "Band", null], "3": ["Same", "Band", null]},
        "tunes": {"1": {"b": ["1"], "a": ["1"], "3": ["1"]}}
    })");
    // The decimal id 3 goes first, then a and b by text, whatever order the JSON had.
    EXPECT_EQ(ids(TheSessionRecording::lookup(data, {"1"})), (std::vector<QString>{"3", "a", "b"}));
}

TEST(TheSessionRecordingContentsTest, ReadsTheAlbumsTracksInFileOrder) {
    const json data = json::parse(R"({
        "contents": {"12": [["1", "Reels", "The Banshee", "27"], ["2", "", "", null]]}
    })");
    const auto tracks = album("12", "A").contents(data);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0], TheSessionAlbumTune({"1", "Reels", "The Banshee", "27"}));
    // Empty texts are kept as they are; only the null turns into a missing value.
    EXPECT_EQ(tracks[1], TheSessionAlbumTune({"2", "", "", std::nullopt}));
}

TEST(TheSessionRecordingContentsTest, IsEmptyWithoutContentsAndFailsOnABadTrack) {
    EXPECT_TRUE(album("12", "A").contents(json::object()).empty());
    EXPECT_TRUE(album("12", "A").contents(json::parse(R"({"contents":{"7":[]}})")).empty());
    // The first bad row has three items instead of four, the next has a number as its label.
    EXPECT_THROW(album("12", "A").contents(json::parse(R"({"contents":{"12":[["1","",""]]}})")),
                 TypeError);
    EXPECT_THROW(album("12", "A").contents(json::parse(R"({"contents":{"12":[[1,"","",null]]}})")),
                 TypeError);
}

TEST(TheSessionRecordingTest, LinksToTheAlbumsPage) {
    EXPECT_EQ(album("4521", "A").website(), "https://thesession.org/recordings/4521");
}

}  // namespace
}  // namespace reelvane::library
