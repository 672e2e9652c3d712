// Piano frames and the piano's key choices.
#include "core/accompaniment/piano_voicing.h"

#include "core/accompaniment/quarter_tolerance.h"
#include "core/arrangement/seeded_variation.h"
#include "core/audio/pitch_class.h"
#include "core/foundation/containers.h"
#include "core/foundation/errors.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

namespace reelvane::accompaniment {
namespace {

using arrangement::RuntimeNote;
using audio::pitchClass;

// Splits a tune's piano notes into frames, each a bass key with the chord over it, and chooses
// keys for both hands from them. pianoFrames builds the sorted list, pianoFrameAt finds the frame
// in force, and the voicing functions reduce its keys to pitch classes and place them again in
// fixed key ranges. The right hand depends on its preceding voicing, which the caller passes in,
// since nothing is remembered here between calls. Where chance plays a part, one function draws a
// value from seed and tags and hands it to a second one that holds the actual rule.
constexpr int kLeftLow = 36;
constexpr int kRightLow = 52;
constexpr int kRightHigh = 67;
constexpr int kCompanionLow = 48;
constexpr int kCompanionHigh = 79;

// Each row is the dynamic shape of a four-bar phrase and each column a bar within it: row 0 peaks
// in the third bar, row 1 in the second, and row 2 climbs to the fourth. No entry exceeds 1.0, so
// the table itself only softens.
constexpr std::array<std::array<double, 4>, 3> kPhraseGainTable{{
    {0.88, 0.94, 1.0, 0.9},
    {0.94, 0.96, 0.95, 0.92},
    {0.9, 0.93, 0.97, 1.0},
}};

// The key in 36..47 of a pitch class.
int leftKeyOfClass(int pitchClassValue) { return kLeftLow + pitchClass(pitchClassValue); }

// Halves away from zero.
double roundHalfAway(double value) { return std::round(value); }

}  // namespace

std::ostream& operator<<(std::ostream& out, const PianoFrame& frame) {
    out << "PianoFrame(" << frame.start << ", bass " << frame.bass << ", chord [";
    for (std::size_t i = 0; i < frame.chord.size(); ++i) out << (i ? ", " : "") << frame.chord[i];
    return out << "], v " << frame.bassVelocity << "/" << frame.chordVelocity << ", a "
               << frame.bassAccent << "/" << frame.chordAccent << ")";
}

PianoVoicingMode pianoVoicingMode(set_builder::AccompanimentRichness richness) {
    switch (richness) {
        case set_builder::AccompanimentRichness::conservative:
            return PianoVoicingMode::abc;
        case set_builder::AccompanimentRichness::session:
            return PianoVoicingMode::light;
        case set_builder::AccompanimentRichness::rich:
            return PianoVoicingMode::full;
    }
    // Reached only by a value outside the enumerators, which then gets the session voicing.
    return PianoVoicingMode::light;
}

// Works in two passes: notes are first sorted by kind into pointers into the input, then each bass
// note claims its chord. Unless exact is set, pulse must not be zero, because snapping divides by
// it.
std::vector<PianoFrame> pianoFrames(std::span<const RuntimeNote> notes, bool exact,
                                    double barOrigin, double pulse) {
    std::vector<const RuntimeNote*> basses;
    std::vector<const RuntimeNote*> chords;
    for (const RuntimeNote& note : notes) {
        if (note.kind() == QStringLiteral("n"))
            basses.push_back(&note);
        else if (note.kind() == QStringLiteral("c"))
            chords.push_back(&note);
    }
    std::vector<PianoFrame> frames;
    for (std::size_t i = 0; i < basses.size(); ++i) {
        const RuntimeNote& bassNote = *basses[i];
        if (bassNote.pitches().empty()) {
            throw FormatException("Piano bass note without keys at quarter " +
                                  std::to_string(bassNote.start()));
        }
        // The window runs to the next bass note, and the last one stays open to the end of the
        // part.
        const double windowEnd = i + 1 < basses.size() ? basses[i + 1]->start()
                                                       : std::numeric_limits<double>::infinity();
        const RuntimeNote* chordNote = nullptr;
        for (const RuntimeNote* candidate : chords) {
            // Both edges shift earlier by the tolerance, so a chord written a hair before its bass
            // goes to that bass and not to the preceding one.
            if (candidate->start() >= bassNote.start() - kQuarterEpsilon &&
                candidate->start() < windowEnd - kQuarterEpsilon) {
                chordNote = candidate;
                break;
            }
        }
        // With origin 0 and pulse 1.5, a bass at 2.0 lies at 1.33 pulses and moves to 1.5. An
        // exact half pulse moves away from the origin.
        const double time =
            exact ? bassNote.start()
                  : barOrigin + pulse * roundHalfAway((bassNote.start() - barOrigin) / pulse);
        PianoFrame frame;
        frame.start = time;
        frame.bass = bassNote.pitches().front();
        frame.bassVelocity = bassNote.velocity();
        frame.bassAccent = bassNote.accent();
        if (chordNote != nullptr && !chordNote->pitches().empty()) {
            frame.chord = chordNote->pitches();
        } else {
            // A bass of 40 gives 52 and 59. This also serves a chord note without keys, which
            // still supplies its own velocity and accent below.
            frame.chord = {frame.bass + 12, frame.bass + 19};
        }
        if (chordNote != nullptr) {
            frame.chordVelocity = chordNote->velocity();
            frame.chordAccent = chordNote->accent();
        } else {
            // Ten softer than the bass, but never under 1, so a bass velocity of 8 gives 1 and not
            // a negative value.
            frame.chordVelocity = std::max(frame.bassVelocity - 10, 1);
            frame.chordAccent = -5;
        }
        // Snapping can put two bass notes on one grid point: with pulse 1, basses at 0.9 and 1.1
        // both land on 1.0, and the later one wins. Comparing with the last frame alone is enough
        // because the notes arrive sorted by start.
        if (!frames.empty() && std::abs(frames.back().start - time) < kQuarterEpsilon) {
            frames.back() = std::move(frame);
        } else {
            frames.push_back(std::move(frame));
        }
    }
    // pianoFrameAt stops at the first frame that starts too late, so it depends on this order.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const PianoFrame& a, const PianoFrame& b) { return a.start < b.start; });
    return frames;
}

// The returned reference points into the caller's vector and is valid only as long as that vector
// is left unchanged.
const PianoFrame& pianoFrameAt(const std::vector<PianoFrame>& frames, double time) {
    assert(!frames.empty());
    const PianoFrame* current = &frames.front();
    for (const PianoFrame& frame : frames) {
        // The tolerance lets a time just short of a frame's start already select that frame.
        if (frame.start > time + kQuarterEpsilon) break;
        current = &frame;
    }
    return *current;
}

// Folds the pitch into one octave, so 50 becomes 38. Adding the class to the low key works only
// because 36 is itself a multiple of 12.
int nearestPianoBass(int pitch, int /*reference*/) { return leftKeyOfClass(pitch); }

int nearestPianoRightPitch(int target, int pitchClassValue) {
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    // The range covers sixteen keys, so every class occurs at least once and classes 4 to 7 occur
    // twice. For class 4 and target 58, keys 52 and 64 are equally far away, and the strict
    // comparison below keeps 52.
    for (int key = kRightLow; key <= kRightHigh; ++key) {
        if (pitchClass(key) != pitchClass(pitchClassValue)) continue;
        const int distance = std::abs(key - target);
        if (distance < bestDistance) {
            best = key;
            bestDistance = distance;
        }
    }
    return best;
}

// Gathers the distinct classes with the root first, looks for a fifth and a third among them, and
// lets v pick the pair. The result is always two different keys.
std::vector<int> pianoLeftHandVoicingFor(const PianoFrame& frame, double v) {
    const int root = nearestPianoBass(frame.bass, frame.bass);
    std::vector<int> classes{pitchClass(root)};
    for (int key : frame.chord) {
        if (!contains(classes, pitchClass(key))) classes.push_back(pitchClass(key));
    }
    std::optional<int> second;
    // A perfect or a diminished fifth will do, whichever the chord lists first.
    for (int c : classes) {
        if (c == pitchClass(frame.bass + 7) || c == pitchClass(frame.bass + 6)) {
            second = c;
            break;
        }
    }
    // A chord without a fifth lends its first class other than the root instead.
    if (!second) {
        for (int c : classes) {
            if (c != pitchClass(root)) {
                second = c;
                break;
            }
        }
    }
    // If the chord holds nothing but the root, the perfect fifth is added. Folding can put it
    // below the root: a bass of 43 has its fifth at 38.
    const int fifth = leftKeyOfClass(second.value_or(pitchClass(root + 7)));
    std::optional<int> third;
    // The minor third is tried first, so it wins when the chord contains both thirds.
    for (int offset : {3, 4}) {
        if (contains(classes, pitchClass(frame.bass + offset))) {
            third = leftKeyOfClass(frame.bass + offset);
            break;
        }
    }
    std::vector<int> keys;
    // A missing third falls through to root and fifth. The second test also rejects a third that
    // already stands in for the fifth, because that pair would be the same key twice.
    if (third && v >= 0.7 && v < 0.8)
        keys = {root, *third};
    else if (third && *third != fifth && v >= 0.8 && v < 0.9)
        keys = {*third, fifth};
    else
        keys = {root, fifth};
    // Needed because folding may leave the fifth or the third below the root.
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<int> pianoLeftHandVoicing(const PianoFrame& frame, std::span<const std::int64_t> tags,
                                      std::int64_t seed) {
    return pianoLeftHandVoicingFor(frame, arrangement::seededVariation(seed, tags));
}

std::vector<int> pianoVoiceLeadingWith(const std::vector<int>& chord, int bass,
                                       const std::optional<std::vector<int>>& previous,
                                       PianoVoicingMode mode, double fullDraw) {
    std::vector<int> classes;
    for (int key : chord) {
        if (!contains(classes, pitchClass(key))) classes.push_back(pitchClass(key));
    }
    const int r = pitchClass(bass);
    const int f = pitchClass(bass + 7);
    if (classes.empty()) classes = {r, f};
    // This mode returns the written keys sorted but otherwise untouched, so they may lie outside
    // 52..67, contain repeats or be empty.
    if (mode == PianoVoicingMode::abc) {
        std::vector<int> keys = chord;
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Requiring more than two classes leaves at least two after the fifth is dropped. If the chord
    // has no perfect fifth over the bass, nothing is removed.
    if (mode == PianoVoicingMode::full && classes.size() > 2 && fullDraw < 0.22) {
        classes.erase(std::remove(classes.begin(), classes.end(), f), classes.end());
    }
    const std::vector<int> lead =
        previous && !previous->empty() ? *previous : std::vector<int>{55, 60, 64};
    std::vector<int> chosen;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // Pairing goes by position, not by pitch: classes keep the chord's order, and surplus
        // classes aim at the last key of the lead. With no previous voicing, the chord 48, 52, 55
        // aims at 55, 60, 64 and becomes 60, 64, 67.
        const int target = lead[std::min(i, lead.size() - 1)];
        std::optional<int> best;
        for (int key = kRightLow; key <= kRightHigh; ++key) {
            if (pitchClass(key) != classes[i] || contains(chosen, key)) continue;
            if (!best || std::abs(key - target) < std::abs(*best - target)) best = key;
        }
        if (best) chosen.push_back(*best);
    }
    // Happens when the chord has a single class, such as a bare octave. Root and fifth of the bass
    // replace it: a bass of 48 gives 55 and 60.
    if (chosen.size() < 2) chosen = {nearestPianoRightPitch(55, r), nearestPianoRightPitch(60, f)};
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

std::vector<int> pianoVoiceLeading(const std::vector<int>& chord, int bass,
                                   const std::optional<std::vector<int>>& previous,
                                   std::span<const std::int64_t> tags, PianoVoicingMode mode,
                                   std::int64_t seed) {
    // Only the full mode uses a draw; the other modes pass 1.0, which is above the limit for
    // dropping the fifth.
    double draw = 1.0;
    if (mode == PianoVoicingMode::full) {
        std::vector<std::int64_t> drawTags(tags.begin(), tags.end());
        drawTags.push_back(1);
        draw = arrangement::seededVariation(seed, drawTags);
    }
    return pianoVoiceLeadingWith(chord, bass, previous, mode, draw);
}

std::vector<int> pianoRightHandCompanions(int source, const std::vector<int>& chord,
                                          bool allowAbove, int count) {
    if (count <= 0) return {};
    std::vector<int> classes;
    for (int key : chord) classes.push_back(pitchClass(key));
    // Without allowAbove the range ends three semitones below the source, so a source under 51
    // leaves it empty and no companion is returned.
    const int low = std::max(source - 12, kCompanionLow);
    const int high =
        allowAbove ? std::min(source + 12, kCompanionHigh) : std::min(source - 3, kCompanionHigh);
    std::vector<int> candidates;
    for (int key = low; key <= high; ++key) {
        if (contains(classes, pitchClass(key)) && std::abs(key - source) >= 3) {
            candidates.push_back(key);
        }
    }
    // Candidates were collected upward and the sort is stable, so the lower of two equally distant
    // keys comes first.
    std::stable_sort(candidates.begin(), candidates.end(), [source](int a, int b) {
        return std::abs(a - source) < std::abs(b - source);
    });
    std::vector<int> taken;
    for (int key : candidates) {
        // For source 67 over C, E and G without allowAbove, the candidates in order are 64, 60 and
        // 55, and a count of 2 takes 64 and 60. The result stays nearest first, not ascending.
        const bool crowded = std::any_of(taken.begin(), taken.end(),
                                         [key](int other) { return std::abs(other - key) <= 2; });
        if (crowded) continue;
        taken.push_back(key);
        if (static_cast<int>(taken.size()) >= count) break;
    }
    return taken;
}

std::vector<int> pianoFigureNotes(const std::vector<int>& voicing, PianoFigure figure, int count) {
    std::vector<int> keys = voicing;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // A voicing with fewer than two distinct keys is returned as it is, whatever the count, so
    // callers cannot rely on getting count keys.
    if (keys.size() < 2) return keys;
    const int n = static_cast<int>(keys.size());
    const int lowest = keys.front();
    const int highest = keys.back();
    // Shortens a list but never extends it, so broken and upDown give at most four keys however
    // large the count is. A negative count gives none.
    const auto cut = [count](std::vector<int> list) {
        if (static_cast<int>(list.size()) > count)
            list.resize(static_cast<std::size_t>(std::max(count, 0)));
        return list;
    };
    switch (figure) {
        case PianoFigure::broken:
            // Keys 55, 60, 64 play as 55, 64, 60, 64.
            return cut({lowest, highest, keys[n == 2 ? 0 : 1], highest});
        case PianoFigure::upDown: {
            // Four pulses pass through the middle key both ways, as in 55, 60, 64, 60. With three
            // or fewer the figure swings between the outer keys only.
            if (count > 3) {
                const int middle = n == 2 ? highest : keys[1];
                return cut({lowest, middle, highest, middle});
            }
            return cut({lowest, highest, lowest});
        }
        case PianoFigure::ascending:
        case PianoFigure::descending: {
            std::vector<int> climb;
            // Each round through the voicing goes up an octave: five pulses over 55, 60, 64 give
            // 55, 60, 64, 67, 72, so a climb may leave the voicing's range. Descending plays the
            // same keys from the top.
            for (int i = 0; i < count; ++i)
                climb.push_back(keys[static_cast<std::size_t>(i % n)] + 12 * (i / n));
            if (figure == PianoFigure::descending) std::reverse(climb.begin(), climb.end());
            return climb;
        }
    }
    return keys;
}

int phraseAwarePianoPulseCount(int count, std::span<const RuntimeNote> melody, double start,
                               double pulse, double end) {
    if (melody.empty()) return count;
    const auto sounding = [](const RuntimeNote& note) {
        return !note.grace() && !note.pitches().empty();
    };
    // The melody is sorted by start: only the notes from the span's start onward are read.
    const auto first =
        std::lower_bound(melody.begin(), melody.end(), start - kQuarterEpsilon,
                         [](const RuntimeNote& note, double time) { return note.start() < time; });
    std::vector<const RuntimeNote*> span;
    auto cursor = first;
    for (; cursor != melody.end() && cursor->start() < end - kQuarterEpsilon; ++cursor) {
        if (sounding(*cursor)) span.push_back(&*cursor);
    }
    // Fewer than two sounding notes are too little to judge a phrase ending, so the count stays.
    if (span.size() < 2) return count;
    std::vector<long long> onsets;
    for (const RuntimeNote* note : span) {
        // Rounding to a ten-thousandth of a quarter makes notes struck together count as one
        // onset.
        const long long onset = std::llround(note->start() * 10000.0);
        if (!std::count(onsets.begin(), onsets.end(), onset)) onsets.push_back(onset);
    }
    const RuntimeNote& last = *span.back();
    const RuntimeNote* next = nullptr;
    for (auto later = first; later != melody.end(); ++later) {
        // Only a strictly later start counts, so another note of the final chord is not mistaken
        // for the continuation.
        if (sounding(*later) && later->start() > last.start() + kQuarterEpsilon) {
            next = &*later;
            break;
        }
    }
    const double lastEnd = last.start() + last.duration();
    // An overlapping next note gives a gap of zero. No next note gives an infinite one, which
    // passes as a long gap.
    const double gap = next != nullptr ? std::max(next->start() - lastEnd, 0.0)
                                       : std::numeric_limits<double>::infinity();
    // With pulse 1 and a span from 0 to 4, notes at 0, 1 and 2, the last lasting two quarters,
    // close the phrase: 2 is at least 1.5 and the end at 4 is past 3.75. A count of 4 then becomes
    // 3.
    const bool longLast =
        last.duration() >= 1.5 * pulse - kQuarterEpsilon && lastEnd >= end - 0.25 * pulse;
    const bool longGap = gap >= 0.75 * pulse - kQuarterEpsilon;
    if (next != nullptr && !longLast && !longGap) return count;
    return std::max(1, std::min(count, static_cast<int>(onsets.size())));
}

double pianoPhraseGainForRow(int row, int bar, set_builder::PianoDynamics dynamics, int repeat,
                             QStringView style) {
    // A negative bar would give a negative column index below.
    bar = std::max(bar, 0);
    row = std::clamp(row, 0, 2);
    double depth = 0.86;
    switch (dynamics) {
        case set_builder::PianoDynamics::strong:
            depth = 1.0;
            break;
        case set_builder::PianoDynamics::normal:
            depth = 0.86;
            break;
        case set_builder::PianoDynamics::soft:
            depth = 0.72;
            break;
    }
    double lift = 0.0;
    if (repeat > 1) {
        if (style == u"natural")
            lift = 0.01;
        else if (style == u"session")
            lift = 0.02;
    }
    const double value =
        kPhraseGainTable[static_cast<std::size_t>(row)][static_cast<std::size_t>(bar % 4)];
    // Depth scales the distance from 1.0, so soft flattens the shape: 0.88 becomes 0.9136 there
    // and stays 0.88 in strong. The lift is added afterwards, so a repeated session pass can reach
    // 1.02.
    return (value - 1.0) * depth + 1.0 + lift;
}

double pianoPhraseGain(int bar, set_builder::PianoDynamics dynamics, int repeat, std::int64_t seed,
                       QStringView style, int entry) {
    bar = std::max(bar, 0);
    // Bars 4 to 7 all use phrase number 1 and therefore share one row. The pass number is not
    // among the tags, so a repeat keeps the shapes of the first pass.
    const double draw = arrangement::seededVariation(seed, {904, entry, bar / 4});
    // Splits the draw into thirds, 0.5 giving row 1; the clamp keeps a draw of 1.0 inside the
    // table.
    const int row = std::clamp(static_cast<int>(std::floor(3.0 * draw)), 0, 2);
    return pianoPhraseGainForRow(row, bar, dynamics, repeat, style);
}

}  // namespace reelvane::accompaniment
