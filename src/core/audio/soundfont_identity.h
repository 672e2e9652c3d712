// What the built-in SoundFont's logical programs are.
#pragma once

namespace reelvane::audio {

class SoundfontIdentity {
public:
    SoundfontIdentity() = delete;

    /// True for the fiddle's voices: 110, its connected-bow voice 410 and its up-bow lanes
    /// 411 and 412.
    static bool isFiddleVoice(int program);
};

}  // namespace reelvane::audio
