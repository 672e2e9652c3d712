/*
 * Chooses an ornament name for a note and lists the pitches a second voice may sound with it.
 * autoTechnique reduces the seed and indices to one draw, and autoTechniqueForDraw holds that same
 * draw against one threshold after another, so the order of the tests decides how large a share
 * each ornament gets. The harmony candidates are independent of this and come from scanning a
 * fixed pitch range.
 */
#include "core/performance/auto_technique.h"

#include "core/arrangement/seeded_variation.h"
#include "core/melody/fiddle_dynamics_stabilizer.h"

#include <algorithm>
#include <cstdlib>

namespace reelvane::performance {

using arrangement::RuntimeNote;
using melody::FiddleDanceDynamicsFamily;

namespace {

// Both shares are widths on the draw's range, with the roll directly after the slide. For a reel,
// draws below 0.25 slide and draws from 0.25 up to 0.43 roll.
struct Shares {
    double slide;
    double roll;
};

// The fiddle's slide and roll shares when the note has room for them.
Shares fiddleShares(FiddleDanceDynamicsFamily family) {
    using F = FiddleDanceDynamicsFamily;
    switch (family) {
        case F::reel:
            return {0.25, 0.18};
        case F::hornpipe:
        case F::jig:
        case F::singleJig:
            return {0.18, 0.10};
        case F::mazurka:
        case F::slide:
            return {0.14, 0.08};
        case F::waltz:
        case F::polka:
        case F::slipJig:
        case F::barnDance:
            return {0.12, 0.07};
        case F::air:
            return {0.10, 0.06};
        case F::march:
            return {0.08, 0.04};
        case F::other:
            return {0.16, 0.09};
    }
    // Reached only for a value outside the listed families; it repeats the shares of other.
    return {0.16, 0.09};
}

}  // namespace

QString autoTechnique(int program, const RuntimeNote& note, QStringView level, std::int64_t seed,
                      int programIndex, int noteIndex, bool room) {
    const double v = arrangement::seededVariation(seed, {31, programIndex, program, noteIndex});
    return autoTechniqueForDraw(program, note, level, v, room);
}

QString autoTechniqueForDraw(int program, const RuntimeNote& note, QStringView level, double v,
                             bool room) {
    const double d = note.duration();
    // Lower case lets the substring searches below match whatever the capitals, and a longer name
    // containing "reel" counts as a reel too.
    const QString r = note.rhythm().toLower();
    const bool reel = r.contains(QLatin1String("reel"));
    const bool hornpipe = r.contains(QLatin1String("hornpipe"));
    const bool full = level == QLatin1String("full");
    switch (program) {
        case 109:
            // When a condition other than the draw fails, the draw falls through to the next test.
            // A draw of 0.1 on a short note becomes a staccatoTriplet with room and a roll
            // without.
            if (full && d >= 1.0 && v < 0.18) return QStringLiteral("crann");
            if (room && v < 0.34) return QStringLiteral("staccatoTriplet");
            if (v < 0.52) return QStringLiteral("roll");
            if (v < 0.7) return QStringLiteral("tap");
            if (v < 0.84) return QStringLiteral("pop");
            break;
        case 110:
            // With room, the tests after this block are not reached. A reel note of length 1.0
            // rolls at a draw of 0.3, but at 0.6 it leaves the switch and becomes a cut.
            if (room) {
                const Shares shares = fiddleShares(melody::FiddleDynamicsStabilizer::familyFor(r));
                if (v < shares.slide) return QStringLiteral("slide");
                if (d >= 1.0 && v < shares.slide + shares.roll) return QStringLiteral("roll");
                break;
            }
            // This returns for both halves of the draw, so the reel notes that reach the triplet
            // test are those shorter than 0.95.
            if (reel && d >= 0.95) return v >= 0.5 ? QStringLiteral("roll") : QStringLiteral("cut");
            if ((hornpipe || reel) && v < 0.24) return QStringLiteral("triplet");
            if (d >= 1.0 && v < 0.62) return QStringLiteral("roll");
            break;
        case 21:
            // If this fails for want of room or level, its draws go to the triplet below, which
            // then covers everything under 0.38.
            if (room && full && v < 0.24) return QStringLiteral("longRoll");
            if (v < 0.38) return QStringLiteral("triplet");
            if (d >= 1.0 && v < 0.68) return QStringLiteral("roll");
            break;
        case 73:
            // Short notes pass this by, so a draw of 0.3 gives them a triplet in a reel and a tap
            // in other dances.
            if (d >= 1.0 && v < 0.42) return QStringLiteral("longRoll");
            if (reel && v < 0.62) return QStringLiteral("triplet");
            if (v < 0.8) return QStringLiteral("tap");
            break;
        default:
            if ((reel || hornpipe) && v < 0.22) return QStringLiteral("triplet");
            // At the light level a long note drawn at 0.3 skips the long roll and, outside reels
            // and hornpipes, ends as a tap just below.
            if (d >= 1.0 && level != QLatin1String("light") && v < 0.44) {
                return QStringLiteral("longRoll");
            }
            if (v < 0.66) return QStringLiteral("tap");
            // The tap has already taken draws under 0.66, which leaves 0.66 up to 0.82 for this
            // roll.
            if (d >= 0.75 && v < 0.82) return QStringLiteral("roll");
            break;
    }
    // Every break above ends here, so the cut takes whatever the thresholds leave over.
    return QStringLiteral("cut");
}

std::vector<melody::HarmonyCandidate> melodyHarmonyCandidates(const RuntimeNote& note,
                                                              melody::HarmonyVoiceType voice) {
    // The front() call below needs at least one pitch.
    if (note.pitches().empty()) return {};
    const int melody = note.pitches().front();
    const std::vector<int>& chord = note.harmonyPitchClasses();
    const auto inChord = [&chord](int pitchClass) {
        return std::find(chord.begin(), chord.end(), pitchClass) != chord.end();
    };
    std::vector<melody::HarmonyCandidate> candidates;
    if (voice == melody::HarmonyVoiceType::fiddle) {
        // The dominant lies seven semitones above the tonic, wrapped to 0..11. Tonic 9 gives (9 +
        // 7) % 12 = 4, so the open strings 69 and 76 count as drones.
        const int tonic = note.tonicPitchClass().value_or(0);
        const int dominant = (tonic + 7) % 12;
        for (int pitch = 55; pitch <= 88; ++pitch) {
            if (pitch == melody) continue;
            const int pitchClass = pitch % 12;
            const bool open = pitch == 55 || pitch == 62 || pitch == 69 || pitch == 76;
            const bool drone = open && (pitchClass == tonic || pitchClass == dominant);
            const bool chordTone = inChord(pitchClass);
            if (!chordTone && !drone) continue;
            candidates.push_back({pitch, chordTone, open, drone});
        }
        return candidates;
    }
    for (int pitch = 48; pitch <= 84; ++pitch) {
        if (pitch == melody) continue;
        const bool chordTone = inChord(pitch % 12);
        // The octave is let in even when the chord lacks it: melody 60 admits 48 and 72, marked as
        // no chord tone.
        if (!chordTone && std::abs(pitch - melody) != 12) continue;
        candidates.push_back({pitch, chordTone, false, false});
    }
    return candidates;
}

}  // namespace reelvane::performance
