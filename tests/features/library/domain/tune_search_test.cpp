/*
 * Checks the tune search from its text folding up to ranked results. A title is folded to a strict
 * form and from that to a loose one; the index compares a query with its names at these levels
 * and, failing that, by typo distance. Each hit has a tier and a penalty, lower being better, and
 * a result set keeps the best hit for each tune key. The later tests cover ties, ordering,
 * duplicates and the cap on typo candidates, and try the titles of the tune collections when these
 * are available.
 */
#include "features/library/domain/tune_search.h"
#include "reelvane_test_paths.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::library {
namespace {

// The text must end in a null character, as literals do. UTF-16 input lets the cases hold an
// unpaired surrogate, which UTF-8 has no valid form for.
QString q(const char16_t* text) { return QString::fromUtf16(text); }

// --- Normal forms -------------------------------------------------------------------------------

struct NormalFormCase {
    std::string name;
    QString input;
    QString strict;
    QString loose;
};

void PrintTo(const NormalFormCase& c, std::ostream* os) { *os << c.name; }

class TuneSearchNormalFormTest : public ::testing::TestWithParam<NormalFormCase> {};

TEST_P(TuneSearchNormalFormTest, FoldsToStrictAndLooseForms) {
    const auto& c = GetParam();
    const QString strict = strictTuneSearch(c.input);
    EXPECT_EQ(strict, c.strict);
    // The loose form is built from the strict one, not from the input. "O’Sullivan’s March" first
    // becomes "o'sullivan's march" and then "osullivans march": an apostrophe vanishes, whereas a
    // dash turns into a blank.
    EXPECT_EQ(detail::looseFromStrict(strict), c.loose);
}

// Accents stay in the strict form as separate marks and are dropped from Latin letters in the
// loose form, but the Cyrillic letter keeps its mark. The surrogate literal is split before "c"
// because C++ would otherwise read that letter as another digit of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    TuneSearch, TuneSearchNormalFormTest,
    ::testing::Values(
        NormalFormCase{"ascii_squeezed", q(u"  Drowsy   Maggie "), q(u"drowsy maggie"),
                       q(u"drowsy maggie")},
        NormalFormCase{"irish_marks_decomposed_then_dropped", q(u"Ríl an Spéirbhean"),
                       q(u"ri\u0301l an spe\u0301irbhean"), q(u"ril an speirbhean")},
        NormalFormCase{"curly_apostrophes", q(u"O’Sullivan’s March"), q(u"o'sullivan's march"),
                       q(u"osullivans march")},
        NormalFormCase{"other_apostrophes", q(u"Tom\u02BCs Kit\u02BBs"), q(u"tom's kit's"),
                       q(u"toms kits")},
        NormalFormCase{"en_dash", q(u"Tom Billy’s – Jig"), q(u"tom billy's - jig"),
                       q(u"tom billys jig")},
        NormalFormCase{"minus_sign_is_a_dash", q(u"A\u2212B"), q(u"a-b"), q(u"a b")},
        NormalFormCase{"ligatures_spelled_out", q(u"Ærø Polka"), q(u"ærø polka"), q(u"aero polka")},
        NormalFormCase{"all_seven_ligatures", q(u"æœøłđðþ"), q(u"æœøłđðþ"),
                       q(u"aeoeoldd"
                         u"th")},
        NormalFormCase{"full_case_folding", q(u"Straße"), q(u"strasse"), q(u"strasse")},
        NormalFormCase{"dotted_capital_i", q(u"\u0130nis"), q(u"i\u0307nis"), q(u"inis")},
        NormalFormCase{"full_width_letters", q(u"Ｔｈｅ Ｋｅｓｈ"), q(u"the kesh"), q(u"the kesh")},
        NormalFormCase{"vulgar_fraction", q(u"½ Set"), q(u"1\u20442 set"), q(u"1 2 set")},
        NormalFormCase{"punctuation_only", q(u"!!!"), q(u"!!!"), q(u"")},
        NormalFormCase{"unicode_whitespace", q(u"\u3000Drowsy\u00A0\u2003Maggie\u0085\uFEFF"),
                       q(u"drowsy maggie"), q(u"drowsy maggie")},
        NormalFormCase{"marks_in_canonical_order", q(u"a\u0301\u0323"), q(u"a\u0323\u0301"),
                       q(u"a")},
        NormalFormCase{"precomposed_marks_reordered", q(u"\u00C1\u0323"), q(u"a\u0323\u0301"),
                       q(u"a")},
        NormalFormCase{"marks_kept_on_other_scripts", q(u"Й"), q(u"\u0438\u0306"),
                       q(u"\u0438\u0306")},
        NormalFormCase{"hangul_decomposed", q(u"한"), q(u"\u1112\u1161\u11AB"),
                       q(u"\u1112\u1161\u11AB")},
        NormalFormCase{"symbols_become_blanks", q(u"Jig ♯ 2 + 3"), q(u"jig ♯ 2 + 3"),
                       q(u"jig 2 3")},
        NormalFormCase{"unpaired_surrogate_kept",
                       q(u"Ab\xD800"
                         u"c"),
                       q(u"ab\xD800"
                         u"c"),
                       q(u"ab\xD800"
                         u"c")}),
    [](const auto& info) { return info.param.name; });

struct LookupKeyCase {
    std::string name;
    QString title;
    QString key;
};

void PrintTo(const LookupKeyCase& c, std::ostream* os) { *os << c.name; }

class TuneTitleLookupKeyTest : public ::testing::TestWithParam<LookupKeyCase> {};

TEST_P(TuneTitleLookupKeyTest, FoldsTitleToKey) {
    EXPECT_EQ(tuneTitleLookupKey(GetParam().title), GetParam().key);
}

// An article is dropped from the front, or from behind the last comma: "Reel, Jig, The" gives
// "reel jig". Only one is removed, so "A Fig for a Kiss" keeps its second "a", and a title that is
// nothing but an article stays, as the key would otherwise be empty.
INSTANTIATE_TEST_SUITE_P(
    TuneSearch, TuneTitleLookupKeyTest,
    ::testing::Values(
        LookupKeyCase{"plain", q(u"  Drowsy   Maggie "), q(u"drowsy maggie")},
        LookupKeyCase{"leading_article", q(u"The Kesh"), q(u"kesh")},
        LookupKeyCase{"catalogue_article", q(u"Kesh, The"), q(u"kesh")},
        LookupKeyCase{"catalogue_article_an", q(u"Kesh, An"), q(u"kesh")},
        LookupKeyCase{"irish_article", q(u"An Phis Fhliuch"), q(u"phis fhliuch")},
        LookupKeyCase{"article_alone_stays", q(u"The"), q(u"the")},
        LookupKeyCase{"only_first_article", q(u"A Fig for a Kiss"), q(u"fig for a kiss")},
        LookupKeyCase{"last_comma_splits", q(u"Reel, Jig, The"), q(u"reel jig")},
        LookupKeyCase{"article_inside_word_stays", q(u"Theodore's"), q(u"theodores")},
        LookupKeyCase{"accented_catalogue_title", q(u"Spéirbhean, An"), q(u"speirbhean")}),
    [](const auto& info) { return info.param.name; });

// --- Typo distance ------------------------------------------------------------------------------

struct DistanceCase {
    std::string name;
    QString a;
    QString b;
    int k;
    int distance;  // the exact distance; only "above k" is promised when it exceeds k
};

void PrintTo(const DistanceCase& c, std::ostream* os) { *os << c.name; }

class TuneSearchTypoDistanceTest : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(TuneSearchTypoDistanceTest, MeasuresWithinTheBand) {
    const auto& c = GetParam();
    const int result = detail::typoDistance(c.a, c.b, c.k);
    // Beyond the limit the function may stop early, so only the fact that the result exceeds k can
    // be tested there.
    if (c.distance <= c.k) {
        EXPECT_EQ(result, c.distance);
    } else {
        EXPECT_GT(result, c.k);
    }
}

// Swapping two neighbours costs one edit, as in "drwosy" and "drowsy". A swapped pair can't be
// edited again, which is why "ca" to "abc" costs 3; with that allowed it would be 2, by a swap and
// an insertion. In "ab" against "abcde" the lengths alone differ by 3, which already exceeds the
// limit of 2.
INSTANTIATE_TEST_SUITE_P(
    TuneSearch, TuneSearchTypoDistanceTest,
    ::testing::Values(DistanceCase{"equal", q(u"kesh"), q(u"kesh"), 1, 0},
                      DistanceCase{"insertion", q(u"coolys"), q(u"cooleys"), 1, 1},
                      DistanceCase{"deletion", q(u"cooleys"), q(u"coolys"), 1, 1},
                      DistanceCase{"substitution", q(u"kesh"), q(u"kush"), 1, 1},
                      DistanceCase{"transposition_costs_one", q(u"drwosy maggie"),
                                   q(u"drowsy maggie"), 2, 1},
                      DistanceCase{"two_edits", q(u"kitten sat"), q(u"sitten sit"), 2, 2},
                      DistanceCase{"three_edits_beyond_two", q(u"kitten"), q(u"sitting"), 2, 3},
                      DistanceCase{"no_substring_edited_twice", q(u"ca"), q(u"abc"), 3, 3},
                      DistanceCase{"length_gap_beyond_band", q(u"ab"), q(u"abcde"), 2, 3},
                      DistanceCase{"empty_against_short", q(u""), q(u"ab"), 2, 2},
                      DistanceCase{"all_different_same_length", q(u"abcd"), q(u"wxyz"), 1, 4}),
    [](const auto& info) { return info.param.name; });

// --- Ranking ------------------------------------------------------------------------------------

struct ExpectedHit {
    QString tuneId;
    int tier;
    int penalty;
    std::optional<QString> alias;
};

// The hits need not be complete: a tune that is in neither list may turn up in the results without
// failing the case.
struct RankingCase {
    std::string name;
    QString query;
    std::vector<ExpectedHit> hits;
    std::vector<QString> absent;
};

void PrintTo(const RankingCase& c, std::ostream* os) { *os << c.name; }

class TuneSearchRankingTest : public ::testing::TestWithParam<RankingCase> {
protected:
    // Built on first use and shared by the cases. It is constant, so one query cannot affect the
    // next.
    static const TuneSearchIndex& index() {
        static const std::vector<TuneSearchEntry> entries{
            {false, q(u"The Kesh"), q(u"k1")},
            {false, q(u"Drowsy Maggie"), q(u"k2")},
            {false, q(u"Maggie in the Woods"), q(u"k3")},
            {true, q(u"Judy's Reel"), q(u"k4")},
            {false, q(u"Cooley's"), q(u"k5")},
            {false, q(u"Kesh, The"), q(u"k6")},
            {false, q(u"Ríl an Spéirbhean"), q(u"k7")},
        };
        static const TuneSearchIndex built(entries);
        return built;
    }
};

TEST_P(TuneSearchRankingTest, GivesExpectedTiersAndPenalties) {
    const auto& c = GetParam();
    const TuneSearchResults results = index().search(c.query);
    for (const auto& expected : c.hits) {
        const auto hit = results.find(expected.tuneId);
        // Has to stop the test here, because the lines below read through the optional.
        ASSERT_TRUE(hit.has_value()) << expected.tuneId.toStdString();
        EXPECT_EQ(hit->tier(), expected.tier) << expected.tuneId.toStdString();
        EXPECT_EQ(hit->penalty(), expected.penalty) << expected.tuneId.toStdString();
        EXPECT_EQ(hit->alias(), expected.alias) << expected.tuneId.toStdString();
    }
    for (const auto& tuneId : c.absent) {
        EXPECT_FALSE(results.contains(tuneId)) << tuneId.toStdString();
    }
}

const QString k1 = q(u"k1"), k2 = q(u"k2"), k3 = q(u"k3"), k4 = q(u"k4"), k5 = q(u"k5"),
              k6 = q(u"k6"), k7 = q(u"k7");
// An empty alias marks a hit on the title itself.
const std::optional<QString> title = std::nullopt;
const std::optional<QString> judy = q(u"Judy's Reel");

// Tiers 0 to 2 are titles equal in raw, strict and loose form; an equal alias is tier 3 with
// penalty 0, 1 or 2 for the same steps. Then come prefixes (4, alias 5), matches inside a name (6,
// alias 7) and typos (8, alias 9). For "maggie" the penalty is the surplus length: 13 - 6 = 7 in
// "drowsy maggie". Words out of order add 12, so "woods maggie" against "maggie in the woods"
// costs 19 - 12 + 12 = 19.
INSTANTIATE_TEST_SUITE_P(
    TuneSearch, TuneSearchRankingTest,
    ::testing::Values(
        RankingCase{"prefix_of_name_without_article",
                    q(u"kesh"),
                    {{k1, 4, 1, title}, {k6, 4, 0, title}},
                    {}},
        RankingCase{"raw_equal_and_every_word_starts",
                    q(u"Kesh, The"),
                    {{k6, 0, 0, title}, {k1, 6, 12, title}},
                    {}},
        RankingCase{"strict_equal", q(u" kesh,  the"), {{k6, 1, 0, title}}, {}},
        RankingCase{"loose_equal", q(u"kesh the"), {{k6, 2, 0, title}}, {}},
        RankingCase{
            "substring_and_prefix", q(u"maggie"), {{k2, 6, 7, title}, {k3, 4, 13, title}}, {}},
        RankingCase{"words_out_of_order", q(u"woods maggie"), {{k3, 6, 19, title}}, {k2}},
        RankingCase{"alias_prefix", q(u"judy"), {{k4, 5, 6, judy}}, {}},
        RankingCase{"alias_raw_equal", q(u"Judy's Reel"), {{k4, 3, 0, judy}}, {}},
        RankingCase{"alias_strict_equal", q(u"judy’s reel"), {{k4, 3, 1, judy}}, {}},
        RankingCase{"alias_loose_equal", q(u"judys reel"), {{k4, 3, 2, judy}}, {}},
        RankingCase{"alias_contains", q(u"s reel"), {{k4, 7, 4, judy}}, {}},
        RankingCase{"one_letter_visits_every_name", q(u"j"), {{k4, 5, 9, judy}}, {k1, k2}},
        RankingCase{"accents_ignored", q(u"speirbhean"), {{k7, 6, 7, title}}, {}},
        RankingCase{"typo_missing_letter", q(u"coolys"), {{k5, 8, 8, title}}, {}},
        RankingCase{"typo_transposition", q(u"drwosy maggie"), {{k2, 8, 8, title}}, {k3}},
        RankingCase{
            "typo_on_name_without_article", q(u"kseh"), {{k1, 8, 8, title}, {k6, 8, 8, title}}, {}},
        RankingCase{
            "typo_on_single_word", q(u"magie"), {{k2, 8, 11, title}, {k3, 8, 11, title}}, {}},
        RankingCase{"typo_on_alias", q(u"judys reeel"), {{k4, 9, 8, judy}}, {}},
        RankingCase{"three_letters_never_typo", q(u"ksh"), {}, {k1, k6}},
        RankingCase{"digit_never_typo", q(u"kesh1"), {}, {k1, k6}},
        RankingCase{"non_ascii_letter_never_typo", q(u"k\u0435sh"), {}, {k1, k6}}),
    [](const auto& info) { return info.param.name; });

TEST(TuneSearchIndexTest, QueriesThatFoldToNothingGiveNoHits) {
    const std::vector<TuneSearchEntry> entries{{false, q(u"!!!"), q(u"a")},
                                               {false, q(u"Kesh"), q(u"b")}};
    const TuneSearchIndex index(entries);
    EXPECT_TRUE(index.search(q(u"")).isEmpty());
    EXPECT_TRUE(index.search(q(u" \u3000 ")).isEmpty());
    // The index holds this very title, but its loose form is empty, and such a query gives no hits
    // even for an identical name.
    EXPECT_TRUE(index.search(q(u"!!!")).isEmpty());
}

TEST(TuneSearchIndexTest, KeysKeepTheOrderOfTheirFirstHit) {
    const std::vector<TuneSearchEntry> entries{
        {false, q(u"Drowsy Maggie"), q(u"k2")},
        {false, q(u"Maggie in the Woods"), q(u"k3")},
        {true, q(u"Maggie"), q(u"k2")},
    };
    // The title of k2 matches first at tier 6, then its alias matches at tier 3. The better hit
    // takes over the slot, so k2 stays ahead of k3.
    const TuneSearchResults results = TuneSearchIndex(entries).search(q(u"maggie"));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.tuneIdAt(0), q(u"k2"));
    EXPECT_EQ(results.tuneIdAt(1), q(u"k3"));
    // The alias replaced the title's weaker hit without moving k2.
    EXPECT_EQ(results.hitAt(0), TuneSearchHit(q(u"Maggie"), 1, 3));
}

TEST(TuneSearchIndexTest, EqualEntriesCountOnce) {
    const std::vector<TuneSearchEntry> entries{
        {false, q(u"The Kesh"), q(u"k1")},
        {false, q(u"The Kesh"), q(u"k1")},
        {true, q(u"The Kesh"), q(u"k1")},
        {false, q(u"The Kesh"), q(u"k2")},
    };
    // Two entries are equal only if the alias flag, the name and the key agree. The second line
    // repeats the first and is dropped; the third differs in the flag and the fourth in the key.
    EXPECT_EQ(TuneSearchIndex(entries).size(), 3);
}

TEST(TuneSearchIndexTest, EqualHitsOfOneKeyKeepTheFirstRecorded) {
    const std::vector<TuneSearchEntry> entries{
        {true, q(u"Kesh Jig"), q(u"k")},
        {true, q(u"Kesh Gig"), q(u"k")},
    };
    const TuneSearchResults results = TuneSearchIndex(entries).search(q(u"kesh"));
    ASSERT_EQ(results.size(), 1);
    // Both aliases start with the query and are 8 letters long, so each scores tier 5 with penalty
    // 8 - 4 = 4. A tie does not replace what is already recorded.
    EXPECT_EQ(results.hitAt(0), TuneSearchHit(q(u"Kesh Jig"), 4, 5));
}

TEST(TuneSearchIndexTest, CopiesAnswerLikeTheOriginal) {
    const std::vector<TuneSearchEntry> entries{{false, q(u"Cooley's"), q(u"k5")}};
    const TuneSearchIndex original(entries);
    const TuneSearchIndex copy = original;
    // A misspelt query is used so that the copy has to answer through its typo search as well, not
    // just by direct comparison.
    const TuneSearchResults results = copy.search(q(u"coolys"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.tuneIdAt(0), q(u"k5"));
    EXPECT_EQ(results.hitAt(0), TuneSearchHit(std::nullopt, 8, 8));
    // An index without entries can be searched and finds nothing.
    EXPECT_EQ(TuneSearchIndex().search(q(u"coolys")).size(), 0);
}

TEST(TuneSearchIndexTest, TypoPassKeepsTheBestScoredCandidates) {
    // 200 aliases score exactly like the title; at an equal score the title ranks first, then
    // the lower index, and only 180 candidates are measured at all.
    std::vector<TuneSearchEntry> entries;
    for (int i = 0; i < 200; ++i) entries.emplace_back(true, q(u"Kesh Reel"), QString::number(i));
    entries.emplace_back(false, q(u"Kesh Reel"), q(u"title"));
    const TuneSearchResults results = TuneSearchIndex(entries).search(q(u"kseh reel"));
    EXPECT_EQ(results.find(q(u"title")), TuneSearchHit(std::nullopt, 8, 8));
    // The title takes one of the 180 places and aliases 0 to 178 take the other 179, so alias 179
    // is the first one left out. The title gets in although it was added last.
    EXPECT_EQ(results.size(), 180);
    EXPECT_TRUE(results.contains(q(u"178")));
    EXPECT_FALSE(results.contains(q(u"179")));
}

TEST(TuneSearchResultsTest, CallersExtendResultsUnderTheSameRule) {
    const std::vector<TuneSearchEntry> entries{{false, q(u"Drowsy Maggie"), q(u"k2")}};
    TuneSearchResults results = TuneSearchIndex(entries).search(q(u"maggie"));
    // A better hit replaces the index's own in place; a worse one is refused.
    EXPECT_TRUE(results.record(q(u"k2"), TuneSearchHit(q(u"Maggie"), 0, 3)));
    // Tier and penalty equal those of the stored hit, and the missing alias carries no weight. A
    // hit must be strictly better to be accepted.
    EXPECT_FALSE(results.record(q(u"k2"), TuneSearchHit(std::nullopt, 0, 3)));
    // A key the index never saw is appended, and replaced by a better hit later.
    EXPECT_TRUE(results.record(q(u"other"), TuneSearchHit(std::nullopt, 5, 6)));
    // The tier stays at 6, so the lower penalty, 1 against 5, decides.
    EXPECT_TRUE(results.record(q(u"other"), TuneSearchHit(q(u"Other"), 1, 6)));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.tuneIdAt(0), q(u"k2"));
    EXPECT_EQ(results.hitAt(0), TuneSearchHit(q(u"Maggie"), 0, 3));
    EXPECT_EQ(results.tuneIdAt(1), q(u"other"));
    EXPECT_EQ(results.find(q(u"other")), TuneSearchHit(q(u"Other"), 1, 6));

    // A default-constructed result set can be filled without any index behind it.
    TuneSearchResults empty;
    EXPECT_FALSE(empty.contains(q(u"k2")));
    EXPECT_TRUE(empty.record(q(u"k2"), TuneSearchHit(std::nullopt, 0, 0)));
    EXPECT_EQ(empty.tuneIdAt(0), q(u"k2"));
}

TEST(TuneSearchCatalogueTest, EveryTitleFindsItsTuneAtTierZero) {
    std::vector<TuneSearchEntry> entries;
    QDirIterator files(QStringLiteral(REELVANE_TUNE_SOURCES_DIR), {QStringLiteral("*.abc")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (!line.startsWith(u"T:")) continue;
            // The key is the entry's own position, taken before it is added. Tunes that share a
            // title thus keep separate keys, and each can be looked up on its own.
            entries.emplace_back(false, line.mid(2).trimmed(),
                                 QString::number(static_cast<int>(entries.size())));
        }
    }
    // The collections are optional, so their absence skips the test and does not fail it.
    if (entries.empty()) GTEST_SKIP() << "tune collections not available";

    const TuneSearchIndex index(entries);
    // Takes every fifth title as a sample, which shortens the run.
    for (size_t i = 0; i < entries.size(); i += 5) {
        const TuneSearchEntry& entry = entries[i];
        // Titles without a loose form, such as empty ones, can't be found by any query and are
        // passed over.
        if (detail::looseFromStrict(strictTuneSearch(entry.name())).isEmpty()) continue;
        const auto hit = index.search(entry.name()).find(entry.tuneId());
        ASSERT_TRUE(hit.has_value()) << entry.name().toStdString();
        EXPECT_EQ(hit->tier(), 0) << entry.name().toStdString();
        // The strict form is a fixed point of itself.
        const QString strict = strictTuneSearch(entry.name());
        EXPECT_EQ(strictTuneSearch(strict), strict) << entry.name().toStdString();
    }
}

TEST(TuneSearchHitTest, OrdersByTierThenPenaltyIgnoringAlias) {
    const TuneSearchHit best(std::nullopt, 9, 4);
    // The tier outweighs the penalty: penalty 9 at tier 4 still beats penalty 0 at tier 5. Only
    // within the same tier does the smaller penalty win.
    EXPECT_LT(compareTuneSearchHits(best, TuneSearchHit(std::nullopt, 0, 5)), 0);
    EXPECT_LT(compareTuneSearchHits(best, TuneSearchHit(std::nullopt, 10, 4)), 0);
    EXPECT_GT(compareTuneSearchHits(TuneSearchHit(std::nullopt, 10, 4), best), 0);
    // Hits that differ only in their alias compare as equal, which is why the one recorded first
    // survives a tie.
    EXPECT_EQ(compareTuneSearchHits(best, TuneSearchHit(q(u"alias"), 9, 4)), 0);
}

}  // namespace
}  // namespace reelvane::library
