/*
 * Turns PCM samples into an MP3 held in memory, and separately walks the frame headers of such
 * bytes to count frames and find their playing time. encodeMp3 sets up one LAME encoder, feeds it
 * the samples in chunks, flushes it and last overwrites the start of the stream with the finished
 * information frame. The settings must precede lame_init_params, and the information frame is
 * complete only after the flush, so these steps keep their order.
 */
#include "mp3_file_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/foundation/errors.h"

namespace reelvane::tools {

namespace {

/// Owns one LAME encoder.
class LameEncoder {
public:
    LameEncoder() : flags_(lame_init()) {
        // A throw here skips the destructor, so lame_close is not reached with a null pointer.
        if (flags_ == nullptr) throw StateError("LAME could not start");
    }
    ~LameEncoder() { lame_close(flags_); }
    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;

    lame_global_flags* get() const { return flags_; }

private:
    lame_global_flags* flags_;
};

// The encoding calls return a byte count, so zero and above pass and only a negative status
// raises.
void check(int status, const char* step) {
    if (status < 0) {
        throw StateError(std::string("LAME failed to ") + step + " (" + std::to_string(status) +
                         ")");
    }
}

constexpr int kSamplesPerFrame = 1152;
constexpr std::array<int, 15> kBitratesKbps{0,   32,  40,  48,  56,  64,  80, 96,
                                            112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 3> kSampleRates{44100, 48000, 32000};

}  // namespace

QByteArray encodeMp3(const std::vector<std::int16_t>& interleavedStereo, int sampleRate,
                     int bitrateKbps) {
    LameEncoder encoder;
    lame_global_flags* flags = encoder.get();
    check(lame_set_in_samplerate(flags, sampleRate), "set the sample rate");
    check(lame_set_out_samplerate(flags, sampleRate), "set the output rate");
    check(lame_set_num_channels(flags, 2), "set the channels");
    check(lame_set_mode(flags, JOINT_STEREO), "set joint stereo");
    check(lame_set_brate(flags, bitrateKbps), "set the bit rate");
    check(lame_set_VBR(flags, vbr_off), "set a constant bit rate");
    check(lame_set_quality(flags, 2), "set the quality");
    check(lame_set_bWriteVbrTag(flags, 1), "ask for the information frame");
    // Without an automatic ID3v2 tag the stream begins with the information frame, which the
    // overwrite at offset 0 relies on.
    lame_set_write_id3tag_automatic(flags, 0);
    check(lame_init_params(flags), "take its settings");

    QByteArray out;
    constexpr int chunkFrames = 8192;
    // Room for LAME's worst case of 1.25 bytes a sample plus 7200: 8192 * 5 / 4 + 7200 = 17440
    // bytes. The flush reuses it.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(chunkFrames * 5 / 4 + 7200));
    const int frames = static_cast<int>(interleavedStereo.size() / 2);
    for (int start = 0; start < frames; start += chunkFrames) {
        const int count = std::min(chunkFrames, frames - start);
        // LAME takes a non-const pointer but only reads the samples.
        auto* pcm = const_cast<short*>(interleavedStereo.data() + 2 * start);
        const int written = lame_encode_buffer_interleaved(flags, pcm, count, buffer.data(),
                                                           static_cast<int>(buffer.size()));
        check(written, "encode");
        out.append(reinterpret_cast<const char*>(buffer.data()), written);
    }
    const int tail = lame_encode_flush(flags, buffer.data(), static_cast<int>(buffer.size()));
    check(tail, "finish");
    out.append(reinterpret_cast<const char*>(buffer.data()), tail);

    // The information frame was written as a placeholder at the start; fill it in now.
    std::array<unsigned char, 2880> tag{};
    // LAME returns the size it needs when the buffer is too small, so a larger result means the
    // tag was not copied.
    const std::size_t tagSize = lame_get_lametag_frame(flags, tag.data(), tag.size());
    if (tagSize == 0 || tagSize > tag.size() || tagSize > static_cast<std::size_t>(out.size()))
        throw StateError("LAME gave no information frame");
    std::memcpy(out.data(), tag.data(), tagSize);
    return out;
}

double Mp3Frames::audioSeconds() const {
    if (sampleRate == 0 || count < 1) return 0.0;
    // The information frame holds no audio: 101 frames at 48000 Hz give 100 * 1152 / 48000 = 2.4
    // seconds.
    return static_cast<double>(count - 1) * kSamplesPerFrame / sampleRate;
}

Mp3Frames readMp3Frames(const QByteArray& bytes) {
    Mp3Frames frames;
    qsizetype at = 0;
    while (at + 4 <= bytes.size()) {
        const auto* header = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        // Frame sync, MPEG-1, Layer III.
        if (header[0] != 0xFF || (header[1] & 0xFE) != 0xFA) break;
        const int bitrateIndex = header[2] >> 4;
        const int rateIndex = (header[2] >> 2) & 0x03;
        // Index 0 is the free format, whose frame length the header does not tell; bit rate index
        // 15 and rate index 3 are not valid.
        if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) break;
        const int rate = kSampleRates[static_cast<std::size_t>(rateIndex)];
        if (frames.sampleRate != 0 && rate != frames.sampleRate) break;
        frames.sampleRate = rate;
        const int padding = (header[2] >> 1) & 0x01;
        // Steps to the next header: 128 kbit/s at 44100 Hz gives 144 * 128000 / 44100 = 417 bytes,
        // or 418 with padding.
        at += 144 * kBitratesKbps[static_cast<std::size_t>(bitrateIndex)] * 1000 / rate + padding;
        ++frames.count;
    }
    // A cut last frame is still counted but carries the position past the end, so this is false;
    // empty input gives true with no frames.
    frames.complete = at == bytes.size();
    return frames;
}

}  // namespace reelvane::tools
