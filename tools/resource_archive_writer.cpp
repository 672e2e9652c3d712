/*
 * Builds a resource archive in memory: an eight-byte mark, the index length in four bytes, the
 * JSON index, then the compressed assets end to end. The assets are sorted and checked one by one
 * while the index and the data grow side by side. The header is put together last, because the
 * index length is known only once every asset has been compressed.
 */
#include "resource_archive_writer.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"

namespace reelvane::tools {
namespace {

constexpr qsizetype kMaxEntrySize = 67108864;
constexpr qsizetype kMaxIndexLength = 8388608;

QByteArray zlibStream(const QByteArray& bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    // `length` goes in as the capacity of the buffer and comes out as the bytes used, hence the
    // truncation afterwards.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(bytes.constData()),
                  static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK) {
        throw StateError("zlib compression failed");
    }
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

void checkKey(const QString& key) {
    // ".." is refused anywhere in the key, so "assets/a..b" fails too.
    if (!key.startsWith(u"assets/") || key.contains(u"..") || key.contains(u'\\')) {
        throw ArgumentError("Resource key not allowed in the archive: " + key.toStdString());
    }
}

}  // namespace

QByteArray ResourceArchiveWriter::write(std::vector<ResourceFile> files) {
    // Besides fixing the order, sorting puts equal keys side by side, so comparing with the
    // previous entry finds every duplicate.
    std::sort(files.begin(), files.end(),
              [](const ResourceFile& a, const ResourceFile& b) { return a.key < b.key; });
    json::Json index = json::Json::object();
    QByteArray data;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ResourceFile& file = files[i];
        checkKey(file.key);
        if (i > 0 && files[i - 1].key == file.key) {
            throw ArgumentError("Resource key given twice: " + file.key.toStdString());
        }
        // The limit applies to the uncompressed size; exactly 64 MiB passes.
        if (file.bytes.size() > kMaxEntrySize) {
            throw ArgumentError("Resource above 64 MiB: " + file.key.toStdString());
        }
        const QByteArray stored = zlibStream(file.bytes);
        // Each entry holds offset, stored size, original size and SHA-256 of the original bytes.
        // Offsets count from the start of the data, not of the archive: after a first asset stored
        // in 40 bytes, the second has offset 40.
        index[file.key.toStdString()] =
            json::Json::array({data.size(), stored.size(), file.bytes.size(),
                               hashes::sha256Hex(file.bytes).toStdString()});
        data.append(stored);
    }
    const std::string indexText = json::dumpCompact(index);
    if (static_cast<qsizetype>(indexText.size()) > kMaxIndexLength) {
        throw ArgumentError("Resource index above 8 MiB");
    }
    QByteArray archive("RVRES001", 8);
    const auto length = static_cast<std::uint32_t>(indexText.size());
    // Lowest byte first: a length of 300 is written as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) archive.append(static_cast<char>(length >> shift));
    archive.append(indexText.data(), static_cast<qsizetype>(indexText.size()));
    archive.append(data);
    return archive;
}

}  // namespace reelvane::tools
