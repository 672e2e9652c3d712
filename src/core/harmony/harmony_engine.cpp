/*
 * Turns a playback map into a chord plan and makes sure that unreadable structure or a failed
 * route still ends in a plan. A request is first settled on the policy that can really run, then
 * looked up in a per-thread cache by source hash, rhythm and request key. On a miss the analysis
 * splits the tune into runs of one key, plans each run by itself and joins the results in time
 * order. Failures become a reason text, and a whole-tune request then re-enters the same entry
 * with the legacy policy, so both plans end up in the cache.
 */
#include "core/harmony/harmony_engine.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"
#include "core/harmony/harmony_engine_detail.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string_view>

namespace reelvane::harmony {

namespace {

// The view points into the string held by `source`, so it must not outlive the map or a change to
// it. An absent or non-text meter gives an empty view, which equals none of the meters compared
// below.
std::string_view meterText(const nlohmann::ordered_json& source) {
    if (!source.is_object()) return {};
    const auto meter = source.find("meter");
    if (meter == source.end() || !meter->is_string()) return {};
    return meter->get_ref<const std::string&>();
}

}  // namespace

bool AutoHarmonyEngine::isReel(const nlohmann::ordered_json& source) {
    static constexpr std::array<std::string_view, 4> reelMeters{"4/4", "2/2", "C", "C|"};
    // `rhythmText` has lower-cased the rhythm, so "Reel" passes; the meter is compared as written,
    // so "c" does not match "C".
    if (detail::rhythmText(source) != QStringLiteral("reel")) return false;
    const std::string_view meter = meterText(source);
    for (const std::string_view candidate : reelMeters) {
        if (meter == candidate) return true;
    }
    return false;
}

bool AutoHarmonyEngine::supportsMelodyTiming(const nlohmann::ordered_json& source) {
    if (isReel(source)) return true;
    return meterText(source) == "6/8" && detail::rhythmText(source) == QStringLiteral("jig");
}

HarmonyPlan AutoHarmonyEngine::generate(const nlohmann::ordered_json& source,
                                        HarmonyProfile profile, HarmonyPolicy policy,
                                        std::optional<HarmonyProfile> legacyProfile) {
    // The policy is lowered before the request, hash and cache key are built, so all of them
    // describe the route that runs. `phraseAwareReel` on a 6/8 jig therefore becomes
    // `phraseRouteV1` and is still analysed, while on a waltz it becomes `phraseRouteV1` and then
    // ends as "unsupported_dance".
    if (policy == HarmonyPolicy::phraseAwareReel && !isReel(source))
        policy = HarmonyPolicy::phraseRouteV1;
    if (policy == HarmonyPolicy::melodyTimed && !supportsMelodyTiming(source))
        policy = HarmonyPolicy::phraseRouteV1;
    const HarmonyRequest request(profile, policy, legacyProfile);
    const std::string hashText = detail::sourceHashText(source, policy);
    const QString sourceHash =
        hashes::sha256Hex(QByteArrayView(hashText.data(), static_cast<qsizetype>(hashText.size())));
    // The rhythm is a separate part of the key because the hashed text does not include the map's
    // "runtime" object, yet the rhythm decides which routes apply.
    const QString cacheKey =
        sourceHash + u':' + detail::rhythmText(source) + u':' + request.cacheKey();
    detail::PlanCache& cache = detail::threadPlanCache();
    // `find` hands out a copy, so moving from it leaves the cached entry intact.
    if (std::optional<HarmonyPlan> cached = cache.find(cacheKey)) return std::move(*cached);

    std::optional<HarmonyPlan> plan;
    // This reason survives only when the analysis is skipped; once it runs, it either yields a
    // plan or one of the handlers replaces the text.
    QString reason = QStringLiteral("unsupported_dance");
    // The whole-tune routes know jigs in 6/8 and reels only.
    if (!request.isWholeTune() || supportsMelodyTiming(source)) {
        // Only these two exception types lead to a fallback. Others, such as TypeError for a map
        // of the wrong shape, pass through to the caller and nothing is cached for this request.
        try {
            plan = detail::generate(source, profile, sourceHash, policy);
        } catch (const FormatException&) {
            reason = QStringLiteral("invalid_structure");
        } catch (const StateError&) {
            reason = QStringLiteral("no_feasible_route");
        }
    }
    if (!plan) plan = fallbackFor(source, request, sourceHash, reason);
    // Fallback plans are stored too, so a tune that cannot be analysed does not repeat the failed
    // work. The store takes a copy, which must happen before the plan is moved out.
    cache.store(cacheKey, *plan);
    return std::move(*plan);
}

HarmonyPlan AutoHarmonyEngine::fallbackFor(const nlohmann::ordered_json& source,
                                           const HarmonyRequest& request, const QString& sourceHash,
                                           const QString& reason) {
    // The reason is dropped here: the safe plan carries none.
    if (!request.isWholeTune()) return detail::fallback(source, request.profile(), sourceHash);
    // The legacy route itself ends in the safe plan when it fails, so this is the only nested
    // request a fallback makes.
    const HarmonyPlan legacy =
        generate(source, request.legacyProfile().value_or(request.profile()));
    // Only the chords and regions come from the legacy plan. Profile and source hash stay those of
    // the outer request, even when `legacyProfile` chose the chords, and the decision list is
    // empty.
    return HarmonyPlan(request.profile(), sourceHash, legacy.events(), legacy.regions(), true,
                       HarmonyPolicy::legacy151, reason, {});
}

namespace detail {

QString rhythmText(const nlohmann::ordered_json& source) {
    if (!source.is_object()) return {};
    const auto runtime = source.find("runtime");
    if (runtime == source.end() || !runtime->is_object()) return {};
    const auto rhythm = runtime->find("rhythm");
    if (rhythm == runtime->end() || rhythm->is_null()) return {};
    // A rhythm that is not text counts by its text form.
    const std::string text = rhythm->is_string() ? rhythm->get<std::string>() : rhythm->dump();
    return QString::fromStdString(text).toLower();
}

// Each run is opened with provisional ends and closed when the next key appears. With keys D, D, G
// starting at 0, 1, 2 and a duration of 4, the runs are notes [0, 2) over 0..2 and notes [2, 3)
// over 2..4. No notes give no runs.
std::vector<KeyRun> keyRuns(const TuneAnalysis& tune) {
    std::vector<KeyRun> runs;
    const std::vector<Note>& notes = tune.notes;
    for (int i = 0; i < static_cast<int>(notes.size()); ++i) {
        if (!runs.empty() && notes[i].key == notes[runs.back().firstNote].key) continue;
        if (!runs.empty()) {
            runs.back().endNote = i;
            runs.back().end = notes[i].start;
        }
        // The end is set to the tune's duration up front, so the last run needs only its note
        // index completed after the loop.
        runs.push_back(KeyRun{i, i, notes[i].start, tune.duration});
    }
    if (!runs.empty()) runs.back().endNote = static_cast<int>(notes.size());
    return runs;
}

// With root 0 the fifth is 7. Pitch classes {0, 4, 7, 10} leave the colours 4 and 10, six apart,
// and pass; {0, 2, 4, 7} leaves 2 and 4, two apart, and is refused.
bool routeSupports(const Candidate& candidate) {
    const std::vector<int>& pitchClasses = candidate.pitchClasses;
    const int fifth = (candidate.root + 7) % 12;
    if (std::find(pitchClasses.begin(), pitchClasses.end(), fifth) == pitchClasses.end())
        return false;
    if (pitchClasses.size() > 4) return false;
    std::vector<int> colour;
    for (const int pc : pitchClasses) {
        if (pc != candidate.root && pc != fifth) colour.push_back(pc);
    }
    // The size test must come first: it keeps the indexing from touching a list with fewer than
    // two colours.
    return colour.size() <= 1 || std::abs(colour[0] - colour[1]) > 2;
}

std::string sourceHashText(const nlohmann::ordered_json& source, HarmonyPolicy policy) {
    const auto compact = [&source](const char* key) {
        // A missing member is written as "null", so the array keeps its four positions.
        const nlohmann::ordered_json* value = json::find(source, key);
        return value != nullptr ? json::dumpCompact(*value) : std::string("null");
    };
    if (isWholeTunePolicy(policy)) {
        return '[' + compact("source_abc") + ',' + compact("key") + ',' + compact("meter") + ',' +
               compact("events") + ']';
    }
    if (std::optional<std::string> abc = json::optString(source, "source_abc"))
        return std::move(*abc);
    return compact("events");
}

HarmonyPlan fallback(const nlohmann::ordered_json& source, HarmonyProfile profile,
                     const QString& sourceHash) {
    const QString keyText = json::optText(source, "key").value_or(QString());
    // Optional because the key is built inside the try block but used after it.
    std::optional<audio::HarmonyKey> key;
    try {
        key = audio::HarmonyKey::fromAbc(keyText);
    } catch (const FormatException&) {
        return HarmonyPlan(profile, sourceHash, {}, {}, true, HarmonyPolicy::legacy151,
                           std::nullopt, {});
    }
    // Read outside the try block, so an error over the duration is not mistaken for an unreadable
    // key.
    const double duration = json::getNumber(source, "duration");
    const int tonic = key->tonic();
    // The fifth wraps within the octave: tonic 7 gives the pitch classes {7, 2}.
    HarmonyEvent event(0.0, duration, tonic, 1, QStringLiteral("power"), {tonic, (tonic + 7) % 12},
                       0.0, QStringLiteral("safe-tonic-fifth"));
    TonalRegion region(0.0, duration, *key, *key, 0.0);
    return HarmonyPlan(profile, sourceHash, {std::move(event)}, {std::move(region)}, true,
                       HarmonyPolicy::legacy151, std::nullopt, {});
}

std::optional<HarmonyPlan> PlanCache::find(const QString& key) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&key](const auto& entry) { return entry.first == key; });
    if (found == entries_.end()) return std::nullopt;
    // Moves the hit to the back and shifts the later entries forward by one: finding A in [A, B,
    // C] leaves [B, C, A]. The order of the vector is the only record of recent use.
    std::rotate(found, found + 1, entries_.end());
    return entries_.back().second;
}

void PlanCache::store(const QString& key, HarmonyPlan plan) {
    // Removing an older entry first keeps keys unique and lets a replaced plan count as the
    // newest; eviction then takes from the front, where the least recently used entry sits.
    std::erase_if(entries_, [&key](const auto& entry) { return entry.first == key; });
    entries_.emplace_back(key, std::move(plan));
    while (entries_.size() > capacity) entries_.erase(entries_.begin());
}

std::vector<QString> PlanCache::keys() const {
    std::vector<QString> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.first);
    return result;
}

PlanCache& threadPlanCache() {
    // One cache per thread: harmonising runs on several workers at once, and a shared cache
    // would need a lock on every request.
    thread_local PlanCache cache;
    // The reference stays valid until the calling thread ends and must not be passed to another
    // thread.
    return cache;
}

// Runs are planned independently and appended in time order, with one region per run. An exception
// from any run abandons the whole plan, so no partly harmonised tune is returned.
HarmonyPlan generate(const nlohmann::ordered_json& source, HarmonyProfile profile,
                     const QString& sourceHash, HarmonyPolicy policy) {
    const TuneAnalysis tune = analyzeTune(source, policy);
    std::vector<TonalRegion> regions;
    std::vector<HarmonyEvent> events;
    std::vector<nlohmann::ordered_json> decisions;
    for (const KeyRun& run : keyRuns(tune)) {
        const std::vector<Note> runNotes(tune.notes.begin() + run.firstNote,
                                         tune.notes.begin() + run.endNote);
        const TonalRegion region = tonality(runNotes, run.start, run.end);
        regions.push_back(region);
        std::vector<Candidate> admitted = candidates(region, profile);
        // Filtering has to precede the planning, because chords are referred to by their index in
        // this list; removing one later would shift the others.
        if (isWholeTunePolicy(policy))
            std::erase_if(admitted, [](const Candidate& c) { return !routeSupports(c); });
        RegionChords chords =
            planRegionChords(tune, run, region, admitted, profile, sourceHash, policy);
        std::move(chords.events.begin(), chords.events.end(), std::back_inserter(events));
        std::move(chords.decisions.begin(), chords.decisions.end(), std::back_inserter(decisions));
    }
    return HarmonyPlan(profile, sourceHash, std::move(events), std::move(regions), false, policy,
                       std::nullopt, std::move(decisions));
}

// GoogleTest finds `PrintTo` overloads by argument type and uses them to show values in failed
// assertions.
void PrintTo(const Note& note, std::ostream* out) {
    *out << "Note{" << note.start << "+" << note.duration << " pitch ";
    // Tests whether a pitch is present, not its value, so MIDI pitch 0 is not printed as a rest.
    if (note.pitch) {
        *out << *note.pitch;
    } else {
        *out << "rest";
    }
    *out << " bar " << note.bar << " weight " << note.weight << " metric " << note.metric << " "
         << note.phraseId.toStdString() << "}";
}

void PrintTo(const Candidate& candidate, std::ostream* out) {
    *out << "Candidate{root " << candidate.root << " degree " << candidate.degree << " "
         << candidate.quality.toStdString() << "}";
}

// The second note index is exclusive: "notes 0..2" covers notes 0 and 1.
void PrintTo(const KeyRun& run, std::ostream* out) {
    *out << "KeyRun{notes " << run.firstNote << ".." << run.endNote << " quarters " << run.start
         << ".." << run.end << "}";
}

}  // namespace detail

}  // namespace reelvane::harmony
