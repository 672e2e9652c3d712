#include "core/concurrency/background.h"

#include <QThreadPool>

namespace reelvane::concurrency {

void ThreadPoolExecutor::execute(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

ThreadPoolExecutor& threadPoolExecutor() {
    static ThreadPoolExecutor executor;
    return executor;
}

}  // namespace reelvane::concurrency
