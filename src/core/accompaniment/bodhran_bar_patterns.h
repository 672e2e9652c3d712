// The bodhrán's strokes of one bar, one pattern per dance family, before the bar's strokes are
// coloured, keyed and emitted.
#pragma once

#include "core/accompaniment/bodhran_technique_plan.h"
#include "core/accompaniment/four_beat_drum_framework.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace reelvane::accompaniment {

/// The hand motion of a stroke. Pressed strokes are played with the skin damped.
enum class BodhranStroke { down, up, pressedDown, pressedUp };

/// `pressedDown` or `pressedUp`.
bool isPressed(BodhranStroke stroke);
/// `up` or `pressedUp`.
bool isUpish(BodhranStroke stroke);

/// One stroke within a bar. Immutable.
class DrumHit {
public:
    struct Changes {
        std::optional<std::optional<int>> key;
        std::optional<double> gain;
        std::optional<int> delayMilliseconds;
    };

    DrumHit(double offset, BodhranStroke stroke, int velocityOffset, double duration,
            double gain = 1.0, std::optional<int> key = std::nullopt, int delayMilliseconds = 0)
        : offset_(offset),
          stroke_(stroke),
          velocityOffset_(velocityOffset),
          duration_(duration),
          gain_(gain),
          key_(key),
          delayMilliseconds_(delayMilliseconds) {}

    double offset() const { return offset_; }  ///< quarters from the bar's origin
    BodhranStroke stroke() const { return stroke_; }
    int velocityOffset() const { return velocityOffset_; }  ///< added to the base velocity 58
    double duration() const { return duration_; }           ///< quarters
    double gain() const { return gain_; }                   ///< velocity scale
    std::optional<int> key() const { return key_; }         ///< none: the technique chooses
    int delayMilliseconds() const { return delayMilliseconds_; }

    /// A copy with the given fields replaced.
    DrumHit copyWith(const Changes& changes) const;

    bool operator==(const DrumHit&) const = default;

private:
    double offset_;
    BodhranStroke stroke_;
    int velocityOffset_;
    double duration_;
    double gain_;
    std::optional<int> key_;
    int delayMilliseconds_;
};

/// What a bar pattern needs to know of one drummed bar.
struct BodhranBarContext {
    QString family;  ///< the bar's dance family
    double barLength = 4.0;
    double barOrigin = 0.0;
    double barStart = 0.0;  ///< start of the bar's written content
    double barEnd = 0.0;
    int numerator = 4;
    int denominator = 4;
    const nlohmann::ordered_json* bar = nullptr;  ///< the grid bar map, none without a grid
    bool phraseEnd = false;
    bool variableBar = false;
    BodhranBarTechnique technique;
    std::int64_t barNumber = 0;
    int ordinal = 0;  ///< played-bar ordinal in the repeat; -1 before the repeat's start
    int playedBarCount = 0;
    int repeatNumber = 1;
    int entryNumber = 1;
    std::int64_t seed = 0;
    set_builder::PercussionVariation variation = set_builder::PercussionVariation::session;
    bool builtInFont = false;
    bool laterPart = false;
    int slipJigCode = 5;
    std::span<const nlohmann::ordered_json> sortedEvents;  ///< ascending "start_quarter"
};

/// The patterns' state through one repeat: reel plans per (block start, figures per bar), the
/// polka's full bars since its last cadence and its cursor over the events, and the repeat's
/// four-beat framework.
struct BodhranPatternState {
    explicit BodhranPatternState(std::int64_t fourBeatSeed) : fourBeat(fourBeatSeed) {}

    std::map<std::pair<int, int>, std::vector<int>> reelPlans;
    int polkaFullBars = 0;
    std::size_t polkaEventCursor = 0;
    FourBeatDrumFramework fourBeat;
};

/// The strokes of one bar in pattern order (later rules pick the last hit in this order), the
/// reel figure codes by figure start, and whether a polka bar is a cadence.
struct BodhranBarPattern {
    std::vector<DrumHit> hits;
    std::map<double, int> figureCodes;
    bool polkaCadence = false;
};

/// The bar patterns of every dance family.
class BodhranBarPatterns {
public:
    BodhranBarPatterns() = delete;

    /// The pattern of the bar's family. Reels plan their eight-bar block once per state and
    /// hand each new plan to the schedule; polkas move the state's cursor and counter.
    static BodhranBarPattern forBar(const BodhranBarContext& bar,
                                    BodhranTechniqueSchedule& schedule, BodhranPatternState& state);
};

}  // namespace reelvane::accompaniment
