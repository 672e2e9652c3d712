// The serial write chain: compound writes run one after another, never interleaved.
#pragma once

#include "core/concurrency/serial_task_queue.h"

namespace reelvane::state {

/// The state's writes run on the one serial task chain of the concurrency layer.
using PersistenceQueue = concurrency::SerialTaskQueue;
using concurrency::describeFailure;

}  // namespace reelvane::state
