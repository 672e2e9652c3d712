#include "core/audio/soundfont_asset_codec.h"

#include "core/foundation/errors.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::audio {

namespace {

bool hasTags(const QByteArray& bytes, const char* fileTag, const char* formTag) {
    return bytes.size() >= 12 && std::memcmp(bytes.constData(), fileTag, 4) == 0 &&
           std::memcmp(bytes.constData() + 8, formTag, 4) == 0;
}

void retag(QByteArray& bytes, const char* fileTag, const char* formTag) {
    std::memcpy(bytes.data(), fileTag, 4);
    std::memcpy(bytes.data() + 8, formTag, 4);
}

/// Where a chunk's data lies in the file.
struct ChunkSpan {
    qsizetype offset = 0;
    qsizetype size = 0;
};

/// The first chunk `id` between `begin` and `end`, or none when there is none or a chunk
/// overruns the range (an odd chunk's pad byte skipped).
std::optional<ChunkSpan> findChunk(const QByteArray& bytes, qsizetype begin, qsizetype end,
                                   const char* id, const char* listType = nullptr) {
    qsizetype at = begin;
    while (end - at >= 8) {
        const char* header = bytes.constData() + at;
        const auto size = static_cast<qsizetype>(qFromLittleEndian<quint32>(header + 4));
        if (size > end - at - 8) return std::nullopt;
        const bool matches =
            std::memcmp(header, id, 4) == 0 &&
            (listType == nullptr || (size >= 4 && std::memcmp(header + 8, listType, 4) == 0));
        if (matches) return ChunkSpan{at + 8, size};
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

/// The "smpl" chunk inside the "sdta" list, or none.
std::optional<ChunkSpan> sampleChunk(const QByteArray& bytes) {
    const std::optional<ChunkSpan> sdta = findChunk(bytes, 12, bytes.size(), "LIST", "sdta");
    if (!sdta) return std::nullopt;
    return findChunk(bytes, sdta->offset + 4, sdta->offset + sdta->size, "smpl");
}

/// Replaces the 16-bit samples of `span` by their differences, low bytes first.
void encodeSamples(QByteArray& bytes, ChunkSpan span) {
    const qsizetype count = span.size / 2;
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data() + span.offset);
    std::vector<std::uint8_t> coded(static_cast<std::size_t>(2 * count));
    std::uint16_t previous = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const auto sample = static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
        const auto difference = static_cast<std::uint16_t>(sample - previous);
        coded[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(difference);
        coded[static_cast<std::size_t>(count + i)] = static_cast<std::uint8_t>(difference >> 8);
        previous = sample;
    }
    std::memcpy(data, coded.data(), coded.size());
}

/// The inverse of `encodeSamples`, in place but for a copy of the low bytes: sample i lands on
/// bytes 2i and 2i + 1, below the high byte n + i + 1 that the next sample reads.
void decodeSamples(QByteArray& bytes, ChunkSpan span) {
    const qsizetype count = span.size / 2;
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data() + span.offset);
    const std::vector<std::uint8_t> low(data, data + count);
    const std::uint8_t* high = data + count;
    std::uint16_t sample = 0;
    for (qsizetype i = 0; i < count; ++i) {
        sample = static_cast<std::uint16_t>(sample + (low[static_cast<std::size_t>(i)] |
                                                      high[i] << 8));
        data[2 * i] = static_cast<std::uint8_t>(sample);
        data[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
}

}  // namespace

QByteArray restoreBundledSoundfont(QByteArray stored) {
    if (!hasTags(stored, bundledSoundfontFileTag, bundledSoundfontFormTag))
        throw FormatException("Invalid bundled ReelVane soundfont");
    QByteArray plain = std::move(stored);
    retag(plain, "RIFF", "sfbk");
    if (const std::optional<ChunkSpan> samples = sampleChunk(plain)) decodeSamples(plain, *samples);
    return plain;
}

QByteArray packBundledSoundfont(const QByteArray& soundfont) {
    if (!hasTags(soundfont, "RIFF", "sfbk")) throw FormatException("Not a SoundFont 2 file");
    QByteArray stored = soundfont;
    if (const std::optional<ChunkSpan> samples = sampleChunk(stored))
        encodeSamples(stored, *samples);
    retag(stored, bundledSoundfontFileTag, bundledSoundfontFormTag);
    return stored;
}

}  // namespace reelvane::audio
