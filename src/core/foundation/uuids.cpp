#include "core/foundation/uuids.h"

#include <QRandomGenerator>
#include <QUuid>
#include <array>

namespace reelvane::uuids {
namespace {

// 6ba7b811-9dad-11d1-80b4-00c04fd430c8, the URL namespace of RFC 4122.
const QUuid kUrlNamespace(0x6ba7b811, 0x9dad, 0x11d1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30,
                          0xc8);

QString compactHex(const QUuid& uuid) { return QString::fromLatin1(uuid.toRfc4122().toHex()); }

}  // namespace

QString v4() {
    // QUuid::createUuid may fall back to a non-secure generator; draw the bits from the
    // system source ourselves and set the version and variant fields.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
    return compactHex(QUuid::fromRfc4122(bytes));
}

QString v5Url(QStringView name) {
    return compactHex(QUuid::createUuidV5(kUrlNamespace, name.toUtf8()));
}

}  // namespace reelvane::uuids
