#include "core/state/settings/dance_tempo_restore.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string_view>

#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/settings/settings_state.h"
#include "core/state/stored_preferences.h"
#include "core/state/stored_records.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

using Json = nlohmann::ordered_json;

QString key(const char* name) { return QString::fromLatin1(name); }

/// The stored value as JSON, whatever its kind; null when absent.
Json storedJson(const config::PreferenceStore& store, const char* name) {
    const auto value = store.get(key(name));
    if (!value) return nullptr;
    return std::visit(
        [](const auto& held) -> Json {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, QString>) {
                return held.toStdString();
            } else if constexpr (std::is_same_v<Held, QStringList>) {
                Json list = Json::array();
                for (const QString& item : held) list.push_back(item.toStdString());
                return list;
            } else {
                return held;
            }
        },
        *value);
}

/// The object a text holds; nothing for a missing text, malformed JSON or another value.
std::optional<Json> decodeObject(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    try {
        Json value = json::parse(*text);
        if (value.is_object()) return value;
    } catch (const ReelVaneError&) {
    }
    return std::nullopt;
}

/// A number (integer or real) that is finite and above 0; text never counts.
std::optional<double> validTempo(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double bpm = value.get<double>();
    if (!std::isfinite(bpm) || bpm <= 0.0) return std::nullopt;
    return bpm;
}

/// The stored tempo table read member by member, as the stored lists are read: the members
/// that read, as an object; nothing for a missing text or one that opens no object. Adds to
/// `unusable` each damaged stretch and each known member of the wrong kind (a family's tempo
/// that is no valid tempo, a profile name that is no text, a revision that is no number).
std::optional<Json> readTempoTable(const std::optional<QString>& text, int& unusable) {
    if (!text) return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    StoredMemberObject read =
        readStoredMemberObject(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    unusable += read.unreadable;
    if (read.members.empty() && read.unreadable > 0) return std::nullopt;
    Json table = Json::object();
    for (auto& [name, value] : read.members) {
        bool usable = true;
        if (name == "_profile_version") {
            usable = value.is_string();
        } else if (name == "_product_defaults_revision") {
            usable = value.is_number();
        } else {
            for (const auto& family : audio::DanceBpmDefaults::familyLabels) {
                if (family.family == QString::fromStdString(name)) usable = validTempo(value).has_value();
            }
        }
        if (!usable) {
            ++unusable;
            continue;
        }
        table[name] = std::move(value);
    }
    return table;
}

void checkedWrite(config::PreferenceStore& store, const char* name,
                  const config::PreferenceValue& value) {
    if (!store.set(key(name), value)) {
        throw StateError("Could not save dance tempo migration.");
    }
}

}  // namespace

void restoreDanceTempoDefaults(config::PreferenceStore& store, SettingsState& settings,
                               StateContext* context) {
    const StoredPreferences read(store);
    const std::optional<QString> presetName = read.text(keys::danceTempoPreset);
    std::optional<QString> stored = read.text(keys::danceDefaultBpms);
    Json jig = storedJson(store, keys::jigReferenceBpm);
    const bool complete = read.isTrue(keys::danceTempoMigrationComplete);

    const std::optional<Json> savedCopy =
        complete ? std::nullopt : decodeObject(read.text(keys::danceTempoMigrationOriginal));
    if (savedCopy) {
        // A member of any other kind than text would end every later start the same way,
        // since the copy is never rewritten: it reads as null.
        const auto bpms = savedCopy->find("dance_bpms");
        stored = bpms != savedCopy->end() && bpms->is_string()
                     ? std::optional<QString>(QString::fromStdString(bpms->get<std::string>()))
                     : std::nullopt;
        const auto jigMember = savedCopy->find("jig_bpm");
        jig = jigMember != savedCopy->end() ? *jigMember : Json(nullptr);
    }

    // Member by member: a damaged tempo costs only itself. The key's own text, when it is
    // what was read, is kept aside before anything below writes over it, and the user is told.
    int unusable = 0;
    const std::optional<Json> decoded = readTempoTable(stored, unusable);
    if (!savedCopy && context != nullptr) {
        UnreadRecords unread(keys::danceDefaultBpms, storedText(store, keys::danceDefaultBpms));
        unread.add(unusable);
        unread.report(*context);
    }
    const std::optional<double> legacyJig = validTempo(jig);
    bool legacy = legacyJig.has_value();
    if (decoded) {
        for (const auto& family : audio::DanceBpmDefaults::familyLabels) {
            const auto member = decoded->find(family.family.toString().toStdString());
            legacy = legacy || (member != decoded->end() && validTempo(*member));
        }
    }

    if ((presetName && !savedCopy) || !legacy) {
        settings.danceTempoPreset = presetName ? audio::danceTempoPresetFromName(*presetName)
                                                     .value_or(audio::DanceTempoPreset::standard)
                                               : audio::DanceTempoPreset::standard;
        settings.danceBpmDefaults =
            decoded ? audio::DanceBpmDefaults::restoreExact(*decoded) : audio::DanceBpmDefaults();
        if (!presetName) {
            checkedWrite(store, keys::danceTempoPreset,
                         audio::danceTempoPresetName(audio::DanceTempoPreset::standard));
        }
        return;
    }

    if (!savedCopy) {
        Json copy = Json::object();
        copy["dance_bpms"] = stored ? Json(stored->toStdString()) : Json(nullptr);
        copy["jig_bpm"] = jig;
        checkedWrite(store, keys::danceTempoMigrationOriginal,
                     QString::fromStdString(json::dumpCompact(copy)));
    }
    settings.danceBpmDefaults =
        audio::DanceBpmDefaults::restoreExact(decoded.value_or(Json(nullptr)), legacyJig);
    checkedWrite(store, keys::danceDefaultBpms,
                 QString::fromStdString(json::dumpCompact(settings.danceBpmDefaults.toJson())));
    checkedWrite(store, keys::danceTempoPreset,
                 audio::danceTempoPresetName(audio::DanceTempoPreset::custom));
    checkedWrite(store, keys::danceTempoMigrationComplete, true);
    settings.danceTempoPreset = audio::DanceTempoPreset::custom;
}

}  // namespace reelvane::state
