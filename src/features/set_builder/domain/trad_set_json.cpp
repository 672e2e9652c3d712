// The stored JSON form of a set: the version 17 writer, the reader of tempo models 1 to 5, and
// the partial settings objects.
#include "features/set_builder/domain/trad_set.h"

#include "core/audio/dance_tempo_profiles.h"
#include "core/audio/tempo_policy.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/set_builder/domain/set_json_values.h"
#include "features/set_builder/domain/set_name.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace reelvane::set_builder {

using audio::DanceTempoProfiles;
using audio::TempoPolicy;
using library::Tune;
using Json = nlohmann::ordered_json;

namespace {

// nlohmann::json expects its strings in UTF-8 while Qt text is UTF-16, so text is converted here
// before it goes into a member.
std::string utf8(const QString& text) { return text.toStdString(); }
std::string utf8(QStringView text) { return text.toString().toStdString(); }

// The sink is optional. Without one the warning is dropped and the reading goes on just the same.
void warn(const TradSet::WarningSink& onWarning, const QString& text) {
    if (onWarning) onWarning(text);
}

// True when a JSON number has exactly the value of one of the programs.
template <std::size_t N>
bool isProgramIn(const Json& value, const std::array<int, N>& programs) {
    if (!value.is_number()) return false;
    // Compared as doubles, without cutting off a fraction: a stored 40.0 equals program 40, while
    // 40.5 equals no program at all.
    const double number = value.get<double>();
    return std::any_of(programs.begin(), programs.end(),
                       [&](int program) { return number == static_cast<double>(program); });
}

// ---- Writing ----

Json allowedAccompanimentJson(const std::vector<int>& programs) {
    // Leaves out disallowed programs and repeats, keeping the first occurrence and so the order:
    // with a and b allowed, {a, b, a} is written as [a, b]. The result starts as an array because
    // an empty list must not be written as null, which readAccompaniment would read as the guitar.
    Json out = Json::array();
    std::vector<int> written;
    for (const int program : programs) {
        if (!TradSet::isAllowedAccompanimentProgram(program)) continue;
        if (std::find(written.begin(), written.end(), program) != written.end()) continue;
        written.push_back(program);
        out.push_back(program);
    }
    return out;
}

// "entry_id" takes the id passed in, not the entry's own, so an entry that has no stored id is
// still written with one. The optional members are written only when they carry something; a tempo
// multiplier of exactly 1.0 leaves no key.
Json entryJson(const SetEntry& entry, const QString& stableId) {
    const Tune& tune = entry.tune();
    Json out = Json::object();
    out["path"] = utf8(tune.assetPath());
    out["abc_index"] = tune.abcIndex();
    out["reference_number"] = utf8(tune.referenceNumber());
    out["repeats"] = entry.repeats();
    out["numbered_basis"] = utf8(entry.numberedBasis());
    out["entry_id"] = utf8(stableId);
    // Such a tune is embedded whole, and resolveEntryTune rebuilds it from this object without
    // asking the resolver.
    if (tune.sourceVersionId()) out["transposed_tune"] = tune.toTransposedJson();
    if (entry.pulseBpmOverride()) out["pulse_bpm_override"] = *entry.pulseBpmOverride();
    if (entry.tempoMultiplier() != 1.0) out["tempo_multiplier"] = entry.tempoMultiplier();
    return out;
}

// ---- Reading ----

constexpr const char* kBrokenEntryWarning = "跳过一条损坏的组曲项目:";
constexpr const char* kInvalidTempoValue = "Invalid primary pulse BPM.";
constexpr int kDefaultRepeats = 2;
constexpr int kMaxRepeats = 99;

// An embedded tune goes before the resolver, and path, index and reference are then not used to
// find it. A "transposed_tune" that is not an object counts as absent. With no resolver the result
// is none, which readEntry treats like a tune that was not found.
std::optional<Tune> resolveEntryTune(const Json& item, const QString& path, int abcIndex,
                                     const QString& reference,
                                     const TradSet::TuneResolver& resolver) {
    const Json* transposed = json::find(item, "transposed_tune");
    if (transposed != nullptr && transposed->is_object()) {
        return Tune::fromTransposedJson(nlohmann::json(*transposed));
    }
    if (!resolver) return std::nullopt;
    return resolver(path, abcIndex, reference);
}

// One stored entry; throws for anything that makes the entry unreadable.
SetEntry readEntry(const Json& item, const TradSet::TuneResolver& resolver,
                   const TradSet::WarningSink& onWarning) {
    json::asObject(item, "a set entry");
    const QString path = json::optText(item, "path").value_or(QString());
    const int abcIndex = detail::optionalTruncatedInt(item, "abc_index").value_or(0);
    const QString reference = json::optText(item, "reference_number").value_or(QString());

    std::optional<Tune> tune = resolveEntryTune(item, path, abcIndex, reference, resolver);
    if (!tune) {
        // The reference is kept so the set mends itself once the tune is back.
        tune = Tune::missingReference(abcIndex, path, reference);
        // Only a warning: an exception here would make readEntries drop the entry together with
        // its repeats and tempo.
        warn(onWarning, QStringLiteral("找不到曲谱:") + path + QStringLiteral("；引用已保留。"));
    }

    SetEntry::Fields f;
    f.tune = std::move(*tune);
    // A missing count becomes 2, while a stored one is brought into 1 to 99: 0 gives 1 and 150
    // gives 99.
    f.repeats = std::clamp(detail::optionalTruncatedInt(item, "repeats").value_or(kDefaultRepeats),
                           1, kMaxRepeats);
    f.numberedBasis = json::optText(item, "numbered_basis").value_or(QStringLiteral("G"));
    // "auto" is replaced on reading, so it is not written back when the set is saved again.
    if (f.numberedBasis == u"auto") f.numberedBasis = QStringLiteral("G");
    // Taken as stored, even if another entry has the same id. Repeats can be settled only once the
    // whole list is read, which fromJson does at its end.
    f.entryId = json::optText(item, "entry_id");
    // A multiplier that is not a number, not finite, zero or negative is ignored and the field
    // keeps its default. A positive one outside the playable range moves to the nearest bound
    // instead.
    const Json* multiplier = json::find(item, "tempo_multiplier");
    if (multiplier != nullptr && multiplier->is_number()) {
        const double value = multiplier->get<double>();
        // Kept within what the program plays, like the set's own scale.
        if (std::isfinite(value) && value > 0.0) {
            f.tempoMultiplier = std::clamp(value, TempoPolicy::minPlayableScale,
                                           TempoPolicy::maxPlayableScale);
        }
    }
    // An override of the wrong kind is ignored here, unlike the set's own tempo members, where
    // tempoNumber fails the whole read.
    const Json* override = json::find(item, "pulse_bpm_override");
    if (override != nullptr && override->is_number()) {
        f.pulseBpmOverride = TempoPolicy::normalizeSession(override->get<double>());
    }
    return SetEntry(std::move(f));
}

std::vector<SetEntry> readEntries(const Json& object, const TradSet::TuneResolver& resolver,
                                  const TradSet::WarningSink& onWarning) {
    std::vector<SetEntry> entries;
    const Json* items = json::find(object, "entries");
    // Missing or null entries make an empty set. The array check below stands outside the try, so
    // an exception from it ends the read instead of becoming a warning about one entry.
    if (items == nullptr || items->is_null()) return entries;
    json::asArray(*items, "\"entries\"");
    entries.reserve(items->size());
    for (const Json& item : *items) {
        // The try is inside the loop so that an unreadable entry costs only itself: if the second
        // of three fails, the first and third are kept in their order. The program's own errors
        // and those of the JSON library are caught separately; other exceptions pass through.
        try {
            entries.push_back(readEntry(item, resolver, onWarning));
        } catch (const ReelVaneError& e) {
            warn(onWarning, QString::fromUtf8(kBrokenEntryWarning) + QString::fromUtf8(e.what()));
        } catch (const nlohmann::json::exception& e) {
            warn(onWarning, QString::fromUtf8(kBrokenEntryWarning) + QString::fromUtf8(e.what()));
        }
    }
    return entries;
}

// A tempo member: none when absent or null; a present value that is not a number fails the
// read (never a crash, whatever the value holds).
std::optional<double> tempoNumber(const Json& object, std::string_view key) {
    const Json* member = json::find(object, key);
    if (member == nullptr || member->is_null()) return std::nullopt;
    if (!member->is_number()) throw FormatException(kInvalidTempoValue);
    return member->get<double>();
}

// The stored tempo value of a model, from the first key present.
std::optional<double> storedTempoValue(const Json& object, int model, double pulseQuarters) {
    // Models 5 and 4 have a single key each and give none when it is absent, without trying the
    // older keys below.
    if (model == 5) return tempoNumber(object, "tempo_scale");
    if (model == 4) return tempoNumber(object, "master_pulse_bpm");
    // For models 1 to 3 the order of the keys decides: the first one holding a number wins, a null
    // counts as absent, and "bpm" comes last.
    for (const char* key : {"legacy_base_quarter_bpm", "base_quarter_bpm"}) {
        if (const std::optional<double> value = tempoNumber(object, key)) return value;
    }
    if (model == 2) {
        const Json* session = json::find(object, "session_pulse_bpm");
        if (session != nullptr && session->is_number()) {
            // Turns pulses per minute into quarter notes per minute: 100 pulses of 1.5 quarters
            // each give 150. A session value that is not a number falls through to "bpm".
            return session->get<double>() * pulseQuarters;
        }
    }
    return tempoNumber(object, "bpm");
}

std::optional<QString> storedDanceProfile(const Json& object) {
    const Json* member = json::find(object, "dance_profile_version");
    if (member == nullptr || member->is_null()) return std::nullopt;
    // A profile id of another kind names no profile either.
    if (!member->is_string()) throw FormatException("Unsupported dance tempo profile.");
    return json::asText(*member);
}

// Sets the tempo fields of a stored tempo model.
void readTempo(const Json& object, int model, double pulseQuarters, TradSet::Fields& f) {
    // Read before any field is touched, so a malformed tempo number throws without leaving the
    // tempo fields half set.
    const std::optional<double> value = storedTempoValue(object, model, pulseQuarters);
    // All three tempo stores are cleared first, so that each branch below fills just the one its
    // model uses.
    f.storedTempoScale = std::nullopt;
    f.storedSessionPulseBpm = std::nullopt;
    f.legacyQuarterBpm = std::nullopt;
    f.danceProfileVersion = DanceTempoProfiles::legacyProfile.toString();
    if (model == 5) {
        f.tempoPolicyVersion = TempoPolicy::jigReferencePolicy.toString();
        // The profile has to be set before the scale, because the choice between the two scale
        // functions tests it. A missing scale counts as 1.0 in both.
        f.danceProfileVersion = DanceTempoProfiles::restoreVersion(storedDanceProfile(object));
        // A scale past what the program plays (from a file of an earlier release) is brought
        // inside it, so the set shows a rate and plays again.
        f.storedTempoScale = f.danceProfileVersion == DanceTempoProfiles::currentProfile
                                 ? TempoPolicy::playableScale(value.value_or(1.0))
                                 : TempoPolicy::normalizeScale(value.value_or(1.0));
    } else if (model == 4) {
        f.tempoPolicyVersion = TempoPolicy::primaryPulsePolicy.toString();
        f.storedSessionPulseBpm = TempoPolicy::normalizeSession(value);
    } else {
        f.tempoPolicyVersion = TempoPolicy::legacyQuarterPolicy.toString();
        // Models 1 to 3 all end up in this quarter-note form, with 150 when none of their keys
        // gives a value.
        f.legacyQuarterBpm = TempoPolicy::playableBpm(value.value_or(150.0));
    }
}

std::vector<int> readAccompaniment(const Json& object) {
    const Json* member = json::find(object, "accompaniment_programs");
    // Absent and empty differ: without the member the set gets the guitar, while an empty array
    // stays empty, so a set saved with no accompaniment comes back with none. A list holding only
    // disallowed programs also ends up empty.
    if (member == nullptr || member->is_null()) return {programs::guitar};
    json::asArray(*member, "\"accompaniment_programs\"");
    std::vector<int> result;
    for (const Json& item : *member) {
        const int program = detail::truncatedInt(item, "an accompaniment program");
        if (!TradSet::isAllowedAccompanimentProgram(program)) continue;
        if (std::find(result.begin(), result.end(), program) != result.end()) continue;
        result.push_back(program);
    }
    return result;
}

InstrumentMixMap readMixes(const Json& object) {
    InstrumentMixMap mixes;
    const Json* member = json::find(object, "instrument_mix");
    if (member == nullptr || member->is_null()) return mixes;
    json::asObject(*member, "\"instrument_mix\"");
    for (const auto& [key, value] : member->items()) {
        const QString text = QString::fromStdString(key);
        const std::optional<int> program = detail::programOfKey(text);
        // Foreign keys are skipped before their value is looked at, so an odd value under an
        // unknown program cannot fail the read.
        if (!program || !TradSet::isAllowedLeadProgram(*program)) continue;
        json::asObject(value, "an instrument mix");
        mixes = mixes.with(text, InstrumentMix::fromJson(value));
    }
    return mixes;
}

// Falls back both when there is no text to look up and when the text names no member, so an
// unknown "hornpipe_swing" reads as twoThirds instead of failing the set. E is deduced from the
// lookup function and from the fallback, which must therefore agree.
template <class E>
E enumOr(const Json& object, std::string_view key, std::optional<E> (*fromName)(QStringView),
         E fallback) {
    const std::optional<QString> name = detail::textIfString(object, key);
    if (!name) return fallback;
    return fromName(*name).value_or(fallback);
}

// The match is exact, and the fallback need not be in the allowed list.
QString oneOf(const std::optional<QString>& value, std::initializer_list<QStringView> allowed,
              QStringView fallback) {
    if (value && std::find(allowed.begin(), allowed.end(), *value) != allowed.end()) return *value;
    return fallback.toString();
}

// Gives a later entry whose stored id repeats an earlier entry's the id `stableEntryId` gives
// it, so the set holds each id once.
std::vector<SetEntry> withUniqueStoredIds(std::vector<SetEntry> entries,
                                          const std::vector<QString>& stableIds) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::optional<QString>& stored = entries[i].entryId();
        // Both lists must run in parallel, with stableIds[i] belonging to entries[i]. Stored ids
        // x, x with stable ids x, y change only the second entry, to y. An entry without a stored
        // id stays without one.
        if (stored && *stored != stableIds[i]) {
            entries[i] = entries[i].copyWith({.entryId = stableIds[i]});
        }
    }
    return entries;
}

}  // namespace

// ---- Writing ----

int TradSet::writtenTempoModel() const {
    // The writer produces only 5, 3 or 4, though the reader also takes 1 and 2. Model 4 is what
    // remains when neither test holds.
    if (usesV5Tempo()) return 5;
    if (usesLegacyQuarterTempo()) return 3;
    return 4;
}

// Shared by toJson and playbackSettingsJson, so a key added here shows up in both. The JSON type
// keeps insertion order, so the order of these lines is the order in the output.
void TradSet::appendStyleSettings(Json& out) const {
    out["lead_instrument_program"] = isAllowedLeadProgram(f_.leadInstrumentProgram)
                                         ? f_.leadInstrumentProgram
                                         : programs::noLead;
    out["accompaniment_programs"] = allowedAccompanimentJson(f_.accompanimentPrograms);
    // A constant that no setting feeds, and fromJson does not read it back.
    out["guitar_style"] = "strum";
    out["soundfont_name"] = utf8(f_.soundfontName);
    out["performance_style"] = utf8(f_.performanceStyle);
    out["ornament_level"] = utf8(f_.ornamentLevel);
    out["accompaniment_richness"] = utf8(accompanimentRichnessName(f_.accompanimentRichness));
    out["piano_dynamics"] = utf8(pianoDynamicsName(f_.pianoDynamics));
    out["melody_support_mode"] = utf8(f_.melodySupportMode);
    out["ensemble_density"] = utf8(f_.ensembleDensity);
    out["hornpipe_swing"] = utf8(hornpipeSwingName(f_.hornpipeSwing));
    out["fiddle_technique_style"] = utf8(fiddleTechniqueStyleName(f_.fiddleTechniqueStyle));
}

Json TradSet::instrumentMixJson() const {
    Json out = Json::object();
    for (const auto& [key, mix] : f_.instrumentMix) {
        const std::optional<int> program = detail::programOfKey(key);
        // Applies the same key test as readMixes, so a mix for a program that cannot lead is not
        // written.
        if (program && isAllowedLeadProgram(*program)) out[utf8(key)] = mix.toJson();
    }
    return out;
}

Json TradSet::entriesJson() const {
    // The ids are worked out for the whole list at once and then matched to the entries by index.
    const std::vector<QString> ids = stableEntryIds();
    Json out = Json::array();
    for (std::size_t i = 0; i < f_.entries.size(); ++i) {
        out.push_back(entryJson(f_.entries[i], ids[i]));
    }
    return out;
}

Json TradSet::toJson() const {
    const bool jig = usesV5Tempo();
    const bool legacy = usesLegacyQuarterTempo();
    Json out = Json::object();
    out["version"] = jsonVersion;
    out["name"] = utf8(f_.storedName);
    out["tempo_model_version"] = writtenTempoModel();
    // A set on the scale tempo is written with the fixed policy id whatever its own field holds;
    // playbackSettingsJson writes the field as it is.
    out["tempo_policy_version"] =
        jig ? utf8(TempoPolicy::jigReferencePolicy) : utf8(f_.tempoPolicyVersion);
    out["tempo_unit"] = jig ? "jig_reference_scale" : legacy ? "quarter_note" : "primary_pulse";
    if (jig) {
        out["tempo_scale"] = tempoScale();
        out["dance_profile_version"] = utf8(f_.danceProfileVersion);
        // Derived from the other settings: for model 5 the reader takes the tempo from
        // "tempo_scale" alone and does not use this value.
        out["first_bpm"] = sessionPulseBpm();
    } else if (legacy) {
        out["legacy_base_quarter_bpm"] = baseQuarterBpm();
    } else {
        out["master_pulse_bpm"] = sessionPulseBpm();
    }
    if (f_.legacyTempoSnapshot) {
        // Filtered again on the way out, so programs that are not allowed stay out of the file
        // however the snapshot came into the set.
        out["legacy_tempo_snapshot"] = supportedLegacySnapshot(*f_.legacyTempoSnapshot);
    }
    out["tempo_mode"] = utf8(f_.tempoMode);
    if (f_.legacyQuarterBpm) out["legacy_quarter_bpm"] = *f_.legacyQuarterBpm;
    appendStyleSettings(out);
    if (f_.profileId) out["profile_id"] = utf8(*f_.profileId);
    out["instrument_mix"] = instrumentMixJson();
    out["entries"] = entriesJson();
    return out;
}

Json TradSet::playbackSettingsJson() const {
    Json out = Json::object();
    // Written for every tempo model, whereas toJson gives this key only to sets written as model
    // 4.
    out["master_pulse_bpm"] = sessionPulseBpm();
    out["tempo_model_version"] = writtenTempoModel();
    out["tempo_policy_version"] = utf8(f_.tempoPolicyVersion);
    if (usesV5Tempo()) {
        out["tempo_scale"] = tempoScale();
        out["dance_profile_version"] = utf8(f_.danceProfileVersion);
    } else if (usesLegacyQuarterTempo()) {
        out["legacy_base_quarter_bpm"] = baseQuarterBpm();
    }
    out["tempo_mode"] = utf8(f_.tempoMode);
    appendStyleSettings(out);
    out["instrument_mix"] = instrumentMixJson();
    return out;
}

// The part of the settings that hasSameAccompanimentSettings compares. Tempo, soundfont, swing and
// ensemble density are left out, so they do not affect that answer, and a key added here becomes
// part of it.
Json TradSet::accompanimentSettingsJson() const {
    Json out = Json::object();
    out["lead_instrument_program"] = isAllowedLeadProgram(f_.leadInstrumentProgram)
                                         ? f_.leadInstrumentProgram
                                         : programs::noLead;
    out["accompaniment_programs"] = allowedAccompanimentJson(f_.accompanimentPrograms);
    out["guitar_style"] = "strum";
    out["ornament_level"] = utf8(f_.ornamentLevel);
    out["accompaniment_richness"] = utf8(accompanimentRichnessName(f_.accompanimentRichness));
    out["piano_dynamics"] = utf8(pianoDynamicsName(f_.pianoDynamics));
    out["fiddle_technique_style"] = utf8(fiddleTechniqueStyleName(f_.fiddleTechniqueStyle));
    out["instrument_mix"] = instrumentMixJson();
    return out;
}

bool TradSet::hasSameAccompanimentSettings(const TradSet& other) const {
    // Compares the written form, not the fields, so differences the writer filters out do not
    // count, such as a repeated or disallowed program. The order of the accompaniment programs
    // does count.
    return json::dumpCompact(accompanimentSettingsJson()) ==
           json::dumpCompact(other.accompanimentSettingsJson());
}

// Works on a copy and touches four keys only, each when its value has the expected kind;
// everything else passes through unchanged.
Json TradSet::supportedLegacySnapshot(const Json& json) {
    Json out = json;
    // The loop replaces values but adds and removes no keys in `out`, which could upset the
    // iteration.
    for (auto& [key, value] : out.items()) {
        if (key == "accompaniment_programs" && value.is_array()) {
            Json kept = Json::array();
            for (const Json& item : value) {
                // Keeps the stored item itself, so its number form and any repeats survive, unlike
                // in allowedAccompanimentJson.
                if (isProgramIn(item, allowedAccompanimentPrograms)) kept.push_back(item);
            }
            value = std::move(kept);
        } else if (key == "lead_instrument_program" && value.is_number()) {
            if (!isProgramIn(value, allowedLeadPrograms)) value = programs::noLead;
        } else if (key == "instrument_mix" && value.is_object()) {
            Json mixes = Json::object();
            for (const auto& [mixKey, mix] : value.items()) {
                const std::optional<int> program =
                    detail::programOfKey(QString::fromStdString(mixKey));
                if (!program || !isAllowedLeadProgram(*program) || !mix.is_object()) continue;
                mixes[mixKey] = InstrumentMix::fromJson(mix).toJson();
            }
            value = std::move(mixes);
        } else if (key == "legacy_tempo_snapshot" && value.is_object()) {
            // A snapshot may hold a snapshot of its own, so the same filter runs at each level
            // until an object has none.
            value = supportedLegacySnapshot(value);
        }
    }
    return out;
}

// ---- Reading ----

TradSet TradSet::fromJson(const Json& json, const TuneResolver& tuneResolver,
                          const WarningSink& onWarning) {
    json::asObject(json, "a set");
    Fields f;
    // The entries come first because the tempo may depend on the first one's pulse.
    f.entries = readEntries(json, tuneResolver, onWarning);

    // A set without a model number is read as model 1; a number outside 1 to 5 is refused.
    const int model = detail::optionalTruncatedInt(json, "tempo_model_version").value_or(1);
    if (model < 1 || model > 5) throw FormatException("Unsupported tempo model.");
    // The pulse length in quarter notes, which only model 2 uses. It comes from the first entry
    // that could be read, so a dropped first entry lets the next one decide; with no entries it is
    // 1.0.
    const double pulseQuarters = f.entries.empty()
                                     ? 1.0
                                     : TempoPolicy::pulseFor(f.entries.front().tune().rhythm(),
                                                             f.entries.front().tune().meter());
    readTempo(json, model, pulseQuarters, f);

    f.storedName = SetName::cut(json::optText(json, "name").value_or(defaultName.toString()));
    const Json* snapshot = json::find(json, "legacy_tempo_snapshot");
    // A stored snapshot is carried on. Without one, a set of model 4 or older takes its own whole
    // JSON, entries included, as the snapshot, while a model 5 set gets none.
    if (snapshot != nullptr && snapshot->is_object()) {
        f.legacyTempoSnapshot = std::make_shared<const Json>(supportedLegacySnapshot(*snapshot));
    } else if (model <= 4) {
        f.legacyTempoSnapshot = std::make_shared<const Json>(supportedLegacySnapshot(json));
    }

    const int lead = detail::optionalTruncatedInt(json, "lead_instrument_program")
                         .value_or(programs::tinWhistle);
    // A missing lead and a disallowed one end differently: the first becomes the tin whistle, the
    // second no lead.
    f.leadInstrumentProgram = isAllowedLeadProgram(lead) ? lead : programs::noLead;
    f.accompanimentPrograms = readAccompaniment(json);

    // Free texts, taken as written.
    f.soundfontName = json::optText(json, "soundfont_name").value_or(f.soundfontName);
    f.profileId = json::optText(json, "profile_id");
    // Here and for the similar texts, a missing member keeps the default that Fields starts with.
    f.performanceStyle = json::optText(json, "performance_style").value_or(f.performanceStyle);
    f.ornamentLevel = json::optText(json, "ornament_level").value_or(f.ornamentLevel);

    f.accompanimentRichness = enumOr(json, "accompaniment_richness", &accompanimentRichnessFromName,
                                     AccompanimentRichness::session);
    // The retired "strong" reads as normal.
    f.pianoDynamics = detail::textIfString(json, "piano_dynamics").value_or(QString()) == u"soft"
                          ? PianoDynamics::soft
                          : PianoDynamics::normal;
    // Only "guide" is accepted, so a missing value, "support" and unknown text all give "support".
    f.melodySupportMode =
        oneOf(detail::textIfString(json, "melody_support_mode"), {u"guide"}, u"support");
    f.ensembleDensity = oneOf(detail::textIfString(json, "ensemble_density"),
                              {u"sparse", u"session", u"full"}, u"session");
    f.hornpipeSwing =
        enumOr(json, "hornpipe_swing", &hornpipeSwingFromName, HornpipeSwing::twoThirds);
    f.instrumentMix = readMixes(json);

    // Must run before the next line, which moves the entries out of `f` and needs the ids of the
    // complete list.
    const std::vector<QString> stableIds = stableIdsOf(f.entries);
    f.entries = withUniqueStoredIds(std::move(f.entries), stableIds);
    return TradSet(std::move(f));
}

}  // namespace reelvane::set_builder
