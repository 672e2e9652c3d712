/*
 * Turns bytes into digests; text is brought to UTF-8 first, so SHA-256 always works on bytes.
 */
#include "core/foundation/hashes.h"

#include <QCryptographicHash>

namespace reelvane::hashes {

QString sha256Hex(QByteArrayView bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString sha256HexOfText(QStringView text) { return sha256Hex(text.toUtf8()); }

std::uint32_t fnv1a32Bytes(QByteArrayView bytes) {
    std::uint32_t hash = 0x811C9DC5u;
    for (const char byte : bytes) {
        // Without the cast, bytes from 0x80 up would sign-extend where char is signed.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace reelvane::hashes
