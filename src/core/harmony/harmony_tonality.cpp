// Metric weights of positions in a bar, and the tonal region (declared key, the mode the melody
// leans on, and how sure that mode is) of a run of notes.
#include "core/harmony/harmony_engine_detail.h"

#include <cmath>

namespace reelvane::harmony::detail {

namespace {

// A piece of a meter text as an integer; anything else counts as 4.
int meterNumber(QStringView piece) {
    bool ok = false;
    const int value = piece.trimmed().toInt(&ok);
    return ok ? value : 4;
}

// The remainder of value / divisor taken into [0, divisor).
double positiveModulo(double value, double divisor) {
    const double r = std::fmod(value, divisor);
    return r < 0.0 ? r + divisor : r;
}

}  // namespace

double metric(QStringView meter, double offset) {
    if (std::abs(offset) < 0.001) return 1.0;
    const qsizetype slash = meter.indexOf(u'/');
    const int numerator = meterNumber(slash < 0 ? meter : meter.left(slash));
    const int denominator = meterNumber(slash < 0 ? meter : meter.mid(meter.lastIndexOf(u'/') + 1));
    // The equality tests of offsets are exact on purpose: only positions written exactly on a
    // beat get that beat's weight; the modulo test has already admitted near misses.
    if (denominator == 8 && numerator % 3 == 0) {
        if (positiveModulo(offset, 1.5) > 0.001) return 0.3;
        if (numerator == 9 && offset == 1.5) return 0.65;
        if (numerator == 12 && offset != 3.0) return 0.6;
        return 0.75;
    }
    if (positiveModulo(offset, 1.0) > 0.001) return 0.3;
    if (numerator == 2) return 0.65;
    if (numerator == 3) return offset == 1.0 ? 0.5 : 0.55;
    return offset == 2.0 ? 0.75 : 0.55;
}

}  // namespace reelvane::harmony::detail
