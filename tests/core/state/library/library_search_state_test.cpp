/*
 * Tests how the library search finds tunes and when its indexes are built, published or dropped. A
 * query set on the library list drives the hits that the search state returns, each with an
 * identity and a tier. The index tests use an executor that holds its work until runAll(), so a
 * test can change the library while a build is pending. A result is published only if what it was
 * built from is still current.
 */
#include "core/state/library/library_search_state.h"

#include <gtest/gtest.h>

#include "core/foundation/json.h"
#include "core/state/library/library_state.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::library_search_state_tests {
namespace {

using library::Tune;
using testing::catalogueVersion;
using testing::withSource;
using testing::HeldExecutor;
using testing::importedTune;
using testing::numberedCatalogue;
using testing::StateHarness;
using testing::waitFor;

class Search : public ::testing::Test {
protected:
    // Declared before the harness, which receives its address, so it is built first and destroyed
    // last.
    HeldExecutor executor;
    StateHarness harness{&executor};
    LibraryState& library = harness.state->library();
    LibrarySearchState& search = library.search();

    // The caches are dropped after the list is replaced; otherwise a search could still answer
    // from the previous tunes.
    void use(std::vector<Tune> tunes) {
        library.setTunes(std::move(tunes));
        library.invalidateTuneCatalogCaches();
    }
    /// The identities hit by `query`, in hit order, with their tiers.
    std::vector<std::pair<QString, int>> hitsFor(const QString& query) {
        // The query stays set after this returns, so a test can go on to read searchHits() or the
        // visible groups for the same query.
        library.list().setQuery(query);
        const library::TuneSearchResults& hits = search.searchHits();
        std::vector<std::pair<QString, int>> found;
        for (int i = 0; i < hits.size(); ++i)
            found.emplace_back(hits.tuneIdAt(i), hits.hitAt(i).tier());
        return found;
    }
    static bool has(const std::vector<std::pair<QString, int>>& hits, const QString& identity) {
        return std::any_of(hits.begin(), hits.end(),
                           [&](const auto& h) { return h.first == identity; });
    }
};

TEST_F(Search, IdentitiesJoinVersionsOfOneTuneAndKeepImportedTunesApart) {
    const Tune mine = importedTune("Kesh", "5");
    EXPECT_EQ(LibrarySearchState::tuneSearchIdentity(mine), "local:user-abc/5.abc::x=1");
    // A catalogue tune is known by its tune id alone, without the setting, which is what joins its
    // versions into one hit.
    EXPECT_EQ(LibrarySearchState::tuneSearchIdentity(catalogueVersion("Kesh", "k9", "s")), "k9");
    Tune::Fields fields;
    fields.title = "  The  Kesh";
    fields.sourceTuneId = "55";
    EXPECT_EQ(LibrarySearchState::tuneSearchIdentity(Tune(fields)), "thesession:55");
    // With neither a tune id nor a source id, the title in lower case with its blanks collapsed is
    // the last resort.
    fields.sourceTuneId = "";
    EXPECT_EQ(LibrarySearchState::tuneSearchIdentity(Tune(fields)), "legacy:the kesh");
}

TEST_F(Search, IdentifierQueriesFindTheTuneOfThatId) {
    const Tune named = withSource(catalogueVersion("Banshee", "c1", "s1"), "27");
    const Tune titled = catalogueVersion("Reel 27", "c2", "s2");
    const Tune mine = importedTune("Mine", "35");
    use({titled, named, mine});

    const auto digits = hitsFor("27");
    EXPECT_TRUE(has(digits, "c2")) << "the text search still runs";
    // The tune with source id 27 gets tier -1, below the text tiers, so it ranks ahead of "Reel
    // 27", which merely contains the digits.
    EXPECT_EQ(search.searchHits().find("c1"), library::TuneSearchHit(std::nullopt, 0, -1));
    EXPECT_EQ(library.list().visibleGroups()->front().identityKey(), QString("c1"))
        << "ranked first";

    for (const QString query : {"id: 27", "id27", " ID :27 "}) {
        const auto only = hitsFor(query);
        EXPECT_EQ(only, (std::vector<std::pair<QString, int>>{{"c1", -1}})) << qPrintable(query);
    }
    EXPECT_TRUE(hitsFor("id:").empty());
    // An imported tune is found by a short code: 35 in base 36 is Z, hence "rv-z" for the path
    // number 35.
    EXPECT_TRUE(has(hitsFor("rv-z"), "local:" + mine.id()));
    EXPECT_EQ(search.searchHits().find("local:" + mine.id())->tier(), -1);
    EXPECT_TRUE(hitsFor("c2").empty()) << "catalogue ids count only in identifier form";
}

TEST_F(Search, ATuneIsFoundByTheAliasOfItsTitle) {
    // The aliases are in place before use() drops the caches, so an index built afterwards can
    // include them.
    library.tuneAliases = library::TitleAliases::fromJson(
        json::parse(R"({"aliases": {"The Workshop Jig": ["Bench Jig"]}})"));
    use({catalogueVersion("The Workshop Jig", "w", "w1"), catalogueVersion("Other", "o", "o1")});
    library.list().setQuery("bench jig");
    const auto groups = library.list().visibleGroups();
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->front().identityKey(), QString("w"));
    EXPECT_EQ(search.matchedAliasForGroup(groups->front()), QString("Bench Jig"));

    library.list().setQuery("workshop");
    EXPECT_EQ(search.matchedAliasForGroup(library.list().visibleGroups()->front()), std::nullopt)
        << "a title hit";
    // A query of blanks counts as no query, so a group that matched through its alias a moment ago
    // reports none.
    library.list().setQuery("   ");
    EXPECT_FALSE(library.list().queryActive());
    EXPECT_EQ(search.matchedAliasForGroup(groups->front()), std::nullopt);
}

TEST_F(Search, TheSearchIndexIsPreparedOnAWorkerFromFiveThousandTunes) {
    // 4999 tunes are one short of the limit: the future is finished at once, no work is queued and
    // no index is made ahead of time.
    use(numberedCatalogue(4999));
    QFuture<void> small = search.prepareTuneSearch();
    EXPECT_TRUE(small.isFinished());
    EXPECT_TRUE(executor.held.empty());
    EXPECT_FALSE(search.hasSearchIndex());

    use(numberedCatalogue(5000));
    QFuture<void> large = search.prepareTuneSearch();
    EXPECT_FALSE(large.isFinished());
    EXPECT_TRUE(search.searchBuildPending());
    QFuture<void> again = search.prepareTuneSearch();
    EXPECT_EQ(executor.held.size(), 1u) << "the pending build is awaited, not repeated";
    executor.runAll();
    ASSERT_TRUE(waitFor(large));
    // Both futures complete from the single held build.
    ASSERT_TRUE(waitFor(again));
    EXPECT_TRUE(search.hasSearchIndex());
    EXPECT_FALSE(search.searchBuildPending());
}

TEST_F(Search, ACatalogueChangeDuringTheBuildDropsItsResult) {
    use(numberedCatalogue(5000));
    QFuture<void> build = search.prepareTuneSearch();
    // The change falls between the start of the build and its run. The future still finishes, but
    // the index belongs to an outdated catalogue and is not published.
    library.invalidateTuneCatalogCaches();
    executor.runAll();
    ASSERT_TRUE(waitFor(build));
    EXPECT_FALSE(search.hasSearchIndex());
}

TEST_F(Search, SmallLibrariesPublishTheBrowseIndexAtOnce) {
    use(numberedCatalogue(500));
    EXPECT_TRUE(search.prepareLibraryBrowseIndex().isFinished());
    EXPECT_TRUE(search.browseIndexCurrent());
    // Being current depends on the list object and not on its content, so setting a copy of the
    // same tunes is enough to make the index stale.
    library.setTunes(*library.tunes);
    EXPECT_FALSE(search.browseIndexCurrent()) << "an equal but new list object";
}

TEST_F(Search, ARatingChangeDuringABackgroundBrowseBuildPreventsItsPublication) {
    // 501 tunes are one more than the test above publishes at once, so this build goes to the
    // executor.
    use(numberedCatalogue(501));
    QFuture<void> first = search.prepareLibraryBrowseIndex();
    EXPECT_FALSE(first.isFinished());
    EXPECT_EQ(executor.held.size(), 1u);
    search.prepareLibraryBrowseIndex();
    EXPECT_EQ(executor.held.size(), 1u) << "the same build is awaited";

    // The held build started with the old ratings. Dropping the groups after the override marks it
    // as outdated, so running it must not publish.
    harness.state->favorites().ratingOverrides = {{library.tunes->front().id(), 5}};
    library.list().invalidateLibraryGroups();
    executor.runAll();
    ASSERT_TRUE(waitFor(first));
    EXPECT_FALSE(search.browseIndexCurrent());

    QFuture<void> second = search.prepareLibraryBrowseIndex();
    // runAll() emptied the queue, so this one entry is the build just requested.
    EXPECT_EQ(executor.held.size(), 1u) << "a new build";
    executor.runAll();
    ASSERT_TRUE(waitFor(second));
    EXPECT_TRUE(search.browseIndexCurrent());
    harness.state->settings().librarySort = LibrarySort::rating;
    EXPECT_EQ(library.list().visibleGroups()->front().title(), library.tunes->front().title())
        << "the override counts in the published index";
}

}  // namespace
}  // namespace reelvane::state::library_search_state_tests
