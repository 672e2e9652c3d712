/*
 * Turns the harmony value types into names, cache keys and JSON, and looks a stored profile name
 * up again. Profile and policy names come from one function each, so the prefixed texts, the
 * stream output, the JSON and the profile part of cache keys stay in step. A request builds its
 * cache key from a version text and its profiles. A plan writes its own fields first and then
 * calls toJson on its regions and events in list order, so their order in the plan is their order
 * in the JSON.
 */
#include "core/harmony/harmony_models.h"

#include <nlohmann/json.hpp>

#include <array>
#include <ostream>
#include <utility>

namespace reelvane::harmony {

namespace {

// harmonyProfileFromName searches this list, so a profile added to the enum must be added here
// too, or its stored name reads back as normal.
constexpr std::array<HarmonyProfile, 4> profiles{HarmonyProfile::legacy, HarmonyProfile::conservative,
                                                 HarmonyProfile::normal, HarmonyProfile::rich};

// The version text of a whole-tune policy; it leads that policy's cache key.
QString policyVersionText(HarmonyPolicy policy) {
    // No default label: a compiler that checks enum switches can then point out a policy added
    // later without a text.
    switch (policy) {
    case HarmonyPolicy::phraseRouteV1:
        return QStringLiteral("phrase-route-v1");
    case HarmonyPolicy::phraseAwareReel:
        return QStringLiteral("phrase-aware-reel-v1");
    case HarmonyPolicy::melodyTimed:
        return QStringLiteral("melody-timed-jig-reel-v1");
    case HarmonyPolicy::legacy151:
        break;
    }
    // The same constant is written as "engine" in the plan JSON, so changing it alters both the
    // legacy cache keys and the stored plans.
    return QString::fromLatin1(HarmonyRequest::legacyEngineText);
}

}  // namespace

QString harmonyProfileName(HarmonyProfile profile) {
    switch (profile) {
    case HarmonyProfile::legacy:
        return QStringLiteral("legacy");
    case HarmonyProfile::conservative:
        return QStringLiteral("conservative");
    case HarmonyProfile::normal:
        return QStringLiteral("normal");
    case HarmonyProfile::rich:
        return QStringLiteral("rich");
    }
    // Reached just for a value outside the four members; it gives the same answer as the lookup of
    // an unknown name.
    return QStringLiteral("normal");
}

HarmonyProfile harmonyProfileFromName(QStringView name) {
    for (const HarmonyProfile profile : profiles) {
        // The match is exact, including case: "Rich" equals no member and ends up as normal.
        if (name == harmonyProfileName(profile)) return profile;
    }
    return HarmonyProfile::normal;
}

QString harmonyProfileText(HarmonyProfile profile) {
    return QStringLiteral("HarmonyProfile.") + harmonyProfileName(profile);
}

QString harmonyPolicyName(HarmonyPolicy policy) {
    switch (policy) {
    case HarmonyPolicy::legacy151:
        return QStringLiteral("legacy151");
    case HarmonyPolicy::phraseRouteV1:
        return QStringLiteral("phraseRouteV1");
    case HarmonyPolicy::phraseAwareReel:
        return QStringLiteral("phraseAwareReel");
    case HarmonyPolicy::melodyTimed:
        return QStringLiteral("melodyTimed");
    }
    return QStringLiteral("legacy151");
}

QString harmonyPolicyText(HarmonyPolicy policy) {
    return QStringLiteral("HarmonyPolicy.") + harmonyPolicyName(policy);
}

// Defined by exclusion, so a policy added to the enum counts as a whole-tune route without a
// change here.
bool isWholeTunePolicy(HarmonyPolicy policy) { return policy != HarmonyPolicy::legacy151; }

QString HarmonyRequest::cacheKey() const {
    if (!isWholeTune()) {
        // The legacy profile is left out on this route, so two requests that differ in that field
        // alone share a key although they compare unequal.
        return policyVersionText(policy_) + u':' + harmonyProfileName(profile_);
    }
    // An absent profile is spelled out to keep the number of parts constant: phraseRouteV1 with
    // rich and none gives "phrase-route-v1:no3-low-companions-v2:rich:null".
    const QString legacy = legacyProfile_ ? harmonyProfileName(*legacyProfile_) : QStringLiteral("null");
    return policyVersionText(policy_) + QStringLiteral(":no3-low-companions-v2:") +
           harmonyProfileName(profile_) + u':' + legacy;
}

HarmonyEvent::HarmonyEvent(double startQuarter, double endQuarter, int rootPitchClass, int scaleDegree,
                           QString quality, std::vector<int> pitchClasses, double confidence,
                           QString reason)
    : startQuarter_(startQuarter),
      endQuarter_(endQuarter),
      rootPitchClass_(rootPitchClass),
      scaleDegree_(scaleDegree),
      quality_(std::move(quality)),
      pitchClasses_(std::move(pitchClasses)),
      confidence_(confidence),
      reason_(std::move(reason)) {}

// Works on a full copy, so the original stays as it was. Root, degree, quality and pitch classes
// have no entry in Changes: an event can be stretched or re-explained this way but not given
// another chord.
HarmonyEvent HarmonyEvent::copyWith(const Changes& changes) const {
    HarmonyEvent copy = *this;
    if (changes.startQuarter) copy.startQuarter_ = *changes.startQuarter;
    if (changes.endQuarter) copy.endQuarter_ = *changes.endQuarter;
    if (changes.confidence) copy.confidence_ = *changes.confidence;
    if (changes.reason) copy.reason_ = *changes.reason;
    return copy;
}

// ordered_json keeps keys in the order they are inserted, so reordering these assignments changes
// the written text.
nlohmann::ordered_json HarmonyEvent::toJson() const {
    nlohmann::ordered_json out;
    out["startQuarter"] = startQuarter_;
    out["endQuarter"] = endQuarter_;
    out["rootPitchClass"] = rootPitchClass_;
    out["quality"] = quality_.toStdString();
    out["pitchClasses"] = pitchClasses_;
    out["bassPitchClass"] = rootPitchClass_;
    out["scaleDegree"] = scaleDegree_;
    out["confidence"] = confidence_;
    out["source"] = "auto";
    out["reason"] = reason_.toStdString();
    return out;
}

nlohmann::ordered_json TonalRegion::toJson() const {
    const std::string effectiveMode = effectiveKey_.mode().name().toStdString();
    nlohmann::ordered_json out;
    out["startQuarter"] = startQuarter_;
    out["endQuarter"] = endQuarter_;
    out["tonic"] = effectiveKey_.tonic();
    out["declaredMode"] = declaredKey_.mode().name().toStdString();
    out["observedMode"] = effectiveMode;
    out["effectiveMode"] = effectiveMode;
    out["modeConfidence"] = modeConfidence_;
    return out;
}

HarmonyPlan::HarmonyPlan(HarmonyProfile profile, QString sourceHash, std::vector<HarmonyEvent> events,
                         std::vector<TonalRegion> regions, bool fallback, HarmonyPolicy policy,
                         std::optional<QString> fallbackReason,
                         std::vector<nlohmann::ordered_json> decisions)
    : profile_(profile),
      sourceHash_(std::move(sourceHash)),
      events_(std::move(events)),
      regions_(std::move(regions)),
      fallback_(fallback),
      policy_(policy),
      fallbackReason_(std::move(fallbackReason)),
      decisions_(std::move(decisions)) {}

// The header sees just a forward declaration of the JSON type, while copying or destroying the
// decisions vector needs the complete type. These members are therefore defaulted here, where the
// full JSON header is included.
HarmonyPlan::HarmonyPlan(const HarmonyPlan& other) = default;
HarmonyPlan::HarmonyPlan(HarmonyPlan&& other) noexcept = default;
HarmonyPlan& HarmonyPlan::operator=(const HarmonyPlan& other) = default;
HarmonyPlan& HarmonyPlan::operator=(HarmonyPlan&& other) noexcept = default;
HarmonyPlan::~HarmonyPlan() = default;

bool operator==(const HarmonyPlan& a, const HarmonyPlan& b) = default;

nlohmann::ordered_json HarmonyPlan::toJson() const {
    nlohmann::ordered_json out;
    out["engine"] = HarmonyRequest::legacyEngineText;
    out["profile"] = harmonyProfileName(profile_).toStdString();
    out["sourceHash"] = sourceHash_.toStdString();
    // The missing key is what marks a legacy plan, since "engine" has the same value for every
    // policy.
    if (policy_ != HarmonyPolicy::legacy151) out["policy"] = harmonyPolicyName(policy_).toStdString();
    if (fallbackReason_) out["fallbackReason"] = fallbackReason_->toStdString();
    if (!decisions_.empty()) out["decisions"] = decisions_;
    // The three summary keys are written in both branches, so a reader can count on finding them.
    if (regions_.empty()) {
        out["tonic"] = nullptr;
        out["mode"] = nullptr;
        out["modeConfidence"] = 0.0;
    } else {
        const TonalRegion& first = regions_.front();
        out["tonic"] = first.effectiveKey().tonic();
        out["mode"] = first.effectiveKey().mode().name().toStdString();
        out["modeConfidence"] = first.modeConfidence();
    }
    // Starting from an explicit array makes an empty list come out as [] and not null.
    // ordered_json stores its keys in a vector, so adding a key can move earlier values: the
    // regions reference must be finished with before "events" is inserted.
    auto& regions = out["regions"] = nlohmann::ordered_json::array();
    for (const TonalRegion& region : regions_) regions.push_back(region.toJson());
    auto& events = out["events"] = nlohmann::ordered_json::array();
    for (const HarmonyEvent& event : events_) events.push_back(event.toJson());
    out["fallback"] = fallback_;
    return out;
}

std::ostream& operator<<(std::ostream& out, HarmonyProfile profile) {
    return out << harmonyProfileText(profile).toStdString();
}

std::ostream& operator<<(std::ostream& out, HarmonyPolicy policy) {
    return out << harmonyPolicyText(policy).toStdString();
}

std::ostream& operator<<(std::ostream& out, const HarmonyRequest& request) {
    return out << request.cacheKey().toStdString();
}

}  // namespace reelvane::harmony
