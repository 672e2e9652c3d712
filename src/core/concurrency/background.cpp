#include "core/concurrency/background.h"

#include <QThreadPool>

namespace reelvane::concurrency {

void ThreadPoolExecutor::execute(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

}  // namespace reelvane::concurrency
