// The operating system's now-playing bridge behind the port the application state drives.
#pragma once

#include "core/platform/now_playing_bridge.h"
#include "core/state/collaborators/now_playing_port.h"

namespace reelvane::state {

/// Hands the state's calls to `platform::NowPlayingBridge`.
class NowPlayingBridgePort : public NowPlayingPort {
public:
    void publish(const std::optional<QString>& title,
                 std::optional<playback::PlaybackStatus> status) override;
    void dispose() override;

private:
    platform::NowPlayingBridge bridge_;
};

}  // namespace reelvane::state
