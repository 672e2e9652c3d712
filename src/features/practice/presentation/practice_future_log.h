// What the practice screens do with the futures they start and do not wait for.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>

namespace reelvane::practice {

/// Runs `after` on `context`'s thread once `future` completes (also after a failure) while
/// `context` lives; a failure is logged as one line "ReelVane practice <what> failed: …" and
/// never thrown on.
void followPracticeFuture(QObject* context, QFuture<void> future, const QString& what,
                          std::function<void()> after = {});

}  // namespace reelvane::practice
