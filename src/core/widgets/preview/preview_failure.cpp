#include "core/widgets/preview/preview_failure.h"

#include <QObject>
#include <QString>
#include <QtDebug>

#include <exception>

namespace reelvane::widgets {

QString previewFailureReason(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

void logPreviewFailure(const QFuture<void>& future, QObject* context) {
    // The continuation takes the whole future and catches by itself: a failure handler chained
    // behind a context continuation can deadlock with a future completed on a worker.
    const auto log = [](QFuture<void> finished) {
        try {
            finished.waitForFinished();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("ReelVane preview failed: %1")
                                        .arg(previewFailureReason(std::current_exception()));
        }
    };
    if (context != nullptr) {
        QFuture<void>(future).then(context, log);
    } else {
        QFuture<void>(future).then(log);
    }
}

}  // namespace reelvane::widgets
