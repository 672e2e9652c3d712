// Pickup and gap of each pass from the bar grids of the tune and of its predecessor.
#include "core/accompaniment/pickup_transition.h"

#include "core/accompaniment/quarter_tolerance.h"
#include "core/audio/musical_context.h"
#include "core/foundation/text.h"
#include "features/library/data/playback_map.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace reelvane::accompaniment {
namespace {

using library::RecordRead;
using nlohmann::ordered_json;

// Decides how a pass joins the tune before it: how much silence completes the previous tune's last
// bar and what becomes of the next tune's pickup. The plan measures the gap from the last bar of
// one guitar block and the lead from the first bar of the other, then lets rhythm family and bar
// metric decide whether the two may share a bar. Absent blocks, grids or edge bars pass through
// the helpers as null or empty results and end as no gap, no lead or no match.
const ordered_json* member(const ordered_json& record, const char* key) {
    if (!record.is_object()) return nullptr;
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// The first or last bar of the block's grid, when the grid is a non-empty list and that bar
// a map.
const ordered_json* edgeBar(const ordered_json* block, bool lastBar) {
    if (block == nullptr) return nullptr;
    const ordered_json* grid = member(*block, library::MapKey::barGrid);
    if (grid == nullptr || !grid->is_array() || grid->empty()) return nullptr;
    const ordered_json& bar = lastBar ? grid->back() : grid->front();
    return bar.is_object() ? &bar : nullptr;
}

// The bar's own length comes before the block's general one.
std::optional<double> barLength(const ordered_json& bar, const ordered_json& block) {
    if (std::optional<double> length = RecordRead::optionalNumber(bar, library::BarKey::length)) {
        return length;
    }
    return RecordRead::optionalNumber(block, library::MapKey::barLength);
}

}  // namespace

const TransitionPlan& TransitionPlan::initial() {
    static constexpr TransitionPlan plan(0.0, 0.0);
    return plan;
}

// Starts from the measured gap and lead and adjusts them by case. A lead still above zero at the
// end stands for a pickup that is left out, which is also the outcome when the previous bar is
// already complete.
TransitionPlan PickupTransition::plan(const ordered_json& current, QStringView guitarStyle,
                                      const ordered_json* previous) {
    if (previous == nullptr) return TransitionPlan::initial();
    double gap = endingGap(guitar(*previous, guitarStyle));
    double lead = leadingQuarter(guitar(current, guitarStyle));
    // The gap is kept here, since tunes that do not match cannot share the unfinished bar.
    if (!compatible(*previous, current, guitarStyle)) {
        // The pickup plays after the silence that completes the previous bar.
        lead = 0.0;
    } else if (gap > kQuarterEpsilon) {
        // A pickup that fits the missing part of the previous bar completes it; a longer one
        // is left out after the silence.
        if (lead <= gap + kQuarterEpsilon) {
            // A gap of 1.0 and a pickup of 0.5 leave 0.5 of silence before the pickup. The lower
            // bound absorbs a pickup that is longer than the gap by no more than the tolerance.
            gap = std::max(gap - lead, 0.0);
            lead = 0.0;
        }
    } else {
        gap = 0.0;
    }
    return TransitionPlan(lead, gap);
}

double PickupTransition::terminalGap(const ordered_json& tune, QStringView guitarStyle) {
    return endingGap(guitar(tune, guitarStyle));
}

double PickupTransition::endingGap(const ordered_json* block) {
    const ordered_json* bar = edgeBar(block, true);
    if (bar == nullptr) return 0.0;
    const std::optional<double> end = RecordRead::optionalNumber(*bar, library::BarKey::end);
    const std::optional<double> origin = RecordRead::optionalNumber(*bar, library::BarKey::origin);
    const std::optional<double> length = barLength(*bar, *block);
    // Written as a negated comparison so that a length that is not a number is rejected too; it
    // also keeps zero from becoming the divisor below.
    if (!end || !origin || !length || !(*length > kQuarterEpsilon)) return 0.0;
    // A bar with origin 12, end 15 and length 4 is filled for 3 quarters and lacks 1.
    const double filled = positiveModulo(*end - *origin, *length);
    // Both tests are needed: an end slightly past or slightly short of a bar line counts as a
    // complete bar, not as a gap of nearly a whole bar or a sliver.
    return filled > kQuarterEpsilon && *length - filled > kQuarterEpsilon ? *length - filled : 0.0;
}

double PickupTransition::leadingQuarter(const ordered_json* block) {
    const ordered_json* bar = edgeBar(block, false);
    if (bar == nullptr) return 0.0;
    const double start = RecordRead::number(*bar, library::BarKey::start);
    const double end = RecordRead::number(*bar, library::BarKey::end);
    // Without an origin the bar is taken to begin at its own downbeat, so it yields no pickup.
    const double origin = RecordRead::number(*bar, library::BarKey::origin, start);
    // A first bar that begins at its own downbeat is no pickup.
    if (std::abs(start) > kQuarterEpsilon || origin >= start - kQuarterEpsilon) return 0.0;
    return end > start + kQuarterEpsilon ? end - start : 0.0;
}

const ordered_json* PickupTransition::guitar(const ordered_json& tune, QStringView guitarStyle) {
    return library::PlaybackMap::guitarMap(tune, guitarStyle);
}

// Compares the last bar of the previous tune with the first bar of the current one, so meter
// changes inside either tune do not matter. Numerator and denominator must be equal as written:
// 4/4 and 2/2 do not match even at the same bar length.
bool PickupTransition::compatible(const ordered_json& previous, const ordered_json& current,
                                  QStringView guitarStyle) {
    const ordered_json* previousBlock = guitar(previous, guitarStyle);
    const ordered_json* currentBlock = guitar(current, guitarStyle);
    if (previousBlock == nullptr || currentBlock == nullptr) return false;
    if (rhythmFamily(previous) != rhythmFamily(current)) return false;
    const std::optional<BarMetric> last = metric(previousBlock, true);
    const std::optional<BarMetric> first = metric(currentBlock, false);
    return last && first && last->numerator == first->numerator &&
           last->denominator == first->denominator &&
           std::abs(last->length - first->length) <= kQuarterEpsilon;
}

std::optional<BarMetric> PickupTransition::metric(const ordered_json* block, bool lastBar) {
    const ordered_json* bar = edgeBar(block, lastBar);
    if (bar == nullptr) return std::nullopt;
    const std::optional<double> length = barLength(*bar, *block);
    if (!length || !(*length > kQuarterEpsilon)) return std::nullopt;

    std::optional<double> numerator;
    std::optional<double> denominator;
    const ordered_json* meterText = member(*bar, library::BarKey::meter);
    const std::optional<std::pair<int, int>> meter =
        meterText != nullptr ? parseMeter(*meterText) : std::nullopt;
    // Both numbers come from the same source. A missing or unreadable bar meter falls back to the
    // block for the pair, never for one half of it.
    if (meter) {
        numerator = meter->first;
        denominator = meter->second;
    } else {
        numerator = RecordRead::optionalNumber(*block, library::MapKey::meterNumerator);
        denominator = RecordRead::optionalNumber(*block, library::MapKey::meterDenominator);
    }
    if (!numerator || !denominator) return std::nullopt;
    return BarMetric{*length, *numerator, *denominator};
}

std::optional<std::pair<int, int>> PickupTransition::parseMeter(const ordered_json& value) {
    if (!value.is_string()) return std::nullopt;
    const QString meter = text::trim(QString::fromStdString(value.get<std::string>()));
    if (meter == u"C") return std::pair(4, 4);
    if (meter == u"C|") return std::pair(2, 2);
    const std::optional<audio::detail::MeterDigits> digits = audio::detail::matchMeterDigits(meter);
    // A match that lacks either number counts as no meter, which sends the caller to the block's
    // values.
    if (!digits || !digits->numerator || !digits->denominator) return std::nullopt;
    return std::pair(*digits->numerator, *digits->denominator);
}

QString PickupTransition::rhythmFamily(const ordered_json& tune) {
    const ordered_json* runtime = member(tune, library::MapKey::runtime);
    const QString rhythm = runtime != nullptr
                               ? RecordRead::text(*runtime, library::MapKey::rhythm).toLower()
                               : QString();
    // Tested ahead of the table, where such a rhythm would be caught by the plain jig entry.
    if (rhythm.contains(u"slip") && rhythm.contains(u"jig")) return QStringLiteral("slip_jig");
    // The first name the rhythm contains decides.
    static constexpr std::pair<const char16_t*, const char16_t*> kFamilies[] = {
        {u"slide", u"slide"},        {u"jig", u"jig"},         {u"hornpipe", u"hornpipe"},
        {u"barndance", u"hornpipe"}, {u"reel", u"reel"},       {u"polka", u"polka"},
        {u"waltz", u"waltz"},        {u"mazurka", u"mazurka"}, {u"march", u"march"},
    };
    // Several names may share a family: barndance and hornpipe both give hornpipe, so those tunes
    // can join.
    for (const auto& [name, family] : kFamilies) {
        if (rhythm.contains(QStringView(name))) return QString::fromUtf16(family);
    }
    // An unlisted rhythm forms its own family from its lower-case text. Tunes without a runtime
    // block get the empty one and so match each other.
    return text::trim(rhythm);
}

double PickupTransition::positiveModulo(double value, double divisor) {
    // fmod keeps the sign of the dividend, so -1 over 4 gives -1, which is shifted to 3.
    const double remainder = std::fmod(value, divisor);
    return remainder < 0.0 ? remainder + divisor : remainder;
}

}  // namespace reelvane::accompaniment
