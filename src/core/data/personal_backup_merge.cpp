/*
 * Works out what merging a personal backup into the current data would add, and returns it as a
 * plan of new items, preferences to store and a preview, without storing anything itself. A
 * planner object lives for one planning: it compiles the backup's scores, indexes its catalogue
 * references, then reads profiles, sets, lists, the queue, favourites, levels, ratings and
 * settings. That order matters, because the later sections translate the backup's ids through maps
 * the earlier ones filled. Items are matched by a content key made from canonical JSON, so equal
 * content merges even when its ids differ. A broken profile, set, list or queue block is left out
 * and reported, while a failure in another section ends the whole planning.
 */
#include "core/data/personal_backup_merge.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>

#include "core/audio/tempo_policy.h"
#include "core/concurrency/work_progress.h"
#include "core/config/preference_keys.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/foundation/uuids.h"
#include "core/performance/instrument_tone_profile.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/set_builder/domain/accompaniment_profile.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/set_name.h"

namespace reelvane::data {
namespace {

using json::Json;
using library::Tune;
using library::TunePathFamily;
using player::PlayerQueueBlock;
using set_builder::AccompanimentProfile;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;
namespace keys = config::keys;

// Compared with the size of a QString, so the limit counts UTF-16 code units and not bytes.
constexpr qsizetype kMaxBackupAbcLength = library::AbcCompileLimits::maxStoredAbcLength;
constexpr int kMaxSetTunes = 9;

// How far the failure reaches depends on the caller: inside takeRecord it costs one record,
// elsewhere it leaves plan() and no plan is made.
[[noreturn]] void reject(const std::string& message) { throw FormatException(message); }

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string utf8(const QString& value) { return value.toStdString(); }
QString compactText(const Json& value) { return text(json::dumpCompact(value)); }

config::PreferenceChange preference(const char* key, config::PreferenceValue value) {
    return {QString::fromLatin1(key), std::move(value)};
}

/// False for a "name" member that is text longer than a name the program keeps; anything else
/// is left to the readers.
bool fitsNameLimit(const Json& object) {
    const Json* value = object.is_object() ? json::find(object, "name") : nullptr;
    if (value == nullptr || !value->is_string()) return true;
    // The byte count is tried first, so a short name needs no conversion. With the limit at 256,
    // 300 bytes of two-byte letters fail that test but convert to 150 code units and still fit.
    const auto& bytes = value->get_ref<const std::string&>();
    // A UTF-8 text never has fewer bytes than UTF-16 code units.
    return bytes.size() <= static_cast<std::size_t>(set_builder::SetName::maxLength) ||
           text(bytes).size() <= set_builder::SetName::maxLength;
}

/// False for a stored tempo scale past what the program plays.
bool hasPlayableTempo(const Json& set) {
    const Json* scale = set.is_object() ? json::find(set, "tempo_scale") : nullptr;
    // An absent or non-numeric scale passes, which leaves its treatment to the set reader; this
    // check refuses nothing but a number out of range.
    return scale == nullptr || !scale->is_number() ||
           audio::TempoPolicy::isPlayableScale(scale->get<double>());
}

/// A member that is a non-empty string; none otherwise.
std::optional<QString> nonEmptyText(const Json& object, std::string_view key) {
    const Json* value = json::find(object, key);
    if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return text(value->get_ref<const std::string&>());
}

// A missing tune does not count, so later code can rely on an imported score having come from the
// user's own ABC files and being present.
bool isImportedScore(const Tune& tune) {
    return !tune.isMissing() && tune.pathFamily() == TunePathFamily::userAbc;
}

bool isCatalogPlaceholder(const Tune& tune) {
    return tune.pathFamily() == TunePathFamily::missingCatalog;
}

/// Orders UTF-8 keys by their UTF-16 code units. Byte order agrees with it except between a
/// four-byte sequence and one that starts with 0xEE or 0xEF (U+E000 to U+FFFF).
bool utf16Less(const std::string& a, const std::string& b) {
    // Finds the first differing byte. When one key ends there it is a prefix of the other, and the
    // shorter sorts first.
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (mismatch.first == a.end() || mismatch.second == b.end()) return a.size() < b.size();
    const auto x = static_cast<unsigned char>(*mismatch.first);
    const auto y = static_cast<unsigned char>(*mismatch.second);
    // U+FF21 starts with byte 0xEF and U+1F600 with 0xF0, so bytes put U+FF21 first; in UTF-16 the
    // second starts with 0xD83D, which is below 0xFF21, and the order turns round. Both lead bytes
    // are at least 0xEE, so such a pair gets the slower comparison of converted strings.
    if (std::max(x, y) >= 0xEE) return QString::fromStdString(a) < QString::fromStdString(b);
    return x < y;
}

// Rebuilds a value with object members sorted at each depth, so two objects that differ in member
// order alone dump to the same text. Array order is content and stays: {"b":1,"a":[2,1]} becomes
// {"a":[2,1],"b":1}.
Json canonical(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) out.push_back(canonical(item));
        return out;
    }
    if (!value.is_object()) return value;
    // Pointers are sorted instead of members, so no subtree is copied until its canonical form is
    // built.
    std::vector<const Json::object_t::value_type*> members;
    members.reserve(value.size());
    for (const auto& member : value.get_ref<const Json::object_t&>()) members.push_back(&member);
    std::sort(members.begin(), members.end(),
              [](const auto* a, const auto* b) { return utf16Less(a->first, b->first); });
    Json out = Json::object();
    auto& outMembers = out.get_ref<Json::object_t&>();
    for (const auto* member : members) {
        json::appendMember(outMembers, member->first, canonical(member->second));
    }
    return out;
}

/// The reference object of a placeholder of a missing catalogue tune.
Json catalogReferenceOf(const Tune& tune) {
    // Writes the same seven keys that lookUpVersion demands of a reference. An id the tune lacks
    // becomes an empty string, so each key is present as text.
    Json record = Json::object();
    auto& members = record.get_ref<Json::object_t&>();
    json::appendMember(members, "catalog_setting_id",
                       utf8(tune.catalogSettingId().value_or(QString())));
    json::appendMember(members, "catalog_tune_id", utf8(tune.catalogTuneId().value_or(QString())));
    json::appendMember(members, "title", utf8(tune.title()));
    json::appendMember(members, "rhythm", utf8(tune.rhythm()));
    json::appendMember(members, "key", utf8(tune.key()));
    json::appendMember(members, "abc_hash", utf8(tune.abcHash()));
    json::appendMember(members, "x", utf8(tune.referenceNumber()));
    return record;
}

/// One planning: the indexes of the current data and of what the backup adds, filled in the
/// order the sections are read.
class BackupPlanner {
public:
    // The backup and the snapshot are held by reference, and several indexes point into them, so
    // both must outlive the planner and stay unchanged while it works.
    BackupPlanner(const PersonalBackup& backup, const PersonalDataSnapshot& current,
                  concurrency::WorkProgress* progress)
        : backup_(backup), current_(current), progress_(progress) {}

    // Meant for one call per object: the sections add to the members and buildPlan moves some of
    // them out. On a second run the sets already in setIdMap_ would be refused as duplicates.
    PersonalBackupPlan plan();

private:
    // Tunes.
    void indexCurrentTunes();
    std::optional<Tune> resolveVersion(const QString& identity);
    std::optional<Tune> lookUpVersion(const QString& identity);
    QString canonicalId(const QString& identity);
    TradSet::TuneResolver tuneResolver();
    std::string tuneKey(const Tune& tune);

    // Content.
    Json setContent(const TradSet& set);
    std::string setKey(const TradSet& set);
    std::string profileKey(const AccompanimentProfile& profile);
    std::string listKey(const SavedTradList& list) const;
    std::string blockKey(const PlayerQueueBlock& block);

    // Sections.
    void mergeScores();
    void readCatalogReferences();
    void mergeProfiles();
    /// A set of the backup; a saved set (not a queue block's) must name a profile it carries.
    TradSet decodeSet(const Json& set, bool savedSet);
    void mergeSets();
    void mergeLists();
    void mergeQueue();
    void mergeFavorites();
    void mergeLearningLevels();
    void mergeRatings();
    void readSettings();
    void readPlayerModes();
    PersonalBackupPlan buildPlan();

    /// One step done; ends the planning once cancelled.
    void step() {
        // Called once for each score and once for each set, taken or left out, which is what
        // plan() announces as the total. A new call elsewhere would push progress past that total.
        if (progress_ == nullptr) return;
        progress_->throwIfCancelled();
        progress_->advance();
    }
    void checkCancel() const {
        if (progress_ != nullptr) progress_->throwIfCancelled();
    }

    const PersonalBackup& backup_;
    const PersonalDataSnapshot& current_;
    concurrency::WorkProgress* progress_;

    // The pointers lead into the snapshot's own tune list and own nothing.
    QHash<QString, const Tune*> tunesById_;           // not imported scores
    QHash<QString, const Tune*> catalogBySettingId_;  // catalogue tunes, no placeholders
    std::vector<Tune> currentScores_;
    std::vector<Tune> currentPlaceholders_;

    std::optional<BackupMergeIndex<Tune>> scores_;
    // Keyed by the id a score has in the backup, because the backup's sets, favourites and ratings
    // name it that way; the value is the score that stands for it after the merge, possibly under
    // another id.
    QHash<QString, Tune> scoreByIncomingId_;
    // Keyed by the id after the merge, which is what a transposed tune's source names once
    // decodeSet has translated it.
    QHash<QString, Tune> mergedScoresById_;
    /// Path to ABC text and normalised hash of every merged score.
    QHash<QString, std::pair<QString, std::string>> scoreHashByPath_;

    // Points into the backup's JSON; a reference is checked when something resolves it, not when
    // it is indexed.
    QHash<QString, const Json*> catalogReferences_;
    std::vector<Json> placeholderReferences_;
    // Holds positions in placeholderReferences_ and not pointers, since that vector grows while
    // references are resolved and could move its elements.
    QHash<QString, std::size_t> placeholderBySettingId_;
    // Placeholders built during this planning, by their own id, so that setContent can find the
    // source of a tune transposed from one.
    QHash<QString, Tune> madePlaceholders_;
    // Setting ids the backup refers to and the current catalogue lacks, including those that
    // already had a placeholder. A set, so a setting used by five sets counts once in the preview.
    QSet<QString> missingSettingIds_;
    // Remembers misses as well as hits. Entries do not go stale because the scores and references
    // are complete before the first lookup, which comes in mergeProfiles.
    QHash<QString, std::optional<Tune>> resolved_;
    // The first failure inside the tune resolver, kept until the set reader has returned;
    // takeRecord clears it when it leaves the record out.
    std::exception_ptr resolverError_;

    std::optional<BackupMergeIndex<AccompanimentProfile>> profiles_;
    // From a profile's id in the backup to its id after the merge. A profile that was left out has
    // no entry, which makes a saved set that names it fail as well.
    QHash<QString, QString> profileIdMap_;
    // Content keys by the id used after the merge, for current and taken profiles alike; setKey
    // puts them in place of the id.
    QHash<QString, std::string> profileKeyById_;

    std::optional<BackupMergeIndex<SavedTradSet>> sets_;
    QHash<QString, QString> setIdMap_;
    // Content keys by the id used after the merge. listKey needs them, so the sets must be merged
    // before a list is keyed.
    QHash<QString, std::string> setKeyById_;
    // Counts the sets that were taken, not those read, so that taking away the added ones leaves
    // the sets already present.
    int incomingSets_ = 0;

    std::optional<BackupMergeIndex<SavedTradList>> lists_;
    QHash<QString, QString> listIdMap_;
    int incomingLists_ = 0;

    // Stays empty when the backup has no queue section, and buildPlan then writes no queue
    // preference.
    std::optional<BackupMergeIndex<PlayerQueueBlock>> queue_;

    // The current favourites in their order, then the new ones. buildPlan finds the new ones by
    // position, so nothing may be inserted among the first group.
    std::vector<QString> favorites_;
    QSet<QString> favoriteSet_;
    std::vector<std::pair<QString, QString>> levels_;
    // Marks where the kept current levels end in levels_. The snapshot's own count would not do,
    // because current levels can be dropped on the way in.
    std::size_t currentLevelCount_ = 0;
    std::vector<std::pair<QString, int>> ratings_;

    // Kept apart from the collections in the plan, with a flag of its own in the preview.
    std::vector<config::PreferenceChange> settingPreferences_;

    /// Reads one record of a section through `read`; a record that breaks a rule is left out,
    /// named with the rule, and costs nothing else. A cancel still ends the planning.
    template <class Read>
    bool takeRecord(BackupLeftOutRecord::Kind kind, const Json& item, const Read& read);
    std::vector<BackupLeftOutRecord> leftOut_;
    /// Backup sets left out: play lists drop them and keep their other sets.
    QSet<QString> leftOutSetIds_;
};

/// The name a left-out record is told by: its own name, a set's under "set", a queue block's
/// title; its id when it has none.
QString recordName(BackupLeftOutRecord::Kind kind, const Json& item) {
    if (!item.is_object()) return QStringLiteral("?");
    const Json* holder = &item;
    const char* member = "name";
    if (kind == BackupLeftOutRecord::Kind::set) {
        holder = json::find(item, "set");
        // A set record without a usable "set" object is searched itself. For
        // {"id":"s1","set":{"name":""}} the empty name counts as none and the record is told by
        // "s1".
        if (holder == nullptr || !holder->is_object()) holder = &item;
    } else if (kind == BackupLeftOutRecord::Kind::queueBlock) {
        member = "title";
    }
    if (const std::optional<QString> name = nonEmptyText(*holder, member)) return *name;
    return nonEmptyText(item, "id").value_or(QStringLiteral("?"));
}

template <class Read>
bool BackupPlanner::takeRecord(BackupLeftOutRecord::Kind kind, const Json& item,
                               const Read& read) {
    // Nothing is rolled back when read throws, so the readers make their checks before they touch
    // an index or an id map. Ids put in a "seen" set early are the exception and stay there on
    // purpose of the duplicate check.
    try {
        read();
        return true;
    } catch (const ReelVaneError& error) {
        // Without this reset the kept error would be thrown again after the next record's set was
        // read, and a good record would be left out for the fault of this one.
        resolverError_ = nullptr;
        leftOut_.push_back({kind, recordName(kind, item), QString::fromUtf8(error.what())});
        return false;
    }
}

// ---- Tunes ----

void BackupPlanner::indexCurrentTunes() {
    // With no tune list the indexes stay empty: catalogue references then become placeholders, and
    // other unknown identities resolve to nothing.
    if (!current_.tunes) return;
    tunesById_.reserve(static_cast<qsizetype>(current_.tunes->size()));
    for (const Tune& tune : *current_.tunes) {
        if (isImportedScore(tune)) {
            currentScores_.push_back(tune);
            continue;
        }
        tunesById_.insert(tune.id(), &tune);
        // A placeholder can be found by its id but is kept out of the setting index. There it
        // would pass for a real catalogue tune, and the setting would not be counted as missing.
        if (isCatalogPlaceholder(tune)) {
            currentPlaceholders_.push_back(tune);
        } else if (!tune.isMissing() && tune.catalogSettingId()) {
            catalogBySettingId_.insert(*tune.catalogSettingId(), &tune);
        }
    }
}

// Turns an identity written in the backup into the tune that stands for it here. An empty result
// means nothing is known under that identity; a malformed reference throws.
std::optional<Tune> BackupPlanner::resolveVersion(const QString& identity) {
    if (const auto found = resolved_.constFind(identity); found != resolved_.constEnd()) {
        return *found;
    }
    // A lookup that throws leaves nothing in the cache, so each record naming a bad reference
    // meets the failure itself instead of finding a plain miss.
    std::optional<Tune> tune = lookUpVersion(identity);
    resolved_.insert(identity, tune);
    return tune;
}

// Tries the backup's scores first, then its catalogue references, and the local tunes by id last.
// The backup's own account of an identity therefore wins over a local tune that happens to have
// the same id.
std::optional<Tune> BackupPlanner::lookUpVersion(const QString& identity) {
    if (const auto score = scoreByIncomingId_.constFind(identity);
        score != scoreByIncomingId_.constEnd()) {
        return *score;
    }
    const Json* reference = catalogReferences_.value(identity);
    if (reference == nullptr) {
        const auto tune = tunesById_.constFind(identity);
        return tune == tunesById_.constEnd() ? std::nullopt : std::optional<Tune>(**tune);
    }
    static const QRegularExpression settingIdPattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const std::optional<QString> settingId =
        reference->is_object() ? nonEmptyText(*reference, "catalog_setting_id") : std::nullopt;
    // The tune id is read last: a setting id can have been found only in an object, so reaching
    // that test means the reference is one.
    if (!settingId || !settingIdPattern.match(*settingId).hasMatch() ||
        !nonEmptyText(*reference, "catalog_tune_id")) {
        reject("Invalid catalogue reference.");
    }
    // The setting exists in the current catalogue, possibly under another tune id, so the real
    // tune is used and no placeholder is recorded.
    if (const auto tune = catalogBySettingId_.constFind(*settingId);
        tune != catalogBySettingId_.constEnd()) {
        return **tune;
    }
    // Recorded before the test below, so a setting whose placeholder was there already is still
    // reported as missing.
    missingSettingIds_.insert(*settingId);
    // One record is kept for each setting: the current data's if it has one, else the first met in
    // the backup. Later references to the same setting do not replace it.
    if (!placeholderBySettingId_.contains(*settingId)) {
        // Only the reference's own keys are kept: the record is stored with the collections.
        Json record = Json::object();
        auto& members = record.get_ref<Json::object_t&>();
        for (const char* key : {"catalog_setting_id", "catalog_tune_id", "title", "rhythm", "key",
                                "abc_hash", "x"}) {
            const Json* value = json::find(*reference, key);
            if (value == nullptr || !value->is_string()) reject("Invalid catalogue reference.");
            json::appendMember(members, key, *value);
        }
        placeholderBySettingId_.insert(*settingId, placeholderReferences_.size());
        placeholderReferences_.push_back(std::move(record));
    }
    // The placeholder is built from the kept record and not from the reference at hand, so two
    // references with different titles for one setting give the same tune. The reference into the
    // vector holds because nothing is appended after this point.
    const Json& recorded = placeholderReferences_[placeholderBySettingId_.value(*settingId)];
    auto field = [&](const char* key) { return json::asText(json::at(recorded, key)); };
    Tune placeholder =
        Tune::missingCatalogReference(field("abc_hash"), field("key"), field("x"), field("rhythm"),
                                      *settingId, field("title"), field("catalog_tune_id"));
    madePlaceholders_.insert(placeholder.id(), placeholder);
    return placeholder;
}

// An identity that resolves to nothing is returned as it is, so a favourite or rating for an
// unknown tune is kept and not dropped. A malformed reference still throws through here.
QString BackupPlanner::canonicalId(const QString& identity) {
    const std::optional<Tune> tune = resolveVersion(identity);
    return tune ? tune->id() : identity;
}

// The set reader wants a resolver that never throws: the first failure is kept and raised
// once the reader returns, so a bad reference rejects the backup instead of one entry.
TradSet::TuneResolver BackupPlanner::tuneResolver() {
    // The function captures the planner, so it must not outlive it. After a read that used it, the
    // caller has to look at resolverError_, as mergeProfiles and decodeSet do; an empty result
    // alone does not tell a failure from an unknown tune.
    return
        [this](const QString& path, int abcIndex, const QString& reference) -> std::optional<Tune> {
            // Builds the identity form the backup uses: path "a.abc" with index 2 and no reference
            // number gives "a.abc::index=2", and with reference number "7" it gives "a.abc::x=7",
            // where the index plays no part.
            const QString identity =
                path + (reference.isEmpty() ? QStringLiteral("::index=") + QString::number(abcIndex)
                                            : QStringLiteral("::x=") + reference);
            try {
                return resolveVersion(identity);
            } catch (...) {
                if (!resolverError_) resolverError_ = std::current_exception();
                return std::nullopt;
            }
        };
}

/// What identifies a tune's content across installations: a catalogue tune's setting id, an
/// imported score's normalised hash.
std::string BackupPlanner::tuneKey(const Tune& tune) {
    // A tune without a setting id falls back to its own id, so it matches nothing but a tune with
    // that same id.
    if (!isImportedScore(tune)) return utf8(tune.catalogSettingId().value_or(tune.id()));
    // Merged scores have their hash already; a tune under one of their paths with other text
    // (a stale copy) is hashed on its own.
    const auto known = scoreHashByPath_.constFind(tune.assetPath());
    if (known != scoreHashByPath_.constEnd() && known->first == tune.abc()) return known->second;
    return utf8(library::normalizedAbcHash(tune.abc()));
}

// ---- Content ----

Json BackupPlanner::setContent(const TradSet& set) {
    // Gives the set's JSON with the parts that depend on the installation replaced by content:
    // where a tune is stored gives way to what it is. The same score stored under two paths thus
    // yields equal entries.
    Json content = set.toJson();
    // The copy of an older stored form is not content: a set made in this session has none,
    // and the same set read back from a backup or the database makes one.
    content.erase("legacy_tempo_snapshot");
    Json* entries = content.contains("entries") ? &content["entries"] : nullptr;
    if (entries == nullptr || !entries->is_array()) return content;
    // The JSON entries and the decoded ones are walked side by side by position, so both sizes
    // bound the loop.
    for (std::size_t i = 0; i < entries->size() && i < set.entries().size(); ++i) {
        Json& entry = (*entries)[i];
        const Tune& tune = set.entries()[i].tune();
        // These fields name storage places or single entries; left in, they would make two copies
        // of one set look different. Whatever else the entry holds remains and counts as content.
        for (const char* key :
             {"entry_id", "path", "abc_index", "reference_number", "transposed_tune"}) {
            entry.erase(key);
        }
        // A tune with no source version is fully told by its key. A transposed one carries text of
        // its own and needs the longer description built below.
        if (!tune.sourceVersionId()) {
            entry["tune"] = tuneKey(tune);
            continue;
        }
        const QString& sourceId = *tune.sourceVersionId();
        std::string source = utf8(sourceId);
        // The source is named by content too, looked for among merged scores, local tunes and the
        // placeholders made here. An id found in none of them stays as it is, and the key then
        // depends on that id.
        if (const auto score = mergedScoresById_.constFind(sourceId);
            score != mergedScoresById_.constEnd()) {
            source = tuneKey(*score);
        } else if (const auto catalog = tunesById_.constFind(sourceId);
                   catalog != tunesById_.constEnd()) {
            source = tuneKey(**catalog);
        } else if (const auto made = madePlaceholders_.constFind(sourceId);
                   made != madePlaceholders_.constEnd()) {
            source = tuneKey(*made);
        }
        Json transposed = Json::object();
        auto& members = transposed.get_ref<Json::object_t&>();
        json::appendMember(members, "abc", utf8(tune.abc()));
        json::appendMember(members, "title", utf8(tune.title()));
        json::appendMember(members, "rhythm", utf8(tune.rhythm()));
        json::appendMember(members, "meter", utf8(tune.meter()));
        json::appendMember(members, "key", utf8(tune.key()));
        json::appendMember(members, "abc_index", tune.abcIndex());
        json::appendMember(members, "reference_number", utf8(tune.referenceNumber()));
        // An unset transposition is keyed as 0, so it equals one stored as zero semitones.
        json::appendMember(members, "semitones", tune.semitones().value_or(0));
        json::appendMember(members, "source", std::move(source));
        entry["transposed"] = std::move(transposed);
    }
    return content;
}

/// The set content with its profile named by the profile's content key, so a set keeps its
/// key when its profile merged under another identity.
std::string BackupPlanner::setKey(const TradSet& set) {
    Json content = setContent(set);
    if (set.profileId()) {
        // Needs profileKeyById_ filled, so sets are keyed after mergeProfiles. A profile id
        // without a key stands for itself.
        const auto key = profileKeyById_.constFind(*set.profileId());
        content["profile_id"] = key == profileKeyById_.constEnd() ? utf8(*set.profileId()) : *key;
    } else {
        // Written out as null, so every set without a profile gives the same member whatever form
        // its own JSON used.
        content["profile_id"] = nullptr;
    }
    return backupContentKey(content);
}

std::string BackupPlanner::profileKey(const AccompanimentProfile& profile) {
    Json settings = setContent(profile.settings());
    // Profiles that differ only in this name count as the same profile. The profile's id is not
    // part of the key either.
    settings.erase("soundfont_name");
    Json content = Json::object();
    auto& members = content.get_ref<Json::object_t&>();
    json::appendMember(members, "name", utf8(profile.name()));
    json::appendMember(members, "rhythm", utf8(profile.rhythm()));
    json::appendMember(members, "settings", std::move(settings));
    return backupContentKey(content);
}

// The name comes first, then the key of each set in playing order, so the same sets in another
// order make another list. Set ids must be the merged ones, or the lookup misses and the raw id
// enters the key.
std::string BackupPlanner::listKey(const SavedTradList& list) const {
    Json content = Json::array({utf8(list.name())});
    for (const QString& setId : list.setIds()) {
        const auto key = setKeyById_.constFind(setId);
        content.push_back(key == setKeyById_.constEnd() ? utf8(setId) : *key);
    }
    return backupContentKey(content);
}

std::string BackupPlanner::blockKey(const PlayerQueueBlock& block) {
    // An absent id becomes null instead of being skipped, which keeps the five positions fixed: a
    // block with just a source set cannot share a key with one that has just a source list.
    auto optional = [](const std::optional<QString>& value) {
        return value ? Json(utf8(*value)) : Json(nullptr);
    };
    const Json content = Json::array({utf8(player::playerSourceTypeName(block.sourceType())),
                                      utf8(block.title()), optional(block.sourceSetId()),
                                      optional(block.sourceListId()), setKey(block.set())});
    return backupContentKey(content);
}

// ---- Sections, in the order they are read ----

void BackupPlanner::mergeScores() {
    // Runs before the other sections, since profiles, sets and favourites resolve their tunes
    // through the maps filled here. Scores are not read through takeRecord, so one invalid record
    // ends the planning.
    static const QRegularExpression pathPattern(QStringLiteral("^user-abc/[A-Za-z0-9_-]+\\.abc$"));
    const Json& records = backup_.list("user_scores");
    // Every record is checked before any is compiled: a compile is the costly part.
    QSet<QString> paths;
    for (const Json& record : records) {
        const Json* path = record.is_object() ? json::find(record, "asset_path") : nullptr;
        const Json* abc = record.is_object() ? json::find(record, "abc") : nullptr;
        const Json* hash = record.is_object() ? json::find(record, "abc_hash") : nullptr;
        if (path == nullptr || !path->is_string() || abc == nullptr || !abc->is_string() ||
            hash == nullptr || !hash->is_string()) {
            reject("Invalid ABC record.");
        }
        const QString assetPath = text(path->get_ref<const std::string&>());
        // A path may appear once, because the merged text is later looked up by path. A text
        // exactly as long as the limit still passes.
        if (!pathPattern.match(assetPath).hasMatch() || paths.contains(assetPath) ||
            text(abc->get_ref<const std::string&>()).size() > kMaxBackupAbcLength) {
            reject("Invalid ABC record.");
        }
        paths.insert(assetPath);
    }
    // The score is the one a start-up restore makes of the same record: the record's own text
    // (a share's text keeps the headers the compile would rewrite) and hash.
    auto compile = [](const Json& record) {
        const QString abc = text(json::at(record, "abc").get<std::string>());
        const QString hash = text(json::at(record, "abc_hash").get<std::string>());
        return library::UserAbcImport::compileStoredRecord(record).tune().copyWith(
            {.abc = abc, .abcHash = hash});
    };
    // Scores match by their text, or by the hash they were stored with: a score from a share
    // file keeps the hash of the text it arrived with.
    scores_.emplace(
        currentScores_, [](const Tune& tune) { return tune.assetPath(); },
        [](const Tune& tune) { return utf8(library::normalizedAbcHash(tune.abc())); },
        [](const Tune& tune) -> std::optional<std::string> {
            // A score without a stored hash gets no second key; an empty one would make such
            // scores match one another.
            if (tune.abcHash().isEmpty()) return std::nullopt;
            QString hash = tune.abcHash();
            // Drops the seven characters of the prefix so that it can be put back on both forms:
            // "ab12" and "sha256:ab12" each become "sha256:ab12".
            if (hash.startsWith(u"sha256:")) hash.remove(0, 7);
            return "sha256:" + utf8(hash);
        });
    for (const Json& record : records) {
        checkCancel();
        const Tune incoming = compile(record);
        // The result is the score that stands for the record after the merge. If the index asks
        // for a new id, the record is compiled again under a path made from it, so that the tune
        // and its path agree.
        const Tune merged = scores_->add(incoming, [&](const QString& newId) {
            Json renamed = record;
            renamed["asset_path"] = "user-abc/" + utf8(newId) + ".abc";
            return compile(renamed);
        });
        // Entered for duplicates as well, so a backup set that names this score reaches the copy
        // already here.
        scoreByIncomingId_.insert(incoming.id(), merged);
        step();
    }
    // Done after the loop, when the index holds the current and the added scores together. The
    // hashes are taken from the index, which spares tuneKey from hashing each text again.
    for (std::size_t i = 0; i < scores_->items().size(); ++i) {
        const Tune& score = scores_->items()[i];
        mergedScoresById_.insert(score.id(), score);
        scoreHashByPath_.insert(score.assetPath(), {score.abc(), scores_->contentKeyAt(i)});
    }
}

void BackupPlanner::readCatalogReferences() {
    const Json& references = backup_.object("catalog_references");
    catalogReferences_.reserve(static_cast<qsizetype>(references.size()));
    for (const auto& [identity, reference] : references.get_ref<const Json::object_t&>()) {
        catalogReferences_.insert(text(identity), &reference);
    }
    // The current placeholders go in first, which gives them precedence over the backup's account
    // of the same setting. Those with an empty or repeated setting id are passed over.
    for (const Tune& tune : currentPlaceholders_) {
        const QString settingId = tune.catalogSettingId().value_or(QString());
        if (settingId.isEmpty() || placeholderBySettingId_.contains(settingId)) continue;
        placeholderBySettingId_.insert(settingId, placeholderReferences_.size());
        placeholderReferences_.push_back(catalogReferenceOf(tune));
    }
}

void BackupPlanner::mergeProfiles() {
    const Json& items = backup_.list("profiles");
    // The current profiles are keyed before any set is, because setKey looks up a current set's
    // profile here too.
    for (const AccompanimentProfile& profile : current_.profiles) {
        profileKeyById_.insert(profile.id(), profileKey(profile));
    }
    profiles_.emplace(
        current_.profiles, [](const AccompanimentProfile& p) { return p.id(); },
        [this](const AccompanimentProfile& p) { return profileKey(p); });
    QSet<QString> seen;
    for (const Json& item : items) {
        takeRecord(BackupLeftOutRecord::Kind::profile, item, [&] {
            const std::optional<QString> id =
                item.is_object() ? nonEmptyText(item, "id") : std::nullopt;
            if (!id || seen.contains(*id)) reject("Duplicate profile ID.");
            // Marked as seen before the other checks: if this record turns out broken, a second
            // one with the same id is still refused.
            seen.insert(*id);
            if (!fitsNameLimit(item)) reject("Invalid profile name.");
            const QString name = json::getText(item, "name");
            const QString rhythm = json::getText(item, "rhythm");
            TradSet settings = TradSet::fromJson(
                json::asObject(json::at(item, "settings"), "settings"), tuneResolver());
            // Must follow the read and precede the add, or a profile with an unresolved tune would
            // enter the index.
            if (resolverError_) std::rethrow_exception(resolverError_);
            const AccompanimentProfile merged = profiles_->add(
                AccompanimentProfile(*id, name, rhythm, settings), [&](const QString& newId) {
                    return AccompanimentProfile(newId, name, rhythm, settings);
                });
            // After a match on content, merged carries the id of the profile already here, and the
            // backup's sets are pointed to that one.
            profileIdMap_.insert(*id, merged.id());
            profileKeyById_.insert(merged.id(), profileKey(merged));
        });
    }
}

// Works in four stages: it checks shape and limits on the raw JSON, translates ids in a copy, lets
// the set reader decode that copy, and then checks what came out. It has to run after
// mergeProfiles, whose id map it uses.
TradSet BackupPlanner::decodeSet(const Json& set, bool savedSet) {
    const Json* entries = set.is_object() ? json::find(set, "entries") : nullptr;
    if (entries == nullptr || !entries->is_array() || entries->empty()) {
        reject("Invalid set entries.");
    }
    // The limits the editors keep: a saved set holds at most nine tunes (a queue block may
    // carry all favourites), every set a name of at most 256 code units and a playable tempo.
    if (savedSet && entries->size() > static_cast<std::size_t>(kMaxSetTunes)) {
        reject("Invalid set entries.");
    }
    if (!fitsNameLimit(set)) reject("Invalid set name.");
    if (!hasPlayableTempo(set)) reject("Invalid set tempo.");
    Json copy = set;
    // An entry that is no object, or has no transposed tune, is left for the reader. The member
    // exists, as checked above, so the subscript does not create it.
    for (Json& entry : copy["entries"]) {
        if (!entry.is_object()) continue;
        const auto transposed = entry.find("transposed_tune");
        if (transposed == entry.end() || !transposed->is_object()) continue;
        const auto source = transposed->find("source_version_id");
        // A transposed tune names its original by the backup's id, which may have changed in the
        // merge. An unknown id stays as it was.
        if (source != transposed->end() && source->is_string()) {
            *source = utf8(canonicalId(text(source->get<std::string>())));
        }
    }
    if (const auto profile = copy.find("profile_id");
        profile != copy.end() && profile->is_string()) {
        // A queue block is a copy meant for playing, so it goes on without a profile it cannot
        // find; a saved set is refused instead.
        const auto merged = profileIdMap_.constFind(text(profile->get<std::string>()));
        if (merged != profileIdMap_.constEnd()) {
            *profile = utf8(*merged);
        } else if (savedSet) {
            reject("Invalid set profile.");
        } else {
            *profile = nullptr;
        }
    }
    TradSet decoded = TradSet::fromJson(copy, tuneResolver());
    if (resolverError_) std::rethrow_exception(resolverError_);
    // A shorter result means the reader dropped an entry. With four entries stored and three read,
    // the whole set is refused, so a set is not taken with a tune silently gone.
    if (decoded.entries().size() != entries->size()) reject("Invalid set entries.");
    for (const auto& entry : decoded.entries()) {
        // A transposed tune brings its text from the set itself, so that text has not gone through
        // the score compile. The result is not used; the call matters for what it throws.
        if (entry.tune().sourceVersionId()) library::UserAbcImport::inspect(entry.tune().abc());
    }
    return decoded;
}

void BackupPlanner::mergeSets() {
    const Json& items = backup_.list("sets");
    // Current sets are keyed up front, with the profile keys already in place, so that lists of
    // the current data can be keyed by what their sets contain.
    for (const SavedTradSet& set : current_.savedSets) {
        setKeyById_.insert(set.id(), setKey(set.set()));
    }
    sets_.emplace(
        current_.savedSets, [](const SavedTradSet& s) { return s.id(); },
        [this](const SavedTradSet& s) { return setKey(s.set()); });
    for (const Json& item : items) {
        // Read outside the guarded part, because the id is needed again once the record has
        // failed.
        const std::optional<QString> id =
            item.is_object() ? nonEmptyText(item, "id") : std::nullopt;
        const bool taken = takeRecord(BackupLeftOutRecord::Kind::set, item, [&] {
            if (!id || setIdMap_.contains(*id)) reject("Duplicate set ID.");
            const Json* set = json::find(item, "set");
            // A record without a set passes a null value on, which decodeSet refuses for having no
            // entries.
            const TradSet decoded = decodeSet(set == nullptr ? Json() : *set, true);
            const SavedTradSet merged =
                sets_->add(SavedTradSet(*id, decoded),
                           [&](const QString& newId) { return SavedTradSet(newId, decoded); });
            setIdMap_.insert(*id, merged.id());
            setKeyById_.insert(merged.id(), setKey(merged.set()));
            ++incomingSets_;
        });
        // The id is noted only if no earlier record took it; a second record with a taken id must
        // not make lists lose the good set. If a later record succeeds under a noted id,
        // mergeLists finds it first in setIdMap_.
        if (!taken && id && !setIdMap_.contains(*id)) leftOutSetIds_.insert(*id);
        step();
    }
}

/// A play list as the list reader reads it; anything it refuses is a broken reference.
SavedTradList readList(const Json& item) {
    if (!item.is_object()) reject("Invalid setlist reference.");
    try {
        // A type error from the reader gets the same message as the other broken references, so
        // the left-out list shows one wording for them.
        return SavedTradList::fromJson(item);
    } catch (const TypeError&) {
        reject("Invalid setlist reference.");
    }
}

void BackupPlanner::mergeLists() {
    const Json& items = backup_.list("lists");
    lists_.emplace(
        current_.savedLists, [](const SavedTradList& l) { return l.id(); },
        [this](const SavedTradList& l) { return listKey(l); });
    for (const Json& item : items) {
        takeRecord(BackupLeftOutRecord::Kind::list, item, [&] {
            if (!fitsNameLimit(item)) reject("Invalid setlist name.");
            // The length is checked on the raw array, before the reader builds a list from it.
            const Json* storedIds = item.is_object() ? json::find(item, "set_ids") : nullptr;
            if (storedIds != nullptr && storedIds->is_array() &&
                storedIds->size() > static_cast<std::size_t>(SavedTradList::maxSets)) {
                reject("Invalid setlist reference.");
            }
            const SavedTradList list = readList(item);
            if (list.id().isEmpty() || listIdMap_.contains(list.id()) ||
                list.setIds().isEmpty()) {
                reject("Invalid setlist reference.");
            }
            // A set the merge left out leaves the list; the list keeps its other sets.
            QStringList setIds;
            // With sets A, B and C, where B was left out, the list goes on with the merged ids of
            // A and C. An id the backup's sets never held refuses the list, and so does a list
            // with no set remaining.
            for (const QString& setId : list.setIds()) {
                const auto merged = setIdMap_.constFind(setId);
                if (merged != setIdMap_.constEnd()) {
                    setIds.push_back(*merged);
                } else if (!leftOutSetIds_.contains(setId)) {
                    reject("Invalid setlist reference.");
                }
            }
            if (setIds.isEmpty()) reject("Invalid setlist reference.");
            // Built with the translated ids before it meets the index, since listKey finds set
            // keys under merged ids.
            const SavedTradList incoming(list.id(), list.name(), setIds);
            const SavedTradList merged = lists_->add(incoming, [&](const QString& newId) {
                return SavedTradList(newId, list.name(), setIds);
            });
            listIdMap_.insert(list.id(), merged.id());
            ++incomingLists_;
        });
    }
}

void BackupPlanner::mergeQueue() {
    // A backup without this section leaves the current queue as it is, which is different from a
    // section holding an empty list.
    if (!backup_.data().contains("player_queue")) return;
    const Json& items = backup_.list("player_queue");
    queue_.emplace(
        current_.queue, [](const PlayerQueueBlock& b) { return b.id(); },
        [this](const PlayerQueueBlock& b) { return blockKey(b); });
    // A source that is absent, not text or not merged becomes null: the block carries its own set
    // and can do without the link. Sets and lists must have been merged by now.
    auto mergedId = [](const QHash<QString, QString>& map, const Json* value) {
        if (value == nullptr || !value->is_string()) return Json(nullptr);
        const auto found = map.constFind(text(value->get<std::string>()));
        return found == map.constEnd() ? Json(nullptr) : Json(utf8(*found));
    };
    QSet<QString> seen;
    for (const Json& item : items) {
        takeRecord(BackupLeftOutRecord::Kind::queueBlock, item, [&] {
            const std::optional<QString> id =
                item.is_object() ? nonEmptyText(item, "id") : std::nullopt;
            if (!id || seen.contains(*id)) reject("Duplicate queue ID.");
            seen.insert(*id);
            Json copy = item;
            copy["source_set_id"] = mergedId(setIdMap_, json::find(item, "source_set_id"));
            copy["source_list_id"] = mergedId(listIdMap_, json::find(item, "source_list_id"));
            // Decoded with the looser rules for a queue block: more than nine tunes are allowed,
            // and an unknown profile is dropped.
            const PlayerQueueBlock block = PlayerQueueBlock::fromJson(
                copy, [this](const Json& set) { return decodeSet(set, false); });
            queue_->add(block, [&](const QString& newId) {
                PlayerQueueBlock::Fields fields = block.fields();
                fields.id = newId;
                return PlayerQueueBlock(std::move(fields));
            });
        });
    }
}

void BackupPlanner::mergeFavorites() {
    const Json& items = backup_.list("favorites");
    favorites_ = current_.favorites;
    favoriteSet_ = QSet<QString>(favorites_.begin(), favorites_.end());
    for (const Json& item : items) {
        // Favourites are not read through takeRecord, so one entry that is not text ends the
        // planning.
        if (!item.is_string()) reject("Invalid favorites.");
        // Translated before the membership test, so two backup ids that lead to one tune add it
        // once, and not at all if it is a favourite already.
        const QString id = canonicalId(text(item.get_ref<const std::string&>()));
        if (favoriteSet_.contains(id)) continue;
        favoriteSet_.insert(id);
        favorites_.push_back(id);
    }
}

void BackupPlanner::mergeLearningLevels() {
    const Json& items = backup_.object("learning_levels");
    const QSet<QString> currentFavorites(current_.favorites.begin(), current_.favorites.end());
    QSet<QString> withLevel;
    for (const auto& [id, level] : current_.learningLevels) {
        // A current level is carried over only for a tune that is a favourite, and the first of
        // several for one id is kept.
        if (!currentFavorites.contains(id) || withLevel.contains(id)) continue;
        withLevel.insert(id);
        levels_.emplace_back(id, library::name(level));
    }
    currentLevelCount_ = levels_.size();
    for (const auto& [key, value] : items.items()) {
        const QString id = canonicalId(text(key));
        // Tested against the merged favourites, so mergeFavorites must come first. A level held by
        // the current data wins over the backup's, and a value that is not text is skipped without
        // an error.
        if (!favoriteSet_.contains(id) || !value.is_string() || withLevel.contains(id)) continue;
        const QString level = text(value.get<std::string>());
        const bool known = std::any_of(
            library::kFavoriteLearningLevels.begin(), library::kFavoriteLearningLevels.end(),
            [&](library::FavoriteLearningLevel l) { return library::name(l) == level; });
        // A level name this program does not know is skipped, and its tune stays a favourite
        // without a level.
        if (!known) continue;
        withLevel.insert(id);
        levels_.emplace_back(id, level);
    }
}

void BackupPlanner::mergeRatings() {
    const Json& items = backup_.object("ratings");
    ratings_ = current_.ratings;
    QSet<QString> rated;
    for (const auto& [id, rating] : ratings_) rated.insert(id);
    for (const auto& [key, value] : items.items()) {
        // Takes the whole numbers 0 to 5: 6 and -1 are refused, and so is 4.0, which the JSON
        // library holds as a floating-point number. One bad rating ends the planning.
        const bool valid = value.is_number_unsigned()
                               ? value.get<std::uint64_t>() <= 5
                               : value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                                     value.get<std::int64_t>() <= 5;
        if (!valid) reject("Invalid rating.");
        const QString id = canonicalId(text(key));
        // The current rating stands; the backup adds ratings just for tunes that have none.
        if (rated.contains(id)) continue;
        rated.insert(id);
        ratings_.emplace_back(id, static_cast<int>(value.get<std::int64_t>()));
    }
}

void BackupPlanner::readSettings() {
    const Json& items = backup_.object("settings");
    for (const auto& [key, value] : items.items()) {
        const BackupSettingKey* row = findBackupSetting(key);
        // Unknown keys are ignored, while a known key with a value of the wrong type ends the
        // planning.
        if (row == nullptr) continue;
        const std::string invalid = "Invalid setting " + key + ".";
        switch (row->type) {
            case BackupSettingType::string:
                if (!value.is_string()) reject(invalid);
                settingPreferences_.push_back(
                    preference(row->preferenceKey, text(value.get<std::string>())));
                break;
            case BackupSettingType::boolean:
                if (!value.is_boolean()) reject(invalid);
                settingPreferences_.push_back(preference(row->preferenceKey, value.get<bool>()));
                break;
            case BackupSettingType::integer:
                if (!value.is_number_integer()) reject(invalid);
                settingPreferences_.push_back(
                    preference(row->preferenceKey, json::asInt(value, key)));
                break;
            case BackupSettingType::map: {
                if (!value.is_object()) reject(invalid);
                Json stored = value;
                if (key == "instrumentation") {
                    if (const auto profile = stored.find("profile_id");
                        profile != stored.end() && profile->is_string()) {
                        // The stored instrumentation names a profile by the backup's id, so it is
                        // translated like a set's, and becomes null when that profile was not
                        // merged.
                        const auto merged =
                            profileIdMap_.constFind(text(profile->get<std::string>()));
                        *profile = merged == profileIdMap_.constEnd() ? Json(nullptr)
                                                                      : Json(utf8(*merged));
                    }
                    // Read for the errors it throws; the result is dropped and the JSON itself is
                    // stored. The same holds for the equalizer below.
                    TradSet::fromJson(stored, {});
                } else if (key == "equalizer") {
                    performance::ToneBalanceSettings::fromJson(stored);
                }
                settingPreferences_.push_back(preference(row->preferenceKey, compactText(stored)));
                break;
            }
        }
    }
}

void BackupPlanner::readPlayerModes() {
    if (!backup_.data().contains("player_modes")) return;
    const Json& modes = backup_.object("player_modes");
    // Starts from the stored player state and overwrites the two modes alone, so whatever else
    // that state holds survives. Stored JSON that is not an object gives way to an empty one.
    Json state = Json::object();
    if (current_.playerState) {
        try {
            Json stored = json::parse(*current_.playerState);
            if (stored.is_object()) state = std::move(stored);
        } catch (const ReelVaneError&) {
            // An unreadable stored state is replaced, as the player's own reader would.
        }
    }
    for (const char* key : {"repeat_mode", "order_mode"}) {
        const Json* value = json::find(modes, key);
        if (value != nullptr && value->is_string()) state[key] = *value;
    }
    settingPreferences_.push_back(preference(keys::playerState, compactText(state)));
}

PersonalBackupPlan BackupPlanner::buildPlan() {
    // The merged list begins with the current favourites, so with 12 current and 15 merged the
    // last 3 are the new ones.
    std::vector<QString> newFavorites(
        favorites_.begin() + static_cast<std::ptrdiff_t>(current_.favorites.size()),
        favorites_.end());
    const auto added = [](const auto& index) { return static_cast<int>(index->addedCount()); };

    // The collections below are written out whole, current items included, while the repository
    // part of the plan holds just what was added.
    Json scores = Json::array();
    for (const Tune& tune : scores_->items()) {
        scores.push_back(library::UserAbcImport::storedRecord(tune));
    }
    Json placeholders = Json::array();
    for (const Json& reference : placeholderReferences_) placeholders.push_back(reference);
    Json ratings = Json::object();
    for (const auto& [id, rating] : ratings_) {
        json::appendMember(ratings.get_ref<Json::object_t&>(), utf8(id), rating);
    }
    Json levels = Json::object();
    for (const auto& [id, level] : levels_) {
        json::appendMember(levels.get_ref<Json::object_t&>(), utf8(id), utf8(level));
    }
    std::vector<config::PreferenceChange> collections{
        preference(keys::userAbc, compactText(scores)),
        preference(keys::missingCatalog, compactText(placeholders)),
        preference(keys::ratingOverrides, compactText(ratings)),
        preference(keys::favoriteLearningLevels, compactText(levels)),
    };
    // Tests whether the section was read, not whether it added anything.
    if (queue_) {
        Json blocks = Json::array();
        for (const PlayerQueueBlock& block : queue_->items()) blocks.push_back(block.toJson());
        collections.push_back(preference(keys::playerQueue, compactText(blocks)));
    }

    PersonalBackupPreview preview(backup_);
    preview.newFavorites = static_cast<int>(newFavorites.size());
    preview.newProfiles = added(profiles_);
    preview.missingCatalogReferences = static_cast<int>(missingSettingIds_.size());
    // The second number is the sets already present: 10 taken and 4 of them added gives 4 and 6.
    // Sets left out are in neither number.
    preview.setCounts = {added(sets_), incomingSets_ - added(sets_)};
    preview.listCounts = {added(lists_), incomingLists_ - added(lists_)};
    // The raw length serves here because a bad score ends the planning, so each record in the list
    // was taken.
    const int incomingScores = static_cast<int>(backup_.list("user_scores").size());
    preview.scoreCounts = {added(scores_), incomingScores - added(scores_)};
    // Ratings, levels and placeholders can only grow past their current part, so comparing sizes
    // is enough to see an addition. Settings are not counted as changes and have the flag below.
    preview.hasChanges =
        added(scores_) + preview.newFavorites + added(sets_) + added(lists_) + added(profiles_) >
            0 ||
        ratings_.size() > current_.ratings.size() || levels_.size() > currentLevelCount_ ||
        placeholderReferences_.size() > currentPlaceholders_.size() ||
        (queue_ && queue_->addedCount() > 0);
    preview.hasSettings = !settingPreferences_.empty();
    preview.leftOut = leftOut_;

    // The favourites are moved out here, after the preview has taken their number.
    return PersonalBackupPlan{RepositorySnapshot(std::move(newFavorites), sets_->added(),
                                                 lists_->added(), profiles_->added()),
                              std::move(collections), std::move(preview),
                              std::move(settingPreferences_)};
}

PersonalBackupPlan BackupPlanner::plan() {
    // The counts come first: they cost nothing, and what they refuse would cost the most.
    const auto count = [this](std::string_view key) {
        // A missing section, or one that is not an array, counts as zero here; what that means is
        // left to the code that reads the section.
        const Json* items = json::find(backup_.data(), key);
        return items != nullptr && items->is_array() ? items->size() : 0;
    };
    using Kind = PersonalBackupOverLimit::Kind;
    if (count("user_scores") > PersonalBackupLimits::maxScores)
        throw PersonalBackupOverLimit(Kind::scores);
    if (count("sets") > PersonalBackupLimits::maxSets) throw PersonalBackupOverLimit(Kind::sets);
    if (count("lists") > PersonalBackupLimits::maxLists) throw PersonalBackupOverLimit(Kind::lists);
    if (progress_ != nullptr) {
        // Scores and sets are the sections that report steps, so their sum is the total. Left-out
        // sets take a step too, which lets the progress reach it.
        progress_->setTotal(static_cast<int>(count("user_scores") + count("sets")));
    }
    checkCancel();
    // The order from here on is fixed by the id maps: scores and references serve the profiles,
    // profiles the sets, sets the lists, both of these the queue, and favourites the levels.
    indexCurrentTunes();
    mergeScores();
    readCatalogReferences();
    mergeProfiles();
    mergeSets();
    checkCancel();
    mergeLists();
    mergeQueue();
    mergeFavorites();
    mergeLearningLevels();
    mergeRatings();
    readSettings();
    readPlayerModes();
    return buildPlan();
}

}  // namespace

// The kind is kept beside the message, so a caller can tell which limit was passed without reading
// the text.
PersonalBackupOverLimit::PersonalBackupOverLimit(Kind kind)
    : FormatException(kind == Kind::sets    ? "The backup holds too many sets."
                      : kind == Kind::lists ? "The backup holds too many setlists."
                                            : "The backup holds too many scores."),
      kind_(kind) {}

// Equal for two values that differ in nothing but the order of their object members; a different
// array order gives a different key.
std::string backupContentKey(const Json& value) { return json::dumpCompact(canonical(value)); }

Json backupCatalogReference(const Tune& tune) { return catalogReferenceOf(tune); }

// A name-based UUID, so the same attempt, id and content give the same result each time, and
// planning one backup twice proposes the same ids. Raising the attempt gives another id for the
// same item.
QString backupMergeId(int attempt, const QString& originalId, const std::string& contentKey) {
    return uuids::v5Url(QStringLiteral("ReelVane backup:") + QString::number(attempt) +
                        QLatin1Char(':') + originalId + QLatin1Char(':') +
                        QString::fromStdString(contentKey));
}

// Each call gets a planner of its own, so no state passes from one planning to the next. The
// progress may be null, which also means the planning cannot be cancelled.
PersonalBackupPlan planPersonalBackup(const PersonalBackup& backup,
                                      const PersonalDataSnapshot& current,
                                      concurrency::WorkProgress* progress) {
    return BackupPlanner(backup, current, progress).plan();
}

}  // namespace reelvane::data
