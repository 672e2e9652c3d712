// Posting work to one thread, in order: the platform thread of the plug-in interface.
#pragma once

#include <functional>

namespace reelvane::channels {

/// Runs posted tasks one at a time on its thread, in the order they were posted.
/// `postTask` may be called from any thread.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void postTask(std::function<void()> task) = 0;
};

}  // namespace reelvane::channels
