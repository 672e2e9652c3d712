/*
 * Looks up how long a fiddle note's attack lags, using two tables expanded at compile time from
 * sparse measured rows. A lookup picks the table by bow connection, the row by clamped pitch and
 * three neighbouring columns by velocity layer, then interpolates between two of them by note
 * length. The tables are constants, so calls share no mutable state and need no order.
 */
#include "core/performance/fiddle_attack_calibration.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace reelvane::performance {

namespace {

constexpr int kLowestPitch = 45;
constexpr int kHighestPitch = 96;
constexpr std::size_t kRows = kHighestPitch - kLowestPitch + 1;
constexpr std::size_t kColumns = 12;  // layer 0..3 times the anchors 60, 110, 200 ms

using Row = std::array<int, kColumns>;
using Table = std::array<Row, kRows>;

struct MeasuredRow {
    int pitch;
    Row lags;
};

/// Only some pitches were measured; every other pitch plays like the nearest measured pitch
/// below it, and the pitches above the highest measured one like that one. So the measured
/// rows keep their ranges and the table never falls between two measured rows.
template <std::size_t N>
constexpr Table filled(const std::array<MeasuredRow, N>& measured) {
    Table table{};
    std::size_t next = 0;
    Row current = measured[0].lags;
    // The measured rows must ascend by pitch, because `next` only moves forward. In the connected
    // table the row of 46 is taken at pitch 46 and stays for 47, until 48 brings its own.
    for (int pitch = kLowestPitch; pitch <= kHighestPitch; ++pitch) {
        while (next < N && measured[next].pitch <= pitch) current = measured[next++].lags;
        table[static_cast<std::size_t>(pitch - kLowestPitch)] = current;
    }
    return table;
}

// Each row holds three lags per layer, so column = layer * 3 + anchor. At pitch 67 the 48 stands
// in column 10: layer 3, 110 ms.
constexpr std::array<MeasuredRow, 11> kConnectedMeasured = {{
    {45, {36, 50, 50, 36, 50, 50, 36, 50, 50, 36, 50, 50}},
    {46, {46, 50, 50, 46, 50, 50, 46, 50, 50, 46, 50, 50}},
    {48, {44, 50, 50, 44, 50, 50, 44, 50, 50, 44, 50, 50}},
    {50, {38, 50, 50, 38, 50, 50, 38, 50, 50, 38, 50, 50}},
    {59, {40, 50, 50, 40, 50, 50, 40, 50, 50, 42, 50, 50}},
    {67, {38, 50, 50, 38, 50, 50, 38, 50, 50, 38, 48, 50}},
    {73, {38, 50, 50, 38, 50, 50, 36, 50, 50, 36, 50, 50}},
    {77, {36, 48, 50, 36, 50, 50, 36, 50, 50, 36, 50, 50}},
    {81, {34, 50, 50, 34, 50, 50, 34, 50, 50, 34, 50, 50}},
    {83, {34, 50, 50, 36, 50, 50, 36, 50, 50, 36, 50, 50}},
    {85, {38, 50, 50, 38, 50, 50, 38, 50, 50, 38, 50, 50}},
}};

// The first row must be the lowest pitch, or lower pitches would borrow a row from above. The last
// row, 86, also serves 87 to 96.
constexpr std::array<MeasuredRow, 16> kFreshMeasured = {{
    {45, {30, 38, 50, 30, 38, 50, 30, 38, 50, 30, 38, 50}},
    {48, {28, 44, 50, 28, 44, 50, 28, 44, 50, 28, 44, 50}},
    {50, {24, 38, 48, 26, 38, 48, 26, 38, 48, 26, 38, 48}},
    {55, {18, 38, 42, 18, 40, 42, 18, 40, 42, 18, 40, 42}},
    {57, {16, 38, 38, 24, 38, 40, 24, 38, 40, 24, 38, 40}},
    {59, {2, 4, 20, 2, 4, 24, 2, 4, 24, 2, 4, 24}},
    {61, {2, 12, 22, 2, 12, 22, 2, 12, 22, 2, 4, 22}},
    {62, {24, 28, 32, 24, 28, 32, 24, 28, 32, 24, 30, 34}},
    {65, {18, 20, 28, 18, 20, 28, 20, 20, 28, 20, 20, 28}},
    {68, {24, 36, 40, 24, 38, 40, 24, 38, 42, 24, 38, 44}},
    {72, {6, 20, 26, 6, 20, 26, 6, 20, 20, 6, 20, 20}},
    {75, {8, 12, 18, 10, 12, 18, 10, 12, 18, 10, 12, 16}},
    {78, {18, 32, 42, 18, 32, 42, 18, 32, 42, 18, 28, 42}},
    {81, {4, 8, 26, 4, 8, 26, 4, 8, 26, 4, 6, 26}},
    {84, {12, 30, 30, 12, 30, 30, 12, 30, 30, 12, 30, 30}},
    {86, {18, 30, 30, 18, 30, 30, 18, 30, 30, 18, 30, 30}},
}};

// Being constexpr, the expansion runs in the compiler, and an index outside the table would stop
// the build.
constexpr Table kConnected = filled(kConnectedMeasured);
constexpr Table kFresh = filled(kFreshMeasured);

constexpr std::array<int, 3> kGeneralThresholds = {41, 59, 66};
constexpr std::array<int, 3> kBank25Thresholds = {48, 53, 65};

}  // namespace

double FiddleAttackCalibration::advanceMilliseconds(bool connected, int pitch, bool bank25,
                                                    int velocity, double lengthMilliseconds) {
    const auto& thresholds = bank25 ? kBank25Thresholds : kGeneralThresholds;
    // Velocity 59 gives layer 1 with the general thresholds, since 59 is not below itself, but
    // layer 2 for bank 25. At most three thresholds count, so `first + 2` stays within column 11.
    const auto layer = static_cast<std::size_t>(
        std::count_if(thresholds.begin(), thresholds.end(),
                      [velocity](int threshold) { return threshold < velocity; }));
    // The clamp must come before the cast, as a negative difference would wrap to a huge index.
    const Row& row = (connected ? kConnected : kFresh)[static_cast<std::size_t>(
        std::clamp(pitch, kLowestPitch, kHighestPitch) - kLowestPitch)];
    const std::size_t first = layer * 3;
    // At exactly 110 ms both branches yield the middle anchor, so the curve has no jump there.
    const bool shortNote = lengthMilliseconds <= 110.0;
    const double a = row[shortNote ? first : first + 1];
    const double b = row[shortNote ? first + 1 : first + 2];
    // Clamping `t` holds the outer anchors below 60 ms and above 200 ms instead of extrapolating.
    const double t = shortNote ? std::clamp((lengthMilliseconds - 60.0) / 50.0, 0.0, 1.0)
                               : std::clamp((lengthMilliseconds - 110.0) / 90.0, 0.0, 1.0);
    // A fresh pitch 60 in layer 1 at 155 ms uses row 59: 4 + 0.5 * (24 - 4) = 14 ms. A connected
    // pitch 45 at 40 ms would give 36, but the cap makes it 26.
    return std::min(a + t * (b - a), 0.65 * lengthMilliseconds);
}

}  // namespace reelvane::performance
