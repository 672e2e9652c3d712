// The value types of the auto-harmony: what is asked for (profile, policy, request) and what
// comes back (the plan with its chord events and tonal regions), with their JSON forms.
#pragma once

#include "core/audio/harmony_key.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>
#include <vector>

namespace reelvane::harmony {

/// The chord vocabulary of the planner, from the older legacy set to the richest.
/// Stored and passed around by member name.
enum class HarmonyProfile { legacy, conservative, normal, rich };

/// The member name ("legacy", "conservative", "normal", "rich").
QString harmonyProfileName(HarmonyProfile profile);

/// Looks a stored name up among the members in declaration order; any other name is `normal`.
HarmonyProfile harmonyProfileFromName(QStringView name);

/// The text form, "HarmonyProfile." followed by the member name.
QString harmonyProfileText(HarmonyProfile profile);

/// The route by which chords are chosen: the older per-slot route or one of the whole-tune routes.
enum class HarmonyPolicy { legacy151, phraseRouteV1, phraseAwareReel, melodyTimed };

/// The bare member name, as every JSON record writes a policy.
QString harmonyPolicyName(HarmonyPolicy policy);

/// The text form, "HarmonyPolicy." followed by the member name.
QString harmonyPolicyText(HarmonyPolicy policy);

/// True for the routes that plan the whole tune (every policy but `legacy151`).
bool isWholeTunePolicy(HarmonyPolicy policy);

/// What a caller asks the planner for; `cacheKey` names everything besides the tune itself that
/// changes the resulting plan.
class HarmonyRequest {
public:
    /// The engine text of the legacy route; every plan's JSON carries it as its "engine".
    static constexpr const char* legacyEngineText = "reelvane-harmony-v1.2-reel-note-gate97";

    HarmonyRequest(HarmonyProfile profile, HarmonyPolicy policy,
                   std::optional<HarmonyProfile> legacyProfile = std::nullopt)
        : profile_(profile), policy_(policy), legacyProfile_(legacyProfile) {}

    HarmonyProfile profile() const { return profile_; }
    HarmonyPolicy policy() const { return policy_; }
    /// The profile to fall back to when a whole-tune plan cannot be made or rendered.
    std::optional<HarmonyProfile> legacyProfile() const { return legacyProfile_; }

    /// True when the policy is one of the whole-tune routes.
    bool isWholeTune() const { return isWholeTunePolicy(policy_); }

    /// Legacy: "<engine>:<profile>". Whole-tune routes:
    /// "<policy version>:no3-low-companions-v2:<profile>:<legacy profile or null>".
    QString cacheKey() const;

    friend bool operator==(const HarmonyRequest&, const HarmonyRequest&) = default;

private:
    HarmonyProfile profile_;
    HarmonyPolicy policy_;
    std::optional<HarmonyProfile> legacyProfile_;
};

/// One chord span of a plan, in root position (its bass is its root).
class HarmonyEvent {
public:
    /// Fields a `copyWith` may replace; unset fields keep their value.
    struct Changes {
        std::optional<double> startQuarter = std::nullopt;
        std::optional<double> endQuarter = std::nullopt;
        std::optional<double> confidence = std::nullopt;
        std::optional<QString> reason = std::nullopt;
    };

    HarmonyEvent(double startQuarter, double endQuarter, int rootPitchClass, int scaleDegree,
                 QString quality, std::vector<int> pitchClasses, double confidence, QString reason);

    double startQuarter() const { return startQuarter_; }
    double endQuarter() const { return endQuarter_; }
    int rootPitchClass() const { return rootPitchClass_; }
    /// 1-based degree of the root in the region's effective scale.
    int scaleDegree() const { return scaleDegree_; }
    const QString& quality() const { return quality_; }
    /// The chord's pitch classes in the candidate's order (root first).
    const std::vector<int>& pitchClasses() const { return pitchClasses_; }
    double confidence() const { return confidence_; }
    const QString& reason() const { return reason_; }

    HarmonyEvent copyWith(const Changes& changes) const;

    /// "startQuarter", "endQuarter", "rootPitchClass", "quality", "pitchClasses",
    /// "bassPitchClass", "scaleDegree", "confidence", "source" ("auto"), "reason".
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const HarmonyEvent&, const HarmonyEvent&) = default;

private:
    double startQuarter_;
    double endQuarter_;
    int rootPitchClass_;
    int scaleDegree_;
    QString quality_;
    std::vector<int> pitchClasses_;
    double confidence_;
    QString reason_;
};

/// A key area of a tune: the key its notation declares and the key and mode the analysis settled
/// on, with how sure that mode is.
class TonalRegion {
public:
    TonalRegion(double startQuarter, double endQuarter, audio::HarmonyKey declaredKey,
                audio::HarmonyKey effectiveKey, double modeConfidence)
        : startQuarter_(startQuarter),
          endQuarter_(endQuarter),
          declaredKey_(declaredKey),
          effectiveKey_(effectiveKey),
          modeConfidence_(modeConfidence) {}

    double startQuarter() const { return startQuarter_; }
    double endQuarter() const { return endQuarter_; }
    const audio::HarmonyKey& declaredKey() const { return declaredKey_; }
    const audio::HarmonyKey& effectiveKey() const { return effectiveKey_; }
    /// 0 to 1; 0 in a fallback plan.
    double modeConfidence() const { return modeConfidence_; }

    /// "startQuarter", "endQuarter", "tonic", "declaredMode", "observedMode", "effectiveMode",
    /// "modeConfidence"; the observed and effective modes are both the effective key's mode.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const TonalRegion&, const TonalRegion&) = default;

private:
    double startQuarter_;
    double endQuarter_;
    audio::HarmonyKey declaredKey_;
    audio::HarmonyKey effectiveKey_;
    double modeConfidence_;
};

/// The chords planned for one tune: chord events that tile the tune, its tonal regions, and on
/// the whole-tune routes one decision record per chord slot.
class HarmonyPlan {
public:
    HarmonyPlan(HarmonyProfile profile, QString sourceHash, std::vector<HarmonyEvent> events,
                std::vector<TonalRegion> regions, bool fallback, HarmonyPolicy policy,
                std::optional<QString> fallbackReason, std::vector<nlohmann::ordered_json> decisions);
    HarmonyPlan(const HarmonyPlan& other);
    HarmonyPlan(HarmonyPlan&& other) noexcept;
    HarmonyPlan& operator=(const HarmonyPlan& other);
    HarmonyPlan& operator=(HarmonyPlan&& other) noexcept;
    ~HarmonyPlan();

    /// The profile requested.
    HarmonyProfile profile() const { return profile_; }
    /// 64 lower-case hexadecimal digits identifying the tune.
    const QString& sourceHash() const { return sourceHash_; }
    /// In time order, each starting where the previous one ends.
    const std::vector<HarmonyEvent>& events() const { return events_; }
    const std::vector<TonalRegion>& regions() const { return regions_; }
    /// True when the plan is not the result of the requested route.
    bool fallback() const { return fallback_; }
    /// The route that produced the events; `legacy151` for every fallback plan.
    HarmonyPolicy policy() const { return policy_; }
    /// Why a whole-tune request fell back: "unsupported_dance", "invalid_structure" or
    /// "no_feasible_route".
    const std::optional<QString>& fallbackReason() const { return fallbackReason_; }
    /// One record per chord slot of a whole-tune plan; empty otherwise.
    const std::vector<nlohmann::ordered_json>& decisions() const { return decisions_; }

    /// The plan's map as the playback map stores it: "engine", "profile", "sourceHash",
    /// "policy" (left out for `legacy151`), "fallbackReason" (left out when none), "decisions"
    /// (left out when empty), "tonic", "mode", "modeConfidence" (of the first region; null,
    /// null and 0.0 without regions), "regions", "events", "fallback".
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const HarmonyPlan& a, const HarmonyPlan& b);

private:
    HarmonyProfile profile_;
    QString sourceHash_;
    std::vector<HarmonyEvent> events_;
    std::vector<TonalRegion> regions_;
    bool fallback_;
    HarmonyPolicy policy_;
    std::optional<QString> fallbackReason_;
    std::vector<nlohmann::ordered_json> decisions_;
};

std::ostream& operator<<(std::ostream& out, HarmonyProfile profile);
std::ostream& operator<<(std::ostream& out, HarmonyPolicy policy);
std::ostream& operator<<(std::ostream& out, const HarmonyRequest& request);

}  // namespace reelvane::harmony
