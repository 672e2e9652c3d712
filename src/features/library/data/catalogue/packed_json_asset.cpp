/*
 * Runs zlib over whole buffers in memory, with one stream per call and no shared state. Unpacking
 * does not know the final size and grows its result chunk by chunk, while packing reserves the
 * worst case and finishes in one call. Both accept only zlib's end-of-stream status as success.
 */
#include "features/library/data/catalogue/packed_json_asset.h"

#include <zlib.h>

#include <string>

#include "core/foundation/errors.h"

namespace reelvane::library {

QByteArray PackedJsonAsset::gunzip(const QByteArray& gzipBytes) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw FormatException("gzip: cannot start");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipBytes.constData()));
    stream.avail_in = static_cast<uInt>(gzipBytes.size());
    QByteArray out;
    char chunk[1 << 15];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        // Only the filled part counts: with 2768 of the 32768 bytes left over, 30000 are appended.
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
        if (status == Z_BUF_ERROR && stream.avail_in > 0) status = Z_OK;
    }
    // Input that stops early sets no zlib message: `inflate` can make no progress, and the loop
    // ends on Z_BUF_ERROR with nothing left to read.
    const std::string message = stream.msg ? stream.msg : "unexpected end of data";
    inflateEnd(&stream);
    if (status != Z_STREAM_END) throw FormatException("gzip: " + message);
    return out;
}

QByteArray PackedJsonAsset::gzip(QByteArrayView bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw StateError("gzip: cannot start");
    QByteArray out(
        static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // One call is enough because the buffer holds at least `deflateBound` bytes.
    const int status = deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw StateError("gzip: compression failed");
    return out;
}

json::Json PackedJsonAsset::decode(const QByteArray& gzipBytes) {
    const QByteArray text = gunzip(gzipBytes);
    // The view does not own its bytes, so `text` has to live until parsing is done.
    json::Json value = json::parse(std::string_view(text.constData(), text.size()));
    json::asObject(value, "packed asset");
    return value;
}

}  // namespace reelvane::library
