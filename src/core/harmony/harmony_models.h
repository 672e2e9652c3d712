// The value types of the auto-harmony: what is asked for (profile, policy, request) and what
// comes back (the plan with its chord events and tonal regions), with their JSON forms.
#pragma once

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

std::ostream& operator<<(std::ostream& out, HarmonyProfile profile);
std::ostream& operator<<(std::ostream& out, HarmonyPolicy policy);
std::ostream& operator<<(std::ostream& out, const HarmonyRequest& request);

}  // namespace reelvane::harmony
