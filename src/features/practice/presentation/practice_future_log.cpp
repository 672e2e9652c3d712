// Logging of the practice screens' unawaited futures.
#include "features/practice/presentation/practice_future_log.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace reelvane::practice {

// Attaches a continuation to a future nobody waits for, which turns a failure into a log line and
// then runs the optional callback.
void followPracticeFuture(QObject* context, QFuture<void> future, const QString& what,
                          std::function<void()> after) {
    QPointer<QObject> guard(context);
    future.then(context, [guard, what, after = std::move(after)](QFuture<void> done) {
        try {
            // The future is already finished here, so this does not block; it is the call that
            // rethrows a stored exception.
            done.waitForFinished();
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("ReelVane practice %1 failed: %2")
                                        .arg(what, QString::fromUtf8(error.what()));
        } catch (...) {
            qWarning().noquote()
                << QStringLiteral("ReelVane practice %1 failed: unknown error").arg(what);
        }
        // Standing after the try block, the callback runs on success and failure alike.
        if (guard && after) after();
    });
}

}  // namespace reelvane::practice
