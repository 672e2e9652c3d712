// A task runner with a thread of its own: the platform thread where no UI toolkit provides one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "channels/task_runner.h"

namespace reelvane::channels {

/// Runs posted tasks in order on one thread that it owns. Destruction runs the tasks still
/// queued, then joins the thread. A task that throws is dropped with its exception.
class ThreadTaskRunner : public TaskRunner {
public:
    ThreadTaskRunner();
    ~ThreadTaskRunner() override;

    ThreadTaskRunner(const ThreadTaskRunner&) = delete;
    ThreadTaskRunner& operator=(const ThreadTaskRunner&) = delete;

    void postTask(std::function<void()> task) override;

    /// True when called from a task of this runner.
    bool runsTasksOnCurrentThread() const;
    /// Blocks until every task posted so far (and any they posted meanwhile) has run. Must
    /// not be called from a task of this runner.
    void waitUntilIdle();

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace reelvane::channels
