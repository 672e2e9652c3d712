/*
 * Drives the library's visible list through a state harness and checks how tunes are grouped,
 * ordered, filtered, searched and cached, and how a request to show one tune is handed over. A
 * test loads tunes through the fixture, changes the sort, filter, query or ratings, and reads the
 * groups back from visibleGroups(). The fixture writes some state directly, past the list's own
 * setters, so such a write has to be followed by dropping the cache or invalidating the groups
 * before the next read.
 */
#include "core/state/library/library_visible_list.h"

#include <gtest/gtest.h>

#include "core/state/library/library_state.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::library_visible_list_tests {
namespace {

using library::Tune;
using testing::catalogueVersion;
using testing::withSource;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

class VisibleList : public ::testing::Test {
protected:
    // Declared first because members are initialised in declaration order and both references
    // below are bound through it.
    StateHarness harness;
    LibraryState& library = harness.state->library();
    LibraryVisibleList& list = library.list();

    void use(std::vector<Tune> tunes) {
        library.setTunes(std::move(tunes));
        library.invalidateTuneCatalogCaches();
        list.invalidateLibraryGroups();
    }
    void sortBy(LibrarySort sort) {
        // A plain field write that the list gets no call for, hence the explicit dropCache().
        harness.state->settings().librarySort = sort;
        list.dropCache();
    }
    QStringList titles() {
        QStringList shown;
        for (const auto& group : *list.visibleGroups()) shown.append(group.title());
        return shown;
    }
};

TEST_F(VisibleList, TitlesDifferingInCaseAndBlanksFormOneGroupWithTheSmallestTitle) {
    const Tune lower = catalogueVersion("the kesh  ", "k2", "b");
    const Tune upper = catalogueVersion("The Kesh", "k1", "a");
    // Passed in reverse path order, so the versions check below shows real sorting. Capital T
    // sorts before small t by character code, which makes "The Kesh" the smallest title.
    use({lower, upper});
    const auto groups = list.visibleGroups();
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->front().title(), "The Kesh");
    EXPECT_EQ(groups->front().normalizedTitle(), "the kesh");
    EXPECT_EQ(groups->front().identityKey(), std::nullopt);
    EXPECT_EQ(groups->front().versions(), (std::vector<Tune>{upper, lower})) << "by path";
}

TEST_F(VisibleList, AlphabeticalOrderPutsDigitsAfterLettersAndTheRestLast) {
    use({catalogueVersion(QString::fromUtf8("¡Vamos"), "1", "1"),
         catalogueVersion(QString::fromUtf8("春天"), "2", "2"),
         catalogueVersion("4 Courts", "3", "3"), catalogueVersion("Zoe", "4", "4"),
         catalogueVersion(QString::fromUtf8("Éamonn"), "5", "5"),
         catalogueVersion("abbey", "6", "6")});
    const QStringList shown = titles();
    EXPECT_EQ(shown.mid(0, 3), (QStringList{"abbey", "Zoe", "4 Courts"}));
    EXPECT_EQ(shown.size(), 6);
    // Only the place right after "4 Courts" is pinned, index 3; the other two titles may take
    // indexes 4 and 5 in either order.
    EXPECT_EQ(shown.indexOf("4 Courts") + 1, shown.indexOf(QString::fromUtf8("¡Vamos")));
}

// Kesh holds ratings 1 and 5 and Banshee holds 4, so Kesh leads with 5. Once the override lowers
// the strong version to 1, Kesh's best is 1 and Banshee leads.
TEST_F(VisibleList, ARatingSortRanksAGroupByItsBestVersion) {
    const Tune weak = catalogueVersion("Kesh", "k", "a", 1);
    const Tune strong = catalogueVersion("Kesh", "k", "b", 5);
    use({weak, catalogueVersion("Banshee", "b", "c", 4), strong});
    sortBy(LibrarySort::rating);
    const auto groups = list.visibleGroups();
    ASSERT_EQ(groups->size(), 2u);
    EXPECT_EQ(groups->front().title(), "Kesh");
    EXPECT_EQ(groups->front().versions().front(), strong);
    EXPECT_EQ(library.ratingForGroup(groups->front()), 5);

    harness.state->favorites().ratingOverrides = {{strong.id(), 1}};
    list.invalidateLibraryGroups();
    EXPECT_EQ(titles(), (QStringList{"Banshee", "Kesh"})) << "recomputed after a rating change";
}

TEST_F(VisibleList, AGroupHitByIdentifierComesFirstUnderEitherSort) {
    // Without the identifier rule "Reel 55" would win both sorts: R comes before Z, and 5 beats 0.
    // Only the second Zulu carries source 55; the first joins its group through the shared key
    // "z".
    use({catalogueVersion("Reel 55", "a", "a1", 5), catalogueVersion("Zulu", "z", "z1", 0),
         withSource(catalogueVersion("Zulu", "z", "z2", 0), "55")});
    list.setQuery("55");
    for (const LibrarySort sort : {LibrarySort::alphabetical, LibrarySort::rating}) {
        sortBy(sort);
        const auto groups = list.visibleGroups();
        ASSERT_EQ(groups->size(), 2u);
        EXPECT_EQ(groups->front().identityKey(), QString("z")) << qPrintable(name(sort));
        EXPECT_EQ(groups->front().versions().size(), 2u) << "grouped by search identity";
    }
}

struct FilterCase {
    const char* name;
    QString given;
    QString stored;
    // Groups expected to stay visible once the filter is set.
    int rows;
};

class RhythmFilter : public VisibleList, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(RhythmFilter, StoresTheCanonicalRhythm) {
    use({catalogueVersion("A", "a", "a", 3, "slip jig"),
         catalogueVersion("B", "b", "b", 3, "Reel")});
    // Taken after use(), so only what setLibraryFilters() sends is counted.
    const int before = harness.notifications;
    list.setLibraryFilters(GetParam().given);
    EXPECT_EQ(list.libraryRhythmFilter(), GetParam().stored);
    EXPECT_EQ(static_cast<int>(list.visibleGroups()->size()), GetParam().rows);
    EXPECT_EQ(harness.notifications, before + 1);
    // The choices on offer are not narrowed by the filter: both rhythms are listed even when
    // "Mazurka" leaves no rows.
    EXPECT_EQ(list.libraryRhythms(), (QStringList{"Reel", "Slip Jig"}));
}

INSTANTIATE_TEST_SUITE_P(Filters, RhythmFilter,
                         ::testing::Values(FilterCase{"lowerCase", "slip jig", "Slip Jig", 1},
                                           FilterCase{"all", "All", "All", 2},
                                           FilterCase{"unknown", "mazurka", "Mazurka", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VisibleList, CachedGroupsServeUntilTheQueryChanges) {
    use({catalogueVersion("Kesh", "k", "a"), catalogueVersion("Banshee", "b", "b")});
    const auto first = list.visibleGroups();
    // Compares the returned pointers, not the lists behind them, so an equal list built anew would
    // fail.
    EXPECT_EQ(list.visibleGroups(), first);
    list.setQuery("kesh");
    EXPECT_EQ(titles(), QStringList{"Kesh"});
    list.setQuery("  ");
    EXPECT_EQ(titles(), (QStringList{"Banshee", "Kesh"})) << "blanks are no query";
}

TEST_F(VisibleList, WithAnEmptyQueryThePublishedListsEqualTheComputedOnes) {
    std::vector<Tune> tunes = testing::numberedCatalogue(40);
    tunes.push_back(catalogueVersion("tune 3 ", "x", "x", 5, "jig"));
    tunes.push_back(catalogueVersion("", "y", "y", 2, ""));
    // Passes a copy, because tunes[7] is still read below.
    use(tunes);
    harness.state->favorites().ratingOverrides = {{tunes[7].id(), 5}};
    for (const QString rhythm : {"All", "Reel", "Jig"}) {
        for (const LibrarySort sort : {LibrarySort::alphabetical, LibrarySort::rating}) {
            list.setLibraryFilters(rhythm);
            sortBy(sort);
            // Also makes the rating override written above count.
            list.invalidateLibraryGroups();
            const std::vector<library::TuneGroup> computed = *list.visibleGroups();
            ASSERT_TRUE(waitFor(library.search().prepareLibraryBrowseIndex()));
            // Guards the comparison: with a stale index, the second read could merely repeat the
            // first computation.
            ASSERT_TRUE(library.search().browseIndexCurrent());
            EXPECT_EQ(*list.visibleGroups(), computed)
                << qPrintable(rhythm) << qPrintable(name(sort));
        }
    }
}

TEST_F(VisibleList, ALibraryTuneRequestOpensTheLibraryPage) {
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    // Starts away from page 0, so the stored 0 below must come from the request.
    harness.state->settings().page = 2;
    const Tune kesh = catalogueVersion("Kesh", "k", "a");
    int returned = 0;
    const int before = harness.notifications;
    list.requestLibraryTune(kesh, [&returned] { ++returned; });
    EXPECT_EQ(list.libraryTuneRequestCount(), 1);
    EXPECT_EQ(list.libraryTuneRequest(), kesh);
    EXPECT_TRUE(list.hasLibraryTuneRequestCallback());
    EXPECT_EQ(harness.notifications, before + 1);
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    EXPECT_EQ(store->getInt("ui.page"), 0);

    LibraryVisibleList::TuneRequest taken = list.takeLibraryTuneRequest();
    EXPECT_EQ(taken.tune, kesh);
    ASSERT_TRUE(taken.onReturn);
    taken.onReturn();
    // Exactly one call, the one made by hand above: neither requesting nor taking runs the
    // callback.
    EXPECT_EQ(returned, 1);
    EXPECT_FALSE(list.libraryTuneRequest());
    EXPECT_FALSE(list.hasLibraryTuneRequestCallback());
    // The count records requests made, so taking one clears the tune and callback but does not
    // lower it.
    EXPECT_EQ(list.libraryTuneRequestCount(), 1);
    EXPECT_EQ(harness.notifications, before + 1) << "taking it tells nobody";
}

}  // namespace
}  // namespace reelvane::state::library_visible_list_tests
