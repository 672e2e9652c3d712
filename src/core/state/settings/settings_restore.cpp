/*
 * Rebuilds the settings, collections and practice state from the preference store and repairs some
 * stored values on the way. restorePersistentState runs the steps in a fixed order because later
 * ones read what earlier ones set: the harmony profile comes before the defaults, and the defaults
 * before the style that falls back on them. A missing or unknown choice takes a default, mostly
 * without being written back. Lists and keyed records are read entry by entry, so a damaged entry
 * costs only itself; losses are counted in UnreadRecords and reported per key. Tunes are resolved
 * through the library during the restore.
 */
#include "core/state/settings/settings_restore.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/json.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/managed_order.h"
#include "core/state/practice/practice_session.h"
#include "core/state/settings/default_ensemble_migrations.h"
#include "core/state/settings/factory_accompaniment.h"
#include "core/state/settings/settings_state.h"
#include "core/state/startup/library_loader.h"
#include "core/state/state_context.h"
#include "core/state/stored_preferences.h"
#include "core/state/stored_records.h"
#include "features/thesession_import/domain/thesession_member_data.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

using config::PreferenceChange;
using json::Json;
using set_builder::TradSet;

constexpr int kValidLowCuts[] = {100, 150, 200, 250, 300};
constexpr int kValidCountIns[] = {0, 1, 2, 4};

// The value stays 64-bit for the comparison, so 4294967396, which cut to 32 bits would be 100,
// does not pass for 100. Callers narrow it only after a match.
template <std::size_t N>
bool restoreIsOneOf(std::int64_t value, const int (&valid)[N]) {
    return std::find(std::begin(valid), std::end(valid), value) != std::end(valid);
}

bool restoreIsOneOf(const std::optional<QString>& text, std::initializer_list<const char*> valid) {
    // A missing text matches nothing; callers rely on this when they dereference the optional
    // after a match.
    if (!text) return false;
    return std::any_of(valid.begin(), valid.end(),
                       [&](const char* name) { return *text == QLatin1String(name); });
}

/// The enumeration value whose stored name is `text`, by `lookup`; none for a missing text.
template <class Lookup>
auto restoreNamed(const std::optional<QString>& text, Lookup lookup)
    -> decltype(lookup(QString())) {
    // Missing and unknown texts both end as an empty optional, so one value_or at the caller
    // covers the two cases.
    if (!text) return std::nullopt;
    return lookup(*text);
}

QString restoreKey(const char* key) { return QString::fromLatin1(key); }

// readToneBalance accepts only the names of these modes; a mode left out here would be counted as
// unusable and dropped from the stored balance.
constexpr performance::ToneBalanceMode kToneBalanceModes[] = {
    performance::ToneBalanceMode::flat, performance::ToneBalanceMode::session,
    performance::ToneBalanceMode::custom};

/// Whether `text` is whole JSON of another kind than an object.
bool isJsonOfAnotherKind(const QString& text) {
    try {
        return !json::parse(text).is_object();
    } catch (const std::exception&) {
        // Broken text is not another kind: [1] gives true, while an object cut off in the middle
        // gives false and lets the caller fall back to the default balance.
        return false;
    }
}

}  // namespace

SettingsRestore::SettingsRestore(Links links) : l_(std::move(links)) {}

// The prefix must end in a zero, because fromUtf16 finds its length by itself.
void SettingsRestore::warnAbout(const char16_t* prefix, const std::exception& error) {
    l_.context.warn(QString::fromUtf16(prefix) + QString::fromUtf8(error.what()));
}

void SettingsRestore::restoreOnboardingState(const config::PreferenceStore& store) {
    // The qualifier is needed: inside this class the plain name would find the member function and
    // not the free one.
    l_.settings.onboarding = state::restoreOnboardingState(store);
}

// Without a store nothing is touched and the state keeps the values it has. The steps below assume
// a store, and several fetch it again from the context without a check.
void SettingsRestore::restorePersistentState() {
    config::PreferenceStore* store = l_.context.preferences();
    if (store == nullptr) return;
    const StoredPreferences stored(*store);
    restoreOnboardingState(*store);
    restoreGeneral(stored);
    restoreSound(*store, stored);
    restoreMember(*store, stored);
    restorePracticeAids(*store, stored);
    // Needs the fields that restoreSound has filled, so it cannot move above it.
    handSoundToPlayback(stored);
    // Must come before restoreDefaults, which derives a missing richness from this profile. That
    // step may also replace the profile, and therefore passes it to the score assets a second
    // time.
    l_.settings.harmonyProfile =
        harmony::harmonyProfileFromName(stored.text(keys::harmonyProfile).value_or(QString()));
    passHarmonyProfile();
    restoreRatings(*store);
    restoreScoreView(stored);
    restoreDefaults(*store, stored);
    // Falls back on the ensemble of the defaults, so it has to see them after their upgrades.
    restoreStyleFromDefaults(stored);
    restoreProfiles(stored);
    restoreFavorites(stored);
    restoreSavedSets(stored);
    restoreSavedLists(stored);
    // An optional hook, called when the defaults, profiles, favourites and saved collections are
    // already in place.
    if (restorePlayerState) restorePlayerState();
    restoreWorkspace(*store);
    // Comes last because the lists are restored in their stored order; the sorted order is set in
    // memory only.
    sortManagedCollections();
}

void SettingsRestore::restoreGeneral(const StoredPreferences& stored) {
    SettingsState& s = l_.settings;
    // Kept as the stored text; unlike the choices below it is not matched against a list of names.
    s.scoreMode = stored.text(keys::scoreMode).value_or(QStringLiteral("staff"));
    s.appLanguage = appLanguageFromStorage(stored.text(keys::language));
    s.appAppearance =
        restoreNamed(stored.text(keys::appearance), appearanceFromName).value_or(AppAppearance::light);
    s.librarySort = restoreNamed(stored.text(keys::librarySort), librarySortFromName)
                        .value_or(LibrarySort::alphabetical);
}

void SettingsRestore::restoreSound(config::PreferenceStore& store, const StoredPreferences& stored) {
    SettingsState& s = l_.settings;
    // The expression boost is retired: always 0, and any other stored value is reset.
    s.midiExpressionBoost = 0;
    // An empty optional also differs from 0, so a missing key or a value of another kind is
    // written as 0 too.
    if (stored.integer(keys::midiExpressionBoost) != 0) {
        store.set(restoreKey(keys::midiExpressionBoost), std::int64_t{0});
    }
    const std::optional<std::int64_t> lowCut = stored.integer(keys::lowCutHz);
    // A stored value outside the list is not rounded to a neighbour: 120 gives 100, and so does
    // 290. The stored value itself is left as it is.
    s.lowCutHz = lowCut && restoreIsOneOf(*lowCut, kValidLowCuts) ? static_cast<int>(*lowCut) : 100;
    s.cc93Enabled = stored.boolean(keys::cc93Enabled).value_or(true);
    // The output profile is always chosen automatically.
    s.audioOutputProfile = playback::AudioOutputProfile::autoDetect;
    // A missing text differs from "auto" as well, so the key is written at the first restore and
    // left alone afterwards.
    if (stored.text(keys::audioOutputProfile) != QStringLiteral("auto")) {
        store.set(restoreKey(keys::audioOutputProfile), QStringLiteral("auto"));
    }
    s.reverbRoom = playback::reverbRoomFromStorage(stored.text(keys::reverbRoom).value_or(QString()));
    s.playerAmbience = restoreNamed(stored.text(keys::playerAmbience), playback::playerAmbienceFromName)
                           .value_or(PlayerAmbience::off);
    s.reverbStrength =
        playback::reverbStrengthFromStorage(stored.text(keys::reverbStrength).value_or(QString()));
    restoreToneBalance(store);
}

namespace {

/// The tone balance as stored, read member by member: the members that read, as an object,
/// the custom gains read gain by gain when their member was cut; nothing for a text that
/// opens no object. Adds to `unusable` each damaged stretch and each member of the wrong kind.
std::optional<Json> readToneBalance(const QString& text, int& unusable) {
    // Must live until the function ends: whole and gains are only views into these bytes.
    const QByteArray utf8 = text.toUtf8();
    const std::string_view whole(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    StoredMemberObject read = readStoredMemberObject(whole);
    // Nothing could be read and something was lost, so there is no object to return. An empty but
    // intact object has no losses and goes on as an object without members.
    if (read.members.empty() && read.unreadable > 0) {
        unusable += read.unreadable;
        return std::nullopt;
    }
    Json balance = Json::object();
    for (auto& [name, value] : read.members) balance[name] = std::move(value);
    int damaged = read.unreadable;
    // Looks for the gains by hand only if something was damaged and the member did not survive; an
    // intact text without custom gains skips this.
    if (damaged > 0 && !balance.contains("custom_gains")) {
        // The gains are one member holding many: a damage inside it costs only the gains it
        // touched. They run from their opening brace to the end, less the closing one.
        std::string_view gains;
        // Takes the first place where the quoted name occurs.
        const std::size_t name = whole.find("\"custom_gains\"");
        if (name != std::string_view::npos) {
            gains = whole.substr(name + std::strlen("\"custom_gains\""));
            const auto trimFront = [&gains] {
                while (!gains.empty() && std::isspace(static_cast<unsigned char>(gains.front()))) {
                    gains.remove_prefix(1);
                }
            };
            trimFront();
            // Only a colon after the name makes it a member; if the same text stands there as a
            // value, the search gives up and nothing is recovered.
            if (!gains.empty() && gains.front() == ':') {
                gains.remove_prefix(1);
                trimFront();
            } else {
                gains = {};
            }
        }
        while (!gains.empty() && std::isspace(static_cast<unsigned char>(gains.back()))) {
            gains.remove_suffix(1);
        }
        // Two closing braces at the end belong to the gains and to the outer object; the outer one
        // is removed so that the gains end with their own. A text cut off earlier is passed on as
        // it is.
        if (gains.ends_with("}}")) gains.remove_suffix(1);
        // The same tolerant reader is used one level down, so each program's list that still reads
        // is recovered.
        if (!gains.empty() && gains.front() == '{') {
            StoredMemberObject inner = readStoredMemberObject(gains);
            Json recovered = Json::object();
            for (auto& [program, list] : inner.members) recovered[program] = std::move(list);
            balance["custom_gains"] = std::move(recovered);
            // The cut member counted once above; what the gains lost counts instead.
            damaged = std::max(1, damaged - 1 + inner.unreadable);
        }
    }
    unusable += damaged;
    if (const auto mode = balance.find("mode"); mode != balance.end()) {
        // The kind is tested first because get_ref throws for a value that is not a string.
        const bool named = mode->is_string() &&
                           std::any_of(std::begin(kToneBalanceModes), std::end(kToneBalanceModes),
                                       [&mode](performance::ToneBalanceMode known) {
                                           return performance::toneBalanceModeName(known).toStdString() ==
                                                  mode->get_ref<const std::string&>();
                                       });
        if (!named) {
            ++unusable;
            // Removed so that fromJson does not meet a mode it cannot name; the other members
            // stay.
            balance.erase(mode);
        }
    }
    if (const auto gains = balance.find("custom_gains"); gains != balance.end()) {
        // Gains of another kind cannot be split into entries, so the whole member goes and counts
        // as one loss.
        if (!gains->is_object()) {
            ++unusable;
            balance.erase(gains);
        } else {
            for (auto it = gains->begin(); it != gains->end();) {
                // One entry that is not a number drops the program's whole list, while an empty
                // list passes, since all_of is true for no elements.
                const bool numbers = it->is_array() &&
                                     std::all_of(it->begin(), it->end(),
                                                 [](const Json& gain) { return gain.is_number(); });
                if (numbers) {
                    ++it;
                } else {
                    ++unusable;
                    // erase returns the next entry, which is why only the other branch advances
                    // the iterator.
                    it = gains->erase(it);
                }
            }
        }
    }
    return balance;
}

}  // namespace

void SettingsRestore::restoreToneBalance(const config::PreferenceStore& store) {
    SettingsState& s = l_.settings;
    const std::optional<QString> text = storedText(store, keys::toneBalance);
    // A missing key: the session balance without custom gains.
    if (!text) {
        s.toneBalanceSettings = performance::ToneBalanceSettings();
        return;
    }
    // Member by member: a damaged or mistyped member costs only itself; the stored text is
    // kept aside before anything writes over it, and the user is told.
    UnreadRecords unread(keys::toneBalance, text);
    // Counted separately from the result, because an object with losses is still used and its
    // losses are still reported.
    int unusable = 0;
    const std::optional<Json> balance = readToneBalance(*text, unusable);
    unread.add(unusable);
    // A partly read object is still applied; a text that is no JSON at all gives the default
    // balance.
    if (balance) {
        s.toneBalanceSettings = performance::ToneBalanceSettings::fromJson(*balance);
    } else if (!isJsonOfAnotherKind(*text)) {
        s.toneBalanceSettings = performance::ToneBalanceSettings();
    }
    // Valid JSON of another kind than an object leaves the settings as they are.
    unread.report(l_.context);
}

void SettingsRestore::restoreMember(config::PreferenceStore& store,
                                    const StoredPreferences& stored) {
    // A missing or unknown mode opens the practice side, the same value the reset stores.
    l_.practice.mainMode = restoreNamed(stored.text(keys::mainMode), playback::mainModeFromName)
                               .value_or(MainMode::practice);
    SavedCollections& member = l_.collections;
    member.memberId = stored.text(keys::memberId);
    member.memberName = stored.text(keys::memberName);
    // A name stored whole by an earlier version is kept as an import keeps it now, and stored
    // so: megabytes of it would be laid out on every opening of Settings and rewritten with
    // every preference write.
    if (member.memberName) {
        QString bounded = thesession_import::boundedMemberName(*member.memberName);
        // Written back only if the bound shortened or changed the name, so a name already bounded
        // causes no write at later starts.
        if (bounded != *member.memberName) {
            store.set(restoreKey(keys::memberName), bounded);
            member.memberName = std::move(bounded);
        }
    }
    // Emptied first, so that a repeated restore does not add the same pairs again.
    member.memberImportedSets.clear();
    // Member by member: a damaged or mistyped member costs only itself, and is kept aside.
    UnreadRecords unread(keys::memberImportedSets, storedText(store, keys::memberImportedSets));
    const StoredMemberObject read = readStoredMemberObject(store, keys::memberImportedSets);
    unread.add(read.unreadable);
    for (const auto& [from, to] : read.members) {
        // The target of an imported set has to be a text; any other value is counted as unread and
        // the remaining pairs are still taken.
        if (!to.is_string()) {
            unread.add();
            continue;
        }
        member.memberImportedSets.emplace_back(QString::fromStdString(from), json::asText(to));
    }
    unread.report(l_.context);
}

void SettingsRestore::restorePracticeAids(config::PreferenceStore& store,
                                          const StoredPreferences& stored) {
    SettingsState& s = l_.settings;
    // Presence is asked apart from the value: a bar count of the wrong kind still counts as
    // stored, gives 0 and does not fall back to the older beats.
    const bool barsStored = stored.contains(keys::countInBars);
    const std::optional<std::int64_t> bars = stored.integer(keys::countInBars);
    s.practiceMetronomeEnabled = stored.isTrue(keys::metronomeEnabled);
    s.practiceMetronomeVolume =
        playback::metronomeVolumeFromStorage(stored.text(keys::metronomeVolume).value_or(QString()));
    l_.playback.configurePracticeMetronome(s.practiceMetronomeEnabled, s.practiceMetronomeVolume);

    if (barsStored) {
        // Only the listed counts are accepted, so a stored 3 becomes 0 and not 2 or 4.
        s.practiceCountInBars =
            bars && restoreIsOneOf(*bars, kValidCountIns) ? static_cast<int>(*bars) : 0;
        return;
    }
    // Older releases stored the count-in in beats; any count-in becomes two bars.
    const std::optional<std::int64_t> beats = stored.integer(keys::countInBeats);
    // A stored 4 beats becomes 2 bars, and so does any other value except 0; no stored beats means
    // no count-in.
    s.practiceCountInBars = beats && *beats != 0 ? 2 : 0;
    // Writing the bars makes the next start take the branch above. Without stored beats nothing is
    // written, and the key stays missing.
    if (beats) store.set(restoreKey(keys::countInBars), std::int64_t{s.practiceCountInBars});
}

// Reads the human feel and the dynamic range into their fields, then passes on the sound values
// that restoreSound left there. The two values read here are not sent to the playback port.
void SettingsRestore::handSoundToPlayback(const StoredPreferences& stored) {
    SettingsState& s = l_.settings;
    s.ensembleHumanFeel =
        restoreNamed(stored.text(keys::ensembleHumanFeel), performance::ensembleHumanFeelFromName)
            .value_or(performance::EnsembleHumanFeel::session);
    s.dynamicRange = restoreNamed(stored.text(keys::dynamicRange), performance::dynamicRangeFromName)
                         .value_or(performance::DynamicRange::medium);
    // In this order; none is awaited.
    PlaybackPort& playback = l_.playback;
    // The constant 0 repeats what restoreSound put in the field, whatever value was stored.
    playback.setMidiExpressionBoost(0);
    playback.setLowCutFrequency(s.lowCutHz);
    playback.setCc93Enabled(s.cc93Enabled);
    playback.setAudioOutputProfile();
    playback.setReverbStrength(s.reverbStrength);
    playback.setReverbRoom(s.reverbRoom);
    playback.setToneBalanceSettings(s.toneBalanceSettings);
}

void SettingsRestore::passHarmonyProfile() {
    // The score assets are optional; without them the profile is still kept in the settings.
    if (l_.scoreAssets) l_.scoreAssets->setHarmonyProfile(l_.settings.harmonyProfile);
}

// Replaces the ratings held with the stored ones, so a repeated restore adds no duplicates, and a
// store without ratings leaves the list empty.
void SettingsRestore::restoreRatings(const config::PreferenceStore& store) {
    std::vector<std::pair<QString, int>>& overrides = l_.favorites.ratingOverrides;
    overrides.clear();
    // Member by member: a damaged rating costs only itself.
    UnreadRecords unread(keys::ratingOverrides, storedText(store, keys::ratingOverrides));
    const StoredMemberObject read = readStoredMemberObject(store, keys::ratingOverrides);
    unread.add(read.unreadable);
    overrides.reserve(read.members.size());
    for (const auto& [tune, value] : read.members) {
        // Tested before the conversion below, which throws for anything that is not a number.
        if (!value.is_number()) {
            unread.add();
            continue;
        }
        // Clamped before the cut, so that no stored number overflows the integer.
        const double stars = std::clamp(value.get<double>(), 0.0, 5.0);
        // Fractions are cut and not rounded: 4.7 gives 4, 9 gives 5 and -2 gives 0.
        overrides.emplace_back(QString::fromStdString(tune), static_cast<int>(std::trunc(stars)));
    }
    unread.report(l_.context);
}

void SettingsRestore::restoreScoreView(const StoredPreferences& stored) {
    SettingsState& s = l_.settings;
    // Following the score and the automatic repair are on unless stored as off; the flags read
    // with isTrue are off unless stored as on. The reset stores the same defaults.
    s.scoreFollow = stored.boolean(keys::scoreFollow).value_or(true);
    s.autoFullscreen = stored.isTrue(keys::scoreAutoFullscreen);
    s.scoreAccents = stored.isTrue(keys::scoreAccents);
    l_.playback.setAutoRepair(stored.boolean(keys::scoreAutoRepair).value_or(true));
    s.autoplayPreview = stored.isTrue(keys::scorePreviewAutoplay);
    // Kept as stored; only held to the integer's range.
    s.page = static_cast<int>(std::clamp<std::int64_t>(stored.integer(keys::page).value_or(0),
                                                        std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max()));
}

// Reads the defaults, runs the upgrades on them, brings richness and harmony profile into line,
// and stores all changes in one commit. Needs the harmony profile that restorePersistentState read
// before.
void SettingsRestore::restoreDefaults(config::PreferenceStore& store,
                                      const StoredPreferences& stored) {
    SettingsState& s = l_.settings;
    const bool storedDefaults = stored.contains(keys::defaults);
    bool richnessStored = false;
    // False only while stored defaults that do not read could not be kept aside: they then
    // stay where they are, and this restore writes no defaults over them.
    bool brokenDefaultsKept = true;
    if (storedDefaults) {
        try {
            const Json value = json::parse(store.getString(restoreKey(keys::defaults)).value_or(QString()));
            json::asObject(value, "stored defaults");
            // Noted from the raw JSON, because the parsed set holds some richness whether or not
            // one was stored.
            richnessStored = value.contains("accompaniment_richness");
            s.defaults = TradSet::fromJson(
                value,
                [this](const QString& path, int index, const QString& reference) {
                    return l_.library.resolveTune(path, index, reference);
                },
                [this](const QString& warning) { l_.context.warn(warning); });
        } catch (const std::exception& error) {
            // The defaults held so far stay in use if reading fails; the result decides whether
            // the commit at the end may replace the stored value.
            brokenDefaultsKept = keepBrokenDefaults(store, error);
        }
    }

    // The second argument tells the upgrades that no defaults were stored at all; unreadable ones
    // still count as stored.
    DefaultEnsembleMigrations::Outcome outcome = DefaultEnsembleMigrations::run(
        s.defaults, !storedDefaults,
        [&stored](const char* marker) { return stored.isTrue(marker); });
    s.defaults = std::move(outcome.defaults);

    // The richness of the defaults and the harmony profile follow each other.
    if (!richnessStored) {
        TradSet::Fields f = s.defaults.fields();
        // With no stored richness the harmony profile decides: normal gives session and rich gives
        // rich. The result is marked as changed so that it is stored and the next start takes the
        // other branch.
        f.accompanimentRichness = FactoryAccompaniment::richnessForHarmony(s.harmonyProfile);
        s.defaults = TradSet(std::move(f));
        outcome.changed = true;
    } else if (s.harmonyProfile != harmony::HarmonyProfile::legacy) {
        // A stored richness wins over the stored profile. The legacy profile is exempt because no
        // richness maps back to it, and it would be lost here at the first start.
        s.harmonyProfile = FactoryAccompaniment::harmonyForRichness(s.defaults.accompanimentRichness());
    }
    passHarmonyProfile();

    // The markers of the steps that ran and the defaults they produced are stored together,
    // so a start ended in between leaves neither and the upgrades run again.
    std::vector<PreferenceChange> changes;
    // Collected even if the defaults did not change, so that a step which found nothing to do is
    // still marked as run.
    for (const QString& marker : outcome.markersRun) changes.emplace_back(marker, true);
    try {
        if (outcome.changed) {
            changes.emplace_back(restoreKey(keys::defaults),
                                 QString::fromStdString(json::dumpCompact(s.defaults.toJson())));
        }
    } catch (const std::exception&) {
        // Defaults that cannot be written keep their markers unset too; the next start retries.
        return;
    }
    // If the broken defaults could not be kept aside, neither markers nor defaults are stored: the
    // ones in memory serve this run, and the next start tries again with the same stored value.
    if (!changes.empty() && brokenDefaultsKept) store.commit(changes);
}

// Returns whether the stored defaults may be overwritten: true once a copy exists or if there is
// nothing to copy, false if the copy failed.
bool SettingsRestore::keepBrokenDefaults(config::PreferenceStore& store,
                                         const std::exception& error) {
    const QString key = restoreKey(keys::defaults);
    const std::optional<config::PreferenceValue> value = store.get(key);
    if (!value) return true;
    const QString* text = std::get_if<QString>(&*value);
    // A text is copied as it stands; a value of another kind, such as a number, has no text of its
    // own and is kept as an encoded preference together with its key.
    const QString kept =
        text != nullptr ? *text
                        : QString::fromUtf8(config::detail::encodePreferences({{key, *value}}));
    const std::optional<QString> path = store.keepAside(key, kept);
    const QString reason = QString::fromUtf8(error.what());
    if (path) {
        // Both outcomes go to the log and to the user; only this one can name the place of the
        // copy.
        qWarning().noquote() << "ReelVane settings failed: unreadable " + key + " (" + reason +
                                    ") kept at " + *path;
        l_.context.warn(QString::fromUtf16(brokenDefaults) + reason +
                        QString::fromUtf16(keptAsideSuffix).arg(*path));
    } else {
        qWarning().noquote() << "ReelVane settings failed: unreadable " + key + " (" + reason +
                                    ") could not be kept aside; left in place";
        warnAbout(brokenDefaults, error);
    }
    return path.has_value();
}

// A style the user chose comes first, and the one in the defaults fills the gap, so this has to
// run after restoreDefaults has finished its upgrades.
void SettingsRestore::restoreStyleFromDefaults(const StoredPreferences& stored) {
    SettingsState& s = l_.settings;
    s.hornpipeSwing = restoreNamed(stored.text(keys::hornpipeSwing), set_builder::hornpipeSwingFromName)
                          .value_or(s.defaults.hornpipeSwing());
    const std::optional<QString> density = stored.text(keys::ensembleDensity);
    // An unknown density counts like a missing one. The dereference below is reached only for a
    // text that matched.
    s.ensembleDensity = restoreIsOneOf(density, {"sparse", "session", "full"})
                            ? *density
                            : s.defaults.ensembleDensity();
    const std::optional<QString> style = stored.text(keys::performanceStyle);
    s.performanceStyle = restoreIsOneOf(style, {"plain", "natural", "session"})
                             ? *style
                             : s.defaults.performanceStyle();
}

void SettingsRestore::restoreProfiles(const StoredPreferences&) {
    std::vector<set_builder::AccompanimentProfile> profiles;
    // Not checked here: restorePersistentState has already returned if there is no store.
    const config::PreferenceStore& store = *l_.context.preferences();
    UnreadRecords unread(keys::profiles, storedText(store, keys::profiles));
    const StoredRecordList read = readStoredRecordList(store, keys::profiles);
    unread.add(read.unreadable);
    for (const Json& item : read.records) {
        try {
            profiles.push_back(set_builder::AccompanimentProfile::fromJson(item));
        } catch (const std::exception& error) {
            // Each broken profile gives its own warning and is also counted for the closing
            // report, while the readable ones around it are kept.
            warnAbout(brokenProfile, error);
            unread.add();
        }
    }
    // Replaces the list held as a whole, so a store without readable profiles leaves it empty.
    l_.settings.accompanimentProfiles = std::move(profiles);
    unread.report(l_.context);
}

void SettingsRestore::restoreFavorites(const StoredPreferences& stored) {
    OrderedKeySet& favorites = l_.favorites.favorites;
    favorites.clear();
    QStringList versionIds;
    // The usual case, a list of nothing but texts, is taken directly and has no losses to count.
    if (const std::optional<QStringList> list = stored.textList(keys::favorites)) {
        versionIds = *list;
    } else if (stored.contains(keys::favorites)) {
        // A list with something besides texts is stored as its JSON text: each text in it is
        // a favourite, and the rest is kept aside before a write, as is a value of another
        // kind.
        const config::PreferenceStore& store = *l_.context.preferences();
        UnreadRecords unread(keys::favorites, storedText(store, keys::favorites));
        const StoredRecordList read = readStoredRecordList(store, keys::favorites);
        unread.add(read.unreadable);
        for (const Json& item : read.records) {
            if (item.is_string()) {
                versionIds << json::asText(item);
            } else {
                unread.add();
            }
        }
        unread.report(l_.context);
    }
    for (const QString& versionId : versionIds) {
        const std::optional<library::Tune> tune = l_.library.resolveTuneVersion(versionId);
        // Stored version ids become tune ids where the library knows the version. An unknown one
        // is kept as stored, so a favourite is not lost because its tune is absent.
        favorites.push_back(tune ? tune->id() : versionId);
    }
}

// Runs like the profiles, but a set needs the library to find its tunes, and warnings from inside
// a readable set go to the context without the set being dropped.
void SettingsRestore::restoreSavedSets(const StoredPreferences&) {
    const TradSet::TuneResolver resolver = [this](const QString& path, int index,
                                                  const QString& reference) {
        return l_.library.resolveTune(path, index, reference);
    };
    const TradSet::WarningSink sink = [this](const QString& warning) { l_.context.warn(warning); };
    std::vector<set_builder::SavedTradSet> sets;
    const config::PreferenceStore& store = *l_.context.preferences();
    UnreadRecords unread(keys::savedSets, storedText(store, keys::savedSets));
    const StoredRecordList read = readStoredRecordList(store, keys::savedSets);
    unread.add(read.unreadable);
    for (const Json& item : read.records) {
        try {
            // Throws for a record that is no object, so it takes the same path as a set whose
            // content does not read.
            json::asObject(item, "saved set");
            sets.push_back(set_builder::SavedTradSet::fromJson(item, resolver, sink));
        } catch (const std::exception& error) {
            warnAbout(brokenSavedSet, error);
            unread.add();
        }
    }
    l_.collections.savedSets = std::move(sets);
    unread.report(l_.context);
}

// Lists are read without a tune resolver or a warning sink; a list either reads or is counted as
// lost.
void SettingsRestore::restoreSavedLists(const StoredPreferences&) {
    std::vector<set_builder::SavedTradList> lists;
    const config::PreferenceStore& store = *l_.context.preferences();
    UnreadRecords unread(keys::savedLists, storedText(store, keys::savedLists));
    const StoredRecordList read = readStoredRecordList(store, keys::savedLists);
    unread.add(read.unreadable);
    for (const Json& item : read.records) {
        try {
            json::asObject(item, "saved list");
            lists.push_back(set_builder::SavedTradList::fromJson(item));
        } catch (const std::exception& error) {
            warnAbout(brokenSavedList, error);
            unread.add();
        }
    }
    l_.collections.savedLists = std::move(lists);
    unread.report(l_.context);
}

void SettingsRestore::restoreWorkspace(const config::PreferenceStore& store) {
    const QString key = restoreKey(keys::practiceWorkspace);
    // Without a stored workspace the one held stays.
    if (!store.contains(key)) return;
    try {
        Json value = json::parse(store.getString(key).value_or(QString()));
        json::asObject(value, "practice workspace");
        // Only parsed and parked here as an immutable shared value; nothing in this step applies
        // it to the practice state.
        l_.practice.pendingWorkspace = std::make_shared<const Json>(std::move(value));
    } catch (const std::exception& error) {
        // On failure the workspace held before stays, since the assignment above is reached only
        // after parsing and the object check have succeeded.
        warnAbout(brokenWorkspace, error);
        UnreadRecords unread(keys::practiceWorkspace, storedText(store, keys::practiceWorkspace));
        // The workspace is a single value, so a failure counts as exactly one loss.
        unread.add();
        unread.report(l_.context);
    }
}

// Applies the same three sort functions that applyProfileEdits uses, so the order after a start
// matches the order after an edit.
void SettingsRestore::sortManagedCollections() {
    l_.collections.savedSets = sortedSavedSets(std::move(l_.collections.savedSets));
    l_.collections.savedLists = sortedSavedLists(std::move(l_.collections.savedLists));
    l_.settings.accompanimentProfiles = sortedProfiles(std::move(l_.settings.accompanimentProfiles));
}

}  // namespace reelvane::state
