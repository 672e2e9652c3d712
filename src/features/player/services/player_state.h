// The player's state as the application state holds it.
#pragma once

namespace reelvane::player {

/// Whether the player owns playback.
class PlayerState {
public:
    bool playerActive = false;
};

}  // namespace reelvane::player
