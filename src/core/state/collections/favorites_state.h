// Favourite tunes, their learning levels and the user's ratings.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/state/collections/ordered_key_set.h"
#include "features/library/domain/favorite_learning_level.h"
#include "features/library/domain/library_update_notice.h"
#include "features/library/domain/tune.h"

class QObject;

namespace reelvane::config {
class PreferenceStore;
}

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::state {

class StateContext;
class LibraryState;
class SettingsState;
class SavedCollections;
class CatalogueSource;

/// The favourites in insertion order (each key once), the learning level of favourites and
/// the star ratings the user gave, by `Tune::id`, in insertion order. A tune's favourite key
/// is its source version id when it has one (a transposed copy counts as its source), else
/// its `Tune::id`; its rating key is always its own `Tune::id`. The operations need the links
/// the façade attaches; a part without them only holds values. UI thread only.
class FavoritesState {
public:
    using TuneList = std::shared_ptr<const std::vector<library::Tune>>;

    struct Links {
        /// Runs the continuations of the start-up steps.
        QObject& owner;
        StateContext& context;
        LibraryState& library;
        const SettingsState& settings;
        const SavedCollections& collections;
        CatalogueSource& catalogue;
        /// Where the catalogue's change log is read; null where none are packed.
        std::shared_ptr<platform::AssetBundle> assets;
        /// Drops what other parts derived from the ratings; may be empty.
        std::function<void()> ratingsChanged;
    };

    void attach(Links links) { links_ = std::make_shared<const Links>(std::move(links)); }

    /// Favourite keys in the order they were added.
    OrderedKeySet favorites;
    std::vector<std::pair<QString, library::FavoriteLearningLevel>> learningLevels;
    std::vector<std::pair<QString, int>> ratingOverrides;
    /// Catalogue changes to show once, until acknowledged.
    std::optional<library::LibraryUpdateNotice> libraryUpdateNotice;

    static QString favoriteKey(const library::Tune& tune);

    /// Clamps `rating` to 0..5; a rating equal to the tune's stars removes the override.
    /// Writes the collections and notifies.
    void setTuneRating(const library::Tune& tune, int rating);

    bool isFavoriteTune(const library::Tune& tune) const;
    /// Removes the favourite with its learning level, or adds it last; writes and notifies.
    void toggleFavorite(const library::Tune& tune);

    /// The stored level of the tune's key, `interested` when none.
    library::FavoriteLearningLevel favoriteLearningLevelFor(const library::Tune& tune) const;
    /// The level of a favourite; none for any other tune.
    std::optional<library::FavoriteLearningLevel> favoriteLearningMarkFor(
        const library::Tune& tune) const;
    /// Only for a favourite whose level differs: stores it, notifies and completes once the
    /// collections are written. Otherwise nothing happens.
    QFuture<void> setFavoriteLearningLevel(const library::Tune& tune,
                                           library::FavoriteLearningLevel level);

    /// The favourites the library has, in the library's order; built once and kept until a
    /// favourite, a rating, the library order or the catalogue changes.
    TuneList favoriteTunes();
    void buildFavoriteTunesCache();
    void invalidateFavoriteTunes() { favoriteTunesCache_.reset(); }

    // --- Start-up (favorites_startup.cpp) -----------------------------------------------
    /// Reads the stored learning levels; a stored value that is not a JSON object text ends
    /// the restore quietly with what was read so far.
    /// Answers how many stored entries could not be used (a text that is no JSON object, or
    /// is of another kind, counts once).
    int restoreFavoriteLearningLevels(const config::PreferenceStore* store);
    /// Once per installation, makes the ten popular tunes the first favourites. Fails when
    /// the write of the collections or of the marker fails; the marker then stays unset.
    QFuture<void> seedPopularFavoritesOnce();
    /// Once per catalogue release, keeps the stars a favourite's versions had in the previous
    /// catalogue as the user's ratings where the new catalogue changed them.
    QFuture<void> preserveFavoriteRatingsAfterLibraryUpdate();
    /// Builds the notice of catalogue changes the user has not acknowledged; `offer` is false
    /// for a new user, who is marked as having seen this catalogue. Unreadable change
    /// information becomes a warning and the next start tries again.
    QFuture<void> restoreLibraryUpdateNotice(bool offer);
    /// Marks this catalogue as seen; the notice goes only when that was stored.
    QFuture<void> acknowledgeLibraryUpdate();

private:
    /// Replaces the value under `key` where it stands, else appends it.
    template <class Value>
    static void put(std::vector<std::pair<QString, Value>>& entries, const QString& key,
                    Value value) {
        for (auto& entry : entries) {
            if (entry.first == key) {
                entry.second = value;
                return;
            }
        }
        entries.emplace_back(key, value);
    }

    const Links& links() const;

    std::shared_ptr<const Links> links_;
    TuneList favoriteTunesCache_;
};

}  // namespace reelvane::state
