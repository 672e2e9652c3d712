// Metric weights of positions in a bar, and the tonal region (declared key, the mode the melody
// leans on, and how sure that mode is) of a run of notes.
#include "core/harmony/harmony_engine_detail.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"

#include <array>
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

// Melody weight and count of strong or long notes per interval above the tonic.
struct IntervalProfile {
    std::array<double, 12> weights{};
    std::array<int, 12> counts{};
    double total = 0.0;

    // The melody leans on interval a rather than b: a carries at least 8 % of the weight, is
    // strong or long at least twice, and outweighs b more than threefold.
    bool leansOn(int a, int b) const {
        return weights[a] / total >= 0.08 && counts[a] >= 2 && weights[a] > 3.0 * weights[b];
    }
};

IntervalProfile intervalProfile(const std::vector<Note>& notes, int tonic) {
    IntervalProfile profile;
    for (const Note& note : notes) {
        if (!note.pitch) continue;
        const int interval = ((*note.pitch - tonic) % 12 + 12) % 12;
        profile.weights[interval] += note.weight;
        if (note.metric >= 0.65 || note.duration >= 1.0) ++profile.counts[interval];
    }
    for (const double weight : profile.weights) profile.total += weight;
    return profile;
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

TonalRegion tonality(const std::vector<Note>& notes, double start, double end) {
    if (notes.empty()) throw ArgumentError("A tonal region needs notes");
    const audio::HarmonyKey declared = audio::HarmonyKey::fromAbc(notes.front().key);
    const int tonic = declared.tonic();
    const IntervalProfile melody = intervalProfile(notes, tonic);

    // A major tune that leans on the flat seventh is mixolydian; a minor tune is dorian or
    // aeolian by which sixth it leans on. The other modes are taken as declared.
    audio::HarmonyMode mode = declared.mode();
    if (melody.total > 0.0) {
        if (mode == audio::HarmonyMode::major && melody.leansOn(10, 11)) mode = audio::HarmonyMode::mixolydian;
        if (mode == audio::HarmonyMode::aeolian && melody.leansOn(9, 8)) mode = audio::HarmonyMode::dorian;
        if (mode == audio::HarmonyMode::dorian && melody.leansOn(8, 9)) mode = audio::HarmonyMode::aeolian;
    }

    // A minor mode whose melody hardly touches the sixth stays undecided.
    const bool minorMode = mode == audio::HarmonyMode::aeolian || mode == audio::HarmonyMode::dorian;
    const double sixths = melody.weights[8] + melody.weights[9];
    const double confidence = minorMode && sixths < 0.03 * melody.total ? 0.3 : 0.8;
    return TonalRegion(start, end, declared, audio::HarmonyKey(tonic, mode), confidence);
}

}  // namespace reelvane::harmony::detail
