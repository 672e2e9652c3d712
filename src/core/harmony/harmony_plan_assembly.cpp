// One key run of an analysed tune -> its chord slots, the fit of every candidate on every slot,
// the repeat groups, the route's choices and finally the chord events and decision records.
#include "core/harmony/harmony_engine_detail.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "core/harmony/phrase_harmony_planner.h"

#include <QHash>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace reelvane::harmony::detail {

namespace {

// Fixed decimals let offsets that differ by rounding noise give the same text in the repeat keys:
// 0.333333 and 0.333334 both become "0.3333".
QString fixed4(double value) { return QString::number(value, 'f', 4); }

// Quarters between inner chord boundaries of a bar: dotted quarters in compound time, half
// notes in longer simple bars, quarters in short ones; a 3/4 bar changes chord only per
// quarter with the rich profile and otherwise not inside the bar.
double innerStep(const QString& meter, double barLength, HarmonyProfile profile) {
    // The suffix test guarantees the two characters that chopped removes: "6/8" leaves "6".
    if (meter.endsWith(u"/8")) {
        bool ok = false;
        const int numerator = meter.chopped(2).trimmed().toInt(&ok);
        if (!ok) throw FormatException("Invalid meter numerator: " + meter.toStdString());
        // 6/8, 9/8 and 12/8 stop here. A meter such as 7/8 goes on to the length rule below, where
        // its 3.5 quarters give a step of 2.0.
        if (numerator % 3 == 0) return 1.5;
    }
    if (meter != u"3/4") return barLength > 2.0 ? 2.0 : 1.0;
    // A step as long as the bar puts the first inner point on the bar's end, which chordBoundaries
    // rejects, so no inner boundary results.
    return profile == HarmonyProfile::rich ? 1.0 : barLength;
}

// The places in a run where the chord may change, ascending and distinct.
std::vector<double> chordBoundaries(const TuneAnalysis& tune, const KeyRun& run,
                                    HarmonyProfile profile, HarmonyPolicy policy) {
    // Both ends of the run are boundaries from the start, so the slots cover the whole run even
    // where no bar adds a point.
    std::vector<double> points{run.start, run.end};
    const Note& first = tune.notes[run.firstNote];
    // endNote is exclusive, so the run must hold at least one note.
    const Note& last = tune.notes[run.endNote - 1];
    const bool air = tune.rhythm.contains(u"air");
    const bool innerBoundaries =
        !(isWholeTunePolicy(policy) && profile == HarmonyProfile::conservative);
    // Each bar is clipped to the run, because a key run may start or end inside a bar; a bar with
    // nothing left after clipping adds no points.
    for (int k = first.bar; k <= last.bar; ++k) {
        const GridBar& bar = tune.bars[k];
        const double barFrom = std::max(run.start, bar.start);
        const double barTo = std::min(run.end, bar.end);
        if (barFrom >= barTo) continue;
        const std::vector<int>& inBar = tune.barNotes[k];
        if (air) {
            // Airs change chord at phrase starts and under long notes or rests only.
            if (k == 0 || tune.phraseEnd[k - 1]) points.push_back(barFrom);
            for (const int index : inBar) {
                const Note& note = tune.notes[index];
                // The bar's own start is excluded here because the phrase test above decides about
                // it. A rest counts at any length, a sounding note from 1.5 quarters.
                if (note.start > barFrom && note.start < barTo &&
                    (!note.pitch || note.duration >= 1.5)) {
                    points.push_back(note.start);
                }
            }
            continue;
        }
        points.push_back(barFrom);
        points.push_back(barTo);
        // With the conservative profile on a whole-tune route the chord can change at barlines and
        // run ends but not inside a bar.
        if (!innerBoundaries) continue;
        // A bar without notes has no meter of its own to read, so the meter of the run's first
        // note is used.
        const QString& meter = inBar.empty() ? first.meter : tune.notes[inBar.front()].meter;
        const double step = innerStep(meter, bar.length, profile);
        // Start near the bar's own start: an origin far before it must not cost a step per beat.
        const double first = std::max(1.0, std::floor((barFrom - bar.origin) / step));
        // Points are counted from the bar's origin and not from its clipped start, which keeps a
        // pickup on the grid of a full bar. With origin -3, start 0, end 1 and step 2, n = 1 gives
        // -1, which is skipped, and n = 2 gives 1, which ends the loop: no inner boundary.
        for (double n = first;; n += 1.0) {
            const double point = bar.origin + n * step;
            if (point >= barTo - 0.001) break;
            // The margin of 0.001 at both edges prevents sliver slots when a grid point falls on a
            // barline with a rounding error.
            if (point > barFrom + 0.001) points.push_back(point);
        }
    }
    std::sort(points.begin(), points.end());
    // A barline is pushed twice, as the end of one bar and the start of the next. unique drops
    // neighbouring equals, so it needs the sort first.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// "<written id>:<offset>:<pitch>" per note, joined by "|", then ":<length>".
QString slotWrittenId(const std::vector<Note>& notes, double start, double end) {
    // Offsets are relative to the slot, so the same written notes played later in the tune give
    // the same id. A note held over from before has a negative offset: start 3 in a slot at 4
    // gives "-1.0000". Without notes just the length remains, so empty slots of equal length share
    // an id.
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(notes.size()));
    for (const Note& note : notes) {
        parts.push_back(note.writtenId + u':' + fixed4(note.start - start) + u':' +
                        (note.pitch ? QString::number(*note.pitch) : QStringLiteral("null")));
    }
    return parts.join(u'|') + u':' + fixed4(end - start);
}

// The legacy route also ties slots that repeat a phrase shape at the same place.
QString phraseKey(const Slot& slot) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(slot.notes.size()));
    for (const Note& note : slot.notes) {
        parts.push_back(note.phraseId + u':' + fixed4(note.start - slot.start) + u':' +
                        (note.pitch ? QString::number(*note.pitch) : QStringLiteral("null")));
    }
    // The prefix keeps phrase keys apart from the "w:" keys, which live in the same hash in
    // repeatGroups.
    return QStringLiteral("p:") + parts.join(u'|') + u':' + fixed4(slot.end - slot.start);
}

// Follows parents up to the slot that is its own parent. On the way each visited slot is relinked
// to its grandparent, which shortens later searches without changing any root.
int findRoot(std::vector<int>& parent, int x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Replaces each candidate's fit on the members of a repeat group by its mean over them.
void shareFits(const RepeatGroups& groups, FitMatrix& fits) {
    for (const std::vector<int>& group : groups.groups) {
        // A lone slot is its own mean. In a group, fits of 2.0 and 4.0 for one candidate both
        // become 3.0, so repeats offer the route the same evidence.
        if (group.size() < 2) continue;
        const std::size_t count = fits[group.front()].size();
        for (std::size_t c = 0; c < count; ++c) {
            double sum = 0.0;
            for (const int member : group) sum += fits[member][c];
            const double mean = sum / static_cast<double>(group.size());
            for (const int member : group) fits[member][c] = mean;
        }
    }
}

// Every later member of a multi-slot group takes the first member's choice (and, once the
// smoothing has run, its reason and margin).
void copyGroupChoices(const RepeatGroups& groups, BoundarySmoothing& result) {
    for (const std::vector<int>& group : groups.groups) {
        // repeatGroups adds members in rising order, so the front is the earliest slot. The three
        // vectors in result must hold one entry per slot.
        const int first = group.front();
        for (std::size_t k = 1; k < group.size(); ++k) {
            result.choices[group[k]] = result.choices[first];
            result.reasons[group[k]] = result.reasons[first];
            result.margins[group[k]] = result.margins[first];
        }
    }
}

// Runs the dynamic programme, ties repeats, smooths the boundaries and ties repeats again, because
// smoothing returns choices of its own. The order matters: each step works on what the one before
// it left.
BoundarySmoothing legacyRoute(const TuneAnalysis& tune, const std::vector<Slot>& chordSlots,
                              const std::vector<Candidate>& candidates, const FitMatrix& fits,
                              const RepeatGroups& groups, HarmonyProfile profile, bool pickup) {
    const bool air = tune.rhythm.contains(u"air");
    std::vector<int> choices = optimize(chordSlots, fits, candidates, profile, air);
    for (const std::vector<int>& group : groups.groups) {
        for (std::size_t k = 1; k < group.size(); ++k) choices[group[k]] = choices[group.front()];
    }
    // The pickup takes the chord of the slot after it. The caller sets the flag for two slots or
    // more, which makes index 1 valid.
    if (pickup) choices[0] = choices[1];
    BoundarySmoothing result =
        smoothHarmonyBoundaries(air, candidates, choices, profile, tune.rhythm, fits, chordSlots);
    copyGroupChoices(groups, result);
    // Comes after the group copy, so what it changes in one slot is not spread to the other
    // members of that group.
    if (tune.rhythm == u"reel") limitReelAnticipations(chordSlots, candidates, result);
    return result;
}

// Takes the 0-based degree of a candidate, one less than the scale degree stored in an event:
// degree 4 here is dominant and appears there as 5.
int functionClass(int degree) {
    switch (degree) {
        case 0:
        case 2:
        case 5:
            return 0;  // tonic
        case 1:
        case 3:
            return 1;  // predominant
        default:
            return 2;  // dominant
    }
}

// Looks at the start of the quality text alone: whatever does not begin with "minor" counts as the
// other flavour.
bool isMinor(const Candidate& candidate) { return candidate.quality.startsWith(u"minor"); }

// How long, in bars, the chord has kept its root, its root and flavour, and its function.
struct ChordRuns {
    double root = 0.0;
    double basicChord = 0.0;
    double function = 0.0;
};

// Each run restarts at this slot's length and grows when its own condition holds. With a root run
// of 1.5 bars and a slot of 0.5, the same root gives 2.0; if the flavour changed, basicChord falls
// back to 0.5 while root keeps growing.
ChordRuns nextRuns(const ChordRuns& before, const Candidate* previous, const Candidate& chord,
                   double length) {
    ChordRuns runs{length, length, length};
    if (previous == nullptr) return runs;
    const bool sameRoot = previous->root == chord.root;
    if (sameRoot) runs.root = before.root + length;
    // The root must match as well, so a basicChord run is never longer than the root run.
    if (sameRoot && isMinor(*previous) == isMinor(chord))
        runs.basicChord = before.basicChord + length;
    if (functionClass(previous->degree) == functionClass(chord.degree))
        runs.function = before.function + length;
    return runs;
}

// Why a root held for four bars or more was kept.
QString retainedReason(const Slot& slot, const Candidate& chord, const TonalRegion& region,
                       std::size_t groupSize) {
    // The first matching test decides, so an uncertain mode hides the other explanations, and a
    // phrase end hides a drone.
    if (region.modeConfidence() < 0.45) return QStringLiteral("uncertain_mode");
    if (slot.phraseEnd) return QStringLiteral("phrase_closure_protected");
    const PitchClassSet structure = PhraseHarmonyPlanner::structure(slot);
    PitchClassSet drone;
    drone.set(chord.root);
    drone.set((chord.root + 7) % 12);
    // The drone is the root and its fifth: root 2 gives {2, 9}. A structure of {2, 9} passes, {2,
    // 6, 9} does not. The any() test is needed because an empty set has nothing outside the drone
    // and would pass too.
    if (structure.any() && (structure & ~drone).none()) return QStringLiteral("drone_supported");
    return groupSize == 1 ? QStringLiteral("route_kept_after_comparison")
                          : QStringLiteral("repeat_constraint");
}

bool keepsReason(const QString& reason) {
    static const std::array<QString, 5> kept{
        QStringLiteral("barline-smoothed"), QStringLiteral("strong-midbar-evidence"),
        QStringLiteral("anticipated-cadence"), QStringLiteral("anticipated-pickup"),
        QStringLiteral("reel-second-bar-note-mismatch")};
    // A substring test, because addEvent puts the mode name and a fixed phrase in front of the
    // route's reason.
    return std::any_of(kept.begin(), kept.end(),
                       [&](const QString& text) { return reason.contains(text); });
}

// Turns the route's choices into events (merging equal neighbours) and, on the whole-tune
// routes, decision records.
class RegionAssembly {
public:
    // Keeps references to its arguments, so they must outlive the object; planRegionChords
    // assembles in the same expression that constructs it.
    RegionAssembly(const KeyRun& run, const TonalRegion& region,
                   const std::vector<Candidate>& candidates, const std::vector<Slot>& chordSlots,
                   const FitMatrix& fits, const RepeatGroups& groups,
                   const BoundarySmoothing& result, const QString& sourceHash, HarmonyPolicy policy)
        : run_(run),
          region_(region),
          candidates_(candidates),
          slots_(chordSlots),
          fits_(fits),
          groups_(groups),
          result_(result),
          sourceHash_(sourceHash),
          policy_(policy),
          modeName_(region.effectiveKey().mode().name()) {
        // Spreads the group sizes out per slot, so a decision can look its size up by slot index.
        groupSize_.assign(chordSlots.size(), 1);
        for (const std::vector<int>& group : groups.groups) {
            for (const int member : group) groupSize_[member] = group.size();
        }
    }

    // Goes through the slots in time order, which both halves rely on: addEvent compares with the
    // last event, and the runs build on those of the previous slot.
    RegionChords assemble() {
        RegionChords chords;
        ChordRuns runs;
        for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
            const Fits fit = fitsOf(i);
            addEvent(i, fit, chords.events);
            // The legacy route leaves here with its event added, so its decisions list stays
            // empty.
            if (!isWholeTunePolicy(policy_)) continue;
            const Candidate& chord = candidates_[result_.choices[i]];
            const Candidate* previous = i > 0 ? &candidates_[result_.choices[i - 1]] : nullptr;
            // Quarters are turned into bars: a slot of 2 quarters in a bar of 4 adds 0.5.
            runs = nextRuns(runs, previous, chord,
                            (slots_[i].end - slots_[i].start) / slots_[i].barLength);
            chords.decisions.push_back(decision(i, fit, runs));
        }
        return chords;
    }

private:
    struct Fits {
        double selected = 0.0;
        // Unset when there is a single candidate and so nothing to compare with.
        std::optional<double> alternative;
    };

    Fits fitsOf(int i) const {
        const int chosen = result_.choices[i];
        Fits fit{fits_[i][chosen], std::nullopt};
        for (int c = 0; c < static_cast<int>(candidates_.size()); ++c) {
            if (c == chosen) continue;
            // Finds the best fit among the other candidates. It can exceed the selected fit, since
            // the route also weighs things besides the fit of one slot.
            if (!fit.alternative || fits_[i][c] > *fit.alternative) fit.alternative = fits_[i][c];
        }
        return fit;
    }

    // 1 - e^-m for the larger of the fit's lead over the best other chord and the route's margin.
    double confidence(int i, const Fits& fit) const {
        // A chosen chord that fits worse than another has a lead of 0, not a negative one. With no
        // other candidate the size of its own fit stands in for the lead.
        const double gap = fit.alternative ? std::max(fit.selected - *fit.alternative, 0.0)
                                           : std::abs(fit.selected);
        const double m = std::max(gap, result_.margins[i]);
        // A lead of 0.5 and a margin of 1.2 give m = 1.2 and a confidence of about 0.70; with both
        // at 0 the confidence is 0.
        return std::clamp(1.0 - std::exp(-m), 0.0, 1.0);
    }

    void addEvent(int i, const Fits& fit, std::vector<HarmonyEvent>& events) const {
        const Slot& slot = slots_[i];
        const Candidate& chord = candidates_[result_.choices[i]];
        const std::optional<QString>& routeReason = result_.reasons[i];
        // The route's own reason comes first, then the cadence, then the general text.
        const QString reason = modeName_ + QStringLiteral("; melody/metric fit; ") +
                               (routeReason    ? *routeReason
                                : slot.cadence ? QStringLiteral("phrase cadence")
                                               : QStringLiteral("dance boundary"));
        const double sure = confidence(i, fit);
        if (!events.empty() && slot.start > run_.start) {
            const HarmonyEvent& last = events.back();
            // Neighbouring slots share one boundary value, so the exact comparison of end and
            // start holds between them.
            if (last.rootPitchClass() == chord.root && last.quality() == chord.quality &&
                last.endQuarter() == slot.start) {
                // copyWith builds a separate event before the assignment, so reading through last,
                // which refers to this same element, is fine. The merged event is as sure as its
                // weaker part: 0.7 and 0.5 give 0.5. The newer reason replaces the old one unless
                // keepsReason protects it.
                events.back() =
                    last.copyWith({.endQuarter = slot.end,
                                   .confidence = std::min(last.confidence(), sure),
                                   .reason = keepsReason(last.reason()) ? last.reason() : reason});
                return;
            }
        }
        events.emplace_back(slot.start, slot.end, chord.root, chord.degree + 1, chord.quality,
                            chord.pitchClasses, sure, reason);
    }

    nlohmann::ordered_json decision(int i, const Fits& fit, const ChordRuns& runs) const {
        const Slot& slot = slots_[i];
        const Candidate& chord = candidates_[result_.choices[i]];
        nlohmann::ordered_json record;
        record["sourceHash"] = sourceHash_.toStdString();
        record["playbackBar"] = slot.bar + 1;
        record["writtenId"] = slot.writtenId.toStdString();
        // The index of the slot that represents the group. Equal numbers mean the same repeat
        // group, but just within this run, since slots are counted from 0 in each run.
        record["repeatIdentity"] = groups_.root[i];
        record["mode"] = modeName_.toStdString();
        record["modeConfidence"] = region_.modeConfidence();
        record["root"] = chord.root;
        record["quality"] = chord.quality.toStdString();
        record["bass"] = chord.root;
        record["start"] = slot.start;
        record["end"] = slot.end;
        // This is the fit after sharing, so members of a repeat group show the same value for the
        // same chord.
        record["selectedFit"] = fit.selected;
        if (fit.alternative) record["alternativeFit"] = *fit.alternative;
        record["rootRun"] = runs.root;
        record["basicChordRun"] = runs.basicChord;
        record["functionRun"] = runs.function;
        record["decisionReason"] =
            result_.reasons[i] ? result_.reasons[i]->toStdString() : std::string("route");
        // On half-bar slots a held root reaches 4.0 at its eighth slot; that record and the
        // following ones of the run get the extra key.
        if (runs.root >= 4.0) {
            record["retainedReason"] =
                retainedReason(slot, chord, region_, groupSize_[i]).toStdString();
        }
        return record;
    }

    // Borrowed from the caller down to sourceHash_; the members after it are owned.
    const KeyRun& run_;
    const TonalRegion& region_;
    const std::vector<Candidate>& candidates_;
    const std::vector<Slot>& slots_;
    const FitMatrix& fits_;
    const RepeatGroups& groups_;
    const BoundarySmoothing& result_;
    const QString& sourceHash_;
    HarmonyPolicy policy_;
    QString modeName_;
    std::vector<std::size_t> groupSize_;
};

}  // namespace

std::vector<Slot> chordSlots(const TuneAnalysis& tune, const KeyRun& run, HarmonyProfile profile,
                             HarmonyPolicy policy) {
    // Each neighbouring pair of these ascending points becomes one slot, so n points give n - 1
    // slots.
    const std::vector<double> boundaries = chordBoundaries(tune, run, profile, policy);
    const Note& first = tune.notes[run.firstNote];
    const int lastBar = static_cast<int>(tune.bars.size()) - 1;
    std::vector<Slot> result;
    result.reserve(boundaries.size());
    // Note cursor and bar index move forward alone, which works because boundaries, notes and bars
    // are in time order.
    int cursor = run.firstNote;
    int bar = first.bar;
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
        const double a = boundaries[k];
        const double b = boundaries[k + 1];
        Slot slot;
        slot.start = a;
        slot.end = b;
        while (cursor < run.endNote && tune.notes[cursor].end() <= a + 0.0001) ++cursor;
        // Collects the notes that sound in the slot without moving the cursor, so a note held over
        // a boundary belongs to the slots on both sides.
        for (int j = cursor; j < run.endNote && tune.notes[j].start < b - 0.0001; ++j) {
            slot.notes.push_back(tune.notes[j]);
        }
        while (bar < lastBar && a >= tune.bars[bar].end - 0.0001) ++bar;
        const GridBar& grid = tune.bars[bar];
        const std::vector<int>& inBar = tune.barNotes[bar];
        const QString& meter = !slot.notes.empty() ? slot.notes.front().meter
                               : !inBar.empty()    ? tune.notes[inBar.front()].meter
                                                   : first.meter;
        slot.bar = bar;
        // Measured from the origin, so a pickup at 0 with origin -3 has offset 3, its place in a
        // full bar.
        slot.barOffset = a - grid.origin;
        slot.barLength = grid.length;
        slot.barStart = std::abs(a - grid.start) < 0.001;
        const bool opensPhrase = bar == 0 || tune.phraseEnd[bar - 1];
        slot.phraseStart = slot.barStart && opensPhrase;
        // basePenalty in the legacy route caps the weight at 1.2. With a base cost of 3.0,
        // changing costs 0.15 at a phrase start (1.3), 0.75 at another barline (1.0) and 1.35
        // inside a bar (0.8).
        slot.boundaryWeight = slot.barStart ? (opensPhrase ? 1.3 : 1.0) : 0.8;
        slot.strongInBar = !slot.barStart && metric(meter, slot.barOffset) >= 0.65;
        // Just the slot that reaches the end of a phrase's last bar is a cadence, while sectionEnd
        // below is set on all slots of its bar.
        slot.cadence = std::abs(b - grid.end) < 0.001 && tune.phraseEnd[bar];
        slot.phraseEnd = slot.cadence;
        slot.sectionEnd = tune.sectionEnd[bar];
        slot.secondOfPair = tune.secondOfPair[bar];
        slot.writtenId = slotWrittenId(slot.notes, a, b);
        result.push_back(std::move(slot));
    }
    return result;
}

// Merges slots with equal keys by union-find, then lists the members per root. Slots without a
// repeat form groups of one, so every slot appears in exactly one group.
RepeatGroups repeatGroups(const std::vector<Slot>& chordSlots, HarmonyPolicy policy) {
    const int count = static_cast<int>(chordSlots.size());
    std::vector<int> parent(count);
    for (int i = 0; i < count; ++i) parent[i] = i;
    QHash<QString, int> firstWithKey;
    // The first slot with a key is remembered and later ones are linked to it. Links add up: if
    // slots 0 and 2 share a written key and 2 and 5 a phrase key, all three form one group.
    const auto join = [&](int i, const QString& key) {
        const int first = firstWithKey.value(key, i);
        if (first == i) firstWithKey.insert(key, i);
        parent[findRoot(parent, i)] = findRoot(parent, first);
    };
    for (int i = 0; i < count; ++i) {
        join(i, QStringLiteral("w:") + chordSlots[i].writtenId);
        if (policy == HarmonyPolicy::legacy151) join(i, phraseKey(chordSlots[i]));
    }
    RepeatGroups groups;
    groups.root.resize(count);
    QHash<int, int> groupOfRoot;
    // Going through the slots in rising order puts the earliest member at the front of each group,
    // which the code that copies choices depends on.
    for (int i = 0; i < count; ++i) {
        const int root = findRoot(parent, i);
        groups.root[i] = root;
        const auto found = groupOfRoot.constFind(root);
        if (found == groupOfRoot.constEnd()) {
            groupOfRoot.insert(root, static_cast<int>(groups.groups.size()));
            groups.groups.push_back({i});
        } else {
            groups.groups[*found].push_back(i);
        }
    }
    return groups;
}

RegionChords planRegionChords(const TuneAnalysis& tune, const KeyRun& run,
                              const TonalRegion& region, const std::vector<Candidate>& candidates,
                              HarmonyProfile profile, const QString& sourceHash,
                              HarmonyPolicy policy) {
    const std::vector<Slot> slotList = chordSlots(tune, run, profile, policy);
    // One row per slot and one column per candidate, in the candidates' order; choices are column
    // numbers.
    FitMatrix fits(slotList.size());
    for (std::size_t i = 0; i < slotList.size(); ++i) {
        fits[i].reserve(candidates.size());
        for (const Candidate& candidate : candidates) {
            fits[i].push_back(fit(slotList[i], candidate, region, profile, tune.rhythm));
        }
    }
    const RepeatGroups groups = repeatGroups(slotList, policy);
    // Must come before the route is chosen, so that route, confidence and decision records all use
    // the shared values.
    shareFits(groups, fits);
    // Needs a first bar whose origin lies before 0 and the run that opens the tune; a later key
    // run has no pickup.
    const bool pickup = slotList.size() >= 2 && tune.bars.front().origin < 0.0 && run.start == 0.0;

    BoundarySmoothing result;
    if (policy == HarmonyPolicy::legacy151) {
        result = legacyRoute(tune, slotList, candidates, fits, groups, profile, pickup);
    } else {
        result = PhraseHarmonyPlanner::optimize(candidates, tune.pairRestart, pickup, profile,
                                                tune.rhythm == u"reel", groups.groups,
                                                region.modeConfidence(), fits, slotList);
        // This policy uses the same optimiser as the other whole-tune routes and then passes the
        // result through one more step.
        if (policy == HarmonyPolicy::melodyTimed) {
            PhraseHarmonyPlanner::timeAnticipations(slotList, candidates, groups.groups, tune.bars,
                                                    result);
        }
    }
    return RegionAssembly(run, region, candidates, slotList, fits, groups, result, sourceHash,
                          policy)
        .assemble();
}

}  // namespace reelvane::harmony::detail
