// Digests used for identities and variation: SHA-256 as hex, FNV-1a over UTF-16 code units.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <string_view>

namespace reelvane::hashes {

/// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(QByteArrayView bytes);
/// SHA-256 of the text's UTF-8 encoding as 64 lower-case hexadecimal digits.
QString sha256HexOfText(QStringView text);

/// 32-bit FNV-1a over the text's UTF-16 code units, one code unit per step: start from
/// 0x811C9DC5, XOR the unit in, multiply by 16777619 modulo 2^32.
constexpr std::uint32_t fnv1a32(std::u16string_view units) {
    std::uint32_t hash = 0x811C9DC5u;
    for (const char16_t unit : units) {
        hash ^= unit;
        hash *= 16777619u;
    }
    return hash;
}
inline std::uint32_t fnv1a32(QStringView text) {
    return fnv1a32(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                       static_cast<std::size_t>(text.size())));
}

/// 32-bit FNV-1a over bytes, one byte per step.
std::uint32_t fnv1a32Bytes(QByteArrayView bytes);

}  // namespace reelvane::hashes
