/*
 * Turns chord plans into piano and guitar notes and writes them, with a record of the plan, into a
 * copy of a playback map. The forward path reads the stored guitar styles, settles the route, has
 * AutoHarmonyEngine make a plan, lays out the parts and rebuilds the map around them. The way back
 * reads the record and the kept runtime that the forward path left in the map, so both must agree
 * on its keys. Nothing is held between calls, and source maps are only read, so each change lands
 * in a new tree.
 */
#include "core/harmony/harmony_runtime.h"

#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"
#include "core/harmony/harmony_engine.h"
#include "features/library/data/playback_map.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace reelvane::harmony {

namespace {

using Json = nlohmann::ordered_json;
using library::GuitarStyle;
using library::MapKey;
using library::NoteKey;
using library::PartKey;

// Keys of the runtime block and of the harmony record that only this stage writes.
constexpr const char* kHarmonySource = "harmony_source";
// Holds a copy of the whole runtime as it was before harmonising, from which the way back restores
// it.
constexpr const char* kPriorRuntime = "priorHarmonyRuntime";
constexpr const char* kPlanId = "planId";
constexpr const char* kRequestedPolicy = "requestedPolicy";
constexpr const char* kLegacyProfile = "legacyProfile";
constexpr const char* kEffectivePolicy = "effectivePolicy";
constexpr const char* kApplicationStatus = "applicationStatus";
constexpr const char* kFallbackReason = "fallbackReason";

// Tolerance of the bar and grid comparisons, in quarters.
constexpr double kSlack = 0.001;

constexpr int kBassVelocity = 53;
constexpr int kPianoChordVelocity = 46;
constexpr int kStrongStepVelocity = 64;
constexpr int kWeakStepVelocity = 56;
// Share of a grid step that a guitar note sounds: a step of 1.0 gives 0.78 quarters and a step of
// 0.5 gives 0.39, unless the chord or bar ends sooner.
constexpr double kStepSounding = 0.78;

// Positions are in quarters. The grid is counted from origin, which is stored apart from start,
// while length only decides how wide a grid step is.
struct Bar {
    double start;
    double end;
    double origin;
    double length;
};

// One stored guitar style, checked and read before anything is planned or written.
struct Style {
    // Both pointers reach into the source map passed to readStyles, so a Style must not outlive
    // that map.
    const std::string* name;
    const Json* map;
    std::vector<Bar> bars;
};

std::string utf8(const QString& text) { return text.toStdString(); }

// The % operator keeps the sign of the dividend, so a negative rest is lifted by one divisor: -5
// with divisor 12 gives 7.
int positiveModulo(long long value, int divisor) {
    const long long rest = value % divisor;
    return static_cast<int>(rest < 0 ? rest + divisor : rest);
}

std::vector<Style> readStyles(const Json& source) {
    const Json& runtime = json::asObject(json::at(source, MapKey::runtime), MapKey::runtime);
    const Json& guitars = json::asObject(json::at(runtime, MapKey::guitars), MapKey::guitars);
    std::vector<Style> styles;
    for (const auto& [name, value] : guitars.get_ref<const Json::object_t&>()) {
        const Json& style = json::asObject(value, "guitar style");
        json::asObject(json::at(style, MapKey::parts), MapKey::parts);
        const Json& grid = json::asArray(json::at(style, MapKey::barGrid), MapKey::barGrid);
        Style read{&name, &style, {}};
        read.bars.reserve(grid.size());
        for (const Json& bar : grid) {
            json::asObject(bar, "bar");
            // A bar's own length wins. The style's common length is looked up only for bars
            // without one, so a style whose bars all carry a length need not have it.
            const std::optional<double> own = json::optNumber(bar, library::BarKey::length);
            read.bars.push_back(Bar{json::getNumber(bar, library::BarKey::start),
                                    json::getNumber(bar, library::BarKey::end),
                                    json::getNumber(bar, library::BarKey::origin),
                                    own ? *own : json::getNumber(style, MapKey::barLength)});
        }
        styles.push_back(std::move(read));
    }
    return styles;
}

// The chord tones rise from the root in the octave above MIDI 48 + root.
std::vector<int> chordTones(const HarmonyEvent& event) {
    // With root 7 and pitch class 2, the difference -5 wraps to 7 and the tone is 7 + 48 + 7 = 62.
    // The tones keep the order of the event's pitch classes, which is the order the arpeggio later
    // walks through.
    const int root = event.rootPitchClass();
    std::vector<int> tones;
    tones.reserve(event.pitchClasses().size());
    for (const int pc : event.pitchClasses())
        tones.push_back(root + 48 + positiveModulo(pc - root, 12));
    return tones;
}

// Each event gives two notes at the same onset, both held for its full length: the root at 36 +
// pitch class, then the chord, whose root lies an octave higher.
Json pianoPart(const std::vector<HarmonyEvent>& events) {
    Json part = Json::array();
    for (const HarmonyEvent& event : events) {
        const double length = event.endQuarter() - event.startQuarter();
        part.push_back(HarmonyRuntime::note(event.startQuarter(), {event.rootPitchClass() + 36},
                                            NoteKey::kindNote, kBassVelocity, length));
        part.push_back(HarmonyRuntime::note(event.startQuarter(), chordTones(event),
                                            NoteKey::kindChord, kPianoChordVelocity, length));
    }
    return part;
}

// The onsets of one event within one bar: s itself unless anchored, then the bar's grid points
// in [s, e), each slackened by kSlack. The first grid point is found arithmetically, so an
// origin far before s costs nothing.
std::vector<double> onsetsIn(double s, double e, double origin, double step, bool anchored) {
    std::vector<double> onsets;
    if (!anchored) onsets.push_back(s);
    // Both limits move down by the same slack, so a grid point a hair before s still counts and
    // one a hair before e is left to whatever follows. For s 2, e 4, origin 0 and step 1, the
    // points are 2 and 3, because 4 is not below 3.999.
    const double low = s - kSlack;
    const double high = e - kSlack;
    // Clamping to 0 means no grid point lies before the origin. An anchored chord therefore stays
    // silent until the origin, while an unanchored one still sounds at s.
    double n = std::max(0.0, std::ceil((low - origin) / step));
    // Rounding in the division can push ceil one point too far, so the point before is taken back
    // when it still reaches low.
    if (n > 0.0 && origin + (n - 1.0) * step >= low) n -= 1.0;
    // Each point is computed afresh from n rather than by adding step to the last one, so rounding
    // errors do not pile up along the bar.
    for (double g = origin + n * step; g < high; n += 1.0, g = origin + n * step) {
        if (g >= low) onsets.push_back(g);
    }
    // A grid point may lie up to the slack before s, so s is not sure to come first. The sort also
    // brings equal values together, which unique needs to drop a grid point that falls exactly on
    // s.
    std::sort(onsets.begin(), onsets.end());
    onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
    return onsets;
}

// Cuts each event at the bar lines and places a note or chord on each onset of each piece. Events
// must come in order of start, because the bar cursor only moves forward.
Json guitarPart(const std::vector<HarmonyEvent>& events, const std::vector<Bar>& bars,
                bool arpeggio, bool anchored) {
    Json part = Json::array();
    if (bars.empty()) return part;
    // First bar that can still matter to the current event. It stops at the last bar at the
    // latest, and the inner loop runs on its own index because the next event may begin in the
    // same bar.
    std::size_t cursor = 0;
    for (const HarmonyEvent& event : events) {
        const double start = event.startQuarter();
        const double end = event.endQuarter();
        const int root = event.rootPitchClass();
        const std::vector<int> tones = chordTones(event);
        while (cursor + 1 < bars.size() && bars[cursor].end <= start + kSlack) ++cursor;
        for (std::size_t b = cursor; b < bars.size() && bars[b].start < end; ++b) {
            const Bar& bar = bars[b];
            const double s = std::max(start, bar.start);
            const double e = std::min(end, bar.end);
            // Bars of 3, 4.5 or 6 quarters step in halves and all others in whole quarters, so a
            // bar of 3 has six steps and a bar of 4 has four. The comparison is exact, so a length
            // of 2.999 would get the step of 1.0.
            const double step =
                bar.length == 3.0 || bar.length == 4.5 || bar.length == 6.0 ? 0.5 : 1.0;
            const std::vector<double> onsets = onsetsIn(s, e, bar.origin, step, anchored);
            for (std::size_t i = 0; i < onsets.size(); ++i) {
                // Anchored steps are numbered from the bar's origin, unanchored ones from the
                // start of each piece. With origin 0, step 1 and a chord change at 1, the first
                // onset is step 1 and weak when anchored, but step 0 and strong when not. Rounding
                // is needed because the division may land just beside a whole number.
                const double t = onsets[i];
                const long long index =
                    anchored ? std::llround((t - bar.origin) / step) : static_cast<long long>(i);
                const bool strong = positiveModulo(index, 2) == 0;
                std::vector<int> pitches;
                if (arpeggio) {
                    // Without tones there is nothing to pick from, and the modulo below would
                    // divide by zero.
                    if (tones.empty()) continue;
                    // The index wraps around the tones: with three of them, steps 0, 1, 2, 3 play
                    // the first, second, third and first again.
                    pitches = {tones[positiveModulo(index, static_cast<int>(tones.size()))]};
                } else {
                    // Outside the arpeggio, even steps play the root alone and odd steps the full
                    // chord, which gives an alternating bass and strum.
                    pitches = strong ? std::vector<int>{root + 48} : tones;
                }
                const char* kind = pitches.size() == 1 ? NoteKey::kindNote : NoteKey::kindChord;
                // The duration is cut at the end of the piece, so no note rings into the next
                // chord or bar: with step 1 and only 0.5 quarters left, it lasts 0.5 instead of
                // 0.78.
                part.push_back(HarmonyRuntime::note(
                    t, pitches, kind, strong ? kStrongStepVelocity : kWeakStepVelocity,
                    std::min(kStepSounding * step, e - t)));
            }
        }
    }
    return part;
}

using Fields = std::vector<std::pair<const char*, Json>>;

// A copy of an object with some members set: a member that exists keeps its place, one that
// did not is appended, in the order of `fields`.
Json withFields(const Json& object, Fields fields) {
    const auto& old = object.get_ref<const Json::object_t&>();
    Json result(Json::value_t::object);
    auto& members = result.get_ref<Json::object_t&>();
    members.reserve(old.size() + fields.size());
    // Marks the fields already written in place of an old member. Their values have been moved
    // out, so the second loop must skip them.
    std::vector<bool> used(fields.size(), false);
    for (const auto& member : old) {
        const auto& key = member.first;
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&key](const auto& f) { return key == f.first; });
        if (field == fields.end()) {
            json::appendMember(members, key, member.second);
        } else {
            used[static_cast<std::size_t>(field - fields.begin())] = true;
            json::appendMember(members, key, std::move(field->second));
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!used[i]) json::appendMember(members, fields[i].first, std::move(fields[i].second));
    }
    return result;
}

// The harmonised map, or nothing when the request leaves `source` as it is.
std::optional<Json> harmonised(const Json& source, HarmonyProfile profile, HarmonyPolicy policy,
                               std::optional<HarmonyProfile> legacyProfile) {
    // The legacy pair is settled before the map is looked at, so on this path not even the map's
    // kind is checked.
    if (profile == HarmonyProfile::legacy && policy == HarmonyPolicy::legacy151)
        return std::nullopt;
    if (json::find(json::asObject(source, "playback map"), MapKey::sourceAbc) == nullptr)
        return std::nullopt;
    const std::vector<Style> styles = readStyles(source);

    // A route that does not suit the tune is lowered to phraseRouteV1 before planning. The engine
    // may still settle on another policy, so route is what was asked of it and plan.policy() what
    // it used.
    HarmonyPolicy route = policy;
    if (route == HarmonyPolicy::phraseAwareReel && !AutoHarmonyEngine::isReel(source))
        route = HarmonyPolicy::phraseRouteV1;
    if (route == HarmonyPolicy::melodyTimed && !AutoHarmonyEngine::supportsMelodyTiming(source))
        route = HarmonyPolicy::phraseRouteV1;
    const HarmonyPlan plan = AutoHarmonyEngine::generate(source, profile, route, legacyProfile);
    const HarmonyRequest request(profile, route, legacyProfile);

    Json record = plan.toJson();
    // The id is a hash over the request key, the source hash, the policy used and the events, so
    // equal plans get equal ids. Changing the order or the content of this array changes every id.
    const Json identity =
        Json::array({utf8(request.cacheKey()), utf8(plan.sourceHash()),
                     utf8(harmonyPolicyName(plan.policy())), json::at(record, MapKey::events)});
    record[kPlanId] =
        utf8(hashes::sha256HexOfText(QString::fromStdString(json::dumpCompact(identity))));
    // This is the route after the lowering above: phraseAwareReel asked for a tune that is not a
    // reel is recorded as phraseRouteV1.
    record[kRequestedPolicy] = utf8(harmonyPolicyName(route));
    // fallbackToLegacy reads this profile back to choose how to harmonise again. Without a
    // separate legacy profile, the main one is stored.
    if (isWholeTunePolicy(route))
        record[kLegacyProfile] = utf8(harmonyProfileName(legacyProfile.value_or(profile)));
    record[kEffectivePolicy] = utf8(harmonyPolicyName(plan.policy()));
    const std::optional<QString>& reason = plan.fallbackReason();
    record[kApplicationStatus] = !reason                           ? "applied"
                                 : *reason == u"unsupported_dance" ? "notApplicable"
                                                                   : "fallback";

    // Anchoring follows the policy the plan really used, not the route, so a plan that fell back
    // to another policy also gets the onsets of that policy.
    const bool anchored =
        plan.policy() == HarmonyPolicy::phraseAwareReel ||
        (plan.policy() == HarmonyPolicy::melodyTimed && AutoHarmonyEngine::isReel(source));
    // The piano part depends on the events alone, so it is built once and copied into each style,
    // whereas the guitar part is laid out for each style's own bars.
    const Json piano = pianoPart(plan.events());
    Json guitarsValue(Json::value_t::object);
    auto& guitars = guitarsValue.get_ref<Json::object_t&>();
    guitars.reserve(styles.size());
    for (const Style& style : styles) {
        Fields parts;
        parts.emplace_back(PartKey::piano, piano);
        parts.emplace_back(
            PartKey::guitar,
            guitarPart(plan.events(), style.bars, *style.name == GuitarStyle::arpeggio, anchored));
        Fields fields;
        fields.emplace_back(MapKey::parts,
                            withFields(json::at(*style.map, MapKey::parts), std::move(parts)));
        fields.emplace_back(MapKey::harmonyExact, true);
        json::appendMember(guitars, *style.name, withFields(*style.map, std::move(fields)));
    }

    const Json& runtime = json::at(source, MapKey::runtime);
    Fields runtimeFields;
    runtimeFields.emplace_back(MapKey::guitars, std::move(guitarsValue));
    runtimeFields.emplace_back(MapKey::harmony, std::move(record));
    runtimeFields.emplace_back(kHarmonySource, "structure-aware-analysis");
    // Harmonising with the legacy profile on the legacy route yields nothing, so that state cannot
    // be worked out again later and the old runtime has to be kept. An absent legacyProfile
    // compares unequal to legacy and keeps nothing.
    if (isWholeTunePolicy(route) && legacyProfile == HarmonyProfile::legacy)
        runtimeFields.emplace_back(kPriorRuntime, runtime);
    Fields sourceFields;
    sourceFields.emplace_back(MapKey::runtime, withFields(runtime, std::move(runtimeFields)));
    return withFields(source, std::move(sourceFields));
}

// Gives null as soon as a level is absent or not an object, so callers can probe maps that were
// never harmonised without an exception.
const Json* harmonyRecord(const Json& source) {
    if (!source.is_object()) return nullptr;
    const Json* runtime = json::find(source, MapKey::runtime);
    if (runtime == nullptr || !runtime->is_object()) return nullptr;
    const Json* harmony = json::find(*runtime, MapKey::harmony);
    return harmony != nullptr && harmony->is_object() ? harmony : nullptr;
}

const HarmonyRuntime::Map& checked(const HarmonyRuntime::Map& source) {
    if (!source) throw ArgumentError("A playback map is required");
    return source;
}

}  // namespace

HarmonyRuntime::Map HarmonyRuntime::apply(const Map& source, HarmonyProfile profile,
                                          HarmonyPolicy policy,
                                          std::optional<HarmonyProfile> legacyProfile) {
    std::optional<Json> result = harmonised(*checked(source), profile, policy, legacyProfile);
    if (!result) return source;
    return std::make_shared<const Json>(std::move(*result));
}

bool HarmonyRuntime::isWholeTune(const Json& source) {
    const Json* harmony = harmonyRecord(source);
    const Json* effective = harmony ? json::find(*harmony, kEffectivePolicy) : nullptr;
    if (effective == nullptr || !effective->is_string()) return false;
    const std::string& name = effective->get_ref<const std::string&>();
    // The stored name is compared with this list, so a further whole-tune policy must be added
    // here before its maps are recognised and can be taken back.
    for (const HarmonyPolicy policy : {HarmonyPolicy::phraseRouteV1, HarmonyPolicy::phraseAwareReel,
                                       HarmonyPolicy::melodyTimed}) {
        if (name == utf8(harmonyPolicyName(policy))) return true;
    }
    return false;
}

bool HarmonyRuntime::isWholeTune(const std::vector<Map>& sources) {
    return std::any_of(sources.begin(), sources.end(),
                       [](const Map& source) { return source && isWholeTune(*source); });
}

HarmonyRuntime::Map HarmonyRuntime::fallbackToLegacy(const Map& source) {
    const Json& map = *checked(source);
    if (!isWholeTune(map)) return source;
    // isWholeTune has just found a policy name inside this record, so the pointer cannot be null
    // here.
    const Json& oldRecord = *harmonyRecord(map);
    const Json* storedProfile = json::find(oldRecord, kLegacyProfile);
    // A missing or non-text profile counts as normal, which unlike legacy does lead to a new plan
    // on the legacy route.
    const HarmonyProfile profile =
        storedProfile != nullptr && storedProfile->is_string()
            ? harmonyProfileFromName(QString::fromStdString(storedProfile->get<std::string>()))
            : HarmonyProfile::normal;

    const Json& runtime = json::at(map, MapKey::runtime);
    const Json* prior = json::find(runtime, kPriorRuntime);
    std::optional<Json> base;
    if (prior != nullptr && prior->is_object()) {
        // The whole runtime is replaced, not just its parts, so whatever was added to it after the
        // copy was taken is dropped as well.
        Fields fields;
        fields.emplace_back(MapKey::runtime, *prior);
        base = withFields(map, std::move(fields));
    } else {
        base = harmonised(map, profile, HarmonyPolicy::legacy151, std::nullopt);
        // No result means there was nothing to harmonise, so a plain copy of the map goes on to be
        // marked.
        if (!base) base = map;
    }

    Json& baseRuntime = (*base)[MapKey::runtime];
    if (baseRuntime.is_object()) {
        // A kept runtime from before any harmonising may hold no harmony record. It is then
        // restored as it was, without a fallback mark.
        const auto harmony = baseRuntime.find(MapKey::harmony);
        if (harmony != baseRuntime.end() && harmony->is_object()) {
            // Read from the source map's record, since the one in base may come from a new plan or
            // an older runtime. If it is absent or null, the policy that was in effect stands in.
            const Json* requested = json::find(oldRecord, kRequestedPolicy);
            (*harmony)[kRequestedPolicy] = requested != nullptr && !requested->is_null()
                                               ? *requested
                                               : json::at(oldRecord, kEffectivePolicy);
            (*harmony)[kApplicationStatus] = "fallback";
            (*harmony)[kFallbackReason] = "renderer_cannot_preserve_chord";
        }
    }
    return std::make_shared<const Json>(std::move(*base));
}

std::vector<HarmonyRuntime::Map> HarmonyRuntime::fallbackToLegacy(const std::vector<Map>& sources) {
    std::vector<Map> result;
    result.reserve(sources.size());
    // A null entry raises ArgumentError and ends the whole call, unlike the list form of
    // isWholeTune, which passes over nulls.
    for (const Map& source : sources) result.push_back(fallbackToLegacy(source));
    return result;
}

Json HarmonyRuntime::note(double onset, const std::vector<int>& pitches, const char* kind,
                          int velocity, double duration) {
    Json result(Json::value_t::object);
    auto& members = result.get_ref<Json::object_t&>();
    // Matches the ten members appended below; raise it along with them to keep to a single
    // allocation.
    members.reserve(10);
    json::appendMember(members, NoteKey::onset, onset);
    json::appendMember(members, NoteKey::duration, duration);
    json::appendMember(members, NoteKey::pitches, pitches);
    json::appendMember(members, NoteKey::kind, kind);
    json::appendMember(members, NoteKey::beatStrength, 1.0);
    json::appendMember(members, NoteKey::accent, 0);
    json::appendMember(members, NoteKey::velocity, velocity);
    json::appendMember(members, NoteKey::originalVelocity, velocity);
    json::appendMember(members, NoteKey::chordTones2, Json::value_t::array);
    json::appendMember(members, NoteKey::chordTones3, Json::value_t::array);
    return result;
}

}  // namespace reelvane::harmony
