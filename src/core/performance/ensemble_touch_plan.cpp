/*
 * Gives the notes of one gesture a common velocity step and timing offset, and keeps the players
 * of a texture span from all softening at once. The plan's constructor first scans every part for
 * each program's lowest touch per span and turns these into balance scales. `correlatedGestures`
 * then groups a part's notes by gesture time, asks the plan for the raw touch, balances it and
 * copies the result back to each note. Notes start in performance quarters, while ticks and pulse
 * counts use score quarters, so the timing maps convert between the two.
 */
#include "core/performance/ensemble_touch_plan.h"

#include "core/arrangement/runtime_note.h"
#include "core/audio/musical_context.h"
#include "core/audio/performance_timing_map.h"
#include "core/foundation/errors.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace reelvane::performance {

namespace {

using arrangement::RuntimeNote;
using arrangement::TextureEvent;

constexpr double kTicksPerQuarter = 960.0;

// Score quarter 1.5 becomes tick 1440. Rounding absorbs small conversion errors, so the same score
// position reached by different routes yields the same cache key.
std::int64_t tickAt(double quarter) {
    return static_cast<std::int64_t>(roundHalfAwayFromZero(quarter * kTicksPerQuarter));
}

double smoothstep(double x) { return x * x * (3.0 - 2.0 * x); }

// Notes that open no gesture of their own for the balance: the ending chord, graces, rests,
// and the later notes of a tied chain.
bool opensTouch(const RuntimeNote& note) {
    if (note.ending() || note.grace() || note.pitches().empty() || note.duration() <= 0.0) {
        return false;
    }
    // The note that starts a tied chain still counts, since only the marks for its later notes are
    // refused.
    return !(note.tie() && (*note.tie() == u"continue" || *note.tie() == u"stop"));
}

// Beat length in quarters by which two fiddle eighths are bowed together; 0 for dances
// where they are not.
double bowBeatQuarters(const QString& rhythm) {
    const QString dance = audio::MusicalContext::normalizeDance(rhythm);
    // The beat holds four eighths in a reel and three in the jig family. The 0 for other dances
    // must be tested before dividing by it.
    if (dance == u"reel") return 2.0;
    if (dance == u"jig" || dance == u"slip jig" || dance == u"hop jig" || dance == u"slide") {
        return 1.5;
    }
    return 0.0;
}

// Chords and rests both give none, so two chords in a row compare as equal and do not count as a
// change of pitch.
std::optional<int> singlePitch(const RuntimeNote& note) {
    if (note.pitches().size() != 1) return std::nullopt;
    return note.pitches().front();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const GestureTouch& touch) {
    return out << "GestureTouch(" << touch.rawTouch << ", " << touch.timingMs << ", "
               << touch.velocityDelta << ")";
}

// The order of the steps matters: `rawTouch` reads `pulseBase_` through `pulseAt`, so the pulse
// sums must be complete before the notes are scanned, and the edges need the lowest touches of all
// parts.
EnsembleTouchPlan::EnsembleTouchPlan(const CorrelatedHumanTiming& timing,
                                     const std::map<int, std::vector<RuntimeNote>>& notesByProgram,
                                     const arrangement::TexturePlan& texturePlan,
                                     const audio::TempoMap& tempoMap,
                                     const audio::PerformanceTimingMap& timingMap,
                                     const audio::PerformanceTimingMap& bodhranTimingMap)
    : timing_(&timing), tempoMap_(tempoMap), texturePlan_(texturePlan) {
    double pulses = 0.0;
    // Stores the pulses elapsed before each tempo span. If the first span has 16 quarters with a
    // pulse of 1.0, the second starts at 16; 12 quarters with a pulse of 1.5 then add 8.
    for (const audio::TempoSpan& span : tempoMap_.spans()) {
        pulseBase_.push_back(pulses);
        pulses += (span.endQuarter() - span.startQuarter()) / span.pulseQuarters();
    }

    std::size_t largestPart = 0;
    for (const auto& [program, notes] : notesByProgram) {
        largestPart = std::max(largestPart, notes.size());
    }
    rawTouches_.reserve(largestPart);

    const std::vector<TextureEvent>& events = texturePlan_.events();
    // Per texture span, the lowest raw touch of each program that plays in it.
    std::vector<std::map<int, int>> lowest(events.size());
    for (const auto& [program, notes] : notesByProgram) {
        const audio::PerformanceTimingMap& map = program == -1 ? bodhranTimingMap : timingMap;
        for (const RuntimeNote& note : notes) {
            if (!opensTouch(note)) continue;
            // An attack anchor is already a score quarter; only a performance start needs
            // converting, through the bodhrán's own map where it applies.
            const double q = note.attackAnchor().value_or(map.performanceToScore(note.start()));
            const TextureEvent* span = texturePlan_.at(q);
            if (span == nullptr) continue;
            const int raw = rawTouch(program, tickAt(q), q);
            std::map<int, int>& spanLowest = lowest[textureIndex(*span)];
            // The first touch of a program enters as it is, even when positive, and later ones can
            // only lower it.
            const auto [it, inserted] = spanLowest.emplace(program, raw);
            if (!inserted) it->second = std::min(it->second, raw);
        }
    }

    std::vector<std::optional<double>> others(events.size());
    std::vector<std::optional<double>> bodhrans(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (const std::optional<SpanScales> scales = spanScales(lowest[i])) {
            others[i] = scales->others;
            bodhrans[i] = scales->bodhran;
        }
    }
    edges_[0] = edgesOf(events, others);
    edges_[1] = edgesOf(events, bodhrans);
}

// The bodhrán draws on the allowance first and the others share what is left. Touches of -3, -2, 1
// and a bodhrán at -1 allow 4 + 1 = 5, leaving 4 for the others' 5, so they scale by 0.8 and the
// bodhrán stays at 1.0.
std::optional<EnsembleTouchPlan::SpanScales> EnsembleTouchPlan::spanScales(
    const std::map<int, int>& lowestByProgram) {
    if (lowestByProgram.size() < 2) return std::nullopt;
    double positive = static_cast<double>(lowestByProgram.size());
    double negative = 0.0;
    double bodhran = 0.0;
    for (const auto& [program, touch] : lowestByProgram) {
        if (touch > 0) positive += touch;
        if (touch < 0) negative -= touch;
        if (program == -1 && touch < 0) bodhran = -touch;
    }
    const double budget = std::max(positive - bodhran, 0.0);
    // Each division happens only when its divisor exceeds a value that is at least 0, so it cannot
    // be zero.
    return SpanScales{negative - bodhran > budget ? budget / (negative - bodhran) : 1.0,
                      bodhran > positive ? positive / bodhran : 1.0};
}

// A span is recognised by its address, not its contents, so an equal event stored elsewhere is
// refused. Spans from a copy of the texture plan work because copies share their events.
std::size_t EnsembleTouchPlan::textureIndex(const TextureEvent& span) const {
    const std::vector<TextureEvent>& events = texturePlan_.events();
    const auto index = static_cast<std::size_t>(&span - events.data());
    if (events.empty() || &span < events.data() || index >= events.size()) {
        throw ArgumentError("The texture span is not one of the touch plan's.");
    }
    return index;
}

std::vector<std::optional<TouchEdges>> EnsembleTouchPlan::edgesOf(
    const std::vector<TextureEvent>& events, const std::vector<std::optional<double>>& scales) {
    std::vector<std::optional<TouchEdges>> edges(events.size());
    for (std::size_t i = 0; i < events.size() && i < scales.size(); ++i) {
        if (!scales[i]) continue;
        const double centre = *scales[i];
        const auto edge = [&](std::size_t k, bool exists) {
            // `exists` must be tested first: for the first span, `i - 1` wraps to a huge index
            // that must not be read.
            if (!exists || events[k].entryIndex() != events[i].entryIndex() ||
                events[k].repeat() != events[i].repeat()) {
                return centre;
            }
            // Neighbours with scales 0.8 and 0.5 both use 0.5 at their common edge, so the balance
            // does not jump there.
            return std::min(centre, k < scales.size() ? scales[k].value_or(1.0) : 1.0);
        };
        edges[i] = TouchEdges{centre, edge(i - 1, i > 0), edge(i + 1, i + 1 < events.size())};
    }
    return edges;
}

// With a span starting at quarter 16, 16 pulses before it and a pulse of 1.5, quarter 19 gives 16
// + 3 / 1.5 = 18. The span is found by address, as in `textureIndex`.
double EnsembleTouchPlan::pulseAt(const audio::TempoSpan& span, double q) const {
    const std::vector<audio::TempoSpan>& spans = tempoMap_.spans();
    const auto index = static_cast<std::size_t>(&span - spans.data());
    if (spans.empty() || &span < spans.data() || index >= spans.size()) {
        throw ArgumentError("The tempo span is not one of the touch plan's.");
    }
    return pulseBase_[index] + (q - span.startQuarter()) / span.pulseQuarters();
}

int EnsembleTouchPlan::rawTouch(int program, std::int64_t tick, double q) {
    // The function runs only when the pair is not cached yet, so `q` has to belong to `tick`; a
    // later call with another `q` gets the stored value.
    return rawTouches_.get(program, tick, [&] {
        const audio::TempoSpan* span = tempoMap_.spanAt(q);
        return span == nullptr ? 0 : timing_->velocityDelta(tick, program, pulseAt(*span, q));
    });
}

std::optional<TouchEdges> EnsembleTouchPlan::edgesFor(const TextureEvent& span,
                                                      bool bodhran) const {
    return edges_[bodhran ? 1 : 0][textureIndex(span)];
}

int EnsembleTouchPlan::balance(int program, int raw, const TextureEvent& span, double q) const {
    const std::optional<TouchEdges>& edges = edges_[program == -1 ? 1 : 0][textureIndex(span)];
    if (raw >= 0 || !edges) return raw;
    const double t = std::clamp((q - span.start()) / (span.end() - span.start()), 0.0, 1.0);
    const double edge = t < 0.5 ? edges->entry : edges->exit;
    // x is 0 at either edge and 1 in the middle, where both halves reach the centre scale whatever
    // their edges are. With entry 0.5 and centre 0.8, a quarter of the way in gives x = 0.5 and a
    // scale of 0.65.
    const double x = 2.0 * std::min(t, 1.0 - t);
    const double scale = edge + smoothstep(x) * (edges->center - edge);
    // For a negative value, rounding up moves towards zero: -3 x 0.8 = -2.4 becomes -2. Rounding
    // the other way could push the players past their allowance again.
    return static_cast<int>(std::ceil(raw * scale));
}

// Works in three stages: a gesture time for every note, one touch for every distinct time, then a
// lookup back to the notes. Notes must be in playing order, because a slurred note takes over the
// time of the one before it.
std::vector<GestureTouch> correlatedGestures(const std::vector<RuntimeNote>& notes, int program,
                                             EnsembleTouchPlan& plan,
                                             const arrangement::TexturePlan& texturePlan,
                                             const audio::TempoMap& tempoMap,
                                             const audio::PerformanceTimingMap& timingMap,
                                             const std::vector<std::optional<int>>& tripletStarts,
                                             const std::unordered_map<int, int>& bowGroupPositions,
                                             const std::unordered_set<int>& legatoTransitions) {
    const std::vector<TextureEvent>& events = texturePlan.events();
    std::vector<bool> sectionStart(events.size(), false);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // A section starts at the first span and wherever the entry, the pass or the section
        // changes.
        sectionStart[i] = i == 0 || events[i].entryIndex() != events[i - 1].entryIndex() ||
                          events[i].repeat() != events[i - 1].repeat() ||
                          events[i].section() != events[i - 1].section();
    }

    const bool fiddle = program == 110;
    const QString* lastRhythm = nullptr;
    double beatQuarters = 0.0;
    std::vector<double> gestureTimes(notes.size());
    std::vector<bool> noteAccents(notes.size());
    for (std::size_t j = 0; j < notes.size(); ++j) {
        const RuntimeNote& note = notes[j];
        const double s = note.start();
        const TextureEvent* span = texturePlan.at(s);
        double g = note.attackAnchor() ? timingMap.scoreToPerformance(*note.attackAnchor()) : s;
        if (j < tripletStarts.size() && tripletStarts[j]) {
            const auto first = static_cast<std::size_t>(*tripletStarts[j]);
            // The group's first note lends its start only from within the same texture span, so a
            // gesture never reaches back across a span boundary through a triplet.
            if (*tripletStarts[j] >= 0 && first < notes.size() &&
                texturePlan.at(notes[first].start()) == span) {
                g = notes[first].start();
            }
        }
        if (fiddle && j > 0 && span != nullptr && texturePlan.at(notes[j - 1].start()) == span) {
            const RuntimeNote& previous = notes[j - 1];
            // The dance is normalised again only when the rhythm text changes. The pointer refers
            // into `notes`, which stays unchanged here.
            if (lastRhythm == nullptr || *lastRhythm != note.rhythm()) {
                lastRhythm = &note.rhythm();
                beatQuarters = bowBeatQuarters(note.rhythm());
            }
            const auto beat = [&](const RuntimeNote& n) {
                // The small allowance keeps a start just short of a beat in the right one: in a
                // reel, 1.9999 quarters after the origin counts as beat 1, not 0.
                return std::floor((n.start() - span->origin() + 0.001) / beatQuarters);
            };
            // Testing `beatQuarters` first also guards the division inside `beat`. Beyond that,
            // both notes must last an eighth within 0.025, share a beat and differ in pitch.
            const bool pair = beatQuarters > 0.0 && beat(previous) == beat(note) &&
                              std::abs(previous.duration() - 0.5) <= 0.025 &&
                              std::abs(note.duration() - 0.5) <= 0.025 &&
                              singlePitch(previous) != singlePitch(note);
            const auto position = bowGroupPositions.find(static_cast<int>(j));
            // Position 0 opens a bow group and so begins its own stroke. The legato set is asked
            // about j - 1 because it lists the note a transition leaves from.
            const bool slurred = pair ||
                                 (position != bowGroupPositions.end() && position->second > 0) ||
                                 legatoTransitions.contains(static_cast<int>(j - 1));
            const bool touching = std::abs(previous.start() + previous.duration() - s) < 0.025;
            const bool onAccent =
                span->accentGrid() && span->isScoreAccentAt(timingMap.performanceToScore(s));
            // Copying the previous gesture time, not the previous start, lets a long slur keep the
            // time of its first note. A gap between the notes or a score accent begins a new
            // gesture.
            if (touching && slurred && !onAccent) g = gestureTimes[j - 1];
        }
        gestureTimes[j] = g;
        // With an accent grid, the gesture's time decides, so a slurred note is judged by where
        // its stroke began; otherwise the note's own flag counts.
        noteAccents[j] = span != nullptr && span->accentGrid()
                             ? span->isScoreAccentAt(timingMap.performanceToScore(g))
                             : note.structuralAttack();
    }

    std::vector<double> times = gestureTimes;
    std::sort(times.begin(), times.end());
    // Exact comparison is enough because notes of one gesture hold copies of the same value; it
    // also merges chord notes with equal starts.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    const auto gestureOf = [&](double g) {
        return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), g) -
                                        times.begin());
    };
    std::vector<bool> accented(times.size(), false);
    for (std::size_t j = 0; j < notes.size(); ++j) {
        // One accented note makes the whole gesture accented.
        if (noteAccents[j]) accented[gestureOf(gestureTimes[j])] = true;
    }
    std::vector<double> msTimes(times.size());
    for (std::size_t k = 0; k < times.size(); ++k) msTimes[k] = tempoMap.millisecondsAt(times[k]);

    const CorrelatedHumanTiming& timing = plan.timing();
    std::vector<GestureTouch> touches(times.size());
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double g = times[k];
        const audio::TempoSpan* tempoSpan = tempoMap.spanAt(g);
        const TextureEvent* span = texturePlan.at(g);
        // A gesture outside the tempo map or every texture span keeps the default touch, with no
        // offset and no velocity change.
        if (tempoSpan == nullptr || span == nullptr) continue;
        // The window is the shortest of one pulse and the gaps to both neighbouring gestures: a
        // 500 ms pulse with gaps of 125 and 250 ms gives 125.
        double window = tempoMap.millisecondsAt(g + tempoSpan->pulseQuarters()) - msTimes[k];
        if (k > 0) window = std::min(window, msTimes[k] - msTimes[k - 1]);
        if (k + 1 < times.size()) window = std::min(window, msTimes[k + 1] - msTimes[k]);
        const double q = timingMap.performanceToScore(g);
        const std::int64_t tick = tickAt(q);
        const int raw = plan.rawTouch(program, tick, q);
        // Section starts, and bodhrán strokes on a span's origin, get no timing offset, though
        // their velocity step still applies. The first test compares performance quarters and the
        // second score quarters.
        const bool onSectionStart = sectionStart[static_cast<std::size_t>(span - events.data())] &&
                                    std::abs(g - span->start()) < 0.0001;
        const bool bodhranOnOrigin = program == -1 && std::abs(q - span->origin()) < 0.001;
        const double timingMs = onSectionStart || bodhranOnOrigin
                                    ? 0.0
                                    : timing.offsetMilliseconds(accented[k], tick, program, window,
                                                                plan.pulseAt(*tempoSpan, q));
        touches[k] = GestureTouch{raw, timingMs, plan.balance(program, raw, *span, q)};
    }

    std::vector<GestureTouch> result;
    result.reserve(notes.size());
    // Every gesture time is in `times`, so the lookup finds an exact match and the result has one
    // entry per note, in note order.
    for (const double g : gestureTimes) result.push_back(touches[gestureOf(g)]);
    return result;
}

}  // namespace reelvane::performance
