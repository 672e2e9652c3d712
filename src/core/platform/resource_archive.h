// The resource archive "RVRES001": a JSON index of asset keys followed by zlib-compressed
// entries, each checked against its size and SHA-256 digest when it is read.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

class QIODevice;

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace reelvane::platform {

/// Where one entry's stored bytes lie and what they must inflate to.
struct ResourceEntry {
    std::int64_t position = 0;      ///< absolute file position of the stored bytes
    std::int64_t storedLength = 0;  ///< bytes the zlib stream occupies in the file
    std::int64_t size = 0;          ///< length after decompression
    QString digest;                 ///< SHA-256 of the decompressed bytes, lower-case hex

    bool operator==(const ResourceEntry&) const = default;
};

/// Asset key -> entry, as the archive's index lists them.
using ResourceIndex = QHash<QString, ResourceEntry>;

/// Reads one archive file. The index is read once, at the first use, and kept with its
/// failure for the life of the object; every entry read opens the file anew, so nothing holds
/// it open between reads. Safe to use from several threads at once.
///
/// Failures are FormatException with the fixed texts "Invalid ReelVane resources",
/// "Invalid ReelVane resource index", "Truncated ReelVane resource index",
/// "Invalid ReelVane resource path", "Invalid ReelVane resource bounds",
/// "Truncated ReelVane resource" and "Damaged ReelVane resource"; TypeError for an index
/// value of the wrong JSON kind; FormatException "Invalid JSON: …" for malformed index text
/// and "zlib: …" for a broken stream; StateError when the file cannot be opened.
class ResourceArchive {
public:
    static constexpr std::string_view kMagic = "RVRES001";
    static constexpr std::int64_t kHeaderLength = 12;
    static constexpr std::int64_t kMaxIndexLength = 8388608;
    static constexpr std::int64_t kMaxEntrySize = 67108864;

    explicit ResourceArchive(QString path);

    const QString& path() const { return path_; }

    /// Keys the archive may hold: those beginning with "assets/".
    static bool isArchiveKey(QStringView key);

    /// The validated index; reads it on the first call (the one read shared by concurrent
    /// first callers) and afterwards returns it or raises its failure again.
    const ResourceIndex& index() const;

    /// The bytes of an archived key, or none when the index does not list it. Raises the
    /// index failure, or this entry's failure (the file is closed in every case).
    std::optional<QByteArray> read(const QString& key) const;

private:
    QString path_;
    mutable std::once_flag indexOnce_;
    mutable std::optional<ResourceIndex> index_;
    mutable std::exception_ptr indexFailure_;
};

namespace detail {

/// Reads and validates the header and index of the archive at `path`.
ResourceIndex readResourceIndex(const QString& path);
/// As above, from an open device whose file is `fileLength` bytes long (the length decides
/// the index and bounds checks; the device supplies the bytes).
ResourceIndex readResourceIndex(QIODevice& device, std::int64_t fileLength);

/// Inflates one zlib stream into at most `size` + 1 bytes: a stream that would give more is
/// cut off there, so a hostile entry can never make the reader allocate beyond its declared
/// size. Raises FormatException "zlib: …" for a broken or unfinished stream.
QByteArray inflateBounded(QByteArrayView stored, std::int64_t size);

}  // namespace detail

}  // namespace reelvane::platform
