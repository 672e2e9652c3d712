// MP3 encoding of build assets with LAME, and a reading of the frames of what it wrote.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace reelvane::tools {

/// Encodes interleaved stereo 16-bit samples at `sampleRate` as constant-bit-rate MP3 (joint
/// stereo, high quality) without ID3 tags; the first frame is the encoder's information frame
/// with the exact length. Same samples, same bytes. Raises StateError when LAME fails.
QByteArray encodeMp3(const std::vector<std::int16_t>& interleavedStereo, int sampleRate,
                     int bitrateKbps);

/// The MPEG-1 Layer III frames of `bytes`, read header by header from the start.
struct Mp3Frames {
    int count = 0;
    int sampleRate = 0;
    /// Whether the headers ran to the exact end of the bytes.
    bool complete = false;
    /// The playing time of the frames after the first (the information frame), in seconds.
    double audioSeconds() const;
};
Mp3Frames readMp3Frames(const QByteArray& bytes);

}  // namespace reelvane::tools
