// Work a screen starts by itself (a sheet, a scroll to an item) runs just after the next frame.
#pragma once

#include <functional>

class QObject;

namespace reelvane::widgets {

/// Queues `work` behind the window's pending update, on the event loop of `guard`'s thread;
/// it is dropped when `guard` is gone by then. The work tests its conditions again itself.
void afterNextFrame(QObject* guard, std::function<void()> work);

}  // namespace reelvane::widgets
