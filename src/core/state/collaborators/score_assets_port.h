// What the application state needs of the score-asset loader.
#pragma once

namespace reelvane::state {

/// The score-asset loader as the state drives it.
class ScoreAssetsPort {
public:
    virtual ~ScoreAssetsPort() = default;
    /// Forgets the single request in flight, so its answer is dropped.
    virtual void forgetInFlightRequest() = 0;
};

}  // namespace reelvane::state
