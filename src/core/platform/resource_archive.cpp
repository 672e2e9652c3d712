/*
 * Looks up asset keys in an index placed after a 12-byte header and returns the decompressed bytes
 * of the entry found. The first lookup parses and validates the whole index, so one bad entry
 * makes every lookup fail. Later reads trust the positions and lengths checked then, open their
 * own file handle, and verify only the entry asked for. The shared state is written once, under
 * the once flag, and only read afterwards.
 */
#include "core/platform/resource_archive.h"

#include <QFile>

#include <zlib.h>

#include <limits>
#include <string>

#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"

namespace reelvane::platform {
namespace {

[[noreturn]] void fail(const char* message) { throw FormatException(message); }

void openArchive(QFile& file) {
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError("Cannot open ReelVane resources " + file.fileName().toStdString() + ": " +
                         file.errorString().toStdString());
    }
}

// Starts at the highest byte, so the bytes 10 02 00 00 (hex) give 0x210, or 528. The unsigned cast
// keeps a byte of 0x80 or more from being sign-extended over the others.
std::uint32_t littleEndian32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// Upper-case digits are refused because the digest is later compared as text with a computed
// lower-case one.
bool isLowerHexDigest(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// An index integer as a signed 64-bit value; an unsigned value beyond that range is
// saturated, which the bounds check then refuses.
std::int64_t indexInteger(const json::UnorderedJson& value, std::string_view what) {
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    return json::asInt(value, what);
}

// Two dots are refused anywhere in the key, so "assets/a..b" fails as well as a real parent step.
bool isValidKey(const std::string& key) {
    return key.starts_with("assets/") && key.find("..") == std::string::npos &&
           key.find('\\') == std::string::npos;
}

// The caller must have checked that the value is an array of four: offset, stored length, size and
// digest. Offsets count from the end of the index, not from the start of the file.
ResourceEntry readEntry(const json::UnorderedJson& value, std::int64_t dataStart,
                        std::int64_t fileLength) {
    const std::int64_t offset = indexInteger(value[0], "resource offset");
    const std::int64_t stored = indexInteger(value[1], "resource stored length");
    const std::int64_t size = indexInteger(value[2], "resource size");
    const std::string& digest = json::asString(value[3], "resource digest");
    // Offset and stored length are each held to the file length before they are added, which keeps
    // the sum from overflowing. With data starting at 512 in a file of 1000 bytes, offset 400
    // allows a stored length of 88 (ending at exactly 1000) but not 89. An empty resource has size
    // 0 yet still needs at least one stored byte.
    if (offset < 0 || stored < 1 || size < 0 || size > ResourceArchive::kMaxEntrySize ||
        offset > fileLength || stored > fileLength || dataStart + offset + stored > fileLength) {
        fail("Invalid ReelVane resource bounds");
    }
    if (!isLowerHexDigest(digest)) fail("Invalid ReelVane resource bounds");
    return ResourceEntry{dataStart + offset, stored, size, QString::fromLatin1(digest)};
}

}  // namespace

ResourceArchive::ResourceArchive(QString path) : path_(std::move(path)) {}

bool ResourceArchive::isArchiveKey(QStringView key) { return key.startsWith(u"assets/"); }

const ResourceIndex& ResourceArchive::index() const {
    std::call_once(indexOnce_, [this] {
        try {
            index_ = detail::readResourceIndex(path_);
        } catch (...) {
            // The exception is kept instead of leaving the callable: call_once would otherwise
            // count the call as not done, and the next caller would read the file again.
            indexFailure_ = std::current_exception();
        }
    });
    if (indexFailure_) std::rethrow_exception(indexFailure_);
    return *index_;
}

std::optional<QByteArray> ResourceArchive::read(const QString& key) const {
    const ResourceIndex& entries = index();
    const auto found = entries.constFind(key);
    if (found == entries.constEnd()) return std::nullopt;
    const ResourceEntry& entry = *found;

    QByteArray stored;
    {
        // The inner scope closes the file before the slower inflation and hashing.
        QFile file(path_);
        openArchive(file);
        if (!file.seek(entry.position)) fail("Truncated ReelVane resource");
        stored = file.read(entry.storedLength);
    }
    if (stored.size() != entry.storedLength) fail("Truncated ReelVane resource");
    QByteArray bytes = detail::inflateBounded(stored, entry.size);
    // The size is compared first, so an overlong result, cut off at one byte too many, is refused
    // without being hashed.
    if (bytes.size() != entry.size || hashes::sha256Hex(bytes) != entry.digest) {
        fail("Damaged ReelVane resource");
    }
    return bytes;
}

namespace detail {

ResourceIndex readResourceIndex(const QString& path) {
    QFile file(path);
    openArchive(file);
    return readResourceIndex(file, file.size());
}

// Reads strictly forward from the device's current position, which must be the start of the
// archive.
ResourceIndex readResourceIndex(QIODevice& file, std::int64_t fileLength) {
    const QByteArray header = file.read(ResourceArchive::kHeaderLength);
    if (header.size() < ResourceArchive::kHeaderLength ||
        QByteArrayView(header).first(8) != QByteArrayView(ResourceArchive::kMagic.data(), 8)) {
        fail("Invalid ReelVane resources");
    }
    // Held in 64 bits, the unsigned length cannot turn negative, and both limits are checked
    // before that many bytes are requested.
    const std::int64_t indexLength = littleEndian32(header.constData() + 8);
    if (indexLength > ResourceArchive::kMaxIndexLength ||
        indexLength > fileLength - ResourceArchive::kHeaderLength) {
        fail("Invalid ReelVane resource index");
    }
    const QByteArray indexBytes = file.read(indexLength);
    if (indexBytes.size() < indexLength) fail("Truncated ReelVane resource index");

    const json::UnorderedJson members =
        json::parseUnordered(std::string_view(indexBytes.constData(), indexBytes.size()));
    json::asObject(members, "resource index");
    // nlohmann keeps the last of equal member names, as the index rules ask.
    const std::int64_t dataStart = ResourceArchive::kHeaderLength + indexLength;
    ResourceIndex entries;
    entries.reserve(static_cast<qsizetype>(members.size()));
    for (const auto& [key, value] : members.items()) {
        if (!isValidKey(key)) fail("Invalid ReelVane resource path");
        json::asArray(value, "resource entry");
        // This check must come before readEntry, which indexes all four elements.
        if (value.size() != 4) fail("Invalid ReelVane resource path");
        entries.insert(QString::fromUtf8(key), readEntry(value, dataStart, fileLength));
    }
    return entries;
}

QByteArray inflateBounded(QByteArrayView stored, std::int64_t size) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw FormatException("zlib: cannot start inflation");
    // The spare byte tells an exact fit from an overflow: for size 100 the buffer has 101 bytes,
    // so a correct stream leaves one free and a longer one fills it. It also gives an empty
    // resource a buffer that is not empty. The entry size limit keeps the length within zlib's
    // 32-bit counter.
    QByteArray output(static_cast<qsizetype>(size + 1), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    stream.avail_in = static_cast<uInt>(stored.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    // The whole input and output are supplied at once, so one call either finishes the stream or
    // shows why it cannot.
    const int status = inflate(&stream, Z_FINISH);
    const std::string message = stream.msg ? stream.msg : "";
    const auto produced = static_cast<qsizetype>(stream.total_out);
    inflateEnd(&stream);
    const bool bufferFull = stream.avail_out == 0;
    if (status == Z_STREAM_END || ((status == Z_BUF_ERROR || status == Z_OK) && bufferFull)) {
        // A full buffer means the stream holds more than its declared size: the caller sees
        // the extra byte and refuses the entry.
        output.truncate(produced);
        return output;
    }
    // Room is left in the buffer here, so it was the input that ran out before the stream's end.
    if (status == Z_BUF_ERROR || status == Z_OK)
        throw FormatException("zlib: unexpected end of stream");
    throw FormatException("zlib: " + (message.empty() ? std::to_string(status) : message));
}

}  // namespace detail

}  // namespace reelvane::platform
