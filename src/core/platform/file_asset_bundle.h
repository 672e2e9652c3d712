// The plain asset folder: assets as files under one folder, the bundle's key as relative path.
#pragma once

#include "core/platform/asset_bundle.h"

namespace reelvane::platform {

/// Serves each key from the file of that relative path under a folder; the fallback for keys
/// that the resource archive does not hold.
class FileAssetBundle : public AssetBundle {
public:
    explicit FileAssetBundle(QString folder);

    const QString& folder() const { return folder_; }

    /// Reads the file at once; a missing or unreadable file fails the future with
    /// StateError "Unable to load asset: <key>".
    QFuture<QByteArray> load(const QString& key) override;

private:
    QString folder_;
};

}  // namespace reelvane::platform
