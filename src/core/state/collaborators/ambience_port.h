// What the application state needs of the player's room ambience.
#pragma once

#include "core/playback/player_ambience.h"

namespace reelvane::state {

/// The ambience the player plays under the music.
using playback::PlayerAmbience;

/// The room-ambience player, fed only from the state's notifications.
class AmbiencePort {
public:
    virtual ~AmbiencePort() = default;
    /// What to play; the player itself ignores repeats with a gain within 0.0001.
    virtual void update(PlayerAmbience ambience, bool active, double endingGain) = 0;
    virtual void dispose() = 0;
};

using playback::ambienceEndingGain;

}  // namespace reelvane::state
