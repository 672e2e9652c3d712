// The platform task runner of the desktop program: tasks run on the Qt main thread.
#pragma once

#include <functional>
#include <memory>

#include "channels/task_runner.h"
#include "core/concurrency/call_receiver.h"

namespace reelvane::concurrency {

/// Posts tasks to the thread it was created on (the main thread when created there),
/// through the Qt event loop, in posting order. `postTask` may be called from any thread
/// while the runner exists. Tasks still queued when the runner is destroyed are dropped
/// without running.
class QtTaskRunner : public channels::TaskRunner {
public:
    QtTaskRunner();
    ~QtTaskRunner() override;

    QtTaskRunner(const QtTaskRunner&) = delete;
    QtTaskRunner& operator=(const QtTaskRunner&) = delete;

    void postTask(std::function<void()> task) override;

private:
    std::unique_ptr<CallReceiver> receiver_;
};

}  // namespace reelvane::concurrency
