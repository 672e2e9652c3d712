/*
 * Joins a fixed prefix, a 32-bit hash and a readable tail into a cache file name; equal input
 * gives an equal name, which lets SynthBridge count the users of one file.
 */
#include "core/playback/synth_bridge/soundfont_cache_name.h"

#include "core/foundation/hashes.h"

namespace reelvane::playback {

namespace {

QString hex(std::uint32_t hash) { return QString::number(hash, 16); }

}  // namespace

QString fileSoundfontCacheName(QStringView path) {
    // A path without separators gives -1 twice, so mid(0) keeps it whole; "/a/b.sf2" gives 2 and
    // mid(3), "b.sf2".
    const qsizetype separator =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return QStringLiteral("file_") + hex(hashes::fnv1a32(path)) + QLatin1Char('_') +
           path.mid(separator + 1).toString();
}

QString dataSoundfontCacheName(QByteArrayView bytes) {
    return QStringLiteral("data_") + hex(hashes::fnv1a32Bytes(bytes)) + QLatin1Char('_') +
           QString::number(bytes.size()) + QStringLiteral(".rvdat");
}

}  // namespace reelvane::playback
