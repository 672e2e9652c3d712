// Tempo family lookup and the base rate tables of the dance profiles.
#include "core/audio/dance_tempo_profiles.h"

#include "core/audio/musical_context.h"
#include "core/foundation/errors.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <cmath>

namespace reelvane::audio {
namespace {

// Turns a dance name into a tempo family and the family into a base rate, and formats rates for
// display. A name is first reduced to a compact spelling, which the lookup table pairs with a
// family key, and that key then selects an entry in a rate table. The rate tables are
// function-local statics built on first use, so the product table can be derived from the current
// one whatever the start-up order. The rate lookup for a tune reads only the two profile tables,
// not the product defaults.
struct CompactName {
    QStringView compact;
    QStringView family;
};

// Spellings are compared whole, so an alias needs its own row, written without spaces because
// family() strips them first.
constexpr std::array<CompactName, 18> kFamilyByCompactName{{
    {u"jig", u"jig"},
    {u"doublejig", u"jig"},
    {u"singlejig", u"jig"},
    {u"heavyjig", u"jig"},
    {u"slipjig", u"slip_jig"},
    {u"hopjig", u"slip_jig"},
    {u"barndance", u"barn_dance"},
    {u"threetwo", u"three_two"},
    {u"threetwohornpipe", u"three_two"},
    {u"strathspey", u"strathspey"},
    {u"strathspeys", u"strathspey"},
    {u"reel", u"reel"},
    {u"slide", u"slide"},
    {u"polka", u"polka"},
    {u"hornpipe", u"hornpipe"},
    {u"waltz", u"waltz"},
    {u"mazurka", u"mazurka"},
    {u"march", u"march"},
}};

constexpr double kFallbackBase = 90.0;

// Each with() call replaces an entry the table already has, so the order and the number of
// families stay the same; reel, for example, goes from 85 to 90.
FamilyBpmMap buildProductBases() {
    // The current profile, with the six families whose defaults differ for new sets.
    return DanceTempoProfiles::currentProfileBases()
        .with(u"reel", 90)
        .with(u"slip_jig", 115)
        .with(u"barn_dance", 90)
        .with(u"march", 150)
        .with(u"mazurka", 150)
        .with(u"waltz", 150);
}

}  // namespace

QString DanceTempoProfiles::family(QStringView dance) {
    QString compact = MusicalContext::normalizeDance(dance);
    compact.remove(u' ');
    for (const CompactName& name : kFamilyByCompactName) {
        if (compact == name.compact) return name.family.toString();
    }
    return QStringLiteral("unknown");
}

double DanceTempoProfiles::baseFor(QStringView dance, const std::vector<QString>& setDances,
                                   QStringView profileId) {
    const FamilyBpmMap& table =
        profileId == currentProfile ? currentProfileBases() : legacyProfileBases();
    if (const std::optional<double> base = table.value(family(dance))) return *base;
    // Only the legacy table gets this far, since the current one has an entry for every family.
    // For an unrecognised dance set with a jig (120) and a reel (90) the result is 90; other
    // dances without an entry are passed over.
    std::optional<double> slowest;
    for (const QString& other : setDances) {
        if (const std::optional<double> base = table.value(family(other))) {
            slowest = slowest ? std::min(*slowest, *base) : *base;
        }
    }
    return slowest.value_or(kFallbackBase);
}

const FamilyBpmMap& DanceTempoProfiles::productBases() {
    static const FamilyBpmMap bases = buildProductBases();
    return bases;
}

const FamilyBpmMap& DanceTempoProfiles::currentProfileBases() {
    static const FamilyBpmMap bases{
        {"jig", 110},     {"reel", 85},     {"slip_jig", 110},   {"slide", 120},
        {"polka", 135},   {"hornpipe", 75}, {"barn_dance", 100}, {"waltz", 130},
        {"mazurka", 125}, {"march", 120},   {"strathspey", 140}, {"three_two", 100},
        {"unknown", 100},
    };
    return bases;
}

// Leaving out "unknown" is what sends unrecognised dances to the fallback in baseFor(); an entry
// here would end it.
const FamilyBpmMap& DanceTempoProfiles::legacyProfileBases() {
    static const FamilyBpmMap bases{
        {"jig", 120},     {"reel", 90},     {"slip_jig", 115},   {"slide", 145},
        {"polka", 135},   {"hornpipe", 90}, {"barn_dance", 100}, {"waltz", 105},
        {"mazurka", 105}, {"march", 120},   {"strathspey", 115}, {"three_two", 100},
    };
    return bases;
}

QString DanceTempoProfiles::restoreVersion(const std::optional<QString>& storedId) {
    if (!storedId) return legacyProfile.toString();
    if (*storedId == currentProfile || *storedId == legacyProfile) return *storedId;
    // baseFor() would quietly use the legacy table for such an id, so it is refused here.
    throw FormatException("Unsupported dance tempo profile.");
}

QString DanceTempoProfiles::format(double bpm) {
    if (!std::isfinite(bpm)) throw ArgumentError("A tempo to display must be finite.");
    // Adding 0.0 turns a negative zero into zero, so a tiny negative rate shows "0".
    const double tenths = roundHalfAwayFromZero(bpm * 10.0) + 0.0;
    const double rounded = tenths / 10.0;
    // Wholeness is tested after rounding: 119.96 becomes 1200 tenths and shows "120", while 112.46
    // becomes 1125 and shows "112.5".
    if (std::fmod(tenths, 10.0) == 0.0) return QString::number(rounded, 'f', 0);
    return QString::number(rounded, 'f', 1);
}

}  // namespace reelvane::audio
