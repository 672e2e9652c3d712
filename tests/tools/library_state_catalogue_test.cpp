// The application state's library list over the catalogue this build made.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "core/state/library/library_state.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "reelvane_test_paths.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::library_state_catalogue_tests {
namespace {

// Reads the list once before preparing the browse index and once after, for the unfiltered entry
// and each catalogue rhythm in both sort orders, and requires the two lists to be equal group for
// group.
TEST(LibraryStateOnTheBuiltCatalogue, PublishedBrowseListsEqualTheComputedOnes) {
    const QString path =
        QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/reelvane_library.db");
    // The test needs the catalogue's real rows, so a build without one skips it instead of
    // failing.
    if (!QFile::exists(path)) GTEST_SKIP() << "no built catalogue";
    testing::StateHarness harness;
    LibraryState& library = harness.state->library();
    library.setTunes(library::TuneCatalogDatabase::readTunes(path));
    library.invalidateTuneCatalogCaches();
    // With no tunes, two empty lists would agree and the comparisons below would prove nothing.
    ASSERT_GT(library.tunes->size(), 0u);
    // A few ratings of the player's, so both orders see overrides.
    for (size_t i = 0; i < library.tunes->size(); i += 97) {
        // 97 leaves 1 when divided by 6, so rows 0, 97, 194 and 291 get ratings 0, 1, 2 and 3, and
        // the values keep cycling through 0 to 5.
        harness.state->favorites().ratingOverrides.emplace_back((*library.tunes)[i].id(),
                                                                static_cast<int>(i % 6));
    }

    LibraryVisibleList& list = library.list();
    QStringList rhythms = library.catalogIndex().catalogRhythms();
    rhythms.prepend(LibraryVisibleList::allRhythms());
    for (const QString& rhythm : rhythms) {
        for (const LibrarySort sort : {LibrarySort::alphabetical, LibrarySort::rating}) {
            list.setLibraryFilters(rhythm);
            harness.state->settings().librarySort = sort;
            list.invalidateLibraryGroups();
            // Held by value, so that nothing the index preparation does to the list can change the
            // expected groups.
            const std::vector<library::TuneGroup> computed = *list.visibleGroups();
            ASSERT_TRUE(testing::waitFor(library.search().prepareLibraryBrowseIndex()));
            ASSERT_TRUE(library.search().browseIndexCurrent());
            ASSERT_EQ(*list.visibleGroups(), computed)
                << qPrintable(rhythm) << " " << qPrintable(name(sort));
        }
    }
    EXPECT_EQ(list.libraryRhythms(), library.catalogIndex().catalogRhythms());
}

// The first-run tutorial tells a new player the library holds "more than 2,700" tunes.
TEST(LibraryStateOnTheBuiltCatalogue, HoldsTheTunesTheTutorialPromises) {
    const QString path =
        QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/reelvane_library.db");
    // A catalogue can exist without the tune collections behind it, and its size would then say
    // nothing about the tutorial's number.
    if (!QFile::exists(path) || !QDir(QStringLiteral(REELVANE_TUNE_SOURCES_DIR)).exists())
        GTEST_SKIP() << "the catalogue was not built from the tune collections";
    testing::StateHarness harness;
    LibraryState& library = harness.state->library();
    library.setTunes(library::TuneCatalogDatabase::readTunes(path));
    library.invalidateTuneCatalogCaches();
    LibraryVisibleList& list = library.list();
    list.setLibraryFilters(LibraryVisibleList::allRhythms());
    list.invalidateLibraryGroups();
    // Counts groups with no rhythm filter, not the tunes read; exactly 2700 would fail, since the
    // text says "more than".
    EXPECT_GT(list.visibleGroups()->size(), 2700u);
}

}  // namespace
}  // namespace reelvane::state::library_state_catalogue_tests
