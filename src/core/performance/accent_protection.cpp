/*
 * Lowers an unaccented note to the velocity of its accented neighbour when rendering has reversed
 * the planned order of the two. One forward pass runs over a copy of the part: comparable filters
 * the pair, isAccented tells which side is the accent, and the planned velocities, looked up by
 * serial, confirm that it was meant to be louder.
 */
#include "core/performance/accent_protection.h"

#include "core/arrangement/texture_plan.h"

#include <cmath>
#include <cstdlib>

namespace reelvane::performance {

namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;

// One of the three signs is enough. The accent value counts by magnitude, so -2 and 2 both qualify
// while 1 and -1 do not.
bool isAccented(const RuntimeNote& note) {
    return note.structuralAttack() || note.beatStrength() >= 0.72 || std::abs(note.accent()) > 1;
}

// Whether the pair may be compared at all: the skip tests in order.
bool comparable(const RenderedNote& a, const RenderedNote& b, const RuntimeNote* ra,
                const RuntimeNote* rb, const arrangement::TexturePlan& texturePlan) {
    // This test has to stay first, because the later ones dereference both runtime notes.
    if (ra == nullptr || rb == nullptr) return false;
    if (a.autoOrnament() || a.companion() || b.autoOrnament() || b.companion()) return false;
    if (a.outputProgram() != b.outputProgram() || ra->pianoRightHand() != rb->pianoRightHand()) {
        return false;
    }
    if (std::abs(ra->start() - rb->start()) <= 0.001) return false;
    // A zero length must be ruled out before the division below.
    if (ra->duration() <= 0.0 || rb->duration() <= 0.0) return false;
    // Both bounds are allowed: lengths 1.0 and 0.5 give 2.0 and pass, while 1.5 and 0.5 give 3.0
    // and fail.
    const double ratio = ra->duration() / rb->duration();
    if (ratio < 0.5 || ratio > 2.0) return false;
    const arrangement::TextureEvent* sa = texturePlan.at(ra->start());
    const arrangement::TextureEvent* sb = texturePlan.at(rb->start());
    if (sa == nullptr || sb == nullptr || sa->entryIndex() != sb->entryIndex() ||
        sa->repeat() != sb->repeat() || sa->phrase() != sb->phrase()) {
        return false;
    }
    // The caller relies on exactly one side being accented, since it tests the first note and
    // infers the role of the second.
    return isAccented(*ra) != isAccented(*rb);
}

}  // namespace

std::vector<RenderedNote> protectAdjacentAccents(
    const std::vector<RenderedNote>& renderedNotes, const std::vector<RuntimeNote>& runtimeNotes,
    const std::unordered_map<std::int64_t, int>& velocityBySerial,
    const arrangement::TexturePlan& texturePlan) {
    if (renderedNotes.size() < 2) return renderedNotes;
    // The map points into runtimeNotes, so that vector must not change while the map is in use.
    std::unordered_map<std::int64_t, const RuntimeNote*> runtimeBySerial;
    runtimeBySerial.reserve(runtimeNotes.size());
    for (const RuntimeNote& note : runtimeNotes) runtimeBySerial[note.serial()] = &note;
    const auto runtimeFor = [&](const RenderedNote& note) -> const RuntimeNote* {
        const auto found = runtimeBySerial.find(note.serial());
        return found == runtimeBySerial.end() ? nullptr : found->second;
    };

    std::vector<RenderedNote> out = renderedNotes;
    for (std::size_t i = 1; i < out.size(); ++i) {
        const RenderedNote& a = out[i - 1];
        const RenderedNote& b = out[i];
        const RuntimeNote* ra = runtimeFor(a);
        const RuntimeNote* rb = runtimeFor(b);
        if (!comparable(a, b, ra, rb, texturePlan)) continue;
        const bool aAccented = isAccented(*ra);
        const std::size_t accentIndex = aAccented ? i - 1 : i;
        const std::size_t otherIndex = aAccented ? i : i - 1;
        const auto plannedAccent = velocityBySerial.find(out[accentIndex].serial());
        const auto plannedOther = velocityBySerial.find(out[otherIndex].serial());
        if (plannedAccent == velocityBySerial.end() || plannedOther == velocityBySerial.end()) {
            continue;
        }
        // Equal planned velocities skip the pair as well; the plan must have had the accent
        // strictly louder.
        if (plannedOther->second >= plannedAccent->second) continue;
        const int accentVelocity = out[accentIndex].velocity();
        if (accentVelocity >= out[otherIndex].velocity()) continue;
        // Planned 90 against 80 but rendered 60 against 70 brings the 70 down to 60. Accented
        // notes keep their velocity and the others can only fall, so a later pair cannot undo an
        // earlier one and a single pass is enough.
        out[otherIndex] = out[otherIndex].copyWithVelocity(accentVelocity);
    }
    return out;
}

}  // namespace reelvane::performance
