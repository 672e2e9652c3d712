#include "core/concurrency/qt_task_runner.h"

#include <utility>

namespace reelvane::concurrency {

QtTaskRunner::QtTaskRunner() : receiver_(std::make_unique<CallReceiver>()) {}

QtTaskRunner::~QtTaskRunner() = default;

void QtTaskRunner::postTask(std::function<void()> task) {
    // Queued calls to one receiver run in posting order; deleting the receiver discards the
    // ones still waiting.
    receiver_->post(std::move(task));
}

}  // namespace reelvane::concurrency
