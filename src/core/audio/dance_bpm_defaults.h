// The user's own default pulse rate per tempo family, with its stored JSON form.
#pragma once

#include "core/audio/family_bpm_map.h"

#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>

namespace reelvane::audio {

/// The starting tempo of previews and new sets per tempo family when the tempo preset is
/// custom. A family without a value stands for its product base. Held values are always
/// finite and positive but need not lie in the family's range: restored values stay as they
/// were stored, and only `withValue` clamps.
class DanceBpmDefaults {
public:
    struct FamilyLabel {
        QStringView family;
        QStringView label;
    };

    /// The thirteen family keys with their display labels; this order is the order of the
    /// JSON and of the settings rows.
    static constexpr std::array<FamilyLabel, 13> familyLabels{{
        {u"jig", u"Jig"},
        {u"reel", u"Reel"},
        {u"slip_jig", u"Slip Jig"},
        {u"slide", u"Slide"},
        {u"polka", u"Polka"},
        {u"hornpipe", u"Hornpipe"},
        {u"barn_dance", u"Barndance"},
        {u"waltz", u"Waltz"},
        {u"mazurka", u"Mazurka"},
        {u"march", u"March"},
        {u"strathspey", u"Strathspey"},
        {u"three_two", u"Three-Two"},
        {u"unknown", u"Other"},
    }};

    /// The product defaults of stored values from before the second defaults revision.
    static const FamilyBpmMap& revisionOneDefaults();

    static constexpr int productDefaultsRevision = 2;

    /// No family set: every family stands for its product base.
    DanceBpmDefaults() = default;

    /// Holds the given values. Throws FormatException "Invalid dance default BPM." for a key
    /// outside the thirteen families or a rate that is not finite and positive.
    explicit DanceBpmDefaults(FamilyBpmMap values);

    const FamilyBpmMap& values() const { return values_; }

    /// The family's product base; 100 for a key that has none.
    static double base(QStringView family);
    static double minimum(QStringView family) { return base(family) - 40.0; }
    static double maximum(QStringView family) { return base(family) + 20.0; }

    /// The stored value of the family, else its base.
    double forFamily(QStringView family) const;

    /// A copy with the family set to the rate clamped to the family's range. Throws
    /// FormatException "Invalid dance default BPM." for an unknown family or a rate that is not
    /// finite and positive.
    DanceBpmDefaults withValue(QStringView family, double bpm) const;

    /// {"_profile_version", "_product_defaults_revision": 2, then all thirteen families}.
    nlohmann::ordered_json toJson() const;

    /// Rebuilds all thirteen families from a stored object (null for nothing), upgrading values
    /// written by older versions; `legacyJig` is an older jig reference rate. Never fails:
    /// malformed entries fall back to the defaults of the stored profile and revision.
    static DanceBpmDefaults restoreExact(const nlohmann::ordered_json& json,
                                         std::optional<double> legacyJig = std::nullopt);

    bool operator==(const DanceBpmDefaults&) const = default;

private:
    FamilyBpmMap values_;
};

}  // namespace reelvane::audio
