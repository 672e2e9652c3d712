/*
 * Builds text loading on top of `load`, decoding the bytes once they arrive.
 */
#include "core/platform/asset_bundle.h"

#include <QStringDecoder>

#include "core/foundation/errors.h"

namespace reelvane::platform {

QFuture<QString> AssetBundle::loadString(const QString& key) {
    // The key is captured by copy because the caller's string may be gone by then.
    return load(key).then([key](const QByteArray& bytes) { return decodeUtf8(bytes, key); });
}

QString AssetBundle::decodeUtf8(const QByteArray& bytes, const QString& key) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Malformed bytes do not stop decoding; they only set this flag.
    if (decoder.hasError()) {
        throw FormatException("Invalid UTF-8 in asset " + key.toStdString());
    }
    return text;
}

}  // namespace reelvane::platform
