// Renders one program's arranged notes into performed notes: velocities, phrasing, folded
// pitches, and the shared records later programs and the caller's post-passes read.
#pragma once

#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"
#include "core/melody/fiddle_bow_group_engine.h"
#include "core/melody/fiddle_fast_note_compensation.h"
#include "core/melody/fiddle_legato_engine.h"
#include "core/melody/fiddle_triplet_engine.h"
#include "core/performance/dynamic_engine.h"
#include "core/performance/ensemble_timing_humanizer.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::audio {
class PerformanceTimingMap;
class TempoMap;
}  // namespace reelvane::audio

namespace reelvane::performance {

class EnsembleTouchPlan;

/// The score quarters at which an ornament figure was rendered, shared by every program of
/// one arrangement in program order. Kept sorted, so that asking for a start nearby costs a
/// logarithmic search.
class OrnamentStarts {
public:
    void add(double start) { starts_.insert(start); }
    /// Whether some recorded start lies within `distance` of `start` (inclusive).
    bool anyWithin(double start, double distance) const;
    bool empty() const { return starts_.empty(); }
    std::size_t size() const { return starts_.size(); }

private:
    std::multiset<double> starts_;
};

/// Everything one program's rendering reads, and the three collections it writes. The caller
/// owns every referenced value; they must outlive the call.
struct RenderInputs {
    /// The program's notes in any order; not modified.
    const std::vector<arrangement::RuntimeNote>& notes;
    DynamicRange dynamicRange = DynamicRange::medium;
    /// Whether the ensemble humaniser and the phrase warp apply.
    bool humanizeTiming = false;
    set_builder::FiddleLegatoStyle legatoStyle = set_builder::FiddleLegatoStyle::off;
    set_builder::FiddleTechniqueStyle techniqueStyle =
        set_builder::FiddleTechniqueStyle::naturalBow;
    /// Written: whether a guitar note is strummed hard, per serial.
    std::unordered_map<std::int64_t, bool>& strongStrumBySerial;
    /// Null when correlated human timing is off.
    EnsembleTouchPlan* touchPlan = nullptr;
    const arrangement::TexturePlan& texturePlan;
    const audio::TempoMap& tempoMap;
    /// Read by the correlated gestures only.
    const audio::PerformanceTimingMap& timingMap;
    /// "plain", "natural" or "session"; any other text counts as "session".
    QString performanceStyle = {};
    std::int64_t seed = 0;
    /// Whether per-instrument attack offsets apply.
    bool attackCalibration = false;
    /// The program's ensemble role text: "lead", "percussion", "melody_accompaniment",
    /// "harmony".
    QString role = {};
    /// General MIDI program; 0 piano, -1 bodhrán.
    int program = 0;
    set_builder::PianoDynamics pianoDynamics = set_builder::PianoDynamics::normal;
    /// The program's position in the arrangement's list of programs.
    int programIndex = 0;
    set_builder::OrnamentIntensity ornamentIntensity = set_builder::OrnamentIntensity::session;
    /// Read and added to: starts of rendered figures of this and earlier programs.
    OrnamentStarts& ornamentStarts;
    /// Written: each note's velocity before gestures, per serial.
    std::unordered_map<std::int64_t, int>& velocityBySerial;
    set_builder::InstrumentDynamics instrumentDynamics = set_builder::InstrumentDynamics::normal;
    EnsembleHumanFeel humanFeel = EnsembleHumanFeel::session;
};

/// What the fiddle engines planned over the sorted notes, by note index (a list shorter than
/// the notes leaves the rest without an entry). `transitions[i]` joins note i to note i + 1
/// and is present only when its articulation is not normal.
struct FiddlePlans {
    std::vector<std::optional<melody::FiddleTripletExpression>> triplets = {};
    std::vector<std::optional<melody::FiddleBowGroupExpression>> bowGroups = {};
    std::vector<std::optional<melody::FiddleLegatoTransition>> transitions = {};
    std::vector<std::optional<melody::FiddleFastNoteCompensation>> compensations = {};
};

/// The program's performed notes, in the order they are produced: each sorted note's
/// rendered note (or its figure) followed by its companions; not sorted by start. Empty notes
/// give an empty list and leave the shared collections untouched.
std::vector<arrangement::RenderedNote> applyPerformance(const RenderInputs& inputs);

namespace detail {

/// `applyPerformance` with the fiddle engines' plans given (they are read for program 110
/// only).
std::vector<arrangement::RenderedNote> applyPerformance(const RenderInputs& inputs,
                                                        const FiddlePlans& fiddlePlans);

}  // namespace detail

}  // namespace reelvane::performance
