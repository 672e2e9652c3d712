// The connected fiddle bow strokes.
#include "core/melody/connected_fiddle_bows.h"

#include "core/arrangement/texture_plan.h"
#include "core/audio/musical_context.h"
#include "core/audio/tempo_map.h"
#include "core/melody/fiddle_triplet_engine.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

namespace reelvane::melody {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using set_builder::FiddleComparison;

namespace {

constexpr double kTolerance = 0.025;
constexpr double kShortestJoined = 0.025;
constexpr double kReelOverlapCap = 14.0;

bool near(double value, double target) { return std::abs(value - target) <= kTolerance; }

bool isEighth(double duration) { return near(duration, 0.5); }

// The span's section; one shared value for notes without a span.
int sectionOf(const TextureEvent* span) {
    // The lowest int keeps a note without a span from matching an ordinary section number, while
    // two such notes still match each other.
    return span == nullptr ? std::numeric_limits<int>::min() : span->section();
}

int firstPitch(const RuntimeNote& note) {
    return note.pitches().empty() ? -1 : note.pitches().front();
}

// Everything one call works on.
class Joiner {
public:
    // The rendered notes, plan, tempo map and measuring function are held by reference and must
    // outlive the Joiner; the score notes are copied, because they get sorted.
    Joiner(const std::vector<RuntimeNote>& scoreNotes, const std::vector<RenderedNote>& rendered,
           const arrangement::TexturePlan& plan, const audio::TempoMap& tempoMap,
           ConnectedBowPreset preset, const MeasuredAdvance& measured)
        : rendered_(rendered),
          plan_(plan),
          tempoMap_(tempoMap),
          preset_(preset),
          measured_(measured),
          sorted_(scoreNotes) {
        // Performed notes are looked up by the serial they share with their written note. A later
        // plain note with the same serial replaces the earlier index. Both tables must be full
        // before isBlocked() runs below.
        for (std::size_t index = 0; index < rendered.size(); ++index) {
            const RenderedNote& note = rendered[index];
            if (note.autoOrnament()) {
                decorated_.insert(note.serial());
            } else if (!note.companion() && note.pitches().size() == 1 && !note.tie()) {
                plain_[note.serial()] = index;
            }
        }
        std::stable_sort(
            sorted_.begin(), sorted_.end(),
            [](const RuntimeNote& a, const RuntimeNote& b) { return a.start() < b.start(); });
        spans_.reserve(sorted_.size());
        blocked_.reserve(sorted_.size());
        // Keeps spans_ and blocked_ parallel to sorted_, so one index serves all three.
        for (const RuntimeNote& note : sorted_) {
            spans_.push_back(plan_.at(note.start()));
            blocked_.push_back(isBlocked(note));
        }
    }

    const std::vector<RuntimeNote>& sorted() const { return sorted_; }
    const TextureEvent* spanOf(std::size_t index) const { return spans_[index]; }
    bool blocked(std::size_t index) const { return blocked_[index]; }

    // (entry, repeat, phrase) of the span at the note's onset; all none without a span.
    std::tuple<std::optional<int>, std::optional<int>, std::optional<int>> phrase(
        std::size_t index) const {
        const TextureEvent* span = spans_[index];
        if (span == nullptr) return {};
        return {span->entryIndex(), span->repeat(), span->phrase()};
    }

    QString phraseText(std::size_t index) const {
        const TextureEvent* span = spans_[index];
        if (span == nullptr) return QStringLiteral("none");
        return QStringLiteral("%1:%2:%3")
            .arg(span->entryIndex())
            .arg(span->repeat())
            .arg(span->phrase());
    }

    // Tells whether `count` notes from `first` are plain eighths of one phrase and section with no
    // immediate pitch repeat. Callers subtract from their own index, so a negative `first` can
    // occur and means that the run would begin before the first note.
    bool regularRun(std::ptrdiff_t first, std::size_t count) const {
        if (first < 0 || static_cast<std::size_t>(first) + count > sorted_.size()) return false;
        const auto a = static_cast<std::size_t>(first);
        const double b = sorted_[a].start();
        const int section = sectionOf(plan_.at(b));
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t index = a + k;
            const RuntimeNote& note = sorted_[index];
            // The grid is measured from the first onset, not from the previous note, so small
            // deviations cannot add up: the note at k = 5 must lie within 0.025 of b + 2.5.
            if (blocked_[index] || !isEighth(note.duration()) ||
                !near(note.start(), b + 0.5 * static_cast<double>(k)) ||
                phrase(index) != phrase(a) || sectionOf(spans_[index]) != section) {
                return false;
            }
            if (k > 0 && firstPitch(note) == firstPitch(sorted_[index - 1])) return false;
        }
        return true;
    }

    // Accepts six running eighths that fill a span of three quarters and move in small steps.
    // Pitches 62 64 66 67 69 71 give steps 2, 2, 1, 2, 2 and pass; a second step of 3 or a second
    // change of direction fails.
    bool flowingJigBar(std::ptrdiff_t first) const {
        if (!regularRun(first, 6)) return false;
        const auto a = static_cast<std::size_t>(first);
        const TextureEvent* span = spans_[a];
        if (span == nullptr || std::abs(sorted_[a].start() - span->origin()) > kTolerance ||
            std::abs(span->end() - span->origin() - 3.0) > kTolerance) {
            return false;
        }
        int thirds = 0;
        int turns = 0;
        int previousStep = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            const int step = firstPitch(sorted_[a + k + 1]) - firstPitch(sorted_[a + k]);
            // k == 2 is the step from the third to the fourth note, where the bar's two beats
            // meet, and has the tighter limit.
            if (std::abs(step) > (k == 2 ? 2 : 3)) return false;
            if (std::abs(step) == 3) ++thirds;
            // regularRun() has ruled out steps of zero, so comparing signs is enough to spot a
            // turn.
            if (k > 0 && (step > 0) != (previousStep > 0)) ++turns;
            previousStep = step;
        }
        return thirds < 2 && turns <= 1;
    }

    double ms(double quarter) const { return tempoMap_.millisecondsAt(quarter); }

    // The advance of a rendered note: measured when the caller measures, else its own.
    double advance(std::size_t index, bool asSecond) const {
        return measured_ ? measured_(rendered_[index], asSecond)
                         : rendered_[index].audioAdvanceMilliseconds();
    }

    // at() throws for a serial missing from plain_. The calling loop passes only unblocked notes,
    // and isBlocked() requires an entry.
    const RenderedNote& plainOf(const RuntimeNote& note, std::size_t& index) const {
        index = plain_.at(note.serial());
        return rendered_[index];
    }

    // Lengthens the first note and marks the second. In a chain a middle note gets both: it is
    // second to the one before and first to the one after.
    void join(const RuntimeNote& item, const RuntimeNote& next) {
        std::size_t ia = 0;
        std::size_t ib = 0;
        const RenderedNote& a = plainOf(item, ia);
        const RenderedNote& b = plainOf(next, ib);
        const double a1 = ms(a.start());
        const double a2 = ms(b.start());
        if (!(a1 < a2)) return;
        // An onset distance of 100 ms at the default preset gives 11 ms; 250 ms gives 27.5, which
        // is cut to 14.
        const double overlap =
            std::clamp((a2 - a1) * preset_.ratio, preset_.minimum, preset_.maximum);
        // The first note may itself be the second of an earlier join, which the left-to-right loop
        // has settled by now. With advances 30 and 20, a2 at 1000 and an overlap of 14, the end is
        // 1024: less 30 that is 994, which is 14 after 1000 less 20.
        const double difference = advance(ia, seconds_.contains(ia)) - advance(ib, true);
        // The end is converted back to quarters through the tempo map, and the length counts from
        // the performed onset, not the written one.
        newDurations_[ia] =
            std::max(tempoMap_.quarterAtMilliseconds(a2 + overlap + difference) - a.start(),
                     kShortestJoined);
        seconds_.insert(ib);
    }

    void overlapHalfBar(const RuntimeNote& item, const RuntimeNote& next) {
        std::size_t ia = 0;
        std::size_t ib = 0;
        const RenderedNote& a = plainOf(item, ia);
        const RenderedNote& b = plainOf(next, ib);
        const double end = ms(a.start() + a.duration());
        // How far past its present end the first note must go to sound 6 ms beyond the second's
        // onset, once both advances are counted. The second's advance is read as unjoined because
        // it keeps its voice.
        const double reach =
            ms(b.start()) + advance(ia, seconds_.contains(ia)) - advance(ib, false) + 6.0 - end;
        // This is 8.5 percent of the written eighth: 150 ms allows 12.75 ms, while 200 ms would
        // allow 17 and is cut to 14.
        const double cap = 0.085 * (ms(item.start() + 0.5) - ms(item.start()));
        const double overlap = std::clamp(std::min(reach, cap), 0.0, kReelOverlapCap);
        if (overlap > 0.0)
            newDurations_[ia] = tempoMap_.quarterAtMilliseconds(end + overlap) - a.start();
    }

    std::vector<RenderedNote> output() const {
        std::vector<RenderedNote> result;
        result.reserve(rendered_.size());
        for (std::size_t index = 0; index < rendered_.size(); ++index) {
            const RenderedNote& note = rendered_[index];
            const auto lengthened = newDurations_.find(index);
            const bool second = seconds_.contains(index);
            if (lengthened == newDurations_.end() && !second && !measured_) {
                result.push_back(note);
                continue;
            }
            RenderedNote::Changes changes;
            if (lengthened != newDurations_.end()) changes.duration = lengthened->second;
            // Asked again with the note's final role, which matches what join() assumed when it
            // worked out the length.
            if (measured_) changes.audioAdvanceMilliseconds = measured_(note, second);
            RenderedNote copy = note.copyWith(changes, note.tie());
            if (second) copy = copy.copyWithOutputProgram(connectedBowProgram);
            result.push_back(std::move(copy));
        }
        return result;
    }

private:
    bool isBlocked(const RuntimeNote& note) const {
        if (note.kind() != QLatin1String("n") || note.pitches().size() != 1 || note.grace() ||
            note.ending() || note.tie() || decorated_.contains(note.serial())) {
            return true;
        }
        const auto own = plain_.find(note.serial());
        // A written note without a lone, plain performed note has nothing that could be stretched.
        if (own == plain_.end()) return true;
        const auto& technique = rendered_[own->second].technique();
        return technique && *technique == QLatin1String("fingeredTriplet");
    }

    const std::vector<RenderedNote>& rendered_;
    const arrangement::TexturePlan& plan_;
    const audio::TempoMap& tempoMap_;
    ConnectedBowPreset preset_;
    const MeasuredAdvance& measured_;
    std::vector<RuntimeNote> sorted_;
    std::vector<const TextureEvent*> spans_;
    std::vector<bool> blocked_;
    std::set<std::int64_t> decorated_;
    std::unordered_map<std::int64_t, std::size_t> plain_;
    // Keyed by index into rendered_, not sorted_; the values are in quarter notes.
    std::map<std::size_t, double> newDurations_;
    std::set<std::size_t> seconds_;
};

}  // namespace

// At 120 ms between onsets the default gives 13.2 ms, rr2Soft 28.8 and rr2LongBlend 45.6. Values
// without a case of their own take the shortest overlap.
ConnectedBowPreset connectedBowPreset(FiddleComparison comparison) {
    switch (comparison) {
        case FiddleComparison::rr2Smooth:
            return {0.17, 8, 24};
        case FiddleComparison::rr2Soft:
            return {0.24, 12, 34};
        case FiddleComparison::rr2Softest:
            return {0.31, 16, 44};
        case FiddleComparison::rr2LongBlend:
        case FiddleComparison::rr2FullAttack:
            return {0.38, 20, 54};
        default:
            return {0.11, 6, 14};
    }
}

std::vector<RenderedNote> connectFiddleBowGroups(
    const std::vector<RuntimeNote>& scoreNotes, const std::vector<RenderedNote>& renderedNotes,
    const arrangement::TexturePlan& plan, const audio::TempoMap& tempoMap,
    FiddleComparison comparison, const MeasuredAdvance& measuredAdvance, bool bowExpression) {
    Joiner joiner(scoreNotes, renderedNotes, plan, tempoMap, connectedBowPreset(comparison),
                  measuredAdvance);
    const std::vector<RuntimeNote>& sorted = joiner.sorted();

    // Blocked notes stay in this list, only marked, so triplets[i] and sorted[i] describe the same
    // note.
    std::vector<FiddleTripletNote> tripletNotes;
    tripletNotes.reserve(sorted.size());
    for (std::size_t index = 0; index < sorted.size(); ++index) {
        const RuntimeNote& note = sorted[index];
        tripletNotes.push_back({.start = note.start(),
                                .duration = note.duration(),
                                .pitch = firstPitch(note),
                                .serial = note.serial(),
                                .phraseKey = joiner.phraseText(index),
                                .marked = joiner.blocked(index)});
    }
    const FiddleTripletPlan triplets = FiddleTripletEngine::plan(tripletNotes, 0);

    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const RuntimeNote& item = sorted[i];
        const RuntimeNote& next = sorted[i + 1];
        const QString dance = audio::MusicalContext::normalizeDance(item.rhythm());
        const bool slide = dance == QLatin1String("slide");
        const bool lateEighths =
            dance == QLatin1String("slip jig") || dance == QLatin1String("hop jig");
        const bool compound = slide || lateEighths;
        const bool jig = dance == QLatin1String("jig");
        const bool reel = dance == QLatin1String("reel");
        if (!compound && !jig && !reel) continue;
        if (joiner.blocked(i) || joiner.blocked(i + 1) || firstPitch(item) == firstPitch(next))
            continue;
        if (joiner.phrase(i) != joiner.phrase(i + 1) ||
            !near(next.start(), item.start() + item.duration())) {
            continue;
        }
        const auto& own = triplets[i];
        const auto& following = triplets[i + 1];
        // Decided before the beat and length tests below, so a triplet pair is joined without
        // having to be eighths or to have a span.
        if (jig && own && own->type == FiddleTripletType::melodic && own->position <= 1 &&
            following && following->groupNumber == own->groupNumber) {
            joiner.join(item, next);
            continue;
        }
        const TextureEvent* first = joiner.spanOf(i);
        const TextureEvent* second = joiner.spanOf(i + 1);
        if (first == nullptr || second == nullptr) continue;
        const double beat = reel ? 2.0 : 1.5;
        // The 0.001 keeps an onset that is a hair early in its proper beat: 1.4995 in a jig gives
        // floor(1.0003) = 1 rather than 0. Both notes are measured from the first one's origin.
        const double k1 = std::floor((item.start() - first->origin() + 0.001) / beat);
        const double k2 = std::floor((next.start() - first->origin() + 0.001) / beat);
        if (first->barIndex() != second->barIndex() || k1 != k2) {
            if (!bowExpression) continue;
            const auto at = static_cast<std::ptrdiff_t>(i);
            if (reel) {
                // Counted in half bars from the second note's own origin, so a bar start passes as
                // well as the middle of a bar. The item must be the fourth of the eight: with i =
                // 3 the run is notes 0 to 7.
                const double halves = (next.start() - second->origin()) / 2.0;
                if (std::abs(halves - std::round(halves)) < 0.015 && joiner.regularRun(at - 3, 8)) {
                    joiner.overlapHalfBar(item, next);
                }
                continue;
            }
            // The item must be the bar's third eighth, so the pair spans the middle of the bar; it
            // then goes on to the ordinary join below. Slides, slip jigs and hop jigs stop here.
            if (!jig || first->barIndex() != second->barIndex() || !joiner.flowingJigBar(at - 2)) {
                continue;
            }
        }
        const bool itemEighth = isEighth(item.duration());
        const bool nextEighth = isEighth(next.duration());
        if (compound) {
            const double offset = item.start() - first->origin() - k1 * beat;
            const bool eighthAndQuarter = (itemEighth && near(next.duration(), 1.0)) ||
                                          (near(item.duration(), 1.0) && nextEighth);
            // A quarter and an eighth must start on the beat. Two eighths may lie anywhere in a
            // slide's beat, but in the late-eighth dances only from the second eighth on, 0.475
            // being 0.5 less the tolerance.
            const bool joined =
                (std::abs(offset) <= kTolerance && eighthAndQuarter) ||
                (itemEighth && nextEighth && (slide || (lateEighths && offset >= 0.475)));
            if (!joined) continue;
        } else if (!itemEighth || !nextEighth) {
            continue;
        }
        joiner.join(item, next);
    }
    return joiner.output();
}

}  // namespace reelvane::melody
