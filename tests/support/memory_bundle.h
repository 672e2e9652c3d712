// Test helper: an asset bundle held in memory that counts its loads.
#pragma once

#include "core/foundation/errors.h"
#include "core/platform/asset_bundle.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>

#include <exception>

namespace reelvane::testing {

/// Assets by key; a missing key fails its load with StateError. Counts the loads.
class MemoryBundle : public platform::AssetBundle {
public:
    QFuture<QByteArray> load(const QString& key) override {
        ++loads;
        QPromise<QByteArray> promise;
        promise.start();
        if (assets.contains(key)) {
            promise.addResult(assets.value(key));
        } else {
            promise.setException(
                std::make_exception_ptr(StateError("missing " + key.toStdString())));
        }
        promise.finish();
        return promise.future();
    }
    QHash<QString, QByteArray> assets;
    int loads = 0;
};

}  // namespace reelvane::testing
