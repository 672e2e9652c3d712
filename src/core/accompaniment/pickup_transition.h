// How each played pass of a tune joins what came before: whether its pickup plays, and how
// much silence completes the previous pass's short last bar. The arrangement, the score view
// and the play queue all ask here, so they agree.
#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

namespace reelvane::accompaniment {

/// Where a pass starts in its tune and how much silence comes before it. A caller places the
/// pass so that tune quarter `startQuarter` falls at its current time after adding
/// `gapQuarters`; the pass then lasts the tune's duration minus `startQuarter`.
class TransitionPlan {
public:
    constexpr TransitionPlan(double startQuarter, double gapQuarters)
        : startQuarter_(startQuarter), gapQuarters_(gapQuarters) {}

    /// The plan of a pass without a predecessor: the pickup plays, no silence.
    static const TransitionPlan& initial();

    /// 0 plays the pickup; the pickup's length leaves it out.
    double startQuarter() const { return startQuarter_; }
    double gapQuarters() const { return gapQuarters_; }

    bool operator==(const TransitionPlan&) const = default;

private:
    double startQuarter_;
    double gapQuarters_;
};

/// The length, meter numerator and meter denominator of a first or last bar.
struct BarMetric {
    double length = 0.0;
    double numerator = 0.0;
    double denominator = 0.0;
};

/// The pickup rules between passes. Inputs are playback maps and the set's guitar style; the
/// style block is the guitar map that carries the tune's bar grid. Nothing here fails: a map
/// without a usable grid has no pickup and no gap.
class PickupTransition {
public:
    PickupTransition() = delete;

    /// The plan of one pass. `previous` is the previous tune's map for the first pass of an
    /// entry after the first, the tune's own map for every later pass, and null for the first
    /// pass of the set. After a full last bar a compatible pickup is left out; after a short
    /// one a pickup that fits completes it; an incompatible pickup always plays.
    static TransitionPlan plan(const nlohmann::ordered_json& current, QStringView guitarStyle,
                               const nlohmann::ordered_json* previous);

    /// The silence that completes the tune's short last bar; 0 when it is full.
    static double terminalGap(const nlohmann::ordered_json& tune, QStringView guitarStyle);

    /// The quarters missing from the block's last bar; 0 without a block, a usable last bar or
    /// a short one.
    static double endingGap(const nlohmann::ordered_json* block);

    /// The length of the block's pickup: its first bar when that bar starts at quarter 0 after
    /// its own downbeat; 0 otherwise.
    static double leadingQuarter(const nlohmann::ordered_json* block);

    /// The tune's style block (the style's guitar map, else "strum"); null when a level is
    /// missing or not a map. It points into `tune`.
    static const nlohmann::ordered_json* guitar(const nlohmann::ordered_json& tune,
                                                QStringView guitarStyle);

    // Steps of `plan`.

    /// Same rhythm family, and the previous last bar and the current first bar have the same
    /// meter and length (within 0.001).
    static bool compatible(const nlohmann::ordered_json& previous,
                           const nlohmann::ordered_json& current, QStringView guitarStyle);

    /// The metric of the block's last (else first) bar: its length (else the block's bar
    /// length), above 0.001; its meter text, else the block's meter numbers. None when any of
    /// them is missing.
    static std::optional<BarMetric> metric(const nlohmann::ordered_json* block, bool lastBar);

    /// A meter text, trimmed: "C" is 4/4, "C|" 2/2, else digits "/" digits with blanks allowed
    /// around the slash. None for anything else, including a value that is not text.
    static std::optional<std::pair<int, int>> parseMeter(const nlohmann::ordered_json& value);

    /// The tune's rhythm family from its runtime rhythm text: "slip_jig", "slide", "jig",
    /// "hornpipe" (barn dances too), "reel", "polka", "waltz", "mazurka", "march", else the
    /// lower-cased text, trimmed.
    static QString rhythmFamily(const nlohmann::ordered_json& tune);

    /// The remainder of `value` by `divisor` taken non-negative.
    static double positiveModulo(double value, double divisor);
};

}  // namespace reelvane::accompaniment
