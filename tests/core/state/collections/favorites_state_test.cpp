/*
 * Checks how favourites, ratings, learning levels and the library update notice behave in
 * FavoritesState. Tests fill its public fields or call its methods, then compare those fields, the
 * harness's notification count and the values in a recording preference store. Where a stored
 * value matters, they first wait on the returned future or on flushPersistence. The tests of a
 * whole library load give the store opener a store of their own, and refused keys stand for writes
 * that fail.
 */
#include "core/state/collections/favorites_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/foundation/json.h"

#include "core/config/preference_keys.h"
#include "features/library/domain/default_popular_favorites.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::favorites_state_tests {

namespace keys = config::keys;
namespace {

using library::FavoriteLearningLevel;
using library::Tune;
using testing::catalogueVersion;
using testing::popularTunes;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::transposedCopy;
using testing::waitFor;
using testing::withSource;

QStringList titles(const std::vector<Tune>& tunes) {
    QStringList out;
    for (const Tune& tune : tunes) out.append(tune.title());
    return out;
}

class Favorites : public ::testing::Test {
protected:
    // Declared first because the members below are built from it, in order of declaration.
    StateHarness harness;
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    FavoritesState& favorites = harness.state->favorites();
    LibraryState& library = harness.state->library();

    // Both calls are made so that cached lists such as favoriteTunes are rebuilt from the new
    // tunes.
    void use(std::vector<Tune> tunes) {
        library.setTunes(std::move(tunes));
        library.invalidateTuneCatalogCaches();
    }
};

struct RatingCase {
    const char* name;
    int stars;
    int given;
    // nullopt means that no override may be left for the tune, so its own stars apply.
    std::optional<int> stored;
};

class Rating : public Favorites, public ::testing::WithParamInterface<RatingCase> {};

TEST_P(Rating, IsClampedAndKeptOnlyWhenItDiffersFromTheStars) {
    const Tune tune = catalogueVersion("The Kesh", "k", "k1", GetParam().stars);
    // The tune starts with an override of 1, so the cases that expect nothing stored also show
    // that an old override is removed.
    favorites.ratingOverrides = {{QStringLiteral("other"), 4}, {tune.id(), 1}};
    const int before = harness.notifications;
    // The rating is first brought into 0 to 5 and then compared with the stars. With 3 stars, 7
    // becomes 5 and -1 becomes 0, and both are stored; with 0 stars, -1 becomes 0, equals the
    // stars and leaves no override.
    favorites.setTuneRating(tune, GetParam().given);
    std::optional<int> stored;
    for (const auto& [id, rating] : favorites.ratingOverrides) {
        if (id == tune.id()) stored = rating;
    }
    EXPECT_EQ(stored, GetParam().stored);
    EXPECT_EQ(favorites.ratingOverrides.front().first, "other") << "insertion order kept";
    EXPECT_EQ(library.ratingFor(tune), GetParam().stored.value_or(GetParam().stars));
    EXPECT_EQ(harness.notifications, before + 1);
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    EXPECT_TRUE(store->writtenKeys().contains(keys::ratingOverrides));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rating,
    ::testing::Values(RatingCase{"equalToStars", 3, 3, std::nullopt},
                      RatingCase{"aboveFive", 3, 7, 5}, RatingCase{"belowZero", 3, -1, 0},
                      RatingCase{"belowZeroOnZeroStars", 0, -1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Favorites, ATransposedCopyAndItsSourceAreOneFavouriteWithTwoRatings) {
    const Tune source = catalogueVersion("The Kesh", "k", "k1", 3);
    const Tune moved = transposedCopy(source, 2);
    // Toggling the copy stores the id of its source, so either tune finds the favourite and either
    // can remove it. Ratings go by the id of the tune itself, so the 5 and the 1 below stand side
    // by side.
    favorites.toggleFavorite(moved);
    EXPECT_TRUE(favorites.isFavoriteTune(source));
    EXPECT_EQ(favorites.favorites, std::vector<QString>{source.id()});
    favorites.setTuneRating(source, 5);
    favorites.setTuneRating(moved, 1);
    EXPECT_EQ(library.ratingFor(source), 5);
    EXPECT_EQ(library.ratingFor(moved), 1);
    favorites.toggleFavorite(source);
    EXPECT_FALSE(favorites.isFavoriteTune(moved));
}

TEST_F(Favorites, AFavouriteAddedAgainComesLastAtTheFirstLevel) {
    const Tune a = catalogueVersion("A", "a", "a1");
    const Tune b = catalogueVersion("B", "b", "b1");
    favorites.toggleFavorite(a);
    favorites.toggleFavorite(b);
    ASSERT_TRUE(waitFor(favorites.setFavoriteLearningLevel(a, FavoriteLearningLevel::mastered)));
    EXPECT_EQ(favorites.favoriteLearningMarkFor(a), FavoriteLearningLevel::mastered);

    // The order goes from a, b to b alone with this removal, and to b, a with the next toggle; the
    // mastered level is not brought back.
    favorites.toggleFavorite(a);
    EXPECT_EQ(favorites.favoriteLearningMarkFor(a), std::nullopt);
    EXPECT_TRUE(favorites.learningLevels.empty()) << "the level goes with the favourite";
    favorites.toggleFavorite(a);
    EXPECT_EQ(favorites.favorites, (std::vector<QString>{b.id(), a.id()}));
    // A favourite with no stored level counts as interested, while a tune that is no favourite has
    // no mark, as the nullopt above shows.
    EXPECT_EQ(favorites.favoriteLearningMarkFor(a), FavoriteLearningLevel::interested);
    EXPECT_FALSE(harness.scoreAssets->retained.empty()) << "the score scope follows";
}

TEST_F(Favorites, ALevelForATuneThatIsNoFavouriteOrUnchangedDoesNothing) {
    const Tune a = catalogueVersion("A", "a", "a1");
    const Tune other = catalogueVersion("B", "b", "b1");
    favorites.toggleFavorite(a);
    // Flushed first, so that the write caused by the toggle is not counted among those of the two
    // calls below.
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    const int notified = harness.notifications;
    const std::size_t writes = store->writes.size();
    ASSERT_TRUE(waitFor(favorites.setFavoriteLearningLevel(other, FavoriteLearningLevel::learned)));
    // A favourite without an entry already counts as interested, so setting that level is no
    // change.
    ASSERT_TRUE(waitFor(favorites.setFavoriteLearningLevel(a, FavoriteLearningLevel::interested)));
    EXPECT_EQ(harness.notifications, notified);
    EXPECT_EQ(store->writes.size(), writes);
    EXPECT_TRUE(favorites.learningLevels.empty());
    // Unlike favoriteLearningMarkFor, which answers nullopt for a tune that is no favourite, this
    // query falls back to interested.
    EXPECT_EQ(favorites.favoriteLearningLevelFor(other), FavoriteLearningLevel::interested);
}

TEST_F(Favorites, FavouriteTunesFollowTheLibraryOrderAndSkipKeysThatDoNotResolve) {
    const Tune zed = catalogueVersion("Zed", "z", "z1", 5);
    const Tune apple = catalogueVersion("apple", "a", "a1", 1);
    const Tune banana = catalogueVersion("Banana", "b", "b1", 4);
    use({zed, apple, banana});
    favorites.favorites = {zed.id(), QStringLiteral("library-db/gone/1.abc::x=1"), apple.id(),
                           banana.id()};
    // Titles compare without regard to case: by plain character codes "apple" would follow
    // "Banana" and "Zed", since capitals come first.
    EXPECT_EQ(titles(*favorites.favoriteTunes()), (QStringList{"apple", "Banana", "Zed"}));
    EXPECT_EQ(favorites.favorites.size(), 4u) << "an unresolved key stays a favourite";

    harness.state->settings().setLibrarySort(LibrarySort::rating);
    EXPECT_EQ(titles(*favorites.favoriteTunes()), (QStringList{"Zed", "Banana", "apple"}));
    // This lifts apple from 1 to 5 and ties it with Zed. The override counts for the sort, and the
    // new order shows that a rating change also renews the cached list.
    favorites.setTuneRating(apple, 5);
    EXPECT_EQ(titles(*favorites.favoriteTunes()), (QStringList{"apple", "Zed", "Banana"}))
        << "equal ratings by lower-cased title";
    favorites.toggleFavorite(zed);
    EXPECT_EQ(titles(*favorites.favoriteTunes()), (QStringList{"apple", "Banana"}));
    use({apple});
    EXPECT_EQ(titles(*favorites.favoriteTunes()), (QStringList{"apple"}))
        << "a catalogue change drops the cache";
}

// --- Learning levels at start-up -------------------------------------------------------------

struct LevelsCase {
    const char* name;
    config::PreferenceValue stored;
    std::vector<std::pair<QString, FavoriteLearningLevel>> restored;
};

class StoredLevels : public Favorites, public ::testing::WithParamInterface<LevelsCase> {};

TEST_P(StoredLevels, RestoreExactLevelNamesAndNeverStopTheStart) {
    // An entry from before the load must not survive, not even when the stored value is of another
    // kind or cannot be read.
    favorites.learningLevels = {{QStringLiteral("old"), FavoriteLearningLevel::learned}};
    store->set(keys::favoriteLearningLevels, GetParam().stored);
    ASSERT_TRUE(waitFor(harness.state->loadStartupPreferences()));
    EXPECT_EQ(favorites.learningLevels, GetParam().restored);
}

// Names match exactly, so "Learning" and the number 3 are dropped, while b and a keep their stored
// order. Damaged text gives what can still be read: in memberCut the member b lacks its colon and
// is skipped, and c after it is still restored. A list, plain words or an integer give no levels.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredLevels,
    ::testing::Values(
        LevelsCase{"object",
                   QStringLiteral(R"({"b":"mastered","x":"Learning","y":3,"a":"learning"})"),
                   {{"b", FavoriteLearningLevel::mastered}, {"a", FavoriteLearningLevel::learning}}},
        LevelsCase{"notAnObject", QStringLiteral(R"(["learning"])"), {}},
        LevelsCase{"cutShort", QStringLiteral(R"({"a":"learning",)"),
                   {{"a", FavoriteLearningLevel::learning}}},
        LevelsCase{"memberCut", QStringLiteral(R"({"a":"learning","b""mastered","c":"learned"})"),
                   {{"a", FavoriteLearningLevel::learning}, {"c", FavoriteLearningLevel::learned}}},
        LevelsCase{"malformed", QStringLiteral(R"(not json)"), {}},
        LevelsCase{"otherKind", std::int64_t{7}, {}},
        LevelsCase{"textList", QStringList{"a"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Popular favourites --------------------------------------------------------------------

TEST_F(Favorites, TheTenPopularTunesFollowTheFavouritesOnceAndSetTheMarker) {
    std::vector<Tune> tunes = popularTunes(10);
    use(tunes);
    // One popular tune is already a favourite and "mine" is not among the ten. Seeding therefore
    // adds nine new keys: 2 + 9 = 11, with tunes[0] at index 2, right after the two that were
    // there.
    favorites.favorites = {tunes[3].id(), QStringLiteral("mine")};
    ASSERT_TRUE(waitFor(favorites.seedPopularFavoritesOnce()));
    ASSERT_EQ(favorites.favorites.size(), 11u);
    EXPECT_EQ(favorites.favorites[0], tunes[3].id()) << "a key already present keeps its place";
    EXPECT_EQ(favorites.favorites[2], tunes[0].id());
    EXPECT_EQ(store->getBool(keys::popularTop10Favorites), true);

    favorites.favorites.clear();
    ASSERT_TRUE(waitFor(favorites.seedPopularFavoritesOnce()));
    EXPECT_TRUE(favorites.favorites.empty()) << "the marker makes it run once";
}

TEST_F(Favorites, NinePopularTunesAddNothingAndLeaveTheMarkerUnset) {
    use(popularTunes(9));
    // Short of ten, seeding ends without writing the marker, so a later start that finds all ten
    // is still free to seed.
    ASSERT_TRUE(waitFor(favorites.seedPopularFavoritesOnce()));
    EXPECT_TRUE(favorites.favorites.empty());
    EXPECT_FALSE(store->contains(keys::popularTop10Favorites));
}

TEST_F(Favorites, ARefusedMarkerEndsTheLoadWithItsErrorAndTheNextStartTriesAgain) {
    const auto loadStore = std::make_shared<RecordingPreferenceStore>();
    // loadLibrary takes its store from the opener, so the refusal must be set on this store and
    // not on the fixture's.
    harness.storeOpener->store = loadStore;
    harness.catalogue->tunes = popularTunes(10);
    loadStore->refusedKeys = {keys::popularTop10Favorites};
    // The future ends normally although the load failed; the failure is read from
    // health().loadError.
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    EXPECT_EQ(harness.state->health().loadError, "Could not save default favorite installation.");
    EXPECT_FALSE(loadStore->contains(keys::popularTop10Favorites));

    loadStore->refusedKeys.clear();
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    EXPECT_EQ(harness.state->health().loadError, std::nullopt);
    EXPECT_EQ(loadStore->getBool(keys::popularTop10Favorites), true);
    EXPECT_EQ(favorites.favoriteTunes()->size(), 10u) << "built by the load";
}

// --- Ratings across a catalogue change ------------------------------------------------------

class CatalogueChange : public Favorites {
protected:
    const Tune keshFavourite = catalogueVersion("The Kesh", "k", "k1", 3);
    const Tune keshRated = catalogueVersion("The Kesh", "k", "k2", 4);
    const Tune keshSame = catalogueVersion("The Kesh", "k", "k3", 5);
    const Tune other = catalogueVersion("Other", "o", "o1", 2);
    // The catalogue version is part of the key, so a new catalogue gets its own marker and its own
    // run.
    QString marker() const {
        return QString::fromLatin1(keys::favoriteRatingsPrefix) + harness.catalogue->versionId;
    }
    void SetUp() override {
        use({keshFavourite, keshRated, keshSame, other});
        harness.catalogue->previous = {{"k", 5}, {"o", 1}};
        favorites.favorites = {keshFavourite.id()};
        favorites.ratingOverrides = {{keshRated.id(), 1}};
    }
};

TEST_F(CatalogueChange, KeepsThePreviousStarsOfAFavouritesVersionsOnce) {
    // Version k1 has 3 stars now and 5 before, so an override of 5 is added. k2 keeps the override
    // of 1 that was already set, k3 already has 5 and needs none, and o belongs to no favourite.
    ASSERT_TRUE(waitFor(favorites.preserveFavoriteRatingsAfterLibraryUpdate()));
    const std::vector<std::pair<QString, int>> expected{{keshRated.id(), 1},
                                                        {keshFavourite.id(), 5}};
    EXPECT_EQ(favorites.ratingOverrides, expected);
    EXPECT_EQ(json::parse(*store->getString(keys::ratingOverrides)),
              json::parse(QStringLiteral(R"({"%1":1,"%2":5})")
                              .arg(keshRated.id(), keshFavourite.id())));
    EXPECT_EQ(store->getBool(marker()), true);

    favorites.ratingOverrides.clear();
    ASSERT_TRUE(waitFor(favorites.preserveFavoriteRatingsAfterLibraryUpdate()));
    EXPECT_TRUE(favorites.ratingOverrides.empty());
    EXPECT_EQ(harness.catalogue->previousReads, 1) << "once per catalogue";
}

TEST_F(CatalogueChange, WithoutFavouritesThePreviousCatalogueIsNotRead) {
    favorites.favorites.clear();
    ASSERT_TRUE(waitFor(favorites.preserveFavoriteRatingsAfterLibraryUpdate()));
    EXPECT_EQ(harness.catalogue->previousReads, 0);
    // The marker is still written, so this catalogue counts as handled although nothing was read.
    EXPECT_EQ(store->getBool(marker()), true);
}

TEST_F(CatalogueChange, ARefusedWriteEndsTheLoadWithItsErrorAndChangesNothing) {
    const auto loadStore = std::make_shared<RecordingPreferenceStore>();
    harness.storeOpener->store = loadStore;
    harness.catalogue->tunes = {keshFavourite, keshRated, keshSame, other};
    // The load restores favourites from its own store, so the key must be there for a rating to be
    // worth keeping.
    loadStore->set(keys::favorites, QStringList{keshFavourite.id()});
    loadStore->refusedKeys = {keys::ratingOverrides};
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    EXPECT_EQ(harness.state->health().loadError, "Could not preserve favorite ratings.");
    // The ratings are written before the marker. Without the marker the next load tries again, so
    // a refused write does not lose the old stars.
    EXPECT_FALSE(loadStore->contains(marker()));
    for (const auto& [id, stars] : favorites.ratingOverrides) {
        EXPECT_NE(id, keshFavourite.id()) << stars;
    }

    // Now the ratings can be written and the marker alone is refused, which has a message of its
    // own.
    loadStore->refusedKeys = {marker()};
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    EXPECT_EQ(harness.state->health().loadError, "Could not save favorite rating migration.");
}

// --- The library update notice --------------------------------------------------------------

const char* const kChangesAsset = "assets/legal/library-changes.json";

// Gives the JSON of one update from "old" to `to` that changes one tune. In nlohmann's brace
// lists, pairs led by strings become an object and other lists an array, so "changes" is an object
// keyed by the tune's asset path and "updates" an array with one object.
QByteArray changesTouching(const Tune& tune, const QString& to) {
    nlohmann::ordered_json change = {{"title", tune.title().toStdString()},
                                     {"setting_id", 1},
                                     {"fields", {"key"}}};
    nlohmann::ordered_json log = {
        {"schema", 1},
        {"updates",
         {{{"from", "old"},
           {"to", to.toStdString()},
           {"from_label", "2025"},
           {"to_label", "2026"},
           {"changes", {{tune.assetPath().toStdString(), change}}}}}}};
    return QByteArray::fromStdString(log.dump());
}

class UpdateNotice : public Favorites {
protected:
    const Tune kesh = catalogueVersion("The Kesh", "k", "k1");
    const QString version = harness.catalogue->versionId;
    void SetUp() override {
        favorites.favorites = {kesh.id()};
        harness.assets->assets.insert(kChangesAsset, changesTouching(kesh, version));
    }
    std::optional<QString> seen() const { return store->getString(keys::updateNoticeSeen); }
};

TEST_F(UpdateNotice, IsBuiltFromTheChangesUntilAcknowledged) {
    store->set(keys::updateNoticeSeen, QStringLiteral("old"));
    ASSERT_TRUE(waitFor(favorites.restoreLibraryUpdateNotice(false)));
    ASSERT_TRUE(favorites.libraryUpdateNotice.has_value()) << "a stored value offers it";
    EXPECT_EQ(favorites.libraryUpdateNotice->changes().size(), 1u);
    // Building the notice does not mark it as seen; otherwise it would be gone at the next start
    // before the user had acknowledged it.
    EXPECT_EQ(seen(), "old");

    store->refusedKeys = {keys::updateNoticeSeen};
    ASSERT_TRUE(waitFor(favorites.acknowledgeLibraryUpdate()));
    EXPECT_TRUE(favorites.libraryUpdateNotice.has_value()) << "a refused write keeps it";
    store->refusedKeys.clear();
    const int before = harness.notifications;
    ASSERT_TRUE(waitFor(favorites.acknowledgeLibraryUpdate()));
    EXPECT_FALSE(favorites.libraryUpdateNotice.has_value());
    EXPECT_EQ(seen(), version);
    EXPECT_EQ(harness.notifications, before + 1);

    // Even with the flag true nothing is offered, as the stored value equals the current version.
    // The load count stays at the 1 from the first restore.
    ASSERT_TRUE(waitFor(favorites.restoreLibraryUpdateNotice(true)));
    EXPECT_FALSE(favorites.libraryUpdateNotice.has_value());
    EXPECT_EQ(harness.assets->loads, 1) << "this catalogue was seen";
}

TEST_F(UpdateNotice, ANewUserIsMarkedAsHavingSeenThisCatalogue) {
    // With nothing stored and the flag false, the current version is written at once and the
    // changes asset is not loaded.
    ASSERT_TRUE(waitFor(favorites.restoreLibraryUpdateNotice(false)));
    EXPECT_FALSE(favorites.libraryUpdateNotice.has_value());
    EXPECT_EQ(seen(), version);
    EXPECT_EQ(harness.assets->loads, 0);
}

TEST_F(UpdateNotice, ChangesThatTouchNothingMarkThisCatalogueSeen) {
    // The log touches The Kesh, which is no longer a favourite, so no change is left to show and
    // the version is stored without an acknowledgement.
    favorites.favorites = {QStringLiteral("library-db/x/y.abc::x=1")};
    ASSERT_TRUE(waitFor(favorites.restoreLibraryUpdateNotice(true)));
    EXPECT_FALSE(favorites.libraryUpdateNotice.has_value());
    EXPECT_EQ(seen(), version);
}

struct UnreadableCase {
    const char* name;
    std::optional<QByteArray> asset;
};

class UnreadableChanges : public UpdateNotice,
                          public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableChanges, BecomeOneWarningAndLeaveTheSeenCatalogue) {
    // SetUp has put a readable log there; it must go first, because the "missing" case puts
    // nothing in its place.
    harness.assets->assets.remove(kChangesAsset);
    if (GetParam().asset) harness.assets->assets.insert(kChangesAsset, *GetParam().asset);
    store->set(keys::updateNoticeSeen, QStringLiteral("old"));
    ASSERT_TRUE(waitFor(favorites.restoreLibraryUpdateNotice(true)));
    EXPECT_FALSE(favorites.libraryUpdateNotice.has_value());
    // The old value stays, so a later start that can read the changes still has a notice to offer.
    EXPECT_EQ(seen(), "old");
    EXPECT_EQ(harness.state->health().warnings(),
              QStringList{"Library update information is unavailable."});
}

// The inputs differ in what is wrong: no asset, JSON that is cut short, a list at the top, another
// schema number and a byte that is not UTF-8. In the last one "}" is no hex digit, so the escape
// ends after ff.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableChanges,
    ::testing::Values(UnreadableCase{"missing", std::nullopt},
                      UnreadableCase{"malformed", QByteArray("{\"schema\":")},
                      UnreadableCase{"notAnObject", QByteArray("[1]")},
                      UnreadableCase{"otherSchema", QByteArray(R"({"schema":2,"updates":[]})")},
                      UnreadableCase{"badUtf8", QByteArray("{\"schema\":1,\xff}")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelvane::state::favorites_state_tests
