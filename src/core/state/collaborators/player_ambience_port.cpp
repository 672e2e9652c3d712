/*
 * Forwards ambience updates to the player until disposal, then hands this port's reference to the
 * continuation of the player's own dispose.
 */
#include "core/state/collaborators/player_ambience_port.h"

#include <QFuture>

#include <utility>

#include "core/playback/player_ambience_controller.h"

namespace reelvane::state {

PlayerAmbiencePort::PlayerAmbiencePort(std::shared_ptr<playback::PlayerAmbienceController> player)
    : player_(std::move(player)) {}

void PlayerAmbiencePort::update(PlayerAmbience ambience, bool active, double endingGain) {
    if (player_) player_->update(ambience, active, endingGain);
}

void PlayerAmbiencePort::dispose() {
    if (!player_) return;
    // Moving empties `player_`, so a later update does nothing and a second dispose returns at
    // once.
    std::shared_ptr<playback::PlayerAmbienceController> player = std::move(player_);
    QFuture<void> finished = player->dispose();
    // The continuation holds the last reference until the player has released its voices.
    finished.then(QtFuture::Launch::Sync, [player](QFuture<void>) {});
}

}  // namespace reelvane::state
