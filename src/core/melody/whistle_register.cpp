// Whistle range folding and phrase fitting.
#include "core/melody/whistle_register.h"

#include "core/arrangement/texture_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace reelvane::melody {

using arrangement::RuntimeNote;
using arrangement::TextureEvent;

namespace {

constexpr int kWhistleProgram = 78;
constexpr int kFluteLowestPitch = 61;
constexpr int kFluteHighestPitch = 90;
// In quarters: a longer silence between two notes counts as a rest and so as a place to breathe.
constexpr double kRestQuarters = 0.08;
constexpr double kSamePosition = 0.001;
constexpr double kLongNoteShareOfBar = 0.45;
constexpr double kBlockQuarters = 16.0;

// Integer division rounding down and up, also for negative numerators.
int floorDiv(int numerator, int denominator) {
    // C++ division truncates towards zero, so a negative quotient with a remainder needs one less:
    // -13 / 12 gives -1, and the floor is -2.
    const int quotient = numerator / denominator;
    return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1
                                                                                  : quotient;
}

int ceilDiv(int numerator, int denominator) { return -floorDiv(-numerator, denominator); }

bool inWhistleRange(int pitch) {
    return pitch >= whistleLowestPitch && pitch <= whistleHighestPitch;
}

// "continue" counts here and in isTieClosing, since such a note is held from the one before and
// into the one after.
bool isTieOpen(const std::optional<QString>& tie) {
    return tie && (*tie == QLatin1String("start") || *tie == QLatin1String("continue"));
}

bool isTieClosing(const std::optional<QString>& tie) {
    return tie && (*tie == QLatin1String("stop") || *tie == QLatin1String("continue"));
}

// The phrase a note belongs to: its span's entry, repeat and phrase, or its 16-quarter block.
struct PhraseKey {
    // Keeps the two kinds of key apart: the fields not used stay 0, so block 0 would otherwise
    // equal entry 0, repeat 0, phrase 0.
    bool spanned = false;
    int entry = 0;
    int repeat = 0;
    int phrase = 0;
    std::int64_t block = 0;

    bool operator==(const PhraseKey&) const = default;
};

PhraseKey phraseKeyOf(const RuntimeNote& note, const TextureEvent* span) {
    if (span == nullptr) {
        // The floor gives a start at quarter 20 block 1 and a slightly negative start block -1.
        return {.block = static_cast<std::int64_t>(std::floor(note.start() / kBlockQuarters))};
    }
    return {.spanned = true,
            .entry = span->entryIndex(),
            .repeat = span->repeat(),
            .phrase = span->phrase()};
}

// The shift for one piece of a phrase that does not fit as a whole.
int pieceShift(const std::vector<RuntimeNote>& notes, std::size_t from, std::size_t to) {
    const WhistlePitchRange range(notes, from, to);
    const std::optional<int> fitting = range.fittingShift();
    return fitting ? *fitting : range.shiftWithFewestFolds();
}

// Cuts the notes at the breath boundaries and joins neighbouring pieces for as long as one octave
// shift still fits them together, so the register changes only at a breath.
void fitByPieces(std::vector<RuntimeNote>& notes, const std::vector<const TextureEvent*>& spans,
                 std::size_t from, std::size_t to) {
    // The cuts are collected before any piece moves, because whistleTieAcross compares pitches and
    // would miss a tie whose first note had already been shifted.
    std::vector<std::size_t> cuts{from};
    for (std::size_t k = from + 1; k < to; ++k) {
        if (whistleBreathBoundary(notes[k - 1], notes[k], spans[k - 1], spans[k])) {
            cuts.push_back(k);
        }
    }
    cuts.push_back(to);

    std::size_t piece = 0;
    while (piece + 1 < cuts.size()) {
        std::size_t end = piece + 1;
        // A first piece that does not fit alone cannot fit with more notes added, so it stays by
        // itself and pieceShift falls back to the fewest folds.
        while (end + 1 < cuts.size() &&
               WhistlePitchRange(notes, cuts[piece], cuts[end + 1]).fittingShift()) {
            ++end;
        }
        applyWhistleRegister(notes, cuts[piece], cuts[end],
                             pieceShift(notes, cuts[piece], cuts[end]));
        piece = end;
    }
}

}  // namespace

// Moves by whole octaves to keep the note name. For the flute range 61 to 90, a pitch of 50
// becomes 62 and 95 becomes 83.
int windPitchFor(int program, int pitch) {
    const int low = program == kWhistleProgram ? whistleLowestPitch : kFluteLowestPitch;
    const int high = program == kWhistleProgram ? whistleHighestPitch : kFluteHighestPitch;
    while (pitch < low) pitch += 12;
    while (pitch > high) pitch -= 12;
    // Changes the pitch only if the range is narrower than an octave and folding overshoots it.
    return std::clamp(pitch, low, high);
}

bool whistleTieAcross(const RuntimeNote& first, const RuntimeNote& second) {
    return isTieOpen(first.tie()) && isTieClosing(second.tie()) &&
           first.pitches() == second.pitches();
}

bool whistleBreathBoundary(const RuntimeNote& previous, const RuntimeNote& next,
                           const TextureEvent* previousSpan, const TextureEvent* nextSpan) {
    // A tied note must not be broken by a breath, and a grace note stays with its neighbour.
    if (whistleTieAcross(previous, next) || previous.grace() || next.grace()) return false;
    const double gap = next.start() - (previous.start() + previous.duration());
    if (gap > kRestQuarters) return true;
    // From here on the notes touch, within the tolerance. Overlapping notes, notes without a span
    // and notes in the same bar get no breath.
    if (gap <= -kSamePosition || previousSpan == nullptr || nextSpan == nullptr ||
        previousSpan->barIndex() == nextSpan->barIndex()) {
        return false;
    }
    if (std::abs(next.start() - nextSpan->start()) >= kSamePosition) return false;
    // What remains is a note starting right on its span, after a long one: with a previous span of
    // 4 quarters, that note must last at least 1.8.
    return previous.duration() >=
           kLongNoteShareOfBar * (previousSpan->end() - previousSpan->start());
}

WhistlePitchRange::WhistlePitchRange(const std::vector<RuntimeNote>& notes)
    : WhistlePitchRange(notes, 0, notes.size()) {}

WhistlePitchRange::WhistlePitchRange(const std::vector<RuntimeNote>& notes, std::size_t from,
                                     std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        pitches_.insert(pitches_.end(), notes[i].pitches().begin(), notes[i].pitches().end());
    }
}

std::optional<int> WhistlePitchRange::fittingShift() const {
    if (pitches_.empty()) return 0;
    const auto [lowest, highest] = std::minmax_element(pitches_.begin(), pitches_.end());
    // `lo` and `hi` bound the octaves that bring the lowest pitch up to the range and keep the
    // highest inside it. With the lowest 5 semitones below the range and the highest 20 under its
    // top, both are 1 and the shift is 12.
    const int lo = ceilDiv(whistleLowestPitch - *lowest, 12);
    const int hi = floorDiv(whistleHighestPitch - *highest, 12);
    if (hi < lo) return std::nullopt;
    // Picks the allowed octave count nearest to zero, so notes that already fit are not moved.
    // std::clamp needs lo <= hi, which the check above ensures.
    return 12 * std::clamp(0, lo, hi);
}

int WhistlePitchRange::shiftWithFewestFolds() const {
    if (pitches_.empty()) return 0;
    const auto [lowest, highest] = std::minmax_element(pitches_.begin(), pitches_.end());
    // Starts from no shift with the worst possible count, so another shift must bring at least one
    // pitch into range to win.
    std::size_t bestCount = pitches_.size();
    int bestShift = 0;
    // Upwards in k, so of two equally near shifts the downward one is kept.
    for (int k = ceilDiv(whistleLowestPitch - *highest, 12);
         k <= floorDiv(whistleHighestPitch - *lowest, 12); ++k) {
        const int shift = 12 * k;
        const auto count = static_cast<std::size_t>(
            std::count_if(pitches_.begin(), pitches_.end(),
                          [shift](int pitch) { return !inWhistleRange(pitch + shift); }));
        // With equal counts the smaller move wins.
        if (count < bestCount || (count == bestCount && std::abs(shift) < std::abs(bestShift))) {
            bestCount = count;
            bestShift = shift;
        }
    }
    return bestShift;
}

void applyWhistleRegister(std::vector<RuntimeNote>& notes, std::size_t from, std::size_t to,
                          int shift) {
    for (std::size_t i = from; i < to; ++i) {
        const std::vector<int>& pitches = notes[i].pitches();
        // Notes that need no change are left as they are. Even with shift 0, a pitch outside the
        // range still goes through the folding below.
        if (shift == 0 && std::all_of(pitches.begin(), pitches.end(), inWhistleRange)) continue;
        std::vector<int> moved;
        moved.reserve(pitches.size());
        for (int pitch : pitches) {
            pitch += shift;
            while (pitch < whistleLowestPitch) pitch += 12;
            while (pitch > whistleHighestPitch) pitch -= 12;
            moved.push_back(pitch);
        }
        notes[i] = notes[i].copyWith({.pitches = std::move(moved)});
    }
}

// Reorders the caller's notes by start and serial, then shifts phrase by phrase. Returns the
// semitones by which the first pitch of the last phrase's closing note moved, or the earlier
// phrase's figure if that note has no pitches.
int fitWhistlePhrases(std::vector<RuntimeNote>& notes, const arrangement::TexturePlan& plan) {
    if (notes.empty()) return 0;
    std::stable_sort(notes.begin(), notes.end(), [](const RuntimeNote& a, const RuntimeNote& b) {
        if (a.start() != b.start()) return a.start() < b.start();
        return a.serial() < b.serial();
    });
    // Runs parallel to `notes` by index, as `keys` does; this holds because the fitting replaces
    // notes in place and does not reorder them.
    std::vector<const TextureEvent*> spans;
    std::vector<PhraseKey> keys;
    spans.reserve(notes.size());
    keys.reserve(notes.size());
    for (const RuntimeNote& note : notes) {
        spans.push_back(plan.at(note.start()));
        keys.push_back(phraseKeyOf(note, spans.back()));
    }

    int result = 0;
    std::size_t first = 0;
    // Goes one past the last note so that the final phrase is closed too.
    for (std::size_t j = 1; j <= notes.size(); ++j) {
        // A note tied over a phrase border stays with the earlier phrase, so both halves get the
        // same shift. The next note is compared with that phrase's first key again and, unless
        // tied as well, opens the new phrase.
        if (j < notes.size() &&
            (keys[j] == keys[first] || whistleTieAcross(notes[j - 1], notes[j]))) {
            continue;
        }
        const std::vector<int>& lastPitches = notes[j - 1].pitches();
        // Copied by value before the fitting below replaces the note, so that the move can be
        // measured afterwards.
        const std::optional<int> before =
            lastPitches.empty() ? std::nullopt : std::optional<int>(lastPitches.front());
        if (const std::optional<int> shift = WhistlePitchRange(notes, first, j).fittingShift()) {
            applyWhistleRegister(notes, first, j, *shift);
        } else {
            fitByPieces(notes, spans, first, j);
        }
        if (before) result = notes[j - 1].pitches().front() - *before;
        first = j;
    }
    return result;
}

}  // namespace reelvane::melody
