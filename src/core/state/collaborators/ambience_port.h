// What the application state needs of the player's room ambience.
#pragma once

namespace reelvane::state {

/// The ambience the player plays under the music.
enum class PlayerAmbience { off, small, large };

/// The room-ambience player, fed only from the state's notifications.
class AmbiencePort {
public:
    virtual ~AmbiencePort() = default;
    /// What to play; the player itself ignores repeats with a gain within 0.0001.
    virtual void update(PlayerAmbience ambience, bool active, double endingGain) = 0;
    virtual void dispose() = 0;
};

/// 1.0 while the music plays, then falling linearly to 0.0 between the end of the music and
/// the end of the take; 1.0 when the music end is below 1 or not before the take's end.
double ambienceEndingGain(double musicEndMs, double takeEndMs, double positionMs);

}  // namespace reelvane::state
