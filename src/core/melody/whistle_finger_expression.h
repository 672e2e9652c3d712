// Draws one whistle note's breath swell, finger blips, scoop and finger vibrato as a pitch-bend
// and two channel-gain controller streams.
#pragma once

#include "core/arrangement/midi_performance_event.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace reelvane::melody {

/// One whistle note as the finger expression reads it; times in whole milliseconds.
struct WhistleFingerNote {
    int channel = 0;
    /// The tune's dance name, normalised ("reel", "slip jig", ...).
    QString dance = {};
    std::int64_t startMilliseconds = 0;
    std::int64_t endMilliseconds = 0;
    std::int64_t serial = 0;
    /// The note is the last of its phrase group.
    bool phraseEnd = false;
    /// The note's first key.
    int pitch = 0;
    /// Whether ornament gestures are played at all.
    bool ornaments = true;
    /// "cut", "tap", "roll", "slide", ... or none.
    std::optional<QString> technique = {};
};

/// Smoothstep of x clamped to 0..1.
double smooth(double x);

/// The note's expression sampled every 4 ms from its start up to exactly its end, in time
/// order: a pitch bend (at the start, then on change) and CC 102 and CC 103 gains (on change,
/// 64 = 0 dB, 1/8 dB a step) on the note's channel. Nothing for a note shorter than 45 ms.
/// Reel notes shorter than 350 ms get narrower gestures and no swell, scoop or vibrato.
std::vector<arrangement::MidiPerformanceEvent> whistleFingerExpression(
    const WhistleFingerNote& note);

}  // namespace reelvane::melody
