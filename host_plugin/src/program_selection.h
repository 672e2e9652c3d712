// Program changes that skip a program the channel already plays.
#pragma once

#include <fluidsynth/types.h>

namespace reelvane::host {

/// Selects SoundFont `sfId`, `bank` and `program` on `channel` unless FluidSynth reports that
/// the channel already plays exactly that; answers whether it selected. Reselecting is not
/// free, and the playback engine sends the full set-up before every take.
bool SelectProgramIfChanged(fluid_synth_t* synth, int channel, int sfId, int bank, int program);

}  // namespace reelvane::host
