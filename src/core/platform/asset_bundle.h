// The asset bundle interface: read-only assets looked up by key, answered asynchronously.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

namespace reelvane::platform {

/// Where the program's read-only assets come from. Readers (catalogue, data sets, score maps,
/// SoundFont, fonts) depend on this interface only, so tests can hand them a bundle of their own.
class AssetBundle {
public:
    virtual ~AssetBundle() = default;

    /// The asset's exact bytes; the future fails when the asset is missing or unreadable.
    virtual QFuture<QByteArray> load(const QString& key) = 0;

    /// The asset decoded as strict UTF-8 (a leading byte-order mark is kept as U+FEFF);
    /// malformed UTF-8 fails with FormatException.
    virtual QFuture<QString> loadString(const QString& key);

    /// Strict UTF-8 decoding as `loadString` does it.
    static QString decodeUtf8(const QByteArray& bytes, const QString& key);
};

}  // namespace reelvane::platform
