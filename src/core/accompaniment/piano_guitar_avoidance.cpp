// The piano's left hand rebuilt around the guitar.
#include "core/accompaniment/piano_guitar_avoidance.h"

#include "core/accompaniment/piano_bars.h"
#include "core/accompaniment/piano_part.h"
#include "core/accompaniment/piano_voicing.h"
#include "core/accompaniment/quarter_tolerance.h"
#include "core/arrangement/set_tempo_map.h"
#include "core/arrangement/texture_plan.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <set>

namespace reelvane::accompaniment {
namespace {

using arrangement::RuntimeNote;

// Rebuilds the piano's left hand once the whole piano part exists, leaving right-hand notes
// unchanged except for their serials. Guitar notes first become attack times on the tune's
// timeline; an instance holds these with the harmony frames, and each bar pass asks it whether a
// chord change is already heard. The attacks must be ascending for the binary search, and the
// frames in time order for the scans that take the next one. Frames and bars count tune quarters
// while notes count set quarters, so the offset is subtracted on reading and added on writing.
constexpr int kPiano = 0;
constexpr int kGuitarColourVoice = 126;

struct Ranked {
    RuntimeNote note;
    std::size_t rank;
};

}  // namespace

std::vector<double> PianoGuitarAvoidance::guitarAttacks(std::span<const RuntimeNote> guitarNotes,
                                                        double passStart, double offset) {
    std::vector<double> attacks;
    for (const RuntimeNote& note : guitarNotes) {
        if (note.outputProgram() == kGuitarColourVoice) continue;
        if (note.start() < passStart - kQuarterEpsilon) continue;
        // The filter above tests the start but the anchor is what gets stored, so an anchor ahead
        // of its start can give a time before the pass begins.
        attacks.push_back(note.attackAnchor().value_or(note.start()) - offset);
    }
    // Anchors can reorder notes that were sorted by start, and the lookup in covered needs
    // ascending times.
    std::sort(attacks.begin(), attacks.end());
    return attacks;
}

bool PianoGuitarAvoidance::sameChord(const HarmonyFrame& a, const HarmonyFrame& b) {
    if (a.root() != b.root()) return false;
    // Sets make the order and repetition of classes irrelevant: {0, 4, 7} matches {7, 0, 4, 0}.
    // The root is compared separately, so equal classes over another root are a different chord.
    const std::set<int> left(a.classes().begin(), a.classes().end());
    const std::set<int> right(b.classes().begin(), b.classes().end());
    return left == right;
}

bool PianoGuitarAvoidance::covered(const HarmonyFrame& frame) const {
    // Finds the first attack clearly later than the frame, so the one before it is the latest at
    // or before the start. With attacks 0, 2 and 4 and a frame at 3, it points to 4 and the attack
    // used is 2. With no earlier attack the frame is uncovered.
    const auto after =
        std::upper_bound(attacks_.begin(), attacks_.end(), frame.start() + kQuarterEpsilon);
    if (after == attacks_.begin()) return false;
    const double attack = *std::prev(after);
    const HarmonyFrame* sounding = nullptr;
    // The last match wins. An attack right on a chord boundary fits both neighbours within the
    // tolerance and so counts as sounding the new chord.
    for (const HarmonyFrame& candidate : frames_) {
        if (candidate.start() <= attack + kQuarterEpsilon &&
            candidate.end() > attack - kQuarterEpsilon) {
            sounding = &candidate;
        }
    }
    return sounding != nullptr && sameChord(*sounding, frame);
}

std::vector<RuntimeNote> PianoGuitarAvoidance::thinLeftHand(
    const std::vector<RuntimeNote>& notes, const PianoPartInputs& inputs,
    const std::vector<PianoFrame>& frames) const {
    assert(inputs.texturePlan != nullptr && !frames.empty());
    const arrangement::TexturePlan& plan = *inputs.texturePlan;
    std::vector<Ranked> kept;
    // Only right-hand notes are carried over here. A left-hand note survives only if a bar below
    // picks it as its downbeat chord.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].pianoRightHand()) kept.push_back({notes[i], i});
    }
    // Kept notes rank by input position and new chords from here upward, so at equal starts the
    // original notes come first.
    std::size_t nextRank = notes.size();

    const QString family =
        arrangement::danceFamily(inputs.rhythm, inputs.numerator, inputs.denominator);
    for (const PianoBar& bar : pianoBars(inputs, family, PianoBarLayout::avoidance)) {
        if (bar.number < 0) continue;
        const arrangement::TextureEvent* event = plan.at(inputs.offset + bar.start);
        // A bar outside any texture event counts as full density. At density 0 the bar gets no
        // left hand at all, not even an existing downbeat chord.
        const double density = event != nullptr ? event->densityFor(kPiano) : 1.0;
        if (density <= 0.0) continue;
        const double gain = pianoPhraseGain(bar.number, inputs.dynamics, inputs.repeat, inputs.seed,
                                            plan.performanceStyle(), inputs.entry);
        const auto chordAt = [&](double x, const PianoFrame& frame, double y) {
            // The tags select the voicing. Bars 4 and 5 both give 4, so the same place in either
            // bar of a pair has equal tags; the place is in ten-thousandths, 1.5 quarters becoming
            // 15000.
            const std::array<std::int64_t, 5> tags{
                220, inputs.entry, inputs.repeat, 2 * (bar.number / 2),
                static_cast<std::int64_t>(std::llround((x - bar.origin) * 10000.0))};
            RuntimeNote::Fields fields;
            fields.start = inputs.offset + x;
            // Very short spans are raised to 0.08 so the note stays audible in length, while the
            // sustain end below keeps the true 0.9 share of the span.
            fields.duration = std::max(0.9 * (y - x), 0.08);
            fields.pitches = pianoLeftHandVoicing(frame, tags, inputs.seed);
            fields.kind = QStringLiteral("n");
            // Exact comparison works because the downbeat call passes bar.origin itself.
            fields.beatStrength = x == bar.origin ? 1.0 : 0.25;
            fields.accent = frame.bassAccent;
            fields.velocity = frame.bassVelocity;
            fields.ornamentVelocity = frame.bassVelocity;
            fields.pianoPhraseGain = gain;
            fields.structuralAttack = true;
            fields.pianoChordSustainEnd = inputs.offset + x + 0.9 * (y - x);
            kept.push_back({RuntimeNote(std::move(fields)), nextRank++});
        };

        // A bar entered after its own origin has no downbeat to play: with origin 0 and start 1
        // the test fails.
        if (bar.start - kQuarterEpsilon <= bar.origin && bar.origin < bar.end - kQuarterEpsilon) {
            const auto existing =
                std::find_if(notes.begin(), notes.end(), [&](const RuntimeNote& note) {
                    // Only a left-hand chord of two or more pitches is reused; a lone bass note is
                    // dropped and replaced by a new chord.
                    return !note.pianoRightHand() &&
                           std::abs(note.start() - (inputs.offset + bar.origin)) <=
                               kQuarterEpsilon &&
                           note.pitches().size() > 1;
                });
            if (existing != notes.end()) {
                kept.push_back({*existing, static_cast<std::size_t>(existing - notes.begin())});
            } else {
                // The new chord ends at the first of bar end, one pulse, or the next harmony
                // change. With origin 8, pulse 2 and a change at 9 it spans 1 quarter and lasts
                // 0.9.
                double change = bar.end;
                for (const HarmonyFrame& h : frames_) {
                    if (h.start() > bar.origin + kQuarterEpsilon) {
                        change = h.start();
                        break;
                    }
                }
                chordAt(bar.origin, pianoFrameAt(frames, bar.origin),
                        std::min({bar.end, bar.origin + bar.pulse, change}));
            }
        }

        if (bar.number % 2 == 0) continue;
        const double from = std::max(bar.start, bar.origin);
        // Starts at 1 because a change is judged against the frame before it.
        for (std::size_t i = 1; i < frames_.size(); ++i) {
            const HarmonyFrame& h = frames_[i];
            if (!(from + kQuarterEpsilon < h.start() && h.start() < bar.end - kQuarterEpsilon))
                continue;
            if (onPianoPulseGrid(bar, h.start())) continue;
            if (sameChord(h, frames_[i - 1]) || covered(h)) continue;
            const PianoFrame& source = pianoFrameAt(frames, h.start());
            // The copy keeps the accent and velocity of the piano frame in force and takes its
            // notes from the harmony: root 7 gives bass 43, class 11 gives chord key 59.
            PianoFrame frame = source;
            frame.start = h.start();
            frame.bass = h.root() + 36;
            frame.chord.clear();
            for (int c : h.classes()) frame.chord.push_back(c + 48);
            const double next = i + 1 < frames_.size() ? frames_[i + 1].start() : bar.end;
            chordAt(h.start(), frame, std::min(bar.end, next));
        }
    }

    // Sort small keys rather than whole notes: by start, equal starts in input order.
    std::vector<std::size_t> order(kept.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&kept](std::size_t a, std::size_t b) {
        const double left = kept[a].note.start();
        const double right = kept[b].note.start();
        return left != right ? left < right : kept[a].rank < kept[b].rank;
    });
    std::vector<RuntimeNote> result;
    result.reserve(kept.size());
    // Serials are given after sorting, so they rise with time across both hands.
    std::int64_t serial = inputs.serialStart;
    for (std::size_t index : order) {
        result.push_back(kept[index].note.copyWith({.serial = serial++}));
    }
    return result;
}

}  // namespace reelvane::accompaniment
