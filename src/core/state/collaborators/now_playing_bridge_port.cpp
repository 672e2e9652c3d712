/*
 * Passes the title, status and disposal straight on to the platform bridge that the port owns by
 * value.
 */
#include "core/state/collaborators/now_playing_bridge_port.h"

namespace reelvane::state {

void NowPlayingBridgePort::publish(const std::optional<QString>& title,
                                   std::optional<playback::PlaybackStatus> status) {
    bridge_.update(title, status);
}

void NowPlayingBridgePort::dispose() { bridge_.dispose(); }

}  // namespace reelvane::state
