// The working state of one program's rendering, shared by the renderer's stages; not for use
// outside the part renderer and its tests.
#pragma once

#include "core/arrangement/texture_event.h"
#include "core/melody/fiddle_dynamics_stabilizer.h"
#include "core/melody/melody_performance_profiles.h"
#include "core/performance/ensemble_touch_plan.h"
#include "core/performance/ornament_planning.h"
#include "core/performance/part_rendering.h"

#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace reelvane::performance::detail {

/// Prepared once per call, with the state carried from note to note.
struct RenderFrame {
    const RenderInputs& in;
    /// The fiddle engines' plans: given by the caller, or planned by `prepare` when
    /// `planFiddle` is set.
    FiddlePlans fiddle = {};
    bool planFiddle = false;

    /// "plain", "natural" or "session".
    QString style = {};
    /// "abc", "light", "session" or "full".
    QString level = {};
    set_builder::FiddleLegatoStyle legato = set_builder::FiddleLegatoStyle::off;
    /// The notes by start, then serial; every index below is into this list.
    std::vector<arrangement::RuntimeNote> notes = {};
    /// Starts of the ordinary ("n") notes, in order.
    std::vector<double> noteStarts = {};
    const melody::MelodyPerformanceProfile* profile = nullptr;
    std::vector<PhrasePosition> positions = {};
    /// Per note, its phrase group; per group, (start of its first note, latest end).
    std::vector<int> groupOf = {};
    std::vector<std::pair<double, double>> groupRanges = {};
    std::set<int> unadorned = {};
    std::set<int> planned = {};
    std::vector<std::optional<int>> tripletStarts = {};
    /// One per note when the call has a touch plan, else empty.
    std::vector<GestureTouch> gestures = {};

    // Carried from note to note.
    std::optional<int> previousFiddlePitch = {};
    int repeatRun = 0;
    std::deque<double> concertinaOnsets = {};
    std::vector<double> concertinaEnds = {};
    /// Bodhrán: the first velocity rendered under each attack anchor.
    std::map<double, int> anchorVelocities = {};
    /// The serial of the first anchor note seen with each attack anchor.
    std::map<double, std::int64_t> anchorSerials = {};
    std::optional<melody::FiddleDynamicsStabilizer> stabilizer = {};
    /// Onset offset (ms) given to each anchor serial.
    std::map<std::int64_t, double> anchorOffsets = {};
    /// The onset time (ms) and offset of the last anchor that received a new offset.
    std::optional<std::pair<double, double>> slew = {};
    /// Read position in `noteStarts`, only ever moved forward.
    std::size_t startReadPosition = 0;
    double lastCompanionStart = -std::numeric_limits<double>::infinity();
    int lastCompanionIndex = -1000;
};

/// One note on its way through the loop: what the stages found for it and its velocity.
struct NoteShaping {
    int index = 0;
    const arrangement::RuntimeNote* note = nullptr;
    /// Quarter-note BPM at the start, rounded.
    int localBpm = 120;
    const arrangement::TextureEvent* event = nullptr;
    arrangement::MelodyEnsembleRole role = arrangement::MelodyEnsembleRole::supportForeground;
    PhrasePosition position = {};
    std::optional<melody::MelodyPerformanceContext> context = {};
    bool groupEnd = false;
    bool pianoBassChord = false;

    // Fiddle only.
    const melody::FiddleTripletExpression* triplet = nullptr;
    const melody::FiddleBowGroupExpression* bowGroup = nullptr;
    /// The transitions from the previous note into this one and from this one to the next.
    const melody::FiddleLegatoTransition* into = nullptr;
    const melody::FiddleLegatoTransition* outOf = nullptr;
    const melody::FiddleFastNoteCompensation* compensation = nullptr;
    bool repeated = false;
    int repeatRun = 0;

    // Anchor and spacing.
    int anchor = 0;
    std::int64_t anchorSerial = 0;
    /// Quarters from the anchor to the next onset, bounded by its length.
    double anchorLength = 0.0;
    /// Milliseconds of the local note spacing.
    double spacingMs = 0.0;
    HumanFeelExpression expression = {};

    // Timing: breath factor, piano and attack offsets (ms), the texture event's start.
    double breath = 1.0;
    double pianoOffset = 0.0;
    double attackOffset = 0.0;
    double eventStart = 0.0;
    /// Onset offset V (ms), the gesture's timing (ms), performed start e and length f
    /// (quarters), and the audio advance (ms).
    double onsetOffset = 0.0;
    double gestureMs = 0.0;
    double performedStart = 0.0;
    double performedLength = 0.0;
    double audioAdvance = 0.0;

    /// The working velocity, and the one recorded before gestures.
    int velocity = 0;
    int beforeGestures = 0;
};

/// The profile the program plays with: the neutral fiddle profile stands in for the natural
/// bow at the ornament intensities sourceOnly and light.
const melody::MelodyPerformanceProfile* profileFor(int program,
                                                   set_builder::FiddleTechniqueStyle style,
                                                   set_builder::OrnamentIntensity intensity);

/// The fiddle's legato style for the whole call: light wherever a span makes the fiddle a
/// subordinate support, unless the style is off.
set_builder::FiddleLegatoStyle effectiveLegatoStyle(int program,
                                                    set_builder::FiddleLegatoStyle style,
                                                    const arrangement::TexturePlan& texturePlan);

/// Everything done once per call before the loop.
void prepare(RenderFrame& frame);
/// Stage 5: the texture event, the ensemble role, the phrase position and the context.
void noteContext(const RenderFrame& frame, NoteShaping& shaping);
/// Stage 9: the anchor, its serial, its length and spacing, and the humaniser's expression.
void noteAnchor(RenderFrame& frame, NoteShaping& shaping);

/// index / (count - 1), or `single` for a one-note group.
double phraseProgress(const PhrasePosition& position, double single);

/// The velocity steps, in order.
void velocityBase(NoteShaping& shaping);
/// The accompanying fiddle's pulse accent, if any.
std::optional<int> fiddleAccompanimentAccent(const RenderFrame& frame, const NoteShaping& shaping);
void velocityByInstrument(const RenderFrame& frame, NoteShaping& shaping);
void velocitySpanIntensity(const RenderFrame& frame, NoteShaping& shaping);
void velocityProfile(const RenderFrame& frame, NoteShaping& shaping);
void velocityDensityEnginesDynamics(RenderFrame& frame, NoteShaping& shaping);
void velocityGuitarStrum(const RenderFrame& frame, NoteShaping& shaping);
void velocityBeforeGestures(const RenderFrame& frame, NoteShaping& shaping);
void velocityGesture(const RenderFrame& frame, NoteShaping& shaping);
void velocityScale(RenderFrame& frame, NoteShaping& shaping);
void velocityFiddleStabilizer(RenderFrame& frame, NoteShaping& shaping);
int velocityResult(const NoteShaping& shaping);

/// The fiddle engines over the prepared notes: triplets, bow groups, legato transitions and
/// the per-note fast-note compensation.
FiddlePlans planFiddleEngines(const RenderFrame& frame);

/// The phrase warp at score quarter `quarter`, over the note's phrase group.
double phraseWarp(const RenderFrame& frame, const NoteShaping& shaping, double quarter);
/// Stage 8: breath factor, piano and attack offsets, event start.
void timingPreparation(const RenderFrame& frame, NoteShaping& shaping);
/// Stage 11: the onset offset, performed start and audio advance.
void timingOnset(RenderFrame& frame, NoteShaping& shaping);
/// Stage 12: the performed length.
void timingLength(RenderFrame& frame, NoteShaping& shaping);

/// Whether a note that may carry a figure has room for a longer one.
bool roomForFigure(const RenderFrame& frame, const NoteShaping& shaping);
/// The velocity figures start from: the written ornament velocity in "plain", else the
/// shaped one.
int figureVelocity(const RenderFrame& frame, const NoteShaping& shaping,
                   const arrangement::RenderedNote& main);
/// Concertina chord notes or fiddle double stops: when the note gets some, adds the main note
/// (or its copy) and its companions and returns true; otherwise adds nothing.
bool renderCompanions(RenderFrame& frame, const NoteShaping& shaping,
                      const arrangement::RenderedNote& main, bool room,
                      std::vector<arrangement::RenderedNote>& output);
/// The note played with a technique by name: tagged (whistle), replaced by a figure, or
/// unchanged; a tag or figure records the note's start in the shared ornament starts.
void renderTechnique(RenderFrame& frame, const NoteShaping& shaping,
                     const arrangement::RenderedNote& main, const QString& technique,
                     std::vector<arrangement::RenderedNote>& output);
/// Stage 15: the main note unchanged, tagged, replaced by a figure, or with companions.
void renderFigures(RenderFrame& frame, const NoteShaping& shaping,
                   const arrangement::RenderedNote& main,
                   std::vector<arrangement::RenderedNote>& output);

}  // namespace reelvane::performance::detail
