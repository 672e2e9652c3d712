// The start-up steps of the favourites: the stored learning levels, the popular tunes a new
// installation starts with, the ratings kept across a catalogue change and the notice of
// catalogue changes.
#include <QPromise>
#include <QSet>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/platform/asset_bundle.h"
#include "core/state/collaborators/startup_sources.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/state_context.h"
#include "core/state/stored_preferences.h"
#include "core/state/stored_records.h"
#include "features/library/domain/default_popular_favorites.h"
#include "features/library/domain/protected_favorite_ratings.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

// Matches the whole text, case included, against the level names; an unknown spelling gives
// nullopt, which the caller counts as unusable.
std::optional<library::FavoriteLearningLevel> exactLearningLevel(const std::string& text) {
    for (const library::FavoriteLearningLevel level : library::kFavoriteLearningLevels) {
        if (library::name(level).toStdString() == text) return level;
    }
    return std::nullopt;
}

constexpr const char* kLibraryChangesAsset = "assets/legal/library-changes.json";

// Returns a shared copy, not the reference that `links()` gives, because the continuations below
// capture it and must still have the links after the calling method has returned. With no links
// attached it throws at the call itself, before a future exists.
std::shared_ptr<const FavoritesState::Links> requireLinks(
    const std::shared_ptr<const FavoritesState::Links>& links) {
    if (!links) throw std::logic_error("FavoritesState used before the façade attached it");
    return links;
}

}  // namespace

int FavoritesState::restoreFavoriteLearningLevels(const config::PreferenceStore* store) {
    // Cleared before the store is checked, so a null store leaves no levels and reports 0 unusable
    // entries.
    learningLevels.clear();
    if (store == nullptr) return 0;
    // Member by member: a damaged level costs only itself, and a value of another kind than
    // text counts once.
    const StoredMemberObject read = readStoredMemberObject(*store, keys::favoriteLearningLevels);
    // Starts from the entries the reader itself could not use. With 1 of those, a member holding
    // the number 3 and a member with an unknown text, the result is 3. Favourites whose level is
    // dropped here have no entry and read as `interested`.
    int unusable = read.unreadable;
    for (const auto& [key, value] : read.members) {
        const auto level = value.is_string()
                               ? exactLearningLevel(value.get_ref<const std::string&>())
                               : std::nullopt;
        if (!level) {
            ++unusable;
            continue;
        }
        put(learningLevels, QString::fromStdString(key), *level);
    }
    return unusable;
}

QFuture<void> FavoritesState::seedPopularFavoritesOnce() {
    const std::shared_ptr<const Links> l = requireLinks(links_);
    config::PreferenceStore* store = l->context.preferences();
    // The marker decides, not an empty favourites list: a user who has removed the popular tunes
    // does not get them back.
    if (store != nullptr && StoredPreferences(*store).isTrue(keys::popularTop10Favorites)) {
        return QtFuture::makeReadyFuture();
    }
    const std::vector<library::Tune> popular =
        library::DefaultPopularFavorites::select(*l->library.tunes);
    // Until all ten are in the library nothing is added; the next start tries again.
    if (popular.empty()) return QtFuture::makeReadyFuture();
    for (const library::Tune& tune : popular) favorites.push_back(tune.id());
    invalidateFavoriteTunes();
    // Favourites first, marker second: if the program stops or a write fails in between, the
    // marker stays unset and a later run adds them again, which the key set absorbs without
    // duplicates.
    return thenRun(&l->owner, l->context.persist(), [l] {
        // A failed save is looked up in the health record here, so that the marker is not set for
        // favourites that were not written.
        if (const auto& failure = l->context.health().saveError) {
            throw StateError(failure->toStdString());
        }
        config::PreferenceStore* marked = l->context.preferences();
        if (marked == nullptr ||
            !marked->set(QString::fromLatin1(keys::popularTop10Favorites), true)) {
            throw StateError("Could not save default favorite installation.");
        }
        return QtFuture::makeReadyFuture();
    });
}

QFuture<void> FavoritesState::preserveFavoriteRatingsAfterLibraryUpdate() {
    const std::shared_ptr<const Links> l = requireLinks(links_);
    // The version id is part of the key, so each catalogue has its own marker and a new one starts
    // unmarked.
    const QString marker =
        QString::fromLatin1(keys::favoriteRatingsPrefix) + l->catalogue.libraryVersionId();
    config::PreferenceStore* store = l->context.preferences();
    if (store != nullptr && store->getBool(marker).value_or(false)) {
        return QtFuture::makeReadyFuture();
    }
    // With no favourites there is nothing to protect, so the previous ratings are not requested,
    // but the continuation still has the marker to set. The typed future is shared because the one
    // passed on below is a `QFuture<void>`, which carries no result.
    auto previous = std::make_shared<QFuture<std::map<QString, int>>>(
        favorites.empty() ? QtFuture::makeReadyFuture(std::map<QString, int>())
                          : l->catalogue.previousRatings());
    // `this` is captured as a plain pointer: this object must still exist when the continuation
    // runs.
    return thenRun(&l->owner, QFuture<void>(*previous), [this, l, marker, previous] {
        const std::set<QString> favoriteIds(favorites.begin(), favorites.end());
        const std::map<QString, int> overrides(ratingOverrides.begin(), ratingOverrides.end());
        const std::map<QString, int> kept = library::protectedFavoriteRatings(
            favoriteIds, overrides, previous->result(), *l->library.tunes);
        config::PreferenceStore* target = l->context.preferences();
        if (!kept.empty()) {
            json::Json stored = json::Json::object();
            auto& members = stored.get_ref<json::Json::object_t&>();
            for (const auto& [tuneId, stars] : ratingOverrides) {
                json::appendMember(members, tuneId.toStdString(), stars);
            }
            // The new ratings are only for tunes without one.
            for (const auto& [tuneId, stars] : kept) {
                json::appendMember(members, tuneId.toStdString(), stars);
            }
            if (target == nullptr ||
                !target->set(QString::fromLatin1(keys::ratingOverrides),
                             QString::fromStdString(json::dumpCompact(stored)))) {
                throw StateError("Could not preserve favorite ratings.");
            }
            // Memory changes only after the store took the text, so a failed write leaves the
            // ratings as they were. Appending without a lookup relies on `kept` holding no tune
            // that already has an override.
            for (const auto& [tuneId, stars] : kept) ratingOverrides.emplace_back(tuneId, stars);
            invalidateFavoriteTunes();
            if (l->ratingsChanged) l->ratingsChanged();
        }
        // Reached also when nothing was kept, so the comparison is not repeated for this
        // catalogue. Setting the marker last means a failure above leaves the step to be done
        // again.
        if (target == nullptr || !target->set(marker, true)) {
            throw StateError("Could not save favorite rating migration.");
        }
        return QtFuture::makeReadyFuture();
    });
}

QFuture<void> FavoritesState::restoreLibraryUpdateNotice(bool offer) {
    const std::shared_ptr<const Links> l = requireLinks(links_);
    libraryUpdateNotice.reset();
    config::PreferenceStore* store = l->context.preferences();
    const QString versionId = l->catalogue.libraryVersionId();
    const QString seenKey = QString::fromLatin1(keys::updateNoticeSeen);
    const std::optional<QString> seen =
        store != nullptr ? StoredPreferences(*store).text(keys::updateNoticeSeen) : std::nullopt;
    if (seen == versionId) return QtFuture::makeReadyFuture();
    // `offer` matters only when no version is stored: false with an older version seen still
    // builds the notice, and true with none seen builds it with `seen` empty.
    if (!offer && !seen) {
        // A new user has nothing to compare with.
        if (store != nullptr) store->set(seenKey, versionId);
        return QtFuture::makeReadyFuture();
    }
    const auto unavailable = [l] {
        l->context.warn(QStringLiteral("Library update information is unavailable."));
    };
    QFuture<QByteArray> loading;
    // The load can fail at once or later. This block handles missing assets and a throw from the
    // call itself; a failure inside the future reaches the callback below. Both end in the same
    // warning.
    try {
        if (!l->assets) throw StateError("No assets to read the library changes from");
        loading = l->assets->load(QString::fromLatin1(kLibraryChangesAsset));
    } catch (const std::exception&) {
        unavailable();
        return QtFuture::makeReadyFuture();
    }
    auto bytes = std::make_shared<QFuture<QByteArray>>(loading);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    whenDone(&l->owner, QFuture<void>(*bytes),
             [this, l, bytes, promise, seen, seenKey, versionId,
              unavailable](std::exception_ptr error) {
                 try {
                     // Rethrowing puts a failed load on the same path as a failed decode or parse:
                     // warn, leave the seen key unchanged and finish the promise normally.
                     if (error) std::rethrow_exception(error);
                     const json::Json changes = json::parse(platform::AssetBundle::decodeUtf8(
                         bytes->result(), QString::fromLatin1(kLibraryChangesAsset)));
                     if (!changes.is_object()) {
                         throw FormatException("The library changes are not a JSON object");
                     }
                     std::vector<library::LibraryNoticeSavedList> lists;
                     for (const set_builder::SavedTradList& list : l->collections.savedLists) {
                         lists.push_back({list.name(), std::vector<QString>(list.setIds().begin(),
                                                                             list.setIds().end())});
                     }
                     libraryUpdateNotice = library::findLibraryUpdates(
                         favorites, changes, lists, seen, l->collections.savedSets, versionId);
                     // With no change to report, this catalogue is marked as seen at once. A
                     // notice that was found leaves the key alone until `acknowledgeLibraryUpdate`
                     // stores it, so the next start can build it again if the user has not
                     // acknowledged it.
                     if (!libraryUpdateNotice) {
                         if (config::PreferenceStore* store = l->context.preferences()) {
                             store->set(seenKey, versionId);
                         }
                     }
                 } catch (const std::exception&) {
                     libraryUpdateNotice.reset();
                     unavailable();
                 }
                 promise->finish();
             });
    return result;
}

}  // namespace reelvane::state
