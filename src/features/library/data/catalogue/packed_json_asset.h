// Decoding of the gzip-compressed JSON data sets shipped under "assets/library/".
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "core/foundation/json.h"

namespace reelvane::library {

/// The pure decoding step of a packed JSON asset; the loading and caching around it belong to
/// the readers of each data set.
class PackedJsonAsset {
public:
    PackedJsonAsset() = delete;

    /// Gunzips (RFC 1952) the bytes, decodes them as strict UTF-8 and parses them as JSON,
    /// keeping the members' order. Raises FormatException for a gzip, UTF-8 or JSON error and
    /// TypeError when the top-level value is not an object.
    static json::Json decode(const QByteArray& gzipBytes);

    /// Gunzips one RFC 1952 member; raises FormatException "gzip: …" when it is broken.
    static QByteArray gunzip(const QByteArray& gzipBytes);

    /// The packing counterpart: one RFC 1952 member at the best compression, with zlib's fixed
    /// header (no time, no name), so equal bytes always pack to equal bytes. StateError when
    /// zlib fails.
    static QByteArray gzip(QByteArrayView bytes);
};

}  // namespace reelvane::library
