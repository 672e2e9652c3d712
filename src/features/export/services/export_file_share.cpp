// Sharing a generated export file through a temporary folder.
#include "features/export/services/export_file_share.h"

#include "core/concurrency/ui_task.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/errors.h"
#include "core/foundation/write_failure.h"
#include "core/platform/share_platform.h"
#include "features/export/domain/export_file_names.h"

#include <QDir>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <string>

namespace reelvane::exports {

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    files::AtomicFile file(path);
    // The steps short-circuit: a failed open or write skips the commit, and the error is then read
    // from the same file object.
    if (file.open() && file.write(bytes) && file.commit()) return;
    // A cause the user can act on (a full disk …) in the program's words; never the path.
    const QString cause = files::writeFailureMessage(file.errorNumber());
    if (!cause.isEmpty()) throw StateError(cause.toStdString());
    throw StateError("Could not write the export file: " + file.errorString().toStdString());
}

// Takes its arguments by value because the coroutine runs on after shareExportFile has returned.
// The folder object lives in the coroutine too, so the file is still there while the platform
// shares it.
concurrency::UiTask<void> share(QByteArray bytes, QString fileName, QString mimeType,
                                std::optional<QRect> origin) {
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QString::fromLatin1(kExportFolderTemplate)));
    if (!folder.isValid()) {
        throw StateError("Could not create a temporary folder: " +
                         folder.errorString().toStdString());
    }
    // The failure is held back rather than thrown at once, so that success and failure both pass
    // through folder.remove() before the future ends.
    std::exception_ptr failure;
    try {
        const QString path = folder.filePath(safeFittedFileName(fileName));
        writeFile(path, bytes);
        platform::ShareRequest request;
        request.files = {platform::ShareFile{path, mimeType}};
        request.origin = origin;
        const QFuture<platform::ShareResult> sharing =
            platform::SharePlatform::instance().share(request);
        const platform::ShareResult shared = co_await sharing;
        // Only `unavailable` is turned into an error here; other results, a dismissed dialog among
        // them, end normally.
        if (shared.status == platform::ShareResult::Status::unavailable)
            throw StateError("No way to save files is available.");
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come after the wait above: removing the folder earlier would take the file away during
    // the share.
    folder.remove();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

QFuture<void> shareExportFile(QByteArray bytes, QString fileName, QString mimeType,
                              std::optional<QRect> origin) {
    return share(std::move(bytes), std::move(fileName), std::move(mimeType), origin).future();
}

}  // namespace reelvane::exports
