/*
 * Rebuilds a SoundFont's sample chunk so that Ogg Vorbis samples become plain 16-bit PCM. The work
 * is done on a copy of the input: each sample's data is taken from the original chunk, decoded
 * through an in-memory stream or sliced out, and appended to the copy's emptied chunk, so offsets
 * always follow from how much has been written so far. Samples keep their positions in the vector,
 * which keeps zone indexes and sample links valid. Failures surface as exceptions, leaving the
 * input untouched.
 */
#include "soundfont_sample_decoder.h"

#include <vorbis/vorbisfile.h>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/foundation/errors.h"

namespace reelvane::tools {

namespace {

constexpr int kSilentPointsAfterSample = 46;

[[noreturn]] void fail(const SoundfontSample& sample, const std::string& what) {
    throw FormatException("SoundFont: sample " + sample.name.toStdString() + " " + what);
}

/// An Ogg stream held in memory, read through libvorbisfile's callbacks.
struct MemoryStream {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;

    // Copies no more than what remains, so a read at the end returns 0, which libvorbisfile takes
    // as end of stream. The subtraction cannot wrap because reads and seeks both keep `at` within
    // `size`.
    static std::size_t read(void* to, std::size_t size, std::size_t count, void* source) {
        auto* stream = static_cast<MemoryStream*>(source);
        const std::size_t bytes = std::min(size * count, stream->size - stream->at);
        std::memcpy(to, stream->data + stream->at, bytes);
        stream->at += bytes;
        return size == 0 ? 0 : bytes / size;
    }
    static int seek(void* source, ogg_int64_t offset, int whence) {
        auto* stream = static_cast<MemoryStream*>(source);
        const auto base = static_cast<ogg_int64_t>(whence == SEEK_SET   ? 0
                                                   : whence == SEEK_CUR ? stream->at
                                                                        : stream->size);
        // The end itself is a valid target: libvorbisfile seeks there and calls tell to learn the
        // stream's length.
        if (base + offset < 0 || base + offset > static_cast<ogg_int64_t>(stream->size)) return -1;
        stream->at = static_cast<std::size_t>(base + offset);
        return 0;
    }
    static long tell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->at); }
};

/// The 16-bit little-endian PCM of one mono Ogg Vorbis stream.
QByteArray decodeVorbis(const SoundfontSample& sample, const char* data, std::size_t size) {
    MemoryStream stream{data, size, 0};
    // The null close callback leaves the memory with the caller; ov_clear frees only the decoder's
    // own state.
    const ov_callbacks callbacks{&MemoryStream::read, &MemoryStream::seek, nullptr,
                                 &MemoryStream::tell};
    OggVorbis_File file;
    if (ov_open_callbacks(&stream, &file, nullptr, 0, callbacks) != 0)
        fail(sample, "is not an Ogg Vorbis stream");
    QByteArray pcm;
    bool mono = ov_info(&file, -1) != nullptr && ov_info(&file, -1)->channels == 1;
    char buffer[8192];
    int section = 0;
    long read = 0;
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed output. Zero ends the stream and
    // a negative result is an error, told apart after the loop.
    while (mono && (read = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) > 0)
        pcm.append(buffer, read);
    // Runs before the checks below, since fail throws and would skip it.
    ov_clear(&file);
    if (!mono) fail(sample, "is not a mono stream");
    if (read < 0) fail(sample, "does not decode");
    return pcm;
}

}  // namespace

SoundfontFile withDecodedSamples(const SoundfontFile& file) {
    SoundfontFile decoded = file;
    decoded.sampleData.clear();
    decoded.sample24.clear();
    bool anyCompressed = false;
    for (std::size_t i = 0; i < file.samples.size(); ++i) {
        const SoundfontSample& source = file.samples[i];
        SoundfontSample& sample = decoded.samples[i];
        // Two bytes make a frame: after a first sample of 100 frames plus 46 silent ones, 292
        // bytes are written and the next start is 146.
        const auto start = static_cast<std::uint32_t>(decoded.sampleData.size() / 2);
        QByteArray pcm;
        if (source.isCompressed()) {
            pcm = decodeVorbis(source, file.sampleData.constData() + source.start,
                               source.end - source.start);
            const auto frames = static_cast<std::uint32_t>(pcm.size() / 2);
            if (source.loopStart > source.loopEnd || source.loopEnd > frames)
                fail(source, "loops outside its decoded frames");
            sample.loopStart = start + source.loopStart;
            sample.loopEnd = start + source.loopEnd;
            sample.sampleType = static_cast<std::uint16_t>(source.sampleType & ~0x10);
            anyCompressed = true;
        } else {
            pcm = file.sampleData.mid(2 * static_cast<qsizetype>(source.start),
                                      2 * static_cast<qsizetype>(source.end - source.start));
            // Absolute loop points are rebased: with an old start of 1000, a loop start of 1010
            // and a new start of 146, the result is 156.
            sample.loopStart = start + (source.loopStart - source.start);
            sample.loopEnd = start + (source.loopEnd - source.start);
        }
        sample.start = start;
        sample.end = start + static_cast<std::uint32_t>(pcm.size() / 2);
        decoded.sampleData += pcm;
        decoded.sampleData += QByteArray(2 * kSilentPointsAfterSample, '\0');
    }
    if (anyCompressed) {
        char version[4];
        qToLittleEndian<quint16>(2, version);
        qToLittleEndian<quint16>(1, version + 2);
        decoded.info.front().bytes = QByteArray(version, 4);
    }
    return decoded;
}

}  // namespace reelvane::tools
