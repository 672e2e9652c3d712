// The practice side of playback.
#pragma once

#include <QFuture>

#include <functional>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "core/state/state_enums.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

/// Which scene owns playback, the writer of the practice workspace and the stored workspace
/// waiting to be applied.
class PracticeSession {
public:
    /// The set a fresh state practises: "周五练习" without entries, whistle and guitar.
    static set_builder::TradSet initialPracticeSet();

    MainMode mainMode = MainMode::practice;
    /// The current practice set.
    set_builder::TradSet practiceSet = initialPracticeSet();
    /// The practice workspace record read at start-up; applied once the library is loaded.
    std::shared_ptr<const nlohmann::ordered_json> pendingWorkspace;
    /// Writes the practice workspace at the end of the full write; none writes nothing.
    std::function<QFuture<void>()> workspaceWriter;
};

}  // namespace reelvane::state
