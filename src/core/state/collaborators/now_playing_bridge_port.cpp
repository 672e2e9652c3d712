#include "core/state/collaborators/now_playing_bridge_port.h"

namespace reelvane::state {

void NowPlayingBridgePort::dispose() { bridge_.dispose(); }

}  // namespace reelvane::state
