/*
 * Converts a SoundFont between its stored and plain forms by swapping two four-byte tags. Both
 * directions check the expected tags first and throw on a mismatch, then rewrite a copy.
 */
#include "core/audio/soundfont_asset_codec.h"

#include "core/foundation/errors.h"

#include <cstring>

namespace reelvane::audio {

namespace {

bool hasTags(const QByteArray& bytes, const char* fileTag, const char* formTag) {
    // The size test must come first, since the second comparison reads up to byte 11. Bytes 4 to 7
    // are not examined.
    return bytes.size() >= 12 && std::memcmp(bytes.constData(), fileTag, 4) == 0 &&
           std::memcmp(bytes.constData() + 8, formTag, 4) == 0;
}

QByteArray retagged(const QByteArray& bytes, const char* fileTag, const char* formTag) {
    // The copy shares its buffer until data() detaches it, so the caller's bytes stay unchanged.
    QByteArray copy = bytes;
    std::memcpy(copy.data(), fileTag, 4);
    std::memcpy(copy.data() + 8, formTag, 4);
    return copy;
}

}  // namespace

QByteArray restoreBundledSoundfont(const QByteArray& stored) {
    if (!hasTags(stored, bundledSoundfontFileTag, bundledSoundfontFormTag))
        throw FormatException("Invalid bundled ReelVane soundfont");
    return retagged(stored, "RIFF", "sfbk");
}

QByteArray packBundledSoundfont(const QByteArray& soundfont) {
    if (!hasTags(soundfont, "RIFF", "sfbk")) throw FormatException("Not a SoundFont 2 file");
    return retagged(soundfont, bundledSoundfontFileTag, bundledSoundfontFormTag);
}

}  // namespace reelvane::audio
