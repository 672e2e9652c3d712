/*
 * Checks two rules about favourites: which catalogue tunes are chosen by default, and which
 * versions keep an earlier star rating when the stars change. Both work on tunes from one helper,
 * which sets the fields the rules look at. The default choice is all or nothing, and its order
 * follows the id table, not the tune list.
 */
#include "features/library/domain/default_popular_favorites.h"

#include <gtest/gtest.h>

#include "features/library/domain/protected_favorite_ratings.h"

namespace reelvane::library {
namespace {

// The version id serves as both the file name and the reference number, so two versions of one
// tune get different asset paths.
Tune catalogueTune(const QString& sourceTuneId, int tuneId, int versionId, int abcIndex = 0,
                   int stars = 3, std::optional<QString> sourceVersionId = std::nullopt) {
    Tune::Fields fields;
    fields.assetPath = QStringLiteral("library-db/%1/%2.abc").arg(tuneId).arg(versionId);
    fields.playbackPath = fields.assetPath + QStringLiteral(".playback");
    fields.title = QStringLiteral("Tune %1").arg(tuneId);
    fields.referenceNumber = QString::number(versionId);
    fields.abcIndex = abcIndex;
    fields.stars = stars;
    fields.sourceTuneId = sourceTuneId;
    fields.catalogTuneId = QString::number(tuneId);
    fields.sourceVersionId = std::move(sourceVersionId);
    return Tune(std::move(fields));
}

std::vector<Tune> oneVersionEach() {
    std::vector<Tune> tunes;
    int tuneId = 100;
    // Listed in reverse so the result's order can only come from the id table.
    for (auto it = DefaultPopularFavorites::sourceTuneIds.rbegin();
         it != DefaultPopularFavorites::sourceTuneIds.rend(); ++it) {
        // Walking the table backwards gives its last id tune 100 and its first id tune 109, so
        // table position i has the path library-db/(109 - i)/(1090 - 10 * i).abc. The expected
        // paths further down rest on this.
        tunes.push_back(catalogueTune(QString::fromLatin1(*it), tuneId, tuneId * 10));
        ++tuneId;
    }
    return tunes;
}

TEST(DefaultPopularFavorites, ReturnsTheTenInTableOrder) {
    const std::vector<Tune> chosen = DefaultPopularFavorites::select(oneVersionEach());
    ASSERT_EQ(chosen.size(), 10u);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        EXPECT_EQ(chosen[i].sourceTuneId(),
                  QString::fromLatin1(DefaultPopularFavorites::sourceTuneIds[i]));
    }
}

TEST(DefaultPopularFavorites, OneMissingTuneGivesNothing) {
    std::vector<Tune> tunes = oneVersionEach();
    // One gap is enough to empty the result; nine tunes are not returned as a shorter list.
    tunes.erase(tunes.begin() + 3);
    EXPECT_TRUE(DefaultPopularFavorites::select(tunes).empty());
}

TEST(DefaultPopularFavorites, EachIdGetsItsFirstPlainVersion) {
    std::vector<Tune> tunes = oneVersionEach();
    tunes.push_back(catalogueTune("27", 500, 5002, 2));
    tunes.push_back(catalogueTune("55", 501, 5011, 0, 3, QStringLiteral("9")));
    // Equal index: the smaller Tune::id wins, whatever the list order.
    tunes.insert(tunes.begin(), catalogueTune("1", 502, 5020, 0));
    Tune noPlayback = catalogueTune("10", 503, 1, 0);
    Tune::Fields fields = noPlayback.fields();
    fields.playbackPath.reset();
    tunes.insert(tunes.begin(), Tune(fields));
    // An index of -1 is below the 0 of the regular version, so this one wins for "9".
    tunes.insert(tunes.begin(), catalogueTune("9", 99, 99, -1));

    const std::vector<Tune> chosen = DefaultPopularFavorites::select(tunes);
    ASSERT_EQ(chosen.size(), 10u);
    EXPECT_EQ(chosen[0].assetPath(), "library-db/109/1090.abc");  // "27": index 0 beats 2
    EXPECT_EQ(chosen[1].assetPath(), "library-db/108/1080.abc");  // "55": no source version
    EXPECT_EQ(chosen[2].assetPath(), "library-db/107/1070.abc");  // "1": sorts before 502
    EXPECT_EQ(chosen[3].assetPath(), "library-db/106/1060.abc");  // "10": has a playback path
    EXPECT_EQ(chosen[8].assetPath(), "library-db/99/99.abc");     // "9": lower index
}

TEST(ProtectedFavoriteRatings, NoFavouritesGiveNothing) {
    const std::vector<Tune> tunes{catalogueTune("1", 1, 10, 0, 2)};
    // The stars differ here, 2 against 5, so it is the lack of favourites that leaves the result
    // empty.
    EXPECT_TRUE(protectedFavoriteRatings({}, {}, {{"1", 5}}, tunes).empty());
}

TEST(ProtectedFavoriteRatings, EveryUnratedVersionOfAFavouriteTuneWithChangedStarsKeepsItsOld) {
    const Tune favourite = catalogueTune("1", 1, 10, 0, 2);
    const Tune sibling = catalogueTune("1", 1, 11, 1, 2);
    const Tune userRated = catalogueTune("1", 1, 12, 2, 2);
    const Tune unchanged = catalogueTune("2", 2, 20, 0, 4);
    const Tune other = catalogueTune("3", 3, 30, 0, 1);
    Tune::Fields noCatalogue = catalogueTune("4", 4, 40, 0, 1).fields();
    noCatalogue.catalogTuneId.reset();
    const std::vector<Tune> tunes{favourite, sibling, userRated,
                                  unchanged, other,   Tune(noCatalogue)};
    // Favouring one version covers its siblings with the same tune. Tune 1 now has 2 stars against
    // an earlier 9, and the result holds 5 for it. The version the user rated is left out, tune 2
    // has 4 stars on both sides, and tune 3 is no favourite.
    const std::map<QString, int> result =
        protectedFavoriteRatings({favourite.id(), unchanged.id(), Tune(noCatalogue).id()},
                                 {{userRated.id(), 1}}, {{"1", 9}, {"2", 4}, {"3", 5}}, tunes);
    EXPECT_EQ(result, (std::map<QString, int>{{favourite.id(), 5}, {sibling.id(), 5}}));
}

}  // namespace
}  // namespace reelvane::library
