// Validation and clamping of pulse rates, scales and meters.
#include "core/audio/tempo_policy.h"

#include "core/audio/musical_context.h"
#include "core/foundation/errors.h"
#include "core/foundation/text.h"

#include <algorithm>
#include <cmath>

namespace reelvane::audio {

using text::trim;
namespace {

// Checks tempo numbers and brings them into range, and turns meter text into a pulse length. The
// clamping methods validate first, so zero, negative, infinite and NaN input throws instead of
// being clamped to a limit. The two playable tests answer false for such input and do not throw.
// Nothing is stored between calls.
bool isFinitePositive(double value) { return std::isfinite(value) && value > 0.0; }

double requireFinitePositive(double value, const char* message) {
    if (!isFinitePositive(value)) throw FormatException(message);
    return value;
}

}  // namespace

bool TempoPolicy::isJigReferencePolicy(QStringView policyId) {
    return policyId == jigReferencePolicy || policyId == jigReferencePolicyAlias;
}

double TempoPolicy::normalizeSession(std::optional<double> bpm) {
    if (!bpm) return defaultSessionBpm;
    requireFinitePositive(*bpm, "Session BPM must be finite and positive.");
    return std::clamp(*bpm, minSessionBpm, maxSessionBpm);
}

double TempoPolicy::normalizeScale(double scale) {
    return std::clamp(validateScale(scale), minScale, maxScale);
}

double TempoPolicy::validateScale(double scale) {
    return requireFinitePositive(scale, "Tempo scale must be finite and positive.");
}

double TempoPolicy::validateDisplay(double bpm) {
    return requireFinitePositive(bpm, "Display BPM must be finite and positive.");
}

bool TempoPolicy::isPlayableScale(double scale) {
    return std::isfinite(scale) && scale >= minPlayableScale && scale <= maxPlayableScale;
}

bool TempoPolicy::isPlayableBpm(double bpm) {
    return std::isfinite(bpm) && bpm >= minPlayableBpm && bpm <= maxPlayableBpm;
}

double TempoPolicy::playableScale(double scale) {
    return std::clamp(validateScale(scale), minPlayableScale, maxPlayableScale);
}

double TempoPolicy::playableBpm(double bpm) {
    return std::clamp(validateDisplay(bpm), minPlayableBpm, maxPlayableBpm);
}

// The window moves with the base rate: a base of 120 allows 80 to 140, so 150 becomes 140. Only
// `bpm` is validated.
double TempoPolicy::normalizeDanceDisplay(double bpm, double baseBpm) {
    return std::clamp(validateDisplay(bpm), baseBpm - 40.0, baseBpm + 20.0);
}

std::optional<Meter> TempoPolicy::parseMeter(QStringView meterText) {
    const QString text = trim(meterText);
    if (text == u"C") return Meter{4, 4};
    if (text == u"C|") return Meter{2, 2};
    const std::optional<detail::MeterDigits> digits = detail::matchMeterDigits(text);
    // A match can still lack either number, so both are tested before they are dereferenced below.
    if (!digits || !digits->numerator || !digits->denominator) return std::nullopt;
    // Refusing zero here means that pulseFor passes only positive numbers on to MusicalContext.
    if (*digits->numerator < 1 || *digits->denominator < 1) return std::nullopt;
    return Meter{*digits->numerator, *digits->denominator};
}

double TempoPolicy::pulseFor(QStringView dance, QStringView meterText) {
    const std::optional<Meter> meter = parseMeter(meterText);
    // Unreadable meter text is not an error here; the pulse falls back to one quarter note.
    if (!meter) return 1.0;
    return MusicalContext::tempoPulseQuarters(dance, meter->numerator, meter->denominator);
}

}  // namespace reelvane::audio
