// Per-family default tempos: range, clamped changes, JSON and the restore with upgrades.
#include "core/audio/dance_bpm_defaults.h"

#include "core/audio/dance_tempo_profiles.h"
#include "core/foundation/errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace reelvane::audio {
namespace {

// Keeps a pulse rate per tempo family, falls back to a product base where none is held, and
// converts the set to and from JSON. Construction and single changes refuse unknown families and
// unusable rates, while restoring fills each listed family through a chain of fallbacks chosen by
// the version markers in the stored object. Writing stores resolved rates, so a family that was
// unset before saving comes back with an explicit value.
constexpr double kBaseWithoutEntry = 100.0;
constexpr const char* kInvalidDefault = "Invalid dance default BPM.";
constexpr const char* kProfileVersionKey = "_profile_version";
constexpr const char* kRevisionKey = "_product_defaults_revision";

bool isFinitePositive(double value) { return std::isfinite(value) && value > 0.0; }

bool isFamily(QStringView family) {
    return std::any_of(DanceBpmDefaults::familyLabels.begin(), DanceBpmDefaults::familyLabels.end(),
                       [family](const auto& entry) { return entry.family == family; });
}

std::string utf8(QStringView text) { return text.toUtf8().toStdString(); }

// The entry of a stored object when it is a finite positive number.
std::optional<double> positiveNumber(const nlohmann::ordered_json& object, const std::string& key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    // A number stored as a string counts as absent, like a missing key.
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!isFinitePositive(value)) return std::nullopt;
    return value;
}

}  // namespace

const FamilyBpmMap& DanceBpmDefaults::revisionOneDefaults() {
    // Lists six families; for the other seven restoreExact takes the product base.
    static const FamilyBpmMap defaults{{"reel", 85},   {"slip_jig", 110}, {"barn_dance", 100},
                                       {"march", 140}, {"mazurka", 140},  {"waltz", 140}};
    return defaults;
}

DanceBpmDefaults::DanceBpmDefaults(FamilyBpmMap values) : values_(std::move(values)) {
    // Walks the member, since the parameter has already been moved from.
    for (const auto& [family, bpm] : values_) {
        if (!isFamily(family) || !isFinitePositive(bpm)) throw FormatException(kInvalidDefault);
    }
}

double DanceBpmDefaults::base(QStringView family) {
    return DanceTempoProfiles::productBases().value(family).value_or(kBaseWithoutEntry);
}

double DanceBpmDefaults::forFamily(QStringView family) const {
    return values_.value(family).value_or(base(family));
}

DanceBpmDefaults DanceBpmDefaults::withValue(QStringView family, double bpm) const {
    // Checked before clamping, which would lift a negative rate to the minimum and hide the error.
    if (!isFamily(family) || !isFinitePositive(bpm)) throw FormatException(kInvalidDefault);
    DanceBpmDefaults copy = *this;
    // The range runs from base - 40 to base + 20: with a base of 100, a rate of 200 becomes 120
    // and 10 becomes 60.
    copy.values_ = values_.with(family, std::clamp(bpm, minimum(family), maximum(family)));
    return copy;
}

nlohmann::ordered_json DanceBpmDefaults::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[kProfileVersionKey] = utf8(DanceTempoProfiles::currentProfile);
    json[kRevisionKey] = productDefaultsRevision;
    for (const FamilyLabel& entry : familyLabels) {
        json[utf8(entry.family)] = forFamily(entry.family);
    }
    return json;
}

DanceBpmDefaults DanceBpmDefaults::restoreExact(const nlohmann::ordered_json& json,
                                                std::optional<double> legacyJig) {
    // Both flags stay false for anything but an object, so null restores the legacy profile bases,
    // apart from a usable legacy jig rate.
    bool currentProfile = false;
    bool revisionTwo = false;
    if (json.is_object()) {
        const auto version = json.find(kProfileVersionKey);
        currentProfile = version != json.end() && version->is_string() &&
                         version->get<std::string>() == utf8(DanceTempoProfiles::currentProfile);
        const auto revision = json.find(kRevisionKey);
        // Compared as a double, so 2 and 2.0 both match.
        revisionTwo = revision != json.end() && revision->is_number() &&
                      revision->get<double>() == productDefaultsRevision;
    }
    const bool usableLegacyJig = legacyJig && isFinitePositive(*legacyJig);

    DanceBpmDefaults restored;
    for (const FamilyLabel& entry : familyLabels) {
        double bpm = 0.0;
        if (const std::optional<double> stored = positiveNumber(json, utf8(entry.family))) {
            bpm = *stored;  // kept as stored, even outside the family's range
        } else if (entry.family == u"jig" && usableLegacyJig) {
            // Used only when the object holds no usable jig rate of its own.
            bpm = *legacyJig;
        } else if (!currentProfile) {
            // Tested before the revision, which therefore matters only under the current profile.
            bpm = DanceTempoProfiles::legacyProfileBases()
                      .value(entry.family)
                      .value_or(kBaseWithoutEntry);
        } else if (revisionTwo) {
            bpm = base(entry.family);
        } else {
            // Current profile without revision 2: a missing reel becomes 85, a missing polka its
            // product base.
            bpm = revisionOneDefaults().value(entry.family).value_or(base(entry.family));
        }
        // Sets the map directly, because withValue would clamp the rate.
        restored.values_ = restored.values_.with(entry.family, bpm);
    }
    return restored;
}

}  // namespace reelvane::audio
