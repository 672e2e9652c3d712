/*
 * Exercises the library state: its tune list, the indexes built over it and the questions answered
 * from them, such as versions, stored ids, aliases, catalogue sets, ratings and score lookups.
 * Most tests set a list, drop the caches and then ask; the order matters because an index that was
 * already built goes on answering for the old list. Others change favourites, saved sets or rating
 * overrides in the same harness, since the library reads those too. The last test runs the whole
 * load and checks that it leaves the indexes ready.
 */
#include "core/state/library/library_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/foundation/json.h"

#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/gzip_json.h"
#include "features/library/services/packed_catalog_data_sets.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::library_state_tests {
namespace {

using library::Tune;
using library::TuneGroup;
using testing::catalogueVersion;
using testing::withSource;
using testing::importedTune;
using testing::StateHarness;

// Path, reference number and index are the parts of a tune's identity, so the copy counts as
// another version while title and music stay the same.
Tune withPath(const Tune& tune, const QString& path, const QString& reference = "1",
              int index = 0) {
    Tune::Fields fields = tune.fields();
    fields.assetPath = path;
    fields.referenceNumber = reference;
    fields.abcIndex = index;
    return Tune(fields);
}

class Library : public ::testing::Test {
protected:
    StateHarness harness;
    LibraryState& library = harness.state->library();

    // Both steps are needed: a new list alone leaves an index built earlier in use.
    void use(std::vector<Tune> tunes) {
        library.setTunes(std::move(tunes));
        library.invalidateTuneCatalogCaches();
    }
    void useAliases(const char* json) {
        library.tuneAliases = library::TitleAliases::fromJson(json::parse(json));
    }
    // Builds the group a screen would show for the tune. The versions come from the library's
    // index, so use() has to come first.
    TuneGroup groupOf(const Tune& tune) {
        return TuneGroup(tune.title(), LibraryState::normalizedTuneTitle(tune.title()),
                         library.versionsFor(tune));
    }
};

// Tunes added to a library sorted by title land where a sort of the whole list puts them,
// whether or not the library's list is the one last sorted.
TEST(LibraryAddedTunes, LandWhereASortOfTheWholeListPutsThem) {
    struct Case {
        const char* name;
        std::vector<QString> library;
        std::vector<QString> added;
        bool sortedFirst;
    };
    // The titles cover places before, between and after the library's own: "Abbey Reel" goes in
    // front of "Banish Misfortune", "Cooley's" before "Drowsy Maggie", and "Zebra" last. Titles
    // that differ only in case count as equal, and there the library's tunes must stay ahead of
    // the added ones.
    const std::vector<Case> cases{
        {"between, before and after", {"Banish Misfortune", "Drowsy Maggie", "Out on the Ocean"},
         {"Tam Lin", "Abbey Reel", "Cooley's", "Zebra"}, true},
        {"equal titles after the library's", {"the kesh", "The Kesh", "Kesh"},
         {"THE KESH", "kesh", "The kesh"}, true},
        {"into an empty library", {}, {"b", "A", "a"}, true},
        {"nothing added", {"b", "a"}, {}, true},
        {"a library never sorted", {"Zebra", "Abbey Reel"}, {"Muireann's", "Abbey reel"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tune> library;
        std::vector<Tune> added;
        // The paths tell the tunes apart where titles do not: l0, l1 and so on for the library,
        // n0, n1 and so on for the added ones.
        for (std::size_t i = 0; i < c.library.size(); ++i) {
            library.push_back(importedTune(c.library[i], QStringLiteral("l%1").arg(i)));
        }
        for (std::size_t i = 0; i < c.added.size(); ++i) {
            added.push_back(importedTune(c.added[i], QStringLiteral("n%1").arg(i)));
        }
        // A second state sorts the library and the added tunes as one list and serves as the
        // reference. The added tunes are appended, so a sort that keeps equal titles in place
        // leaves them after the library's.
        StateHarness sorted;
        std::vector<Tune> whole = library;
        whole.insert(whole.end(), added.begin(), added.end());
        sorted.state->library().setTunesByTitle(whole);

        StateHarness adding;
        LibraryState& state = adding.state->library();
        if (c.sortedFirst) {
            state.setTunesByTitle(library);
        } else {
            // Here the list is set unsorted, so the addition cannot rely on the library's order
            // and has to sort that as well.
            state.setTunes(library);
        }
        state.addTunesByTitle(added);
        QStringList expected;
        QStringList got;
        // Comparing paths and not titles also catches equal titles that came out in the wrong
        // order.
        for (const Tune& tune : *sorted.state->library().tunes) expected.append(tune.assetPath());
        for (const Tune& tune : *state.tunes) got.append(tune.assetPath());
        EXPECT_EQ(got, expected);
        // The merged list is known sorted: the next addition sorts only what it adds.
        state.addTunesByTitle({importedTune("Maid Behind the Bar", "m")});
        // The reference takes the same tune at its end and is sorted again as a whole, so both
        // lists have had the same two additions.
        whole.push_back(importedTune("Maid Behind the Bar", "m"));
        sorted.state->library().setTunesByTitle(whole);
        expected.clear();
        got.clear();
        for (const Tune& tune : *sorted.state->library().tunes) expected.append(tune.assetPath());
        for (const Tune& tune : *state.tunes) got.append(tune.assetPath());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(Library, TitlesThatDifferInCaseAndBlanksShareOneVersionList) {
    // In plain code-unit order "B.abc" would come before "a.abc", because capitals sort first.
    // These paths therefore show that the order ignores case.
    const Tune upper = withPath(catalogueVersion("The Kesh", "k1", "a"), "library-db/B.abc");
    const Tune lower = withPath(catalogueVersion("the kesh  ", "k2", "b"), "library-db/a.abc");
    use({upper, lower, catalogueVersion("Drowsy Maggie", "d", "c")});
    const std::vector<Tune>& versions = library.versionsFor(upper);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0], lower) << "ordered by lower-cased path";
    // Positions count from 1, so the first of two versions is 1 of 2. A tune whose title the
    // library lacks is reported as 1 of 1.
    EXPECT_EQ(library.versionPositionFor(lower), (VersionPosition{1, 2}));
    EXPECT_EQ(library.versionPositionFor(upper), (VersionPosition{2, 2}));
    EXPECT_EQ(library.versionPositionFor(catalogueVersion("Elsewhere", "x", "y")),
              (VersionPosition{1, 1}));
}

struct CategoryCase {
    const char* name;
    QString title;
    int category;
};

class AlphabeticalCategory : public ::testing::TestWithParam<CategoryCase> {};

// Plain letters give 0 to 25 in either case, a digit gives 26 and anything else 27, the empty
// title included. Accented letters are not folded: "Éamonn's" gives 27 and not the 4 of E. Leading
// blanks are skipped, so " zoë" gives 25.
TEST_P(AlphabeticalCategory, ReadsTheFirstUnitAfterLeadingBlanks) {
    EXPECT_EQ(LibraryState::alphabeticalCategory(GetParam().title), GetParam().category);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, AlphabeticalCategory,
    ::testing::Values(CategoryCase{"accented", QString::fromUtf8("Éamonn's"), 27},
                      CategoryCase{"chinese", QString::fromUtf8("春天"), 27},
                      CategoryCase{"digit", "4 Courts", 26}, CategoryCase{"blankThenZ", " zoë", 25},
                      CategoryCase{"upperA", "Ab", 0}, CategoryCase{"empty", "", 27},
                      CategoryCase{"punctuation", QString::fromUtf8("¡Hola"), 27}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Library, APlaceholderIdResolvesToTheCatalogueTuneOnceTheCatalogueHasIt) {
    const Tune placeholder =
        Tune::missingCatalogReference("", "D", "7", "reel", "s42", "Lost Reel", QString("t42"));
    const QString stored = placeholder.id();
    // The id joins the path made from the setting s42 with the reference number 7. Saved sets can
    // go on holding this id after the catalogue has gained the tune.
    ASSERT_EQ(stored, "missing-catalog/s42.abc::x=7");
    use({placeholder});
    EXPECT_EQ(library.resolveTuneVersion(stored), placeholder) << "its own identity";
    // While the placeholder itself is in the library, the reference number has to match as well.
    EXPECT_FALSE(library.resolveTuneVersion("missing-catalog/s42.abc::x=8"));

    const Tune real = catalogueVersion("Lost Reel", "t42", "s42");
    use({real});
    // The real tune has another path, so it is found through the setting id in the stored one.
    EXPECT_EQ(library.resolveTuneVersion(stored), real);
    EXPECT_EQ(library.resolveTune("missing-catalog/s42.abc", 0, "7"), real);
    EXPECT_FALSE(library.resolveTune("library-db/t42/other.abc", 0, "1"))
        << "other paths resolve by their identity only";
}

TEST_F(Library, StoredPathsWithOtherRootsResolveBySuffixOrLegacyFolder) {
    const Tune catalogue = catalogueVersion("Kesh", "12", "34");
    // Without a reference number the identity falls back to the index, which is why the stored key
    // below ends in "index=3".
    const Tune legacy =
        withPath(catalogueVersion("Old", "o", "p"), "bundle/assets/tunes/reels/old.abc", "", 3);
    use({catalogue, legacy});
    // The part from "library-db" on is enough once backslashes are read as slashes, so the same
    // tune is found whatever folder the id was stored with.
    EXPECT_EQ(library.resolveTuneVersion(R"(C:\Users\me\ReelVane\library-db\12\34.abc::x=1)"),
              catalogue);
    // The path fits but the reference number does not, and a near match is not accepted.
    EXPECT_FALSE(library.resolveTuneVersion(R"(C:\Users\me\library-db\12\34.abc::x=2)"));
    EXPECT_EQ(library.resolveTuneVersion("/home/me/assets/tunes/reels/old.abc::index=3"), legacy);
    // The reference is empty here, so its two separators meet and make four colons before the
    // index 3.
    EXPECT_EQ(library.resolveTuneVersion("bundle/assets/tunes/reels/old.abc::::3"), legacy)
        << "the key older releases wrote";
    EXPECT_FALSE(library.resolveTuneVersion("::x=1"));
    EXPECT_FALSE(library.resolveTuneVersion("no separator"));
}

TEST_F(Library, ATuneAddedToTheListIsFoundOnlyAfterTheCachesAreDropped) {
    use({catalogueVersion("Kesh", "1", "1")});
    // This lookup builds the index on purpose. Without it the index would first be built after the
    // list had grown, and the added tune would be found at once.
    ASSERT_TRUE(library.tuneForId(library.tunes->front().id())) << "the index is built";
    const Tune added = catalogueVersion("Added", "2", "2");
    std::vector<Tune> grown = *library.tunes;
    grown.push_back(added);
    library.setTunes(grown);
    // The list already holds the tune, but the lookup still answers from the index over the old
    // one.
    EXPECT_FALSE(library.tuneForId(added.id()));
    library.invalidateTuneCatalogCaches();
    EXPECT_EQ(library.tuneForId(added.id()), added);
}

// A list and index made elsewhere are taken as they are; an index over another list is not,
// and the next lookup builds one over the list the library holds.
TEST_F(Library, AnIndexMadeElsewhereIsTakenOnlyWithTheListItWasBuiltOver) {
    use({catalogueVersion("Kesh", "1", "1")});
    ASSERT_TRUE(library.tuneForId(library.tunes->front().id()));
    const Tune added = importedTune("Added", "a");
    auto list = std::make_shared<const std::vector<Tune>>(
        LibraryState::sortedByTitle({catalogueVersion("Kesh", "1", "1"), added}));
    EXPECT_EQ(list->front().id(), added.id()) << "sorted by title";
    // The index is built over the same shared list that is handed over with it, which is the
    // condition for its being taken.
    auto index = std::make_shared<const TuneCatalogIndex>(list);
    library.adoptTunesByTitle(list, index);
    EXPECT_EQ(library.tunes, list);
    EXPECT_EQ(library.sharedCatalogIndex(), index);
    EXPECT_EQ(library.tuneForId(added.id()), added);
    ASSERT_EQ(library.importedTunes().size(), 1u);

    const auto other = std::make_shared<const std::vector<Tune>>(
        std::vector<Tune>{catalogueVersion("Other", "2", "2")});
    // The list is adopted but the index belongs to the previous one. Keeping it would go on
    // finding tunes that are no longer in the library.
    library.adoptTunesByTitle(other, index);
    EXPECT_NE(library.sharedCatalogIndex(), index);
    EXPECT_FALSE(library.tuneForId(added.id()));
    EXPECT_TRUE(library.tuneForId(other->front().id()));
}

TEST_F(Library, TypedAliasesResolveToOneOtherTuneOnly) {
    const Tune kesh = catalogueVersion("The Kesh", "k", "k1");
    const Tune maggie = catalogueVersion("Drowsy Maggie", "m", "m1");
    // With the leading article set aside, both titles fold to the same words, so an alias such as
    // "The Tulla Reel" cannot be tied to one tune.
    const Tune tulla = catalogueVersion("Tulla Reel", "t1", "t1");
    const Tune tullaTwo = catalogueVersion("An Tulla Reel", "t2", "t2");
    use({kesh, maggie, tulla, tullaTwo});
    const TuneGroup shown = groupOf(kesh);

    EXPECT_FALSE(library.versionGroupForAlias("the  KESH", shown)) << "the shown group's title";
    EXPECT_FALSE(library.versionGroupForAlias("The Tulla Reel", shown))
        << "folds to the titles of two tunes";
    EXPECT_FALSE(library.versionGroupForAlias("", shown));

    // The article typed here is not in the library's title, and the tune is found all the same
    // because just one title folds to these words.
    const auto found = library.versionGroupForAlias("The Drowsy Maggie", shown);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title(), "Drowsy Maggie");
    EXPECT_EQ(found->normalizedTitle(), "drowsy maggie");
    EXPECT_EQ(found->versions(), std::vector<Tune>{maggie});
    EXPECT_EQ(found->identityKey(), QString("m"));
}

TEST_F(Library, AnAliasOfTheShownTuneBySourceIdGivesNone) {
    const Tune kesh = withSource(catalogueVersion("The Kesh", "k", "k1"), "55");
    const Tune keshJig = withSource(catalogueVersion("Kesh Jig", "k", "k2"), "55");
    use({kesh, keshJig});
    // The titles differ, but both tunes carry source id 55, so the alias would only lead back to
    // the tune already shown.
    EXPECT_FALSE(library.versionGroupForAlias("Kesh Jig", groupOf(kesh)));
    const auto other =
        library.versionGroupForAlias("Kesh Jig", groupOf(catalogueVersion("Z", "z", "z")));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->versions(), (std::vector<Tune>{kesh, keshJig})) << "all versions of id 55";
    // The group was gathered by source id, so its key is made from that id and not from the tune
    // id "k" that both versions share.
    EXPECT_EQ(other->identityKey(), QString("thesession:55"));
}

TEST_F(Library, AliasesAreLookedUpByTitleAndImportedTunesHaveNone) {
    // The raw string needs its own delimiter because "Kesh (2)" contains a closing bracket
    // followed by a quote, which would end a plain one.
    useAliases(R"json({"aliases": {"The Kesh": ["Kesh Jig", "the kesh", "Castle Jig"],
                                   "Kesh (2)": ["Castle Jig", "Kinnegad"]}})json");
    const Tune kesh = catalogueVersion("The Kesh", "k", "k1");
    const Tune second = catalogueVersion("Kesh (2)", "k", "k2");
    use({kesh, second});
    // A single tune gets its list as it stands, "the kesh" included, although that is its own
    // title in another case.
    EXPECT_EQ(library.aliasesForTune(kesh).size(), 3u);
    EXPECT_TRUE(library.aliasesForTune(importedTune("The Kesh", "1")).empty());
    const TuneGroup group("The Kesh", "the kesh", {kesh, second});
    // The two versions bring five aliases. "the kesh" falls away as the group's own title and the
    // second "Castle Jig" as a repeat, which leaves three in their first order.
    EXPECT_EQ(library.aliasesForGroup(group), (QStringList{"Kesh Jig", "Castle Jig", "Kinnegad"}));
}

TEST_F(Library, CatalogueSetsMatchVersionsBySettingAndTuneId) {
    const Tune a = catalogueVersion("A", "t1", "s1");
    const Tune b = catalogueVersion("B", "t2", "s2");
    const Tune lost =
        Tune::missingCatalogReference("", "D", "1", "reel", "s3", "Lost", QString("t3"));
    use({a, b, lost});
    using Entry = library::TheSessionCatalogSetEntry;
    const library::TheSessionCatalogSet set("9", {Entry("t1", "s1", "A"), Entry("t2", "s2", "B")});
    // The versions come back in the order of the set's entries, and all of them have to be found
    // or the set gives none.
    EXPECT_EQ(library.catalogSetVersions(set), (std::vector<Tune>{a, b}));
    EXPECT_FALSE(library.catalogSetVersions(library::TheSessionCatalogSet("0", {})));
    // The single entry fits a version of the library, yet ten of them in a row are refused as a
    // set.
    EXPECT_FALSE(library.catalogSetVersions(
        library::TheSessionCatalogSet("10", std::vector<Entry>(10, Entry("t1", "s1", "A")))));
    EXPECT_FALSE(
        library.catalogSetVersions(library::TheSessionCatalogSet("1", {Entry("t2", "s1", "A")})))
        << "the version belongs to another tune";
    EXPECT_FALSE(
        library.catalogSetVersions(library::TheSessionCatalogSet("2", {Entry("t3", "s3", "Lost")})))
        << "a placeholder";

    EXPECT_FALSE(library.hasCatalogSet(set));
    // Takes the tunes by value, so they can be moved into the entries without touching the
    // caller's own.
    const auto saved = [](std::vector<Tune> tunes) {
        set_builder::TradSet::Fields fields;
        for (Tune& tune : tunes) fields.entries.emplace_back(std::move(tune));
        return set_builder::SavedTradSet("id", set_builder::TradSet(fields));
    };
    harness.state->collections().savedSets = {saved({b, a})};
    EXPECT_FALSE(library.hasCatalogSet(set)) << "order matters";
    // The reversed set stays saved, so this also shows that the search goes on past a set that
    // does not match.
    harness.state->collections().savedSets.push_back(saved({a, b}));
    EXPECT_TRUE(library.hasCatalogSet(set));
}

TEST(LibraryDataSets, OneInstanceReadsTheStatesBundleThroughItsExecutorOnce) {
    // The executor is created first because the harness keeps its address, and it holds the
    // decoding until the test runs it.
    testing::HeldExecutor executor;
    StateHarness harness(&executor);
    const QString key = library::TheSessionCatalogSet::assetKey;
    // Two tables in one packed asset: "tunes" leads from a tune id to set ids, and "sets" holds
    // rows of tune id, setting id and title for each set.
    harness.assets->assets[key] = library::testing::gzip(R"({
        "tunes": {"100": ["42"]},
        "sets": {"42": [["100", "1000", "The Banshee"], ["200", "2000", "Tom Ward's"]]}
    })");
    library::PackedCatalogDataSets& dataSets = harness.state->library().catalogDataSets();
    EXPECT_EQ(&dataSets, &harness.state->library().catalogDataSets());
    EXPECT_EQ(harness.assets->loads, 0) << "nothing loads before the first lookup";

    auto byId = dataSets.findCatalogSetById("set 42");
    // A second lookup, started before the first has finished, joins the same load. That is why
    // runAll() below finds one job and not two.
    auto byTune = dataSets.lookupCatalogSets({"100"});
    EXPECT_FALSE(byId.isFinished()) << "the decoding waits for the state's executor";
    EXPECT_EQ(executor.runAll(), 1);
    ASSERT_TRUE(byId.isFinished());
    ASSERT_EQ(byId.result().size(), 1u);
    // The name is made by joining the titles of the set's rows.
    EXPECT_EQ(byId.result()[0].name(), "The Banshee, Tom Ward's");
    EXPECT_EQ(byTune.result().size(), 1u);
    EXPECT_EQ(dataSets.findCatalogSetById("42").result().size(), 1u) << "answered from memory";
    EXPECT_EQ(harness.assets->loads, 1);

    // The publisher data is an asset of its own that the fake does not have. The failure reaches
    // the caller through the future, and result() rethrows it.
    auto missing = dataSets.lookupPublisher("7");
    EXPECT_EQ(executor.runAll(), 0) << "a missing asset fails before any decoding";
    ASSERT_TRUE(missing.isFinished());
    EXPECT_THROW(missing.result(), std::exception);
}

TEST_F(Library, RetainedScoresAreTheFavouritesAndSavedSetTunes) {
    const Tune a = catalogueVersion("A", "t1", "s1");
    const Tune b = catalogueVersion("B", "t2", "s2");
    use({a, b});
    // An id without a tune in the library has no path to keep and is left out of the retained
    // scores.
    harness.state->favorites().favorites = {a.id(), "unknown::x=1"};
    set_builder::TradSet::Fields fields;
    // This tune is in a saved set but not in the library. Its path is retained all the same, taken
    // from the set entry.
    fields.entries.emplace_back(importedTune("Mine", "7"));
    harness.state->collections().savedSets = {
        set_builder::SavedTradSet("s", set_builder::TradSet(fields))};
    library.syncScoreAssetScope();
    ASSERT_EQ(harness.scoreAssets->retained.size(), 1u);
    EXPECT_EQ(harness.scoreAssets->retained.front(),
              (QSet<QString>{a.assetPath(), "user-abc/7.abc"}));
}

TEST_F(Library, TheScoreLookupsAnswerOnlyUnchangedCatalogueTunes) {
    const Tune a = catalogueVersion("A", "t1", "s1");
    const Tune mine = importedTune("Mine", "7");
    use({a, mine});
    library.installScoreResolvers();
    ASSERT_TRUE(harness.scoreAssets->lookups);
    const LibrarySourceLookups& lookups = *harness.scoreAssets->lookups;
    EXPECT_EQ(lookups.byPath(a.assetPath()), a);
    EXPECT_FALSE(lookups.byPath(mine.assetPath()));
    EXPECT_FALSE(lookups.byPath("library-db/none.abc"));
    EXPECT_EQ(lookups.byTune(a), a);
    // The copy keeps its path but has other music. Answering with the library's tune would give a
    // score that does not belong to it.
    EXPECT_FALSE(lookups.byTune(a.copyWith({.abc = QString("X:1\nK:D\nd|\n")})));
    EXPECT_FALSE(lookups.byTune(mine));
}

TEST_F(Library, RatingsPreferTheUsersOverrideWithinZeroToFive) {
    const Tune a = catalogueVersion("A", "t1", "s1", 2);
    const Tune b = catalogueVersion("A", "t1", "s2", 4);
    use({a, b});
    harness.state->favorites().ratingOverrides = {{a.id(), 9}};
    // The override of 9 is cut to 5 and hides the tune's own rating of 2, while b without an
    // override keeps its 4.
    EXPECT_EQ(library.ratingFor(a), 5);
    EXPECT_EQ(library.ratingFor(b), 4);
    harness.state->favorites().ratingOverrides = {{a.id(), -1}};
    EXPECT_EQ(library.ratingFor(a), 0);
    // The versions rate 0 and 4 at this point, and the group gives 4 and not their mean of 2. A
    // group without versions gives 0.
    EXPECT_EQ(library.ratingForGroup(TuneGroup("A", "a", {a, b})), 4);
    EXPECT_EQ(library.ratingForGroup(TuneGroup()), 0);
}

TEST_F(Library, QueueTunesAndPreviewsFindTheirLibraryVersion) {
    const Tune a = withSource(catalogueVersion("A", "t1", "s1"), "27");
    const Tune mine = importedTune("Mine", "35");
    use({a, mine});
    Tune::Fields transposed = a.fields();
    transposed.assetPath = "set-transposed/abc.abc";
    // The transposed copy has a path the library does not know, so the stored version id is the
    // way back to its original.
    transposed.sourceVersionId = a.id();
    const Tune local(transposed);
    EXPECT_EQ(library.libraryVersionForQueueTune(local), a);
    EXPECT_EQ(library.previewSourceTuneId(local), QString("27"));
    // An imported tune has no source id, so it shows its short code: 35 in base 36 is Z.
    EXPECT_EQ(library.previewSourceTuneId(mine), QString("RV-Z"));
    EXPECT_EQ(library.tuneInfoGroupFor(local).versions(), std::vector<Tune>{a});
    EXPECT_FALSE(library.libraryVersionForQueueTune(
        Tune::missingCatalogReference("", "D", "1", "reel", "zz", "Lost", std::nullopt)));
}

TEST_F(Library, TheLoadBuildsTheIndexesAndHandsTheScoreLoaderItsScope) {
    const Tune a = catalogueVersion("A", "t1", "s1");
    // The fake catalogue has to hold its tunes before the load starts, as that is where
    // loadLibrary() reads them.
    harness.catalogue->tunes = {a};
    ASSERT_TRUE(testing::waitFor(harness.state->loadLibrary()));
    EXPECT_FALSE(harness.state->health().loadError.has_value());
    // Checked before the lookup at the end, which could otherwise have built the index itself and
    // hidden that the load had not.
    EXPECT_TRUE(library.catalogIndexBuilt());
    EXPECT_TRUE(library.search().browseIndexCurrent());
    EXPECT_TRUE(harness.scoreAssets->lookups);
    EXPECT_EQ(harness.scoreAssets->retained.size(), 1u);
    EXPECT_EQ(library.tuneForAssetPath(a.assetPath()), a);
}

}  // namespace
}  // namespace reelvane::state::library_state_tests
