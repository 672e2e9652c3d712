/*
 * Keeps favourites, learning levels and star overrides as ordered lists and derives the sorted
 * list of favourite tunes from them. A change to favourites or ratings edits the lists, drops the
 * cached tune list, and then saves and notifies through the state context. The next
 * `favoriteTunes` call rebuilds the cache from the library's current index. `attach` must come
 * before operations that use the links; plain lookups such as `isFavoriteTune` work without it.
 */
#include "core/state/collections/favorites_state.h"

#include <QtGlobal>

#include <algorithm>
#include <stdexcept>

#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/state/collaborators/startup_sources.h"
#include "core/state/library/library_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

constexpr int kMaxFavoriteRating = 5;

}  // namespace

const FavoritesState::Links& FavoritesState::links() const {
    if (!links_) throw std::logic_error("FavoritesState used before the façade attached it");
    return *links_;
}

QString FavoritesState::favoriteKey(const library::Tune& tune) {
    return tune.sourceVersionId().value_or(tune.id());
}

// --- Ratings ---------------------------------------------------------------------------------

void FavoritesState::setTuneRating(const library::Tune& tune, int rating) {
    const Links& l = links();
    const int value = std::clamp(rating, 0, kMaxFavoriteRating);
    const QString id = tune.id();
    // Both sides are clamped before comparing: with stars 3, a rating of 3 removes the override
    // while 0 is stored as an override of 0; with stars 5, a rating of 9 becomes 5 and removes it.
    if (value == std::clamp(tune.stars(), 0, kMaxFavoriteRating)) {
        std::erase_if(ratingOverrides, [&id](const auto& entry) { return entry.first == id; });
    } else {
        put(ratingOverrides, id, value);
    }
    // What is derived from the ratings is dropped before `notify`, so that a listener reading the
    // favourites again does not get the old order.
    invalidateFavoriteTunes();
    l.library.list().invalidateLibraryGroups();
    if (l.ratingsChanged) l.ratingsChanged();
    l.context.persist();
    l.context.notify();
}

// --- Favourites ------------------------------------------------------------------------------

bool FavoritesState::isFavoriteTune(const library::Tune& tune) const {
    return favorites.contains(favoriteKey(tune));
}

void FavoritesState::toggleFavorite(const library::Tune& tune) {
    const Links& l = links();
    const QString key = favoriteKey(tune);
    // `remove` tells whether the key was there, so one call both tests and removes. The level goes
    // with it: a favourite added again starts at `interested`.
    if (favorites.remove(key)) {
        std::erase_if(learningLevels, [&key](const auto& entry) { return entry.first == key; });
    } else {
        favorites.push_back(key);
    }
    invalidateFavoriteTunes();
    l.library.syncScoreAssetScope();
    l.context.persist();
    l.context.notify();
}

library::FavoriteLearningLevel FavoritesState::favoriteLearningLevelFor(
    const library::Tune& tune) const {
    const QString key = favoriteKey(tune);
    for (const auto& [levelKey, level] : learningLevels) {
        if (levelKey == key) return level;
    }
    return library::FavoriteLearningLevel::interested;
}

std::optional<library::FavoriteLearningLevel> FavoritesState::favoriteLearningMarkFor(
    const library::Tune& tune) const {
    if (!isFavoriteTune(tune)) return std::nullopt;
    return favoriteLearningLevelFor(tune);
}

QFuture<void> FavoritesState::setFavoriteLearningLevel(const library::Tune& tune,
                                                       library::FavoriteLearningLevel level) {
    // A favourite with no stored level reads as `interested`, so setting that level on it writes
    // nothing.
    if (!isFavoriteTune(tune) || favoriteLearningLevelFor(tune) == level) {
        return QtFuture::makeReadyFuture();
    }
    const Links& l = links();
    put(learningLevels, favoriteKey(tune), level);
    l.context.notify();
    return l.context.persist();
}

// --- The library update notice ----------------------------------------------------------------

QFuture<void> FavoritesState::acknowledgeLibraryUpdate() {
    const Links& l = links();
    config::PreferenceStore* store = l.context.preferences();
    // When the version cannot be stored the notice stays up, and the returned future still
    // completes without an error.
    if (store == nullptr || !store->set(QString::fromLatin1(keys::updateNoticeSeen),
                                        l.catalogue.libraryVersionId())) {
        return QtFuture::makeReadyFuture();
    }
    libraryUpdateNotice.reset();
    l.context.notify();
    return QtFuture::makeReadyFuture();
}

// --- Favourite tunes -------------------------------------------------------------------------

FavoritesState::TuneList FavoritesState::favoriteTunes() {
    if (!favoriteTunesCache_) buildFavoriteTunesCache();
    // Callers share an immutable list: invalidating only drops this object's pointer, so a list
    // already handed out stays valid.
    return favoriteTunesCache_;
}

void FavoritesState::buildFavoriteTunesCache() {
    const Links& l = links();
    LibraryState& library = l.library;
    const TuneCatalogIndex& index = library.catalogIndex();
    std::vector<library::Tune> tunes;
    tunes.reserve(favorites.size());
    // Keys that no longer resolve stay favourites but are not shown.
    for (const QString& key : favorites) {
        if (const library::Tune* tune = index.byId(key)) tunes.push_back(*tune);
    }
    const bool byRating = l.settings.librarySort == LibrarySort::rating;
    struct Keyed {
        int primary;
        QString title;
        QString path;
        const library::Tune* tune;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(tunes.size());
    for (const library::Tune& tune : tunes) {
        // Ratings are negated so that the ascending sort puts the best first: 5 becomes -5 and
        // comes before 3 as -3. Titles and paths are lower-cased once here, not in every
        // comparison.
        keyed.push_back({byRating ? -library.ratingFor(tune)
                                  : LibraryState::alphabeticalCategory(tune.title()),
                         tune.title().toLower(), tune.assetPath().toLower(), &tune});
    }
    // Stable, so entries equal in category or rating, title and path keep the order in which they
    // became favourites.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.primary != b.primary) return a.primary < b.primary;
        if (const int c = a.title.compare(b.title); c != 0) return c < 0;
        return a.path < b.path;
    });
    std::vector<library::Tune> sorted;
    sorted.reserve(keyed.size());
    for (const Keyed& entry : keyed) sorted.push_back(*entry.tune);
    favoriteTunesCache_ = std::make_shared<const std::vector<library::Tune>>(std::move(sorted));
}

}  // namespace reelvane::state
