#include "core/state/persistence/state_writer.h"

#include <QFuture>
#include <QObject>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/data/reelvane_repository.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/practice/practice_session.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/library/data/user_abc_import.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

using config::PreferenceChange;
using config::PreferenceValue;

QString text(const json::Json& value) { return QString::fromStdString(json::dumpCompact(value)); }

PreferenceChange change(const char* key, PreferenceValue value) {
    return {QString::fromLatin1(key), std::move(value)};
}

json::Json optionalText(const std::optional<QString>& value) {
    return value ? json::Json(value->toStdString()) : json::Json(nullptr);
}

template <class Records>
QString jsonList(const Records& records) {
    json::Json list = json::Json::array();
    for (const auto& record : records) list.push_back(record.toJson());
    return text(list);
}

json::Json missingCatalogRecord(const library::Tune& tune) {
    json::Json record = json::Json::object();
    record["catalog_tune_id"] = optionalText(tune.catalogTuneId());
    record["catalog_setting_id"] = optionalText(tune.catalogSettingId());
    record["title"] = tune.title().toStdString();
    record["rhythm"] = tune.rhythm().toStdString();
    record["key"] = tune.key().toStdString();
    record["abc_hash"] = tune.abcHash().toStdString();
    record["x"] = tune.referenceNumber().toStdString();
    return record;
}

}  // namespace

StateWriter::StateWriter(Sources sources) : s_(sources), context_(std::make_unique<QObject>()) {}

StateWriter::~StateWriter() = default;

void StateWriter::commit(const std::vector<PreferenceChange>& changes) const {
    if (s_.context.preferences()->commit(changes)) return;
    for (const PreferenceChange& c : changes) {
        if (c.first == QLatin1String(keys::userAbc)) {
            throw StateError("Could not save imported scores.");
        }
    }
    throw StateError("Could not save " + changes.front().first.toStdString() + ".");
}

std::vector<PreferenceChange> StateWriter::defaultsChanges() const {
    return {change(keys::defaults, text(s_.settings.defaults.toJson()))};
}

std::vector<PreferenceChange> StateWriter::uiPreferenceChanges() const {
    const SettingsState& settings = s_.settings;
    std::vector<PreferenceChange> changes{
        change(keys::scoreMode, settings.scoreMode),
        change(keys::scoreFollow, settings.scoreFollow),
        change(keys::scoreAutoFullscreen, settings.autoFullscreen),
        change(keys::scoreAccents, settings.scoreAccents),
        change(keys::scoreAutoRepair, s_.playback.autoRepair()),
        change(keys::scorePreviewAutoplay, settings.autoplayPreview),
        change(keys::page, std::int64_t{settings.page}),
    };
    const SavedCollections& member = s_.collections;
    if (member.memberId) changes.push_back(change(keys::memberId, *member.memberId));
    if (member.memberName) changes.push_back(change(keys::memberName, *member.memberName));
    json::Json imported = json::Json::object();
    for (const auto& [from, to] : member.memberImportedSets) {
        json::appendMember(imported.get_ref<json::Json::object_t&>(), from.toStdString(),
                           to.toStdString());
    }
    changes.push_back(change(keys::memberImportedSets, text(imported)));
    return changes;
}

std::vector<PreferenceChange> StateWriter::collectionChanges() const {
    // The parts keep these keys unique, so members are appended without a key search.
    json::Json ratings = json::Json::object();
    for (const auto& [tuneId, stars] : s_.favorites.ratingOverrides) {
        json::appendMember(ratings.get_ref<json::Json::object_t&>(), tuneId.toStdString(), stars);
    }
    // Imported tunes and catalogue placeholders as the catalogue index lists them.
    const TuneCatalogIndex& index = s_.library.catalogIndex();
    json::Json userAbc = json::Json::array();
    json::Json missing = json::Json::array();
    for (const library::Tune& tune : index.importedTunes()) {
        userAbc.push_back(library::UserAbcImport::storedRecord(tune));
    }
    for (const library::Tune& tune : index.missingCatalogTunes()) {
        missing.push_back(missingCatalogRecord(tune));
    }
    std::vector<PreferenceChange> changes{
        change(keys::ratingOverrides, text(ratings)),
        change(keys::userAbc, text(userAbc)),
        change(keys::missingCatalog, text(missing)),
    };
    if (!s_.context.databaseAvailable()) {
        for (PreferenceChange& copy : collectionCopyChanges()) changes.push_back(std::move(copy));
    }
    return changes;
}

std::vector<PreferenceChange> StateWriter::collectionCopyChanges() const {
    QStringList favorites(s_.favorites.favorites.begin(), s_.favorites.favorites.end());
    std::sort(favorites.begin(), favorites.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return {change(keys::profiles, jsonList(s_.settings.accompanimentProfiles)),
            change(keys::favorites, favorites),
            change(keys::savedSets, jsonList(s_.collections.savedSets)),
            change(keys::savedLists, jsonList(s_.collections.savedLists))};
}

PreferenceChange StateWriter::learningLevelChange() const {
    json::Json levels = json::Json::object();
    for (const auto& [versionId, level] : s_.favorites.learningLevels) {
        if (s_.favorites.favorites.contains(versionId)) {
            json::appendMember(levels.get_ref<json::Json::object_t&>(), versionId.toStdString(),
                               library::name(level).toStdString());
        }
    }
    return change(keys::favoriteLearningLevels, text(levels));
}

data::RepositorySnapshot StateWriter::repositorySnapshot() const {
    return data::RepositorySnapshot(s_.favorites.favorites, s_.collections.savedSets,
                                    s_.collections.savedLists, s_.settings.accompanimentProfiles);
}

QFuture<void> StateWriter::writeDefaults() {
    if (s_.context.preferences() != nullptr) commit(defaultsChanges());
    return QtFuture::makeReadyFuture();
}

QFuture<void> StateWriter::writeUiPreferences() {
    if (s_.context.preferences() != nullptr) commit(uiPreferenceChanges());
    return QtFuture::makeReadyFuture();
}

QFuture<void> StateWriter::writeCollections() {
    if (s_.context.preferences() == nullptr) return QtFuture::makeReadyFuture();
    std::vector<PreferenceChange> changes = collectionChanges();
    if (!s_.context.databaseAvailable()) {
        changes.push_back(learningLevelChange());
        commit(changes);
        return QtFuture::makeReadyFuture();
    }
    commit(changes);
    return thenRun(context_.get(), s_.repository.replaceAll(repositorySnapshot()), [this] {
        commit({learningLevelChange()});
        return QtFuture::makeReadyFuture();
    });
}

QFuture<void> StateWriter::writePersistentState() {
    if (s_.context.preferences() == nullptr) return QtFuture::makeReadyFuture();
    writeDefaults();
    writeUiPreferences();
    return thenRun(context_.get(), writeCollections(), [this] {
        const auto& workspace = s_.practice.workspaceWriter;
        return workspace ? workspace() : QtFuture::makeReadyFuture();
    });
}

}  // namespace reelvane::state
