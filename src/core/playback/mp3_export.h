// MP3 encoding of the WAV file an offline render writes: 16-bit stereo PCM in, constant
// 192 kbit/s MP3 out, read and encoded in bounded chunks on a background worker. The file
// opens with the encoder's information frame, so decoders give back exactly the WAV's samples.
#pragma once

#include <QFuture>
#include <QString>
#include <cstdint>
#include <functional>

class QIODevice;

namespace reelvane::playback {

namespace detail {

/// What the chunk walk of a WAV file found: the "fmt " chunk's fields and the size of the
/// "data" chunk.
struct WavAudioLayout {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t dataLength = 0;
};

/// Reads the RIFF/WAVE header and walks the chunks up to "data", leaving `wav` at the first
/// byte of the samples. Only 16-bit stereo PCM is accepted. Raises FormatException with
/// "Invalid WAV export" (no RIFF/WAVE header), "WAV audio data is missing" (the chunks end
/// before "data"), "Invalid WAV format" (a "fmt " chunk under 16 bytes), "Unsupported WAV
/// format (<tag>, <channels> ch, <bits> bit)" and "Incomplete WAV export" (no format, a zero
/// sample rate or no samples). Never reads more than 16 bytes of any chunk before "data".
WavAudioLayout readWavAudioLayout(QIODevice& wav);

}  // namespace detail

class Mp3Export {
public:
    /// Encoding progress, 0 to 1. It may raise (AudioExportCancelled, say) to stop the encoding.
    using Progress = std::function<void(double)>;

    static constexpr int bitRateKbps = 192;
    /// The WAV bytes read and encoded at a time (8,192 stereo frames).
    static constexpr int chunkBytes = 32'768;

    /// Encodes the WAV file at `wavPath` into an MP3 file at `mp3Path` on a background worker.
    /// `onProgress` runs on the calling thread's event loop, in order: 0.0 at once, then after
    /// each chunk the share of the samples read (at most 0.99), then 1.0 once the file is in
    /// place. When it raises, the encoding stops after the chunk in hand and the future fails
    /// with that error. The MP3 file is written aside and renamed into place only when complete:
    /// on any failure nothing is left at `mp3Path`. Errors: those of
    /// `detail::readWavAudioLayout`, StateError "Unable to create encoder, probably because of
    /// invalid parameters", and StateError for files that cannot be read or written.
    static QFuture<void> encodeWav(const QString& wavPath, const QString& mp3Path,
                                   Progress onProgress = {});
};

}  // namespace reelvane::playback
