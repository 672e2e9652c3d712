// The application's asset bundle: archived assets from the resource archive beside the
// program, every other key from the plain asset folder.
#pragma once

#include "core/platform/asset_bundle.h"

#include <QHash>
#include <QMutex>

#include <memory>

namespace reelvane::platform {
class ResourceArchive;
}

namespace reelvane::app {

/// Serves each key beginning with "assets/" that the resource archive's index lists from the
/// archive, and every other key from the fallback bundle. The archive's index is read once, at
/// the first "assets/" key, and its failure is kept: after a bad index every "assets/" read
/// fails. Entry reads run on a worker thread and reopen the archive each time; text reads are
/// cached per key.
class DesktopResourceBundle : public platform::AssetBundle {
public:
    DesktopResourceBundle(QString archivePath, std::shared_ptr<platform::AssetBundle> fallback);
    ~DesktopResourceBundle() override;

    QFuture<QByteArray> load(const QString& key) override;
    /// As the base, but the first read of a key is kept and answers every later read of it.
    QFuture<QString> loadString(const QString& key) override;

    /// The archive beside the program: "<executable folder>/data/canvas_assets/assets/
    /// resources/reelvane.rvres", or "assets/resources/reelvane.rvres" (relative) under the
    /// toolkit's headless host "canvas_tester".
    static QString defaultArchive(const QString& executablePath);
    /// The plain asset folder beside the program: "<executable folder>/data/canvas_assets".
    static QString defaultAssetFolder(const QString& executablePath);

private:
    std::shared_ptr<const platform::ResourceArchive> archive_;
    std::shared_ptr<platform::AssetBundle> fallback_;
    QMutex textMutex_;
    QHash<QString, QFuture<QString>> texts_;
};

/// The process-wide bundle, created at first use for the running program's archive and asset
/// folder. Needs a QCoreApplication (for the program's path).
DesktopResourceBundle& rootBundle();

}  // namespace reelvane::app
