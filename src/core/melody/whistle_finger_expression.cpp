// Whistle breath swell, cut and tap blips, scoop and finger vibrato.
#include "core/melody/whistle_finger_expression.h"

#include "core/melody/wind_controller_values.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reelvane::melody {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

namespace {

constexpr std::int64_t kShortestMilliseconds = 45;
// Serves twice: shorter reel notes count as not expressive, and no note shorter than this is
// scooped.
constexpr std::int64_t kExpressiveReelMilliseconds = 350;
constexpr std::int64_t kSwellAboveMilliseconds = 124;
constexpr std::int64_t kStepMilliseconds = 4;
constexpr int kGainCentre = 64;
constexpr int kGainA = 102;
constexpr int kGainB = 103;

enum class GestureKind { cut, tap };

struct Gesture {
    GestureKind kind;
    // Milliseconds from the note's start, the middle of the gesture's window.
    double centre;
};

// The expression at one sampling step: pitch in cents, the two gains in dB.
struct Sample {
    double cents = 0.0;
    double gainA = 0.0;
    double gainB = 0.0;
};

// Everything about the note that does not change from step to step.
struct Shape {
    double length = 0.0;
    bool slow = false;
    bool expressive = false;
    bool scoop = false;
    bool vibrato = false;
    std::vector<Gesture> gestures;
    // Scales and directs the swell: positive swells louder towards the middle of the note,
    // negative dips.
    double swellSign = 0.0;
};

bool isTechnique(const std::optional<QString>& technique, const char* name) {
    return technique && *technique == QLatin1String(name);
}

// Tells by pitch class, whatever the octave. shapeOf tests for a pitch of at least 62 first, so
// the remainder is not negative here.
bool scoopsOnPitch(int pitch) {
    switch (pitch % 12) {
        case 4:
        case 6:
        case 7:
        case 9:
        case 11:
            return true;
        default:
            return false;
    }
}

Shape shapeOf(const WhistleFingerNote& note) {
    Shape shape;
    const std::int64_t length = note.endMilliseconds - note.startMilliseconds;
    shape.length = static_cast<double>(length);
    shape.slow = note.dance == QLatin1String("air") || note.dance == QLatin1String("waltz") ||
                 note.dance == QLatin1String("mazurka");
    // False for reel notes under 350 ms alone; a short note of another dance stays expressive.
    shape.expressive =
        !(note.dance == QLatin1String("reel") && length < kExpressiveReelMilliseconds);
    // With ornaments off the technique is dropped, so none of the gesture branches below match.
    const std::optional<QString> gesture = note.ornaments ? note.technique : std::nullopt;
    // A scoop needs the "slide" technique or, on a note without technique, a serial divisible by
    // 11, such as 22. It excludes phrase ends while the vibrato requires them, so a note gets at
    // most one of the two.
    shape.scoop =
        note.ornaments && shape.expressive && !note.phraseEnd && note.pitch >= 62 &&
        scoopsOnPitch(note.pitch) && length >= kExpressiveReelMilliseconds &&
        (isTechnique(note.technique, "slide") || (!note.technique && note.serial % 11 == 0));
    shape.vibrato =
        note.ornaments && shape.expressive && note.phraseEnd && length >= (shape.slow ? 450 : 500);
    if (isTechnique(gesture, "cut")) {
        shape.gestures = {{GestureKind::cut, 0.21 * shape.length}};
    } else if (isTechnique(gesture, "tap")) {
        shape.gestures = {{GestureKind::tap, 0.22 * shape.length}};
    } else if (isTechnique(gesture, "roll")) {
        // On a 600 ms note the cut is centred at 198 ms and the tap at 360 ms.
        shape.gestures = {{GestureKind::cut, 0.33 * shape.length},
                          {GestureKind::tap, 0.6 * shape.length}};
    }
    // The two low bits give a cycle of four serials: 0.7, -0.23, -0.23, 0.7.
    const std::int64_t phase = note.serial & 3;
    shape.swellSign = (phase == 0 || phase == 3) ? 0.7 : -0.23;
    return shape;
}

void addSwell(const Shape& shape, double at, Sample& sample) {
    const double length = shape.length;
    // The absolute value keeps the base of the power from turning negative by rounding near the
    // note's end, which would give NaN.
    const double crest = std::pow(std::abs(std::sin(std::numbers::pi * at / length)), 1.2);
    // Zero up to 18 ms, full from 54 ms, and back to zero over the last 36 ms, so the swell leaves
    // no jump at either end.
    const double weight = smooth((at - 18.0) / 36.0) * smooth((length - at) / 36.0);
    // Halfway through a note with sign 0.7 the crest is 1, giving 1.4 - 0.425 = 0.975 dB. The term
    // in at / length is a steady fade.
    sample.gainB += weight * (2.0 * shape.swellSign * crest - 0.85 * at / length);
    sample.gainA += weight * (0.9 * shape.swellSign * crest - 0.48 * at / length);
}

void addGesture(const Shape& shape, const Gesture& gesture, double at, Sample& sample) {
    const bool cut = gesture.kind == GestureKind::cut;
    const double width = shape.expressive ? (cut ? 16.0 : 21.0) : (cut ? 20.0 : 25.0);
    // Maps the window to 0..1 with 0.5 at its centre. Outside the window x sticks at 0 or 1, where
    // the intensity is zero. A 16 ms cut centred at 126 ms acts from 118 to 134 ms.
    const double x = std::clamp((at - gesture.centre) / width + 0.5, 0.0, 1.0);
    // Expressive notes rise over the first 26% of the window, hold, and fall over the last 31%;
    // the others follow a rounded bell without a hold.
    const double intensity = shape.expressive ? smooth(x / 0.26) * smooth((1.0 - x) / 0.31)
                                              : std::pow(std::sin(std::numbers::pi * x), 1.3);
    if (cut) {
        sample.cents += intensity * (shape.expressive ? 178.0 : 150.0);
        sample.gainA += intensity * (shape.expressive ? -7.0 : -5.7);
        sample.gainB += intensity;
    } else {
        sample.cents += intensity * (shape.expressive ? -148.0 : -118.0);
        sample.gainA += intensity * (shape.expressive ? -5.3 : -4.0);
        sample.gainB += intensity * (shape.expressive ? -4.7 : -3.5);
    }
}

void addScoop(const Shape& shape, double at, Sample& sample) {
    // A 400 ms note would allow 116 ms, but outside the slow dances the cap makes it 73 ms. The
    // note starts at full depth and is on pitch once `reach` has passed.
    const double reach = std::min(0.29 * shape.length, shape.slow ? 137.0 : 73.0);
    const double below = 1.0 - smooth(at / reach);
    sample.gainB -= 2.7 * below;
    sample.cents -= below * (shape.slow ? 51.0 : 36.0);
}

void addVibrato(const Shape& shape, double at, Sample& sample) {
    // Negative during the first 39% of the note; smooth turns that into depth 0, so no separate
    // test is needed.
    const double fromOnset = at - 0.39 * shape.length;
    // Runs between 0 and 1 and starts from 0, so the vibrato dips below the pitch and does not
    // rise above it.
    const double wave = (1.0 - std::cos(2.0 * std::numbers::pi * 5.15 * fromOnset / 1000.0)) / 2.0;
    // Fades in over 78 ms and is gone 30 ms before the note ends.
    const double depth =
        smooth(fromOnset / 78.0) * smooth((shape.length - at - 30.0) / 76.0) * std::pow(wave, 1.15);
    sample.cents -= 14.0 * depth;
    sample.gainA -= 0.55 * depth;
    sample.gainB -= 4.6 * depth;
}

Sample sampleAt(const Shape& shape, double at) {
    Sample sample;
    if (shape.expressive && shape.length > kSwellAboveMilliseconds) addSwell(shape, at, sample);
    for (const Gesture& gesture : shape.gestures) addGesture(shape, gesture, at, sample);
    if (shape.scoop) addScoop(shape, at, sample);
    if (shape.vibrato) addVibrato(shape, at, sample);
    return sample;
}

// Eight steps to a decibel: -7 dB gives 8. The limits 0 and 127 correspond to -8 and +7.875 dB.
int gainFor(double decibels) { return roundedWithin(decibels * 8.0 + kGainCentre, 0, 127); }

}  // namespace

double smooth(double x) {
    const double c = std::clamp(x, 0.0, 1.0);
    return c * c * (3.0 - 2.0 * c);
}

std::vector<MidiPerformanceEvent> whistleFingerExpression(const WhistleFingerNote& note) {
    const std::int64_t length = note.endMilliseconds - note.startMilliseconds;
    // Also turns away zero and negative lengths, which shapeOf and the division by the length
    // could not handle.
    if (length < kShortestMilliseconds) return {};
    const Shape shape = shapeOf(note);

    std::vector<MidiPerformanceEvent> events;
    int lastBend = pitchBendCentre;
    // The gains are taken to stand at 64 when the note begins, so nothing is sent until they leave
    // it. Each contribution is back to zero at the note's end, which returns them to 64 for the
    // next note.
    int lastGainA = kGainCentre;
    int lastGainB = kGainCentre;
    // The last step is shortened to land on the end: a 50 ms note is sampled at 48 and then 50.
    for (std::int64_t at = 0;; at = std::min(at + kStepMilliseconds, length)) {
        const Sample sample = sampleAt(shape, static_cast<double>(at));
        const int bend = pitchBendForCents(sample.cents);
        const int gainA = gainFor(sample.gainA);
        const int gainB = gainFor(sample.gainB);
        const std::int64_t time = note.startMilliseconds + at;
        if (at == 0 || bend != lastBend) {
            events.emplace_back(time, MidiPerformanceEventType::pitchBend, note.channel, 0, bend);
        }
        if (gainA != lastGainA) {
            events.emplace_back(time, MidiPerformanceEventType::controlChange, note.channel, kGainA,
                                gainA);
        }
        if (gainB != lastGainB) {
            events.emplace_back(time, MidiPerformanceEventType::controlChange, note.channel, kGainB,
                                gainB);
        }
        lastBend = bend;
        lastGainA = gainA;
        lastGainB = gainB;
        // `at` stays at `length` from here on, so the loop has to be left by hand.
        if (at == length) break;
    }
    return events;
}

}  // namespace reelvane::melody
