/*
 * Checks how tunes are grouped into title rows, listed per rhythm and ordered alphabetically or by
 * rating. Most tests describe tunes as TuneSpec values, turn them into Tune objects with
 * makeTunes(), build an index and compare the titles or paths in its lists. The TuneGroup tests
 * build groups directly to check their ids, keys and tie-break value. The last test builds a large
 * index twice, once with chunks spread over threads, and requires equal results.
 */
#include "features/library/data/catalogue/library_browse_index.h"

#include <gtest/gtest.h>

#include <thread>

#include <optional>
#include <vector>

namespace reelvane::library {
namespace {

QString q(const char16_t* text) { return QString::fromUtf16(text); }

// The tests fill this by position, so moving a field would silently shift their values. An empty
// {} for the path asks for a made-up one, but for the rhythm it means no rhythm, not the "Reel"
// default.
struct TuneSpec {
    QString title;
    QString path = {};  // empty: a distinct catalogue path is made up
    QString rhythm = q(u"Reel");
    int stars = 0;
    int abcIndex = 0;
    QString reference = {};
    QString key = {};
    std::optional<QString> sourceTuneId = std::nullopt;
};

Tune makeTune(const TuneSpec& spec) {
    Tune::Fields fields;
    fields.assetPath = spec.path;
    fields.title = spec.title;
    fields.rhythm = spec.rhythm;
    fields.key = spec.key;
    fields.abcIndex = spec.abcIndex;
    fields.referenceNumber = spec.reference;
    fields.stars = spec.stars;
    fields.sourceTuneId = spec.sourceTuneId;
    return Tune(fields);
}

/// Tunes with distinct paths unless a spec names its own.
std::vector<Tune> makeTunes(std::vector<TuneSpec> specs) {
    std::vector<Tune> tunes;
    int number = 0;
    for (TuneSpec& spec : specs) {
        // The number advances only for specs without a path, so the first of them gets
        // "library-db/1/1.abc" and the second "library-db/2/1.abc".
        if (spec.path.isEmpty()) {
            spec.path = q(u"library-db/") + QString::number(++number) + q(u"/1.abc");
        }
        tunes.push_back(makeTune(spec));
    }
    return tunes;
}

QStringList titlesOf(const std::vector<TuneGroup>& groups) {
    QStringList titles;
    for (const TuneGroup& group : groups) titles.append(group.title());
    return titles;
}

QStringList pathsOf(const TuneGroup& group) {
    QStringList paths;
    for (const Tune& tune : group.versions()) paths.append(tune.assetPath());
    return paths;
}

// The result refers into the index, so the index must outlive it.
const LibraryBrowseLists& allLists(const LibraryBrowseIndex& index) {
    const LibraryBrowseLists* lists = index.find(q(u"All"));
    EXPECT_NE(lists, nullptr);
    return *lists;
}

TEST(LibraryBrowseIndexTest, EmptyLibraryHasOnlyAllWithEmptyLists) {
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput({}, {}));
    // The "All" entry exists even when there are no tunes to put in it.
    ASSERT_EQ(index.groupsByRhythm().size(), 1u);
    EXPECT_EQ(index.groupsByRhythm().front().first, q(u"All"));
    EXPECT_TRUE(index.groupsByRhythm().front().second.alphabetical().empty());
    EXPECT_TRUE(index.groupsByRhythm().front().second.rating().empty());
}

TEST(LibraryBrowseIndexTest, TitlesThatDifferInCaseAndSpacingShareOneRow) {
    const auto tunes = makeTunes({{q(u"The Kesh")}, {q(u" the   kesh ")}});
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput({}, tunes));
    const auto& rows = allLists(index).alphabetical();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].normalizedTitle(), q(u"the kesh"));
    // Titles compare lower-cased but untrimmed, so the leading blank wins.
    EXPECT_EQ(rows[0].title(), q(u" the   kesh "));
    EXPECT_EQ(rows[0].versions().size(), 2u);
    // Without an identity key the normalized title serves as the tie-break value.
    EXPECT_EQ(rows[0].tieBreakKey(), q(u"the kesh"));
    EXPECT_FALSE(rows[0].identityKey().has_value());
}

TEST(LibraryBrowseIndexTest, AccentedCapitalsLowerCaseIntoOneRow) {
    const auto tunes = makeTunes({{q(u"ÓRÓ SÉ DO BHEATHA")}, {q(u"óró sé do bheatha")}});
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput({}, tunes));
    ASSERT_EQ(allLists(index).alphabetical().size(), 1u);
    EXPECT_EQ(allLists(index).alphabetical()[0].normalizedTitle(), q(u"óró sé do bheatha"));
}

// Rhythm names are tidied before they become keys: " SLIP   jig " turns into "Slip Jig", and
// "reel" and "Reel" share one key. The tune without a rhythm appears under "All" alone.
TEST(LibraryBrowseIndexTest, RhythmsFollowTheFirstTuneThatHasThem) {
    const auto tunes = makeTunes({{q(u"A"), {}, q(u"reel")},
                                  {q(u"B"), {}, q(u"")},
                                  {q(u"C"), {}, q(u" SLIP   jig ")},
                                  {q(u"D"), {}, q(u"Reel")}});
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput({}, tunes));
    QStringList keys;
    for (const auto& [key, lists] : index.groupsByRhythm()) keys.append(key);
    EXPECT_EQ(keys, (QStringList{q(u"All"), q(u"Reel"), q(u"Slip Jig")}));
    EXPECT_EQ(titlesOf(allLists(index).alphabetical()),
              (QStringList{q(u"A"), q(u"B"), q(u"C"), q(u"D")}));
    EXPECT_EQ(titlesOf(index.find(q(u"Reel"))->alphabetical()), (QStringList{q(u"A"), q(u"D")}));
    // A key matches only as a whole, so "Slip Jig" does not answer for "Jig".
    EXPECT_EQ(index.find(q(u"Jig")), nullptr);
}

// The rhythm "all" tidies to "All", the key that already holds every tune. Adding the tune once
// for each would give its row two versions.
TEST(LibraryBrowseIndexTest, RhythmReadingAllListsTheTuneOnce) {
    const auto tunes = makeTunes({{q(u"A"), {}, q(u"all")}});
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput({}, tunes));
    ASSERT_EQ(index.groupsByRhythm().size(), 1u);
    ASSERT_EQ(allLists(index).alphabetical().size(), 1u);
    EXPECT_EQ(allLists(index).alphabetical()[0].versions().size(), 1u);
}

TEST(LibraryBrowseIndexTest, RatingsAreClampedAndFallBackToCatalogueStars) {
    auto tunes = makeTunes({{q(u"Zed")},
                            {q(u"Alpha"), {}, q(u"Reel"), 5},
                            {q(u"Beta"), {}, q(u"Reel"), 5},
                            {q(u"Gamma")}});
    // Ratings are looked up by tune id and override the catalogue stars. Alpha has no entry and
    // keeps its 5, while Beta's -1 replaces its 5 instead of falling back to it.
    const QHash<QString, int> ratings{{tunes[0].id(), 7}, {tunes[2].id(), -1}};
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput(ratings, tunes));
    // Zed's 7 counts as 5 and ties with Alpha; Beta's -1 counts as 0 and ties with Gamma.
    EXPECT_EQ(titlesOf(allLists(index).rating()),
              (QStringList{q(u"Alpha"), q(u"Zed"), q(u"Beta"), q(u"Gamma")}));
}

// The first two specs share path, index and reference number, and so one id. The later one's
// single star then holds for both: C leads with 3, and A and B tie at 1 and go by title. If B kept
// its own 5 stars, it would come first.
TEST(LibraryBrowseIndexTest, LaterTuneWithTheSameIdDecidesTheStars) {
    const auto tunes = makeTunes({{q(u"B"), q(u"library-db/7/7.abc"), q(u"Reel"), 5, 0, q(u"7")},
                                  {q(u"A"), q(u"library-db/7/7.abc"), q(u"Reel"), 1, 0, q(u"7")},
                                  {q(u"C"), {}, q(u"Reel"), 3}});
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput({}, tunes));
    EXPECT_EQ(titlesOf(allLists(index).rating()), (QStringList{q(u"C"), q(u"A"), q(u"B")}));
}

// The 4-star version leads despite its late path. The others tie at 2 stars and compare paths
// without regard to case, so "A/y" comes before "b/x", and "b/x" before "C/Z". The two spellings
// of "c/z" are then equal, and index 1 goes before index 3.
TEST(LibraryBrowseIndexTest, VersionsGoByStarsThenPathThenIndex) {
    const auto tunes = makeTunes({
        {q(u"Kesh"), q(u"b/x.abc"), q(u"Jig"), 2, 0},
        {q(u"Kesh"), q(u"c/z.abc"), q(u"Jig"), 2, 3},
        {q(u"Kesh"), q(u"C/Z.abc"), q(u"Jig"), 2, 1},
        {q(u"Kesh"), q(u"z/best.abc"), q(u"Jig"), 4, 0},
        {q(u"Kesh"), q(u"A/y.abc"), q(u"Jig"), 2, 0},
    });
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput({}, tunes));
    // The same order must hold under "All" and under "Jig".
    for (const auto& [rhythm, lists] : index.groupsByRhythm()) {
        ASSERT_EQ(lists.alphabetical().size(), 1u) << rhythm.toStdString();
        EXPECT_EQ(pathsOf(lists.alphabetical()[0]),
                  (QStringList{q(u"z/best.abc"), q(u"A/y.abc"), q(u"b/x.abc"), q(u"C/Z.abc"),
                               q(u"c/z.abc")}))
            << rhythm.toStdString();
    }
}

// Leading blanks and case do not count, so "  apple" stands before "Banks". Only plain letters
// belong to the first block: the accented "Ó Neill's" falls into the last one, beside the blank
// title and the one that opens with an apostrophe.
TEST(LibraryBrowseIndexTest, AlphabeticalPutsLettersThenDigitsThenTheRest) {
    const auto tunes = makeTunes({{q(u"Ó Neill's")},
                                  {q(u"'Tis the Season")},
                                  {q(u"zebra Reel")},
                                  {q(u"2 Sisters")},
                                  {q(u"   ")},
                                  {q(u"  apple")},
                                  {q(u"Banks")}});
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput({}, tunes));
    EXPECT_EQ(titlesOf(allLists(index).alphabetical()),
              (QStringList{q(u"  apple"), q(u"Banks"), q(u"zebra Reel"), q(u"2 Sisters"), q(u"   "),
                           q(u"'Tis the Season"), q(u"Ó Neill's")}));
}

TEST(LibraryBrowseIndexTest, BothOrdersHoldTheSameRows) {
    const auto tunes =
        makeTunes({{q(u"Banks"), {}, q(u"Hornpipe"), 1}, {q(u"Apple"), {}, q(u"Hornpipe"), 4}});
    const LibraryBrowseIndex index = buildLibraryBrowseIndex(LibraryBrowseInput({}, tunes));
    const LibraryBrowseLists* lists = index.find(q(u"Hornpipe"));
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(titlesOf(lists->alphabetical()), (QStringList{q(u"Apple"), q(u"Banks")}));
    EXPECT_EQ(titlesOf(lists->rating()), (QStringList{q(u"Apple"), q(u"Banks")}));
    // Compares the whole rows, not just their titles, as both orders must show the same groups.
    EXPECT_EQ(lists->alphabetical()[1], lists->rating()[1]);
}

TEST(TuneGroupTest, SourceIdsSortAsIntegersWhenBothAre) {
    const auto ids = [](std::vector<std::optional<QString>> values) {
        std::vector<TuneSpec> specs;
        for (const auto& value : values) specs.push_back({q(u"T"), {}, {}, 0, 0, {}, {}, value});
        // The lambda returns its list by value, so the result outlives the temporary group.
        return TuneGroup(q(u"T"), q(u"t"), makeTunes(specs)).sourceTuneIds();
    };
    // As text "120" would come before "9"; as integers 9 goes first, and its duplicate is dropped.
    EXPECT_EQ(ids({q(u"120"), q(u"9"), q(u"9")}), (QStringList{q(u"9"), q(u"120")}));
    // Missing and empty ids are left out, and the one that is not a number follows the integers.
    EXPECT_EQ(ids({q(u"x"), q(u"10"), std::nullopt, q(u""), q(u"9")}),
              (QStringList{q(u"9"), q(u"10"), q(u"x")}));
    // Neither id is an integer, so they compare as text, where "1" sorts before "2".
    EXPECT_EQ(ids({q(u"b2"), q(u"b10")}), (QStringList{q(u"b10"), q(u"b2")}));
    // Twenty nines exceed the 64-bit integer range, yet the id must neither be lost nor wrap round
    // to a place before 100.
    EXPECT_EQ(ids({q(u"99999999999999999999"), q(u"100")}),
              (QStringList{q(u"100"), q(u"99999999999999999999")}));
}

// "D" and "Dmaj" come out as the single key "Dmaj", the empty key is skipped, and the rest is
// joined with commas in sorted order.
TEST(TuneGroupTest, KeysAreCompactDistinctAndSorted) {
    std::vector<TuneSpec> specs;
    for (const auto* key : {u"Dmaj", u"D", u"Ador", u""}) {
        specs.push_back({q(u"T"), {}, {}, 0, 0, {}, q(key)});
    }
    EXPECT_EQ(TuneGroup(q(u"T"), q(u"t"), makeTunes(specs)).keys(), q(u"Ador, Dmaj"));
}

TEST(TuneGroupTest, PlaceholderIsEmptyAndIdentityKeyBreaksTies) {
    EXPECT_TRUE(TuneGroup::empty().title().isEmpty());
    EXPECT_TRUE(TuneGroup::empty().versions().empty());
    EXPECT_FALSE(TuneGroup::empty().identityKey().has_value());
    // The fourth argument is the identity key, which takes precedence over the normalized title
    // "kesh" as the tie-break value.
    const TuneGroup grouped(q(u"Kesh"), q(u"kesh"), {}, q(u"library-db/1"));
    EXPECT_EQ(grouped.tieBreakKey(), q(u"library-db/1"));
}

// A large library's rows and orders are worked out side by side on the pool: the index is the
// one the single thread builds, versions, ratings and both orders alike.
TEST(LibraryBrowseIndex, BuiltSideBySideEqualsTheOneBuiltAlone) {
    std::vector<TuneSpec> specs;
    const QStringList rhythms{q(u"Reel"), q(u"Jig"), q(u"reel"), q(u"Hornpipe"), q(u"")};
    for (int i = 0; i < 9000; ++i) {
        // The letter repeats every 26 tunes and the number every 2,500, so a pair first recurs
        // after 32,500: all 9,000 titles here differ.
        specs.push_back({.title = QStringLiteral("%1 Tune %2").arg(QChar(u'A' + i % 26)).arg(i % 2500),
                         .rhythm = rhythms[i % rhythms.size()],
                         .stars = i % 6,
                         .abcIndex = i % 3});
    }
    const std::vector<Tune> tunes = makeTunes(specs);
    QHash<QString, int> ratings;
    // Every seventh tune gets a user rating, so the rating order mixes these with plain catalogue
    // stars.
    for (std::size_t i = 0; i < tunes.size(); i += 7) ratings.insert(tunes[i].id(), 5);
    // Chunks on threads of their own, each a contiguous share of them.
    const ChunkRunner threads = [](std::size_t count,
                                   const std::function<void(std::size_t)>& chunk) {
        std::vector<std::thread> running;
        for (std::size_t part = 0; part < 3; ++part) {
            // Capturing chunk by reference is fine because every thread is joined before the
            // runner returns.
            running.emplace_back([&chunk, count, part] {
                // Each thread takes every third chunk from its own number on: with 7 chunks they
                // run 0, 3, 6, then 1, 4, then 2, 5. Each chunk therefore runs exactly once.
                for (std::size_t i = part; i < count; i += 3) chunk(i);
            });
        }
        // The chunks must be finished when the runner returns, and destroying a thread that was
        // not joined would end the program.
        for (std::thread& thread : running) thread.join();
    };
    const LibraryBrowseIndex alone = buildLibraryBrowseIndex(LibraryBrowseInput(ratings, tunes));
    const LibraryBrowseIndex sideBySide =
        buildLibraryBrowseIndex(LibraryBrowseInput(ratings, tunes), threads);
    // Makes sure the comparison below covers a large index and does not pass on two nearly empty
    // ones.
    ASSERT_GT(allLists(alone).alphabetical().size(), 2000u);
    EXPECT_TRUE(alone.groupsByRhythm() == sideBySide.groupsByRhythm());
}

}  // namespace
}  // namespace reelvane::library
