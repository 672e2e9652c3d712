// The stages of the whole-tune chord analysis: the working records they pass on (notes, bars,
// slots, candidates, route results) and the pure functions that read the melody, weigh it,
// list and score chords and choose the legacy route. Internal to the harmony engine; tests
// include it.
#pragma once

#include "core/harmony/harmony_models.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reelvane::harmony {

class TonalRegion;

namespace detail {

/// Positions closer than this to a bar's end already belong to the next bar.
inline constexpr double barEdgeTolerance = 0.0001;

/// One melody event of the playback map, with the analysis fields the stages fill in.
struct Note {
    double start = 0.0;
    double duration = 0.0;
    /// The event's first MIDI pitch; none for a rest.
    std::optional<int> pitch;
    /// Index into the bar grid.
    int bar = 0;
    int writtenSection = 0;
    /// ABC key and meter texts in force for the event.
    QString key;
    QString meter;
    /// The event's written identity; its part before the first ":" is the written bar number.
    QString writtenId;
    /// Analysis weight (0 for a rest) and metric weight of the onset (0 for a rest).
    double weight = 0.0;
    double metric = 0.0;
    /// "phrase<shape number>:<index within the phrase>".
    QString phraseId;

    double end() const { return start + duration; }

    friend bool operator==(const Note&, const Note&) = default;
};

/// One bar of the strum style's bar grid.
struct GridBar {
    double start = 0.0;
    double end = 0.0;
    /// Where a full bar would begin; before `start` in a pickup bar.
    double origin = 0.0;
    /// The bar's own "length" or, without one, the style's "bar_length"; always above 0.
    double length = 0.0;
    /// The bar's own "length" when it has one.
    std::optional<double> ownLength;

    /// True when the bar's extent matches its nominal length (not a pickup or cut bar).
    bool isFull() const;

    friend bool operator==(const GridBar&, const GridBar&) = default;
};

/// What the first half of the analysis knows about a tune: its notes (weighted and numbered by
/// phrase shape), its bars and which of them close phrases and sections or pair up.
struct TuneAnalysis {
    /// "runtime" -> "rhythm" lower-cased; empty when absent.
    QString rhythm;
    /// The map's "duration" in quarters.
    double duration = 0.0;
    std::vector<Note> notes;
    std::vector<GridBar> bars;
    /// Per bar, the indexes into `notes` of the notes assigned to it, in time order.
    std::vector<std::vector<int>> barNotes;
    /// Per bar: it closes a phrase; a new written section or a repeat follows it; it is the
    /// second of a pair of full bars.
    std::vector<bool> phraseEnd;
    std::vector<bool> sectionEnd;
    std::vector<bool> secondOfPair;
    /// True when the pairing of full bars restarted after every section end (reels on the
    /// refined routes).
    bool pairRestart = false;
};

/// One chord the region may use; referred to downstream by its index in the region's list.
struct Candidate {
    int root = 0;
    /// 0-based scale degree of the root in the region's effective mode.
    int degree = 0;
    QString quality;
    /// Root first, then the quality's intervals in table order.
    std::vector<int> pitchClasses;
    double degreeWeight = 0.0;
    double penalty = 0.0;

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

/// One chord slot: the span between two chord boundaries of a region.
struct Slot {
    double start = 0.0;
    double end = 0.0;
    /// 1.3 when the slot opens a bar that opens a phrase, 1.0 at another barline, 0.8 inside a bar.
    double boundaryWeight = 1.0;
    /// The slot's start minus its bar's origin, in quarters.
    double barOffset = 0.0;
    double barLength = 0.0;
    /// The region's notes that overlap the slot, in time order.
    std::vector<Note> notes;
    int bar = 0;
    bool cadence = false;
    bool sectionEnd = false;
    bool barStart = false;
    bool strongInBar = false;
    bool phraseStart = false;
    bool phraseEnd = false;
    bool secondOfPair = false;
    QString writtenId;

    friend bool operator==(const Slot&, const Slot&) = default;
};

/// The per-slot result of a route and of the passes after it.
struct BoundarySmoothing {
    std::vector<int> choices;
    std::vector<std::optional<QString>> reasons;
    std::vector<double> margins;

    friend bool operator==(const BoundarySmoothing&, const BoundarySmoothing&) = default;
};

/// Per slot, one fit per candidate in candidate order.
using FitMatrix = std::vector<std::vector<double>>;

/// A maximal run of consecutive notes with one key text: notes [firstNote, endNote), from the
/// first note's start to the next run's first start (the tune's duration for the last run).
struct KeyRun {
    int firstNote = 0;
    int endNote = 0;
    double start = 0.0;
    double end = 0.0;

    friend bool operator==(const KeyRun&, const KeyRun&) = default;
};

/// The whole-tune analysis of one playback map, in its fixed order of stages:
///  1-5. `analyzeTune`: notes and bar grid, phrase and section ends, bar pairs, note weights,
///       phrase shapes;
///  6.   for each `KeyRun`, in time order: `tonality` -> `candidates` (on the whole-tune routes
///       only those `routeSupports` admits) -> `planRegionChords`: chord slots, `fit` per slot
///       and candidate, repeat groups and shared fits, the route (`legacy151`: `optimize`, then
///       boundary smoothing and, for reels, the reel anticipation limit; the phrase routes: the
///       phrase planner, then for `melodyTimed` the anticipation timing), confidences, events
///       and decision records;
///  7.   the plan, with `fallback` false and the given profile, source hash and policy.
/// Throws StateError and FormatException for the fallbacks of the entry; TypeError for a map
/// of the wrong shape.
HarmonyPlan generate(const nlohmann::ordered_json& source, HarmonyProfile profile,
                     const QString& sourceHash, HarmonyPolicy policy);

/// The runs of notes that share a key text.
std::vector<KeyRun> keyRuns(const TuneAnalysis& tune);

/// The route filter of the whole-tune routes: a chord with its fifth, at most four notes, and
/// at most one colour tone or two colour tones more than a tone apart.
bool routeSupports(const Candidate& candidate);

/// What stage 6 adds to the plan for one key run.
struct RegionChords {
    std::vector<HarmonyEvent> events;
    std::vector<nlohmann::ordered_json> decisions;
};

/// Stage 6 after the candidates: slots, fits, repeat groups, the route and the events and
/// decision records of one region (events never merge across regions). Throws StateError when
/// the route finds no way through, FormatException for an unreadable meter.
RegionChords planRegionChords(const TuneAnalysis& tune, const KeyRun& run,
                              const TonalRegion& region, const std::vector<Candidate>& candidates,
                              HarmonyProfile profile, const QString& sourceHash,
                              HarmonyPolicy policy);

/// The chord slots of a key run: spans between the run's bar lines and, unless a whole-tune
/// route plans with the conservative profile, the bars' main beats (airs change only at phrase
/// starts and long notes). Throws FormatException for an eighth-note meter whose numerator is
/// not an integer.
std::vector<Slot> chordSlots(const TuneAnalysis& tune, const KeyRun& run, HarmonyProfile profile,
                             HarmonyPolicy policy);

/// Slots that repeat one another: per slot the root of its union, and the groups in order of
/// their first member, each ascending (most groups have one member).
struct RepeatGroups {
    std::vector<int> root;
    std::vector<std::vector<int>> groups;
};

/// Ties slots with the same written identity (and, on the legacy route, the same place in a
/// recurring phrase shape) into repeat groups.
RepeatGroups repeatGroups(const std::vector<Slot>& chordSlots, HarmonyPolicy policy);

/// The legacy route's smoothing pass: keeps a strong-beat change inside a bar that brings the
/// next bar's chord early only with melodic evidence or a fit gain above the threshold, else
/// moves it back to the barline. Airs and regions of fewer than 3 slots come back unchanged.
BoundarySmoothing smoothHarmonyBoundaries(bool air, const std::vector<Candidate>& candidates,
                                          const std::vector<int>& choices, HarmonyProfile profile,
                                          QStringView rhythm, const FitMatrix& fits,
                                          const std::vector<Slot>& chordSlots);

/// The fit gain a mid-bar anticipation needs without melodic evidence, by profile and dance.
double anticipationThreshold(HarmonyProfile profile, QStringView rhythm);

/// 0.12 when the chord run starting at slot i lasts more than a bar and ends half a bar off the
/// barline; otherwise 0.
double irregularDurationPenalty(const std::vector<Slot>& chordSlots,
                                const std::vector<int>& choices, int i);

/// The melody's case for an anticipation at `slot` (the reason text), or none.
std::optional<QString> boundaryEvidence(const Slot& slot, const Slot& next, const Candidate& held,
                                        const Candidate& anticipating, double gain,
                                        double threshold);

/// Reels: reverts a half-bar anticipation in the second bar of a pair unless it and the next
/// bar open on the same sounding pitch. Changes `result` in place.
void limitReelAnticipations(const std::vector<Slot>& chordSlots,
                            const std::vector<Candidate>& candidates, BoundarySmoothing& result);

/// The text a plan's source hash is taken over: for the whole-tune routes the compact JSON of
/// [source_abc, key, meter, events]; for `legacy151` the ABC text itself, or without one the
/// compact JSON of the events.
std::string sourceHashText(const nlohmann::ordered_json& source, HarmonyPolicy policy);

/// The safe plan: one tonic-and-fifth "power" chord over the whole tune in its declared key;
/// no events and no regions when the key is unreadable.
HarmonyPlan fallback(const nlohmann::ordered_json& source, HarmonyProfile profile,
                     const QString& sourceHash);

/// The plans of one worker thread, at most 12, least recently used first.
class PlanCache {
public:
    static constexpr std::size_t capacity = 12;

    /// The plan under the key, made the most recently used; none when absent.
    std::optional<HarmonyPlan> find(const QString& key);
    /// Stores the plan as the most recently used and evicts the least recently used beyond 12.
    void store(const QString& key, HarmonyPlan plan);
    /// The keys, least recently used first.
    std::vector<QString> keys() const;
    void clear() { entries_.clear(); }

private:
    std::vector<std::pair<QString, HarmonyPlan>> entries_;
};

/// The calling thread's plan cache: each worker has its own, so no two threads share one.
PlanCache& threadPlanCache();

/// "runtime" -> "rhythm" of a playback map, lower-cased; empty when either is absent.
QString rhythmText(const nlohmann::ordered_json& source);

/// Stages 1 to 5 of the analysis: reads notes and the bar grid, assigns notes to bars, finds
/// phrase-end, section-end and second-of-pair bars, weights the notes and numbers phrase shapes.
/// Throws StateError "No melody grid" for empty events or grid, FormatException for a bar of no
/// length or a written bar number that is not an integer, TypeError for missing or mistyped
/// values.
TuneAnalysis analyzeTune(const nlohmann::ordered_json& source, HarmonyPolicy policy);

/// The written bar number of a written identity: its part before the first ":" as an integer.
/// Throws FormatException when that is not an integer.
int writtenBarNumber(const QString& writtenId);

/// The metric weight of a position in the bar (quarters from the bar's origin) for an ABC meter
/// text: 1.0 on the downbeat, less on the other beats, 0.3 off the beat. Unreadable meters
/// count as 4/4. Never fails.
double metric(QStringView meter, double offset);

/// The tonal region of a run of notes that share one key text: the declared key, the mode the
/// melody leans on and how sure that mode is. Throws the key reader's FormatException.
TonalRegion tonality(const std::vector<Note>& notes, double start, double end);

/// The chords a region may use under a profile, ordered by degree, then triad, "power", "sus2",
/// "sus4", seventh, sixth, added second. Never fails; the list may be empty.
std::vector<Candidate> candidates(const TonalRegion& region, HarmonyProfile profile);

/// How well a candidate fits the melody of a slot. Never fails.
double fit(const Slot& slot, const Candidate& candidate, const TonalRegion& region,
           HarmonyProfile profile, QStringView rhythm);

/// The pitch of the first pitched note that sounds inside the slot; none when there is none.
std::optional<int> firstSoundingPitch(const Slot& slot);

/// The legacy route: a dynamic programme that picks one candidate index per slot. Throws
/// StateError "No harmony candidates" when there are no slots or no candidates.
std::vector<int> optimize(const std::vector<Slot>& slotSpans, const FitMatrix& fits,
                          const std::vector<Candidate>& candidates, HarmonyProfile profile,
                          bool air);

void PrintTo(const Note& note, std::ostream* out);
void PrintTo(const Candidate& candidate, std::ostream* out);
void PrintTo(const KeyRun& run, std::ostream* out);

}  // namespace detail
}  // namespace reelvane::harmony
