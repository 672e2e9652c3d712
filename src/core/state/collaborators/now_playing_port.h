// What the application state needs of the operating system's now-playing display.
#pragma once

namespace reelvane::state {

/// The now-playing bridge; on the desktop every call completes at once.
class NowPlayingPort {
public:
    virtual ~NowPlayingPort() = default;
    virtual void dispose() = 0;
};

}  // namespace reelvane::state
