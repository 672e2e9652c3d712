/*
 * Runs a queue of tasks on one owned thread, with a single mutex guarding the queue and both
 * flags. Posting wakes the loop, which takes one task at a time and signals idle once the queue is
 * empty.
 */
#include "channels/thread_task_runner.h"

#include <utility>

namespace reelvane::channels {

ThreadTaskRunner::ThreadTaskRunner() : thread_([this] { run(); }) {}

ThreadTaskRunner::~ThreadTaskRunner() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ThreadTaskRunner::postTask(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

bool ThreadTaskRunner::runsTasksOnCurrentThread() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void ThreadTaskRunner::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

void ThreadTaskRunner::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // Stopping ends the loop only when the queue is empty, so queued tasks still run.
        if (tasks_.empty()) {
            if (stopping_) return;
            continue;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // Set under the same lock as the pop, so waitUntilIdle can't mistake an empty queue for a
        // finished task.
        running_ = true;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A failing task must not end the thread that every later task needs.
        }
        // The task's captures are released before the runner counts as idle.
        task = nullptr;
        lock.lock();
        running_ = false;
        if (tasks_.empty()) idle_.notify_all();
    }
}

}  // namespace reelvane::channels
