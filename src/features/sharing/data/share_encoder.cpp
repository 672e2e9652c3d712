/*
 * Turns one set or a play list of sets into the UTF-8 JSON text that the share decoder reads. Both
 * entry points first check what can be shared, then build the set objects, and this step fills a
 * tune table shared by the whole file. The table is emptied into the file last, since each entry
 * written may still add a tune to it. The finished text then goes through the decoder, so a file
 * the decoder refuses ends in a StateError instead of being returned.
 */
#include "features/sharing/data/share_encoder.h"

#include "core/audio/tempo_policy.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/library/domain/tune.h"
#include "features/set_builder/domain/set_name.h"
#include "features/set_builder/domain/trad_set.h"
#include "features/sharing/data/share_decoder.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace reelvane::sharing {
namespace {

using json::Json;
using library::Tune;
using set_builder::TradSet;

std::string utf8(const QString& text) { return text.toStdString(); }

// The value must already be an object: get_ref throws on a default-constructed Json, which is
// null, so callers start from Json::object(). The reference points into that value and must not be
// used once the value is moved away.
Json::object_t& membersOf(Json& object) { return object.get_ref<Json::object_t&>(); }

/// The tune objects of one file, each under the reference of its first use.
class TuneTable {
public:
    /// The reference of the tune, adding its tune object when its key is new.
    QString refFor(const Tune& tune) {
        const bool builtin = tune.catalogSettingId().has_value();
        // A catalogue tune keeps its own hash when it has one, as the decoder checks only the form
        // of that hash. For an embedded tune the decoder recomputes the hash from the "abc" text
        // and compares, so here it must come from tune.abc() itself.
        const QString hash = builtin && !tune.abcHash().isEmpty()
                                 ? *tune.comparableAbcHash()
                                 : library::normalizedAbcHash(tune.abc());
        // Catalogue tunes are told apart by setting id, others by normalized ABC. Two embedded
        // tunes with equal hashes therefore share one object, which carries the title, rhythm and
        // key of the first one met. The prefixes keep the two kinds of key from colliding.
        const QString key = builtin ? QStringLiteral("builtin:") + *tune.catalogSettingId()
                                    : QStringLiteral("abc:") + hash;
        const auto known = refs_.constFind(key);
        if (known != refs_.constEnd()) return *known;
        // Numbering follows first use: the first new key gives "t1", the next "t2". The size is
        // read before the insert below, and entries are never removed, so a reference cannot
        // repeat within a file.
        const QString ref = QStringLiteral("t%1").arg(refs_.size() + 1);
        refs_.insert(key, ref);
        json::appendMember(membersOf(tunes_), utf8(ref),
                           builtin ? builtinObject(tune, hash) : embeddedObject(tune, hash));
        return ref;
    }

    // Moves the objects out, so call it once, after the last refFor.
    Json take() { return std::move(tunes_); }

private:
    static Json builtinObject(const Tune& tune, const QString& hash) {
        Json out = Json::object();
        auto& members = membersOf(out);
        json::appendMember(members, "source", "builtin");
        // The member is written even without an id; the decoder reads null as no tune id.
        json::appendMember(members, "tune_id",
                           tune.catalogTuneId() ? Json(utf8(*tune.catalogTuneId())) : Json());
        json::appendMember(members, "setting_id", utf8(*tune.catalogSettingId()));
        if (!tune.referenceNumber().isEmpty()) {
            json::appendMember(members, "x", utf8(tune.referenceNumber()));
        }
        json::appendMember(members, "title", utf8(tune.title()));
        json::appendMember(members, "rhythm", utf8(tune.rhythm()));
        json::appendMember(members, "key", utf8(library::compactTuneKey(tune.key())));
        json::appendMember(members, "abc_hash", utf8(hash));
        return out;
    }

    static Json embeddedObject(const Tune& tune, const QString& hash) {
        Json out = Json::object();
        auto& members = membersOf(out);
        json::appendMember(members, "source", "abc");
        json::appendMember(members, "title", utf8(tune.title()));
        json::appendMember(members, "rhythm", utf8(tune.rhythm()));
        json::appendMember(members, "meter", utf8(tune.meter()));
        json::appendMember(members, "key", utf8(library::compactTuneKey(tune.key())));
        json::appendMember(members, "abc_hash", utf8(hash));
        json::appendMember(members, "abc", utf8(tune.abc()));
        return out;
    }

    QHash<QString, QString> refs_;
    Json tunes_ = Json::object();
};

/// The tempo model a set is written under: 5 for the jig-reference policy, 3 for one quarter
/// rate, 4 for one pulse rate.
int tempoModel(const TradSet& set) {
    // The number also selects which rate sharedSetObject writes, and the decoder demands a
    // matching one: "tempo_scale" for 5, "master_pulse_bpm" for 4.
    if (set.usesV5Tempo()) return 5;
    if (set.tempoPolicyVersion() == audio::TempoPolicy::legacyQuarterPolicy) return 3;
    return 4;
}

/// A name as an error shows it: at most 60 code units, never inside a surrogate pair.
QString shownName(const QString& name) {
    constexpr qsizetype kShown = 60;
    if (name.size() <= kShown) return name;
    return set_builder::SetName::cut(name, kShown) + u'…';
}

/// A score that cannot travel: a placeholder without ABC that no catalogue resolves.
bool cannotTravel(const Tune& tune) {
    // A catalogue tune can travel even with no ABC at hand, because its object holds the setting
    // id and no score.
    return !tune.catalogSettingId().has_value() && tune.isMissing();
}

/// The name a set travels under: its shown name, an automatic one (its tune titles) cut to
/// the limit; a name of its own is checked instead (see `checkSet`).
QString sharedName(const TradSet& set) {
    return set_builder::SetName::isAutomatic(set.storedName()) ? set_builder::SetName::cut(set.name())
                                                               : set.name();
}

void checkName(const QString& name) {
    // QString::size counts UTF-16 code units, the measure the decoder applies to names. An empty
    // name passes here and is refused by the read-back in checkedText.
    if (name.size() > set_builder::SetName::maxLength) {
        throw StateError(ReelVaneShareEncoder::nameTooLongError(name).toStdString());
    }
}

/// Checks what the decoder would refuse of the set, by its cause, and notes its tunes that
/// cannot travel.
void checkSet(const TradSet& set, ReelVaneShareEncoder::LeftOut* leftOut) {
    if (set.entries().empty()) throw StateError("不能分享没有曲目的组曲。");
    checkName(sharedName(set));
    bool anyTravels = false;
    for (const auto& entry : set.entries()) {
        if (!cannotTravel(entry.tune())) {
            anyTravels = true;
            continue;
        }
        // Without a list to fill, the entry still counts as one that cannot travel; only the note
        // is skipped.
        if (leftOut == nullptr) continue;
        // Compared by id, so a tune missing in two entries, or in two sets of a list, is noted
        // once.
        const bool known = std::any_of(leftOut->begin(), leftOut->end(), [&](const Tune& tune) {
            return tune.id() == entry.tune().id();
        });
        if (!known) leftOut->push_back(entry.tune());
    }
    // Raised after the loop, so the caller's list may already hold tunes when this throws.
    if (!anyTravels) {
        throw StateError(ReelVaneShareEncoder::noScoresError(set.name()).toStdString());
    }
}

Json sharedSetObject(const TradSet& set, TuneTable& tunes) {
    const int model = tempoModel(set);
    Json out = Json::object();
    auto& members = membersOf(out);
    json::appendMember(members, "name", utf8(sharedName(set)));
    json::appendMember(members, "bpm", set.bpm());
    json::appendMember(members, "tempo_model_version", model);
    if (model == 5) {
        json::appendMember(members, "tempo_scale", set.tempoScale());
        json::appendMember(members, "dance_profile_version", utf8(set.danceProfileVersion()));
    } else if (model == 4) {
        // The set's session pulse goes out as "master_pulse_bpm", the name the decoder reads for
        // model 4; it reads "session_pulse_bpm" only for model 2, which tempoModel never returns.
        json::appendMember(members, "master_pulse_bpm", set.sessionPulseBpm());
    } else {
        json::appendMember(members, "base_quarter_bpm", set.baseQuarterBpm());
    }
    // Written for information: the decoder derives the policy from the model number and does not
    // read this member.
    json::appendMember(members, "tempo_policy_version", utf8(set.tempoPolicyVersion()));
    Json entries = Json::array();
    for (const auto& entry : set.entries()) {
        // Must skip by the same test as checkSet, which has made sure that at least one entry
        // remains; the decoder refuses an empty "entries".
        if (cannotTravel(entry.tune())) continue;
        Json object = Json::object();
        auto& entryMembers = membersOf(object);
        json::appendMember(entryMembers, "tune_ref", utf8(tunes.refFor(entry.tune())));
        json::appendMember(entryMembers, "repeats", entry.repeats());
        json::appendMember(entryMembers, "numbered_basis", utf8(entry.numberedBasis()));
        entries.push_back(std::move(object));
    }
    json::appendMember(members, "entries", std::move(entries));
    return out;
}

// The decoder insists on "format", on "schema_version" being 1 and on "kind" being "set" or
// "list". It does not read "created_with" or "catalog".
Json header(std::string_view kind, int buildNumber, const QString& version) {
    Json out = Json::object();
    auto& members = membersOf(out);
    json::appendMember(members, "format", "reelvane-share");
    json::appendMember(members, "schema_version", 1);
    json::appendMember(members, "kind", kind);
    Json createdWith = Json::object();
    json::appendMember(membersOf(createdWith), "app", "ReelVane");
    json::appendMember(membersOf(createdWith), "version", utf8(version));
    json::appendMember(membersOf(createdWith), "build", buildNumber);
    json::appendMember(members, "created_with", std::move(createdWith));
    Json catalog = Json::object();
    json::appendMember(membersOf(catalog), "id", "reelvane-core");
    json::appendMember(membersOf(catalog), "version", 1);
    json::appendMember(members, "catalog", std::move(catalog));
    return out;
}

/// The file's text, after checking that the decoder reads it back.
std::string checkedText(const Json& file) {
    std::string text = json::dump(file);
    try {
        // The decoded package is discarded; only the refusal matters. This is where limits not
        // tested earlier take effect, such as 5 MB for the file, 20 sets in a list or 9 tunes in a
        // set. The error is rethrown so that callers meet a StateError, as they do from the checks
        // above.
        ReelVaneShareDecoder::decode(text);
    } catch (const FormatException& error) {
        throw StateError(error.what());
    }
    return text;
}

}  // namespace

QString ReelVaneShareEncoder::nameTooLongError(const QString& name) {
    return QStringLiteral("名称「%1」超过 256 个字符，无法分享。请先改短名称。").arg(shownName(name));
}

QString ReelVaneShareEncoder::noScoresError(const QString& name) {
    return QStringLiteral("组曲「%1」中的曲谱都找不到，无法分享。").arg(shownName(name));
}

std::string ReelVaneShareEncoder::encodeSet(const TradSet& set, int buildNumber,
                                            const QString& version, LeftOut* leftOut) {
    checkSet(set, leftOut);
    TuneTable tunes;
    Json file = header("set", buildNumber, version);
    json::appendMember(membersOf(file), "payload", sharedSetObject(set, tunes));
    json::appendMember(membersOf(file), "tunes", tunes.take());
    return checkedText(file);
}

std::string ReelVaneShareEncoder::encodeList(const QString& name, const std::vector<TradSet>& sets,
                                             int buildNumber, const QString& version,
                                             LeftOut* leftOut) {
    if (sets.empty()) throw StateError("不能分享没有组曲的播单。");
    // A separate pass, so an empty set anywhere in the list is reported before a name that is too
    // long and before any tune is noted in leftOut.
    for (const TradSet& set : sets) {
        if (set.entries().empty()) throw StateError("不能分享没有曲目的组曲。");
    }
    checkName(name);
    for (const TradSet& set : sets) checkSet(set, leftOut);
    // One table serves all the sets, so a tune played in several of them is stored once and shares
    // its reference.
    TuneTable tunes;
    Json file = header("list", buildNumber, version);
    Json payload = Json::object();
    Json setRefs = Json::array();
    Json setObjects = Json::object();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // References go by position, "s1" for the first set. The same set listed twice gets two
        // references and two objects, which passes the decoder's refusal of repeated references.
        const std::string ref = "s" + std::to_string(i + 1);
        setRefs.push_back(ref);
        json::appendMember(membersOf(setObjects), ref, sharedSetObject(sets[i], tunes));
    }
    json::appendMember(membersOf(payload), "name", utf8(name));
    json::appendMember(membersOf(payload), "set_refs", std::move(setRefs));
    json::appendMember(membersOf(file), "payload", std::move(payload));
    json::appendMember(membersOf(file), "sets", std::move(setObjects));
    json::appendMember(membersOf(file), "tunes", tunes.take());
    return checkedText(file);
}

}  // namespace reelvane::sharing
