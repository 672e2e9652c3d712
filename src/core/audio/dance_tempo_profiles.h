// The thirteen tempo families, their base pulse rates per dance profile, and rate display.
#pragma once

#include "core/audio/family_bpm_map.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace reelvane::audio {

/// Sorts dance names into tempo families and holds each family's base pulse rate. Tempo
/// families only choose a base rate; they are a vocabulary apart from the musical dance
/// families of `MusicalContext`.
class DanceTempoProfiles {
public:
    DanceTempoProfiles() = delete;

    /// The base table of sets made under the current dance profile.
    static constexpr QStringView currentProfile = u"reelvane_dance_bpm_v78_independent_20261023";
    /// The base table of older sets, and of sets stored before profile ids existed.
    static constexpr QStringView legacyProfile = u"reelvane_dance_bpm_v5_reel_3_4_20261012";

    /// The thirteen tempo family keys, in their fixed order.
    static constexpr std::array<QStringView, 13> familyKeys{
        u"jig",   u"reel",    u"slip_jig", u"slide",      u"polka",     u"hornpipe", u"barn_dance",
        u"waltz", u"mazurka", u"march",    u"strathspey", u"three_two", u"unknown"};

    /// The tempo family of a dance name (exact match of its compact form); "unknown" for
    /// any name outside the table.
    static QString family(QStringView dance);

    /// The base pulse rate of a tune under the profile (the current table for the current id,
    /// the legacy table for any other). A family the table lacks takes the slowest base of
    /// the set's other dances, or 90.
    static double baseFor(QStringView dance, const std::vector<QString>& setDances,
                          QStringView profileId);

    /// The defaults new sets and single-tune previews start from.
    static const FamilyBpmMap& productBases();

    /// The base tables of the two profiles; the legacy one has no "unknown" entry.
    static const FamilyBpmMap& currentProfileBases();
    static const FamilyBpmMap& legacyProfileBases();

    /// A stored profile id made valid: none is the legacy profile; the two known ids are
    /// kept. Throws FormatException "Unsupported dance tempo profile." for any other.
    static QString restoreVersion(const std::optional<QString>& storedId);

    /// A rate for display at one decimal, without a decimal point when whole ("120",
    /// "112.5"). Throws ArgumentError for a rate that is not finite.
    static QString format(double bpm);
};

}  // namespace reelvane::audio
