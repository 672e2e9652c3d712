// The correlated feel, gesture by gesture: the ensemble's touch plan, which balances the
// softening touches of the players in each texture span, and the gestures of one part, each a
// note, chord, triplet or slurred bow stroke sharing one touch and one timing offset.
#pragma once

#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/performance/correlated_human_timing.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace reelvane::arrangement {
class RuntimeNote;
}

namespace reelvane::audio {
class PerformanceTimingMap;
}

namespace reelvane::performance {

/// What one note gets from its gesture: the unbalanced velocity step, the timing offset and
/// the balanced velocity step.
struct GestureTouch {
    int rawTouch = 0;
    double timingMs = 0.0;
    int velocityDelta = 0;

    bool operator==(const GestureTouch&) const = default;
};

std::ostream& operator<<(std::ostream& out, const GestureTouch& touch);

/// The balance scales of one texture span: in its middle, and towards its neighbours.
struct TouchEdges {
    double center = 1.0;
    double entry = 1.0;
    double exit = 1.0;

    bool operator==(const TouchEdges&) const = default;
};

/// Built once per performance over every part's runtime notes (their starts already in
/// performance quarters). It keeps references to nothing but `timing`, which must outlive it;
/// the tempo map and texture plan are shared copies. Used on one thread.
class EnsembleTouchPlan {
public:
    /// `notesByProgram` maps each General MIDI program of the set (-1 bodhrán) to its runtime
    /// notes; `timingMap` is the performance timing map of every part but the bodhrán's.
    EnsembleTouchPlan(const CorrelatedHumanTiming& timing,
                      const std::map<int, std::vector<arrangement::RuntimeNote>>& notesByProgram,
                      const arrangement::TexturePlan& texturePlan, const audio::TempoMap& tempoMap,
                      const audio::PerformanceTimingMap& timingMap,
                      const audio::PerformanceTimingMap& bodhranTimingMap);

    const CorrelatedHumanTiming& timing() const { return *timing_; }

    /// The continuous tempo-pulse count at score quarter q; `span` is one of the plan's tempo
    /// map's spans (as `spanAt` gives it, also from a copy of the map). ArgumentError for any
    /// other span.
    double pulseAt(const audio::TempoSpan& span, double q) const;

    /// The gesture velocity step of a program at a score tick (q = the tick's quarter),
    /// computed once per (program, tick); 0 outside the tempo map.
    int rawTouch(int program, std::int64_t tick, double q);

    /// A negative raw touch scaled down where the span's players soften more than their
    /// budget allows, blended towards the neighbouring spans' scales at the span's edges and
    /// rounded towards zero; any other touch comes back unchanged. `span` is one of the plan's
    /// texture spans (ArgumentError otherwise).
    int balance(int program, int raw, const arrangement::TextureEvent& span, double q) const;

    /// The scales of a texture span for the bodhrán or the other players, or none.
    std::optional<TouchEdges> edgesFor(const arrangement::TextureEvent& span, bool bodhran) const;

    /// The balance scales (other players, bodhrán) of a span from the lowest raw touch of
    /// each program playing in it: the softening touches may add up to the number of players
    /// plus their positive touches. None for fewer than two programs.
    struct SpanScales {
        double others = 1.0;
        double bodhran = 1.0;
    };
    static std::optional<SpanScales> spanScales(const std::map<int, int>& lowestByProgram);

    /// The edges of every span with a scale: its own scale in the middle and, towards each
    /// neighbour of the same entry and pass, the lower of the two scales (a neighbour without
    /// one counting as 1.0).
    static std::vector<std::optional<TouchEdges>> edgesOf(
        const std::vector<arrangement::TextureEvent>& events,
        const std::vector<std::optional<double>>& scales);

private:
    std::size_t textureIndex(const arrangement::TextureEvent& span) const;

    const CorrelatedHumanTiming* timing_;
    audio::TempoMap tempoMap_;
    arrangement::TexturePlan texturePlan_;
    std::vector<double> pulseBase_;
    OrderedStreamCache<int> rawTouches_;
    std::vector<std::optional<TouchEdges>> edges_[2];
};

/// The gesture of every note of one part, in note order. `notes` start at performance
/// quarters; `timingMap` is the part's performance timing map; `tempoMap` and `texturePlan`
/// are the plan's (or copies). `tripletStarts[j]` is the index of the first note of note j's
/// triplet group, if any. For the fiddle (110), `bowGroupPositions` gives a note's position in
/// its bow group and `legatoTransitions` holds the notes whose transition to the next note is
/// legato; both are read only for the fiddle.
std::vector<GestureTouch> correlatedGestures(const std::vector<arrangement::RuntimeNote>& notes,
                                             int program, EnsembleTouchPlan& plan,
                                             const arrangement::TexturePlan& texturePlan,
                                             const audio::TempoMap& tempoMap,
                                             const audio::PerformanceTimingMap& timingMap,
                                             const std::vector<std::optional<int>>& tripletStarts,
                                             const std::unordered_map<int, int>& bowGroupPositions,
                                             const std::unordered_set<int>& legatoTransitions);

}  // namespace reelvane::performance
