// Builds resource archives byte by byte for reader tests, sound or deliberately broken.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <zlib.h>

#include <cstdint>
#include <string>

namespace reelvane::testing {

/// One zlib stream (default level) of the bytes.
inline QByteArray zlibStream(const QByteArray& bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef*>(out.data()), &length,
             reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uLong>(bytes.size()));
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

inline std::string sha256Of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

/// Header + index text + data, with the index length written as given (or as the index's
/// real length when `declaredIndexLength` is negative).
inline QByteArray archiveBytes(const std::string& indexText, const QByteArray& data,
                               std::int64_t declaredIndexLength = -1,
                               const char* magic = "RVRES001") {
    const auto length = static_cast<std::uint32_t>(declaredIndexLength < 0
                                                       ? static_cast<std::int64_t>(indexText.size())
                                                       : declaredIndexLength);
    QByteArray bytes(magic, 8);
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((length >> (8 * i)) & 0xFF));
    bytes.append(indexText.data(), static_cast<qsizetype>(indexText.size()));
    bytes.append(data);
    return bytes;
}

/// The index member for one entry: "key":[offset,stored,size,"digest"].
inline std::string indexMember(const std::string& key, std::int64_t offset, std::int64_t stored,
                               std::int64_t size, const std::string& digest) {
    return "\"" + key + "\":[" + std::to_string(offset) + "," + std::to_string(stored) + "," +
           std::to_string(size) + ",\"" + digest + "\"]";
}

/// A sound archive holding the given assets, contiguous in the given order.
inline QByteArray soundArchive(const std::vector<std::pair<std::string, QByteArray>>& assets) {
    std::string index = "{";
    QByteArray data;
    for (const auto& [key, bytes] : assets) {
        const QByteArray stored = zlibStream(bytes);
        if (index.size() > 1) index += ",";
        index += indexMember(key, data.size(), stored.size(), bytes.size(), sha256Of(bytes));
        data.append(stored);
    }
    index += "}";
    return archiveBytes(index, data);
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

}  // namespace reelvane::testing
