// The fiddle fingering check.
#include "core/melody/fiddle_fingering.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace reelvane::melody {

namespace {

// The semitones each finger (1..4) reaches above the hand position.
const std::array<std::vector<int>, 4> kFingerReach{{{1, 2}, {3, 4}, {5, 6}, {7}}};

// Semitones the whole hand moves up the neck, added to each finger's reach: in position 3 the
// first finger takes offsets 4 and 5.
constexpr std::array<int, 4> kHandPositions{0, 2, 3, 5};

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

bool FiddleFingering::isPlayable(const std::vector<int>& pitches) {
    std::vector<int> distinct = pitches;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const int count = static_cast<int>(distinct.size());
    // Duplicates are already gone, so two equal pitches count as one and are refused here, as is
    // an empty chord.
    if (count < 2 || count > 3) return false;
    // The start string leaves room for one string per pitch, so three pitches can start on string
    // 0 or 1.
    for (int lowest = 0; lowest <= 4 - count; ++lowest) {
        for (const int hand : kHandPositions) {
            if (assign(distinct, lowest, hand, {})) return true;
        }
    }
    return false;
}

bool FiddleFingering::assign(const std::vector<int>& remaining, int string, int hand,
                             const std::vector<Stop>& fingered) {
    // Open strings are not added to `fingered`, so three pitches pass when at least one of them is
    // open.
    if (remaining.empty()) return fingered.size() < 3;
    if (string > 3) return false;
    // Any remaining pitch may take this string, so a lower pitch can lie on a higher string.
    for (std::size_t index = 0; index < remaining.size(); ++index) {
        const int offset = remaining[index] - openStrings[string];
        if (offset < 0) continue;
        std::vector<int> fingers;
        if (offset == 0) {
            fingers.push_back(0);
        } else {
            for (int finger = 1; finger <= 4; ++finger) {
                const auto& reach = kFingerReach[static_cast<std::size_t>(finger - 1)];
                if (std::any_of(reach.begin(), reach.end(),
                                [&](int semitones) { return semitones + hand == offset; })) {
                    fingers.push_back(finger);
                }
            }
        }
        std::vector<int> rest = remaining;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(index));
        for (const int finger : fingers) {
            const Stop stop{finger, offset, string};
            std::vector<Stop> next = fingered;
            if (finger > 0) {
                if (!std::all_of(fingered.begin(), fingered.end(),
                                 [&](const Stop& held) { return compatible(held, stop); })) {
                    continue;
                }
                next.push_back(stop);
            }
            if (assign(rest, string + 1, hand, next)) return true;
        }
    }
    return false;
}

bool FiddleFingering::compatible(const Stop& existing, const Stop& added) {
    const int fingerStep = added.finger - existing.finger;
    const int offsetStep = added.offset - existing.offset;
    // Offsets must rise with the fingers, by one to two semitones per finger: finger 1 at offset 2
    // and finger 3 at offset 5 fit (2 <= 3 <= 4), finger 1 at 1 and finger 2 at 4 do not (3 > 2).
    if (fingerStep != 0) {
        return sign(fingerStep) == sign(offsetStep) &&
               std::abs(offsetStep) >= std::abs(fingerStep) &&
               2 * std::abs(fingerStep) >= std::abs(offsetStep);
    }
    // One finger can stop two neighbouring strings at the same offset, which sounds a fifth: 57
    // and 64 each lie 2 above their open string.
    return offsetStep == 0 && std::abs(added.string - existing.string) == 1;
}

}  // namespace reelvane::melody
