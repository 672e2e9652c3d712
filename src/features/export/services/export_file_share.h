// Hands a generated export file to the platform's share facility (on the desktop, its save
// dialog) through a temporary folder that never outlives the share.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QRect>
#include <QString>

#include <optional>

namespace reelvane::exports {

/// The template of the temporary folders, under `QDir::tempPath()`.
inline constexpr const char* kExportFolderTemplate = "reelvane-score-export-XXXXXX";

/// Writes `bytes` (flushed to disk) into a new folder from `kExportFolderTemplate` under the
/// name `fileName` made safe and cut to 255 UTF-8 bytes, shares that one file with `mimeType`
/// through `platform::SharePlatform::instance()` anchored at `origin`, and removes the folder
/// once the share has ended, on every path. A dismissed save dialog completes normally; a
/// folder or file that cannot be written, a platform without a way to share and a refused
/// share fail the future.
QFuture<void> shareExportFile(QByteArray bytes, QString fileName, QString mimeType,
                              std::optional<QRect> origin);

}  // namespace reelvane::exports
