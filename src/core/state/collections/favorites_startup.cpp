// The start-up steps of the favourites: the stored learning levels and the popular tunes a
// new installation starts with.
#include <QSet>

#include <nlohmann/json.hpp>

#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/preference_keys.h"
#include "core/state/state_context.h"
#include "core/state/stored_preferences.h"
#include "features/library/domain/default_popular_favorites.h"

namespace reelvane::state {
namespace {

std::optional<library::FavoriteLearningLevel> exactLearningLevel(const std::string& text) {
    for (const library::FavoriteLearningLevel level : library::kFavoriteLearningLevels) {
        if (library::name(level).toStdString() == text) return level;
    }
    return std::nullopt;
}

}  // namespace

void FavoritesState::restoreFavoriteLearningLevels(const config::PreferenceStore* store) {
    learningLevels.clear();
    if (store == nullptr) return;
    const auto stored = store->get(QString::fromLatin1(keys::favoriteLearningLevels));
    // A value of another kind is as unreadable as malformed text: nothing is restored and the
    // start goes on.
    if (!stored || !std::holds_alternative<QString>(*stored)) return;
    nlohmann::ordered_json decoded;
    try {
        decoded = json::parse(std::get<QString>(*stored));
    } catch (const FormatException&) {
        return;
    }
    if (!decoded.is_object()) return;
    for (const auto& [key, value] : decoded.items()) {
        if (!value.is_string()) continue;
        const auto level = exactLearningLevel(value.get_ref<const std::string&>());
        if (!level) continue;
        const QString levelKey = QString::fromStdString(key);
        auto existing = std::find_if(learningLevels.begin(), learningLevels.end(),
                                     [&levelKey](const auto& entry) {
                                         return entry.first == levelKey;
                                     });
        if (existing != learningLevels.end()) {
            existing->second = *level;
        } else {
            learningLevels.emplace_back(levelKey, *level);
        }
    }
}

QFuture<void> FavoritesState::seedPopularFavoritesOnce() {
    const std::shared_ptr<const Links> l = links_;
    if (!l) throw std::logic_error("FavoritesState used before the façade attached it");
    config::PreferenceStore* store = l->context.preferences();
    if (store != nullptr && StoredPreferences(*store).isTrue(keys::popularTop10Favorites)) {
        return QtFuture::makeReadyFuture();
    }
    const std::vector<library::Tune> popular =
        library::DefaultPopularFavorites::select(*l->library.tunes);
    // Until all ten are in the library nothing is added; the next start tries again.
    if (popular.empty()) return QtFuture::makeReadyFuture();
    QSet<QString> present(favorites.begin(), favorites.end());
    for (const library::Tune& tune : popular) {
        const QString id = tune.id();
        if (!present.contains(id)) {
            favorites.push_back(id);
            present.insert(id);
        }
    }
    invalidateFavoriteTunes();
    return thenRun(&l->owner, l->context.persist(), [l] {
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

}  // namespace reelvane::state
