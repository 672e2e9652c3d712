// Turns one timed event into a FluidSynth call or a change of mixer state; the one path for
// notes and controllers played at once, scheduled or exported.
#pragma once

#include <cstdint>

#include <fluidsynth/types.h>

namespace reelvane::host {

struct MixerState;

/// Name of the preset whose velocities follow the accordion curve.
inline constexpr const char* kAccordionPresetName = "PRESET Button Accor";

/// Applies an event of the scheduled types (0 note off, 1 note on, 2 controller, 3 pitch
/// bend, 4 stage sway) to `synth` and `mixer`. Controllers 91, 102 and 103 change the mixer
/// instead of FluidSynth. Nothing happens without a synthesizer or for a channel outside
/// 0..16. Takes no lock: the caller holds whatever guards `mixer`. Allocates nothing.
void ApplyEvent(fluid_synth_t* synth, std::int32_t type, std::int32_t channel, std::int32_t data1,
                std::int32_t data2, MixerState& mixer);

/// The part of an event that only the mixer carries out: controllers 91 (reverb send), 102
/// (host level) and 103 (host shelf) and stage sway, on channels 0..16. Answers whether the
/// event was one of them; any other event changes nothing here. Allocates nothing.
bool ApplyMixerEvent(std::int32_t type, std::int32_t channel, std::int32_t data1,
                     std::int32_t data2, MixerState& mixer);

/// Opens FluidSynth's reverb send fully on channels 0..16 of a new synthesizer, so that the
/// mixer alone decides how much reverb each group gets.
void PrimeReverbSends(fluid_synth_t* synth);

namespace detail {

/// Note-on velocity on the accordion preset: 0 stays 0 (a note end), 1..127 follow
/// 127 x (v / 127)^2.5 rounded, never below 1.
std::int32_t AccordionVelocity(std::int32_t velocity);

/// Gain of a host gain controller value (0..127, 64 unity), 1/8 dB per step.
float HostGainControllerTarget(std::int32_t value);

}  // namespace detail

}  // namespace reelvane::host
