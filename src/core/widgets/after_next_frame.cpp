#include "core/widgets/after_next_frame.h"

#include <QMetaObject>
#include <QObject>

namespace reelvane::widgets {

void afterNextFrame(QObject* guard, std::function<void()> work) {
    if (guard == nullptr || !work) return;
    // A queued call is posted after the update request that an earlier update() posted, so it
    // runs once that frame is painted; Qt drops calls queued to an object that is deleted.
    QMetaObject::invokeMethod(guard, std::move(work), Qt::QueuedConnection);
}

}  // namespace reelvane::widgets
