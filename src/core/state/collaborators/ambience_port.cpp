/*
 * Fades the ambience linearly from the music's end to the take's end, at full gain when there is
 * no such tail.
 */
#include "core/state/collaborators/ambience_port.h"

#include <algorithm>

namespace reelvane::state {

double ambienceEndingGain(double musicEndMs, double takeEndMs, double positionMs) {
    if (musicEndMs < 1.0 || musicEndMs >= takeEndMs) return 1.0;
    // With the music ending at 8000 and the take at 10000, position 9000 gives 0.5; the clamp
    // holds 1 before the music ends and 0 after the take.
    return std::clamp(1.0 - (positionMs - musicEndMs) / (takeEndMs - musicEndMs), 0.0, 1.0);
}

}  // namespace reelvane::state
