// The wind attack tables.
#include "core/melody/wind_attack_profile.h"

#include <array>
#include <cstdlib>
#include <span>
#include <utility>

namespace reelvane::melody {

namespace {

using Entry = std::pair<int, int>;

// Looks up the attack lead of a wind note in one of two constant tables of pitch and milliseconds.
// The program picks the table, and a scan over its entries finds the closest pitch, without
// interpolating between entries.
constexpr std::array<Entry, 9> kFlute{
    {{61, 45}, {64, 35}, {67, 30}, {71, 20}, {74, 25}, {78, 20}, {80, 25}, {84, 25}, {90, 50}}};

constexpr std::array<Entry, 13> kWhistle{{{62, 30},
                                          {64, 10},
                                          {66, 30},
                                          {67, 30},
                                          {69, 30},
                                          {71, 30},
                                          {73, 20},
                                          {74, 20},
                                          {76, 40},
                                          {78, 50},
                                          {79, 40},
                                          {81, 30},
                                          {83, 40}}};

constexpr int kFluteProgram = 73;

}  // namespace

int WindAttackProfile::nearestMilliseconds(int program, int pitch) {
    const std::span<const Entry> table = program == kFluteProgram
                                             ? std::span<const Entry>(kFlute)
                                             : std::span<const Entry>(kWhistle);
    // Starting from the first entry means there is always a result, also for pitches outside the
    // table: a flute pitch of 100 gets the entry at 90, so 50 ms.
    const Entry* best = &table.front();
    for (const Entry& entry : table) {
        // The strict comparison keeps the earlier entry on a tie, which is the lower pitch only
        // while the tables stay in ascending order. Whistle pitch 65 lies between 64 and 66 and
        // gets 10 ms.
        if (std::abs(entry.first - pitch) < std::abs(best->first - pitch)) best = &entry;
    }
    return best->second;
}

}  // namespace reelvane::melody
