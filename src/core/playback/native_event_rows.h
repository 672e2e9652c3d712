// Scheduled-event rows, the one timed-event format between the application and the plug-in:
// [time, kind, channel, data 1, data 2], a live note-on optionally followed by the fade-in
// length and the channels to fade in. Live batches count the time from the batch position, an
// offline render from the start of the render.
#pragma once

#include <cstdint>
#include <vector>

#include "core/arrangement/midi_performance_event.h"
#include "core/playback/synth_channel_arguments.h"

namespace reelvane::playback {

/// The kind entry (index 1) of a row.
enum class NativeEventKind : std::int32_t {
    noteOff = 0,
    noteOn = 1,
    controlChange = 2,
    pitchBend = 3,
    stageSway = 4,
};

/// The fade-in length a live note-on carries before its channels.
inline constexpr std::int32_t liveFadeInMilliseconds = 45;

/// The kind code of a performance event: control change 2, pitch bend 3, stage sway 4.
NativeEventKind nativeEventKind(arrangement::MidiPerformanceEventType type);

/// The rows in sending order: by delta; at equal deltas note-offs, then controllers, bends and
/// sway, then note-ons, equals in input order. A note-on already past (delta below 0) whose
/// key is also released in the batch at or before now is dropped; every kept delta is raised
/// to at least 0. Every other entry, the fade suffix included, is kept as it is. Pure.
std::vector<SynthEventRow> prepareNativeMidiBatch(const std::vector<SynthEventRow>& rows);

}  // namespace reelvane::playback
