// The player's room ambience as the application state drives it.
#pragma once

#include <memory>

#include "core/state/collaborators/ambience_port.h"

namespace reelvane::playback {
class PlayerAmbienceController;
}

namespace reelvane::state {

/// Feeds the state's notifications to the ambience player. The player's own dispose fades out
/// and lets its queued work finish; this port keeps the player alive until that has ended, so
/// the state may drop the port as soon as it has called `dispose`.
class PlayerAmbiencePort : public AmbiencePort {
public:
    explicit PlayerAmbiencePort(std::shared_ptr<playback::PlayerAmbienceController> player);

    void update(PlayerAmbience ambience, bool active, double endingGain) override;
    void dispose() override;

private:
    std::shared_ptr<playback::PlayerAmbienceController> player_;
};

}  // namespace reelvane::state
