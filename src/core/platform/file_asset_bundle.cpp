/*
 * Reads the asset's whole file on the calling thread, so the future handed back is already
 * finished, holding either the bytes or the error.
 */
#include "core/platform/file_asset_bundle.h"

#include <QDir>
#include <QFile>
#include <QPromise>

#include "core/foundation/errors.h"

namespace reelvane::platform {

FileAssetBundle::FileAssetBundle(QString folder) : folder_(std::move(folder)) {}

QFuture<QByteArray> FileAssetBundle::load(const QString& key) {
    QPromise<QByteArray> promise;
    QFuture<QByteArray> future = promise.future();
    promise.start();
    QFile file(QDir(folder_).filePath(key));
    if (file.open(QIODevice::ReadOnly)) {
        promise.addResult(file.readAll());
    } else {
        promise.setException(
            std::make_exception_ptr(StateError("Unable to load asset: " + key.toStdString())));
    }
    // Comes after the result or exception, since a finished promise takes neither.
    promise.finish();
    return future;
}

}  // namespace reelvane::platform
