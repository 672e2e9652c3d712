/*
 * Answers each request with an already finished future, so a caller chaining on it goes on without
 * waiting; the arguments of an update are ignored.
 */
#include "core/platform/now_playing_bridge.h"

namespace reelvane::platform {

QFuture<void> NowPlayingBridge::update(const std::optional<QString>&,
                                       std::optional<playback::PlaybackStatus>) {
    return QtFuture::makeReadyFuture();
}

QFuture<void> NowPlayingBridge::clear() { return QtFuture::makeReadyFuture(); }

QFuture<void> NowPlayingBridge::dispose() { return QtFuture::makeReadyFuture(); }

}  // namespace reelvane::platform
