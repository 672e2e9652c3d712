// Loading of packed assets: the bytes from the asset source, the decoding on a worker.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "core/concurrency/background.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::library {

/// Where asset bytes come from: the application's asset bundle, or a test's own table.
/// The future fails when the asset is missing or unreadable.
using AssetBytesSource = std::function<QFuture<QByteArray>(const QString& key)>;

/// The bundle's `load` as a byte source; the bundle must outlive every use of the source.
AssetBytesSource assetBytesOf(platform::AssetBundle& bundle);

/// Reads the asset's bytes through `source`, then runs `decode` over them through `executor`.
/// The future carries the decoded value, or the error of the read or the decoding.
template <class T>
QFuture<T> loadPackedAsset(const AssetBytesSource& source, concurrency::Executor& executor,
                           const QString& key, std::function<T(const QByteArray&)> decode) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> result = promise->future();
    promise->start();
    const auto fail = [promise](std::exception_ptr error) {
        promise->setException(std::move(error));
        promise->finish();
    };
    QFuture<QByteArray> bytes;
    try {
        bytes = source(key);
    } catch (...) {
        fail(std::current_exception());
        return result;
    }
    bytes
        .then(QtFuture::Launch::Sync,
              [promise, fail, &executor, decode = std::move(decode)](QFuture<QByteArray> read) {
                  QByteArray data;
                  try {
                      data = read.result();
                  } catch (...) {
                      fail(std::current_exception());
                      return;
                  }
                  concurrency::runInBackground(executor, decode, std::move(data))
                      .then(QtFuture::Launch::Sync, [promise](QFuture<T> decoded) {
                          try {
                              promise->addResult(decoded.result());
                          } catch (...) {
                              promise->setException(std::current_exception());
                          }
                          promise->finish();
                      });
              })
        .onCanceled([fail, key] {
            fail(std::make_exception_ptr(StateError("Unable to load asset: " + key.toStdString())));
        });
    return result;
}

/// The packed JSON asset at `key`: gunzipped, strict UTF-8, parsed with the members in file
/// order, required to be an object. Decoding runs through `executor`.
QFuture<json::Json> loadPackedJsonAsset(const AssetBytesSource& source,
                                        concurrency::Executor& executor, const QString& key);

}  // namespace reelvane::library
