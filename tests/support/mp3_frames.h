// Reading back the MP3 files the export writes.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace reelvane::testing {

/// The MPEG audio frames of a file, each checked to be MPEG-1 Layer III at 192 kbit/s and
/// 44,100 Hz; -1 when a header is not, or the last frame is cut short.
inline int countCbr192Frames(const QByteArray& mp3) {
    int frames = 0;
    qsizetype at = 0;
    while (at + 4 <= mp3.size()) {
        const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(mp3[at + i]); };
        const bool sync = byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0;
        const bool mpeg1 = ((byte(1) >> 3) & 0x3) == 0x3;
        const bool layer3 = ((byte(1) >> 1) & 0x3) == 0x1;
        const bool kbps192 = (byte(2) >> 4) == 11;
        const bool hz44100 = ((byte(2) >> 2) & 0x3) == 0;
        if (!(sync && mpeg1 && layer3 && kbps192 && hz44100)) return -1;
        const int padding = (byte(2) >> 1) & 0x1;
        at += 144 * 192'000 / 44'100 + padding;
        ++frames;
    }
    return at == mp3.size() ? frames : -1;
}

}  // namespace reelvane::testing
