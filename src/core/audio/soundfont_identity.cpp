#include "core/audio/soundfont_identity.h"

namespace reelvane::audio {

bool SoundfontIdentity::isFiddleVoice(int program) {
    return program == 110 || program == 410 || program == 411 || program == 412;
}

}  // namespace reelvane::audio
