/*
 * Asks the synthesizer for the channel's current program and selects the wanted one only if sound
 * font, bank or program differs.
 */
#include "program_selection.h"

#include <fluidsynth.h>

namespace reelvane::host {

bool SelectProgramIfChanged(fluid_synth_t* synth, int channel, int sfId, int bank, int program) {
    int currentSfId = 0;
    int currentBank = 0;
    int currentProgram = 0;
    const bool known = fluid_synth_get_program(synth, channel, &currentSfId, &currentBank,
                                               &currentProgram) == FLUID_OK;
    // Without the check of known, a failed query would leave zeros that could match a request for
    // 0, 0, 0.
    if (known && currentSfId == sfId && currentBank == bank && currentProgram == program) {
        return false;
    }
    fluid_synth_program_select(synth, channel, sfId, bank, program);
    return true;
}

}  // namespace reelvane::host
