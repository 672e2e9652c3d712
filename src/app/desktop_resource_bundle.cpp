/*
 * Finds an asset by key in the archive, or in the fallback bundle when the key is not an archive
 * key or the archive has no such entry. Text reads first pass a mutex-guarded table of futures, so
 * callers can share a read that is still running.
 */
#include "app/desktop_resource_bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/concurrency/background.h"
#include "core/platform/file_asset_bundle.h"
#include "core/platform/resource_archive.h"

namespace reelvane::app {
namespace {

QString executableFolder(const QString& executablePath) {
    return QFileInfo(executablePath).absolutePath();
}

}  // namespace

DesktopResourceBundle::DesktopResourceBundle(QString archivePath,
                                             std::shared_ptr<platform::AssetBundle> fallback)
    : archive_(std::make_shared<platform::ResourceArchive>(std::move(archivePath))),
      fallback_(std::move(fallback)) {}

DesktopResourceBundle::~DesktopResourceBundle() = default;

QFuture<QByteArray> DesktopResourceBundle::load(const QString& key) {
    if (!platform::ResourceArchive::isArchiveKey(key)) return fallback_->load(key);
    // The lambdas hold their own shared pointers and no `this`, so a running read survives the
    // bundle's destruction.
    std::shared_ptr<platform::AssetBundle> fallback = fallback_;
    return concurrency::runInBackground(concurrency::threadPoolExecutor(),
                                        [archive = archive_, key] { return archive->read(key); })
        .then([fallback, key](std::optional<QByteArray> bytes) {
            // An empty optional means the archive lacks the key. An exception from read() skips
            // this step, so a broken archive is reported and not hidden by the fallback. Both
            // branches return futures, which unwrap() flattens.
            if (bytes) return QtFuture::makeReadyFuture(std::move(*bytes));
            return fallback->load(key);
        })
        .unwrap();
}

QFuture<QString> DesktopResourceBundle::loadString(const QString& key) {
    // Held over lookup and insert, so two threads asking for one new key start a single read.
    QMutexLocker lock(&textMutex_);
    const auto found = texts_.constFind(key);
    if (found != texts_.constEnd()) return *found;
    // The qualified call is needed: a virtual one would re-enter this method and block on the
    // mutex already held.
    QFuture<QString> text = AssetBundle::loadString(key);
    texts_.insert(key, text);
    return text;
}

QString DesktopResourceBundle::defaultArchive(const QString& executablePath) {
    // The anchors match "canvas_tester" and "canvas_tester.exe" but not "canvas_tester2". The
    // relative path then depends on the working folder.
    static const QRegularExpression headlessHost(QStringLiteral("^canvas_tester(?:\\.exe)?$"));
    if (headlessHost.match(QFileInfo(executablePath).fileName()).hasMatch()) {
        return QStringLiteral("assets/resources/reelvane.rvres");
    }
    return QDir(defaultAssetFolder(executablePath))
        .filePath(QStringLiteral("assets/resources/reelvane.rvres"));
}

QString DesktopResourceBundle::defaultAssetFolder(const QString& executablePath) {
    return QDir(executableFolder(executablePath)).filePath(QStringLiteral("data/canvas_assets"));
}

DesktopResourceBundle& rootBundle() {
    // Built once, even with concurrent first calls, and kept until the process exits, so
    // non-owning pointers to it stay valid while the program runs.
    static DesktopResourceBundle bundle(
        DesktopResourceBundle::defaultArchive(QCoreApplication::applicationFilePath()),
        std::make_shared<platform::FileAssetBundle>(
            DesktopResourceBundle::defaultAssetFolder(QCoreApplication::applicationFilePath())));
    return bundle;
}

}  // namespace reelvane::app
