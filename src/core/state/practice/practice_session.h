// The practice side of playback; App state VII adds the queue, the relay and the workspace.
#pragma once

#include <QFuture>

#include <functional>

#include "core/state/state_enums.h"

namespace reelvane::state {

/// Which scene owns playback, and the writer of the practice workspace.
class PracticeSession {
public:
    MainMode mainMode = MainMode::practice;
    /// Writes the practice workspace at the end of the full write; none writes nothing.
    std::function<QFuture<void>()> workspaceWriter;
};

}  // namespace reelvane::state
