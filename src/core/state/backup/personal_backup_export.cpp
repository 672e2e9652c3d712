// The export of the user's personal data as one backup document.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPromise>

#include <nlohmann/json.hpp>

#include <memory>
#include <variant>

#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/backup/personal_backup_state.h"
#include "core/state/collaborators/startup_sources.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/ordered_key_set.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/library/data/user_abc_import.h"
#include "features/player/services/player_state.h"

namespace reelvane::state {
namespace {

using json::Json;

// `toStdString` gives UTF-8, the encoding the JSON library expects of its strings.
std::string exportText(const QString& value) { return value.toStdString(); }

/// The identity a set entry refers to: a set-local transposition stands for its source.
QString exportedEntryIdentity(const library::Tune& tune) {
    return tune.sourceVersionId() ? *tune.sourceVersionId() : tune.id();
}

/// A stored preference as the backup carries it, unchecked; a map is its decoded object. A map
/// whose stored text is not a JSON object is left out (none), so that one damaged setting
/// neither stops the export nor makes a backup that no planning accepts.
std::optional<Json> exportedSettingValue(const data::BackupSettingKey& row,
                                         const config::PreferenceValue& stored) {
    // Map settings are stored as text. `{"a":1}` is carried as an object, `[1]` parses but is left
    // out, and text that does not parse is left out by the catch below.
    if (row.type == data::BackupSettingType::map) {
        const QString* text = std::get_if<QString>(&stored);
        if (text == nullptr) return std::nullopt;
        try {
            Json object = json::parse(*text);
            if (!object.is_object()) return std::nullopt;
            return object;
        } catch (const ReelVaneError&) {
            return std::nullopt;
        }
    }
    return std::visit(
        [](const auto& value) -> Json {
            using Value = std::decay_t<decltype(value)>;
            // The choice is made at compile time for each type the preference can hold: strings
            // and string lists need converting to UTF-8, and the remaining types convert to JSON
            // directly.
            if constexpr (std::is_same_v<Value, QString>) {
                return exportText(value);
            } else if constexpr (std::is_same_v<Value, QStringList>) {
                Json list = Json::array();
                for (const QString& item : value) list.push_back(exportText(item));
                return list;
            } else {
                return value;
            }
        },
        stored);
}

}  // namespace

// The backup is gathered when the queued writes have ended, not at the moment of the call, so
// changes made during the wait are included. The promise is shared because the callback outlives
// this function.
QFuture<data::PersonalBackup> PersonalBackupState::exportPersonalBackup() {
    auto promise = std::make_shared<QPromise<data::PersonalBackup>>();
    promise->start();
    QFuture<data::PersonalBackup> result = promise->future();
    // The chain's tail never fails; its outcome is read from the recorded error below.
    whenDone(&l_.owner, l_.flushPersistence(), [this, promise](const std::exception_ptr&) {
        try {
            // Without an open preference store there is nothing to read settings from, and with a
            // save error standing the stored data may lag behind memory. Both cases reach the
            // caller as an exception in the future.
            if (l_.context.preferences() == nullptr || l_.context.health().saveError) {
                throw PersonalDataNotReady(notReadyError);
            }
            promise->addResult(gatherPersonalBackup());
        } catch (...) {
            // This also passes on whatever `gatherPersonalBackup` throws; either way the promise
            // is finished below, since a waiting caller would otherwise wait for ever.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return result;
}

// The caller must have checked that the preference store exists, as it is dereferenced at once.
// The document is put together in one synchronous pass, so its sections describe the same moment.
data::PersonalBackup PersonalBackupState::gatherPersonalBackup() {
    const config::PreferenceStore& store = *l_.context.preferences();
    const TuneCatalogIndex& index = l_.library.catalogIndex();
    const std::vector<QString>& favorites = l_.favorites.favorites.keys();
    const std::vector<player::PlayerQueueBlock> noQueue;
    const std::vector<player::PlayerQueueBlock>& queue =
        l_.player.playerQueue ? *l_.player.playerQueue : noQueue;

    // Every tune identity a reference may be needed for, first use first.
    OrderedKeySet referenced(favorites);
    // Rated tunes are added whether or not they are favourites, because their ratings are exported
    // too and need a reference as well.
    for (const auto& [id, rating] : l_.favorites.ratingOverrides) referenced.push_back(id);
    for (const set_builder::SavedTradSet& saved : l_.collections.savedSets) {
        for (const set_builder::SetEntry& entry : saved.set().entries()) {
            referenced.push_back(exportedEntryIdentity(entry.tune()));
        }
    }
    for (const player::PlayerQueueBlock& block : queue) {
        for (const set_builder::SetEntry& entry : block.set().entries()) {
            referenced.push_back(exportedEntryIdentity(entry.tune()));
        }
    }

    Json settings = Json::object();
    // These two come from the live settings objects. The loop below skips a key that is already
    // present, so a stored value cannot replace them.
    settings["instrumentation"] = l_.settings.defaults.toJson();
    settings["dance_tempos"] = l_.settings.danceBpmDefaults.toJson();
    for (const data::BackupSettingKey& row : data::backupSettingKeys()) {
        if (settings.contains(row.backupKey)) continue;
        const std::optional<config::PreferenceValue> stored =
            store.get(QString::fromLatin1(row.preferenceKey));
        // A preference that was not stored is left out, not written with a default, so the backup
        // keeps "not set" apart from a set value.
        if (!stored) continue;
        if (std::optional<Json> value = exportedSettingValue(row, *stored)) {
            settings[row.backupKey] = std::move(*value);
        }
    }

    QHash<QString, library::FavoriteLearningLevel> levels;
    for (const auto& [id, level] : l_.favorites.learningLevels) levels.insert(id, level);
    Json learningLevels = Json::object();
    Json favoriteList = Json::array();
    for (const QString& id : favorites) {
        favoriteList.push_back(exportText(id));
        // Levels are written for favourites alone. With three favourites, two of them with a
        // level, and a level kept for some other tune, the backup holds two levels.
        if (const auto level = levels.constFind(id); level != levels.constEnd()) {
            learningLevels[exportText(id)] = exportText(library::name(*level));
        }
    }
    Json ratings = Json::object();
    for (const auto& [id, rating] : l_.favorites.ratingOverrides) {
        ratings[exportText(id)] = rating;
    }
    Json sets = Json::array();
    for (const set_builder::SavedTradSet& saved : l_.collections.savedSets) {
        sets.push_back(saved.toJson());
    }
    Json lists = Json::array();
    for (const set_builder::SavedTradList& list : l_.collections.savedLists) {
        lists.push_back(list.toJson());
    }
    Json profiles = Json::array();
    for (const set_builder::AccompanimentProfile& profile : l_.settings.accompanimentProfiles) {
        profiles.push_back(profile.toJson());
    }
    Json blocks = Json::array();
    for (const player::PlayerQueueBlock& block : queue) blocks.push_back(block.toJson());
    Json scores = Json::array();
    for (const library::Tune& tune : l_.library.importedTunes()) {
        // Imported tunes go in as complete records, since the catalogue references below do not
        // cover them.
        scores.push_back(library::UserAbcImport::storedRecord(tune));
    }
    Json references = Json::object();
    for (const QString& id : referenced) {
        // The current id is tried first and the legacy key second. The reference is filed under
        // the id as the exported data uses it, not under the id of the tune found, so that a
        // reader can look it up by the same text. An id that leads to no tune gets no reference
        // but stays in its own section.
        const library::Tune* tune = index.byId(id);
        if (tune == nullptr) tune = index.byLegacyKey(id);
        // Imported scores carry no catalogue ids; placeholders of missing tunes carry both.
        if (tune != nullptr && tune->catalogSettingId() && tune->catalogTuneId()) {
            references[exportText(id)] = data::backupCatalogReference(*tune);
        }
    }

    Json data = Json::object();
    data["created_utc"] = exportText(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    data["catalog_fingerprint"] = exportText(l_.catalogue.libraryVersionId());
    data["favorites"] = std::move(favoriteList);
    data["learning_levels"] = std::move(learningLevels);
    data["ratings"] = std::move(ratings);
    data["sets"] = std::move(sets);
    data["lists"] = std::move(lists);
    data["profiles"] = std::move(profiles);
    data["player_queue"] = std::move(blocks);
    // A braced list whose elements are pairs starting with a string becomes a JSON object, so this
    // is one object with two keys and not an array.
    data["player_modes"] = {
        {"repeat_mode", exportText(player::playerRepeatModeName(l_.player.playerRepeatMode))},
        {"order_mode", exportText(player::playerOrderModeName(l_.player.playerOrderMode))}};
    data["settings"] = std::move(settings);
    data["user_scores"] = std::move(scores);
    data["catalog_references"] = std::move(references);
    return data::PersonalBackup(std::move(data));
}

}  // namespace reelvane::state
