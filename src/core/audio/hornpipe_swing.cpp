// Beat splits of the hornpipe swing settings.
#include "core/audio/hornpipe_swing.h"

namespace reelvane::audio {

double hornpipeSwingSplit(HornpipeSwing swing) {
    switch (swing) {
        case HornpipeSwing::straight:
            return 0.5;
        case HornpipeSwing::twoThirds:
            return 2.0 / 3.0;
        case HornpipeSwing::threeQuarters:
            break;
    }
    return 0.75;
}

}  // namespace reelvane::audio
