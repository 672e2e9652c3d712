#include "core/playback/mp3_export.h"

#include "core/concurrency/background.h"
#include "core/concurrency/call_receiver.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/write_failure.h"
#include "core/foundation/errors.h"

#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QPromise>

#include <lame/lame.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace reelvane::playback {

namespace detail {
namespace {

constexpr qint64 kWavFormatFieldBytes = 16;

std::uint16_t wavU16(const char* bytes) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[0]) |
                                      static_cast<std::uint8_t>(bytes[1]) << 8);
}

std::uint32_t wavU32(const char* bytes) {
    return static_cast<std::uint32_t>(wavU16(bytes)) | static_cast<std::uint32_t>(wavU16(bytes + 2))
                                                           << 16;
}

std::int16_t wavS16(const char* bytes) { return static_cast<std::int16_t>(wavU16(bytes)); }

/// Moves past `count` bytes; a chunk that claims more than the file holds ends the walk.
void skipWavBytes(QIODevice& wav, qint64 count) {
    const qint64 target = wav.pos() + count;
    if (target > wav.size() || !wav.seek(target))
        throw FormatException("WAV audio data is missing");
}

}  // namespace

WavAudioLayout readWavAudioLayout(QIODevice& wav) {
    const QByteArray header = wav.read(12);
    if (header.size() != 12 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        throw FormatException("Invalid WAV export");

    WavAudioLayout layout;
    for (;;) {
        const QByteArray chunk = wav.read(8);
        if (chunk.size() < 8) throw FormatException("WAV audio data is missing");
        const QByteArray id = chunk.left(4);
        const std::uint32_t size = wavU32(chunk.constData() + 4);
        if (id == "data") {
            layout.dataLength = size;
            break;
        }
        qint64 rest = size;
        if (id == "fmt ") {
            if (size < kWavFormatFieldBytes) throw FormatException("Invalid WAV format");
            const QByteArray format = wav.read(kWavFormatFieldBytes);
            if (format.size() < kWavFormatFieldBytes) throw FormatException("Invalid WAV format");
            const char* fields = format.constData();
            const std::uint16_t tag = wavU16(fields);
            const std::uint16_t channels = wavU16(fields + 2);
            const std::uint16_t bits = wavU16(fields + 14);
            if (tag != 1 || channels != 2 || bits != 16) {
                throw FormatException("Unsupported WAV format (" + std::to_string(tag) + ", " +
                                      std::to_string(channels) + " ch, " + std::to_string(bits) +
                                      " bit)");
            }
            layout.formatTag = tag;
            layout.channels = channels;
            layout.sampleRate = wavU32(fields + 4);
            layout.bitsPerSample = bits;
            rest -= kWavFormatFieldBytes;
        }
        skipWavBytes(wav, rest + (size % 2));  // a chunk of odd size is followed by a pad byte
    }
    if (layout.channels != 2 || layout.sampleRate == 0 || layout.dataLength == 0)
        throw FormatException("Incomplete WAV export");
    return layout;
}

}  // namespace detail

namespace {

using detail::WavAudioLayout;

/// A LAME encoder set up for constant-bit-rate stereo, closed with its owner.
class LameEncoder {
public:
    explicit LameEncoder(std::uint32_t sampleRate) : flags_(lame_init()) {
        const bool ready =
            flags_ && sampleRate <= static_cast<std::uint32_t>(std::numeric_limits<int>::max()) &&
            lame_set_num_channels(flags_.get(), 2) >= 0 &&
            lame_set_in_samplerate(flags_.get(), static_cast<int>(sampleRate)) >= 0 &&
            lame_set_VBR(flags_.get(), vbr_off) >= 0 &&
            lame_set_brate(flags_.get(), Mp3Export::bitRateKbps) >= 0 &&
            lame_set_bWriteVbrTag(flags_.get(), 1) >= 0 &&
            lame_init_params(flags_.get()) >= 0;
        if (!ready)
            throw StateError("Unable to create encoder, probably because of invalid parameters");
    }

    /// Encodes `frames` stereo frames into `out` (replacing its content).
    void encode(const std::vector<short>& left, const std::vector<short>& right,
                std::vector<unsigned char>& out) {
        const int frames = static_cast<int>(left.size());
        out.resize(static_cast<std::size_t>(frames + (frames + 3) / 4 + 7200));
        const int written = lame_encode_buffer(flags_.get(), left.data(), right.data(), frames,
                                               out.data(), static_cast<int>(out.size()));
        check(written);
        out.resize(static_cast<std::size_t>(written));
    }

    /// The encoder's last frames.
    void flush(std::vector<unsigned char>& out) {
        out.resize(7200);
        const int written =
            lame_encode_flush(flags_.get(), out.data(), static_cast<int>(out.size()));
        check(written);
        out.resize(static_cast<std::size_t>(written));
    }

    /// The information frame, once every frame is out: the exact length, the encoder delay and
    /// the padding, which let a decoder give back the samples without the encoder's silence.
    /// It replaces the placeholder frame the encoder wrote first.
    std::vector<unsigned char> infoFrame() {
        std::vector<unsigned char> frame(2880);
        const std::size_t size = lame_get_lametag_frame(flags_.get(), frame.data(), frame.size());
        if (size == 0 || size > frame.size())
            throw StateError("MP3 encoding failed (no information frame)");
        frame.resize(size);
        return frame;
    }

private:
    static void check(int written) {
        if (written < 0)
            throw StateError("MP3 encoding failed (LAME error " + std::to_string(written) + ")");
    }

    struct Closer {
        void operator()(lame_global_flags* flags) const { lame_close(flags); }
    };
    std::unique_ptr<lame_global_flags, Closer> flags_;
};

/// The user reads the cause when it is one they can act on (a full disk …), else the
/// system's words; never the temporary file's path.
[[noreturn]] void mp3WriteFailed(const files::AtomicFile& mp3) {
    const QString cause = files::writeFailureMessage(mp3.errorNumber());
    if (!cause.isEmpty()) throw StateError(cause.toStdString());
    throw StateError("Cannot write the MP3 export: " + mp3.errorString().toStdString());
}

QByteArrayView mp3Bytes(const std::vector<unsigned char>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

void writeMp3Bytes(files::AtomicFile& mp3, const std::vector<unsigned char>& bytes) {
    if (!bytes.empty() && !mp3.write(mp3Bytes(bytes))) mp3WriteFailed(mp3);
}

/// The whole encoding, on the worker: `report` gets the progress after each chunk, `stopped`
/// is asked after each chunk and before the file is put in place. True when it was.
bool encodeWavFile(const QString& wavPath, const QString& mp3Path,
                const std::function<void(double)>& report, const std::function<bool()>& stopped) {
    QFile wav(wavPath);
    if (!wav.open(QIODevice::ReadOnly)) {
        throw StateError("Cannot open the WAV export: " + wav.errorString().toStdString());
    }
    files::AtomicFile mp3(mp3Path);
    if (!mp3.open()) mp3WriteFailed(mp3);
    const WavAudioLayout layout = detail::readWavAudioLayout(wav);
    LameEncoder encoder(layout.sampleRate);

    std::vector<char> chunk(Mp3Export::chunkBytes);
    std::vector<short> left;
    std::vector<short> right;
    std::vector<unsigned char> encoded;
    const qint64 dataLength = layout.dataLength;
    qint64 remaining = dataLength;
    while (remaining > 0) {
        const qint64 read =
            wav.read(chunk.data(), std::min<qint64>(remaining, Mp3Export::chunkBytes));
        if (read < 0) {
            throw StateError("Cannot read the WAV export: " + wav.errorString().toStdString());
        }
        if (read == 0) break;
        const auto frames = static_cast<std::size_t>(read / 4);  // a partial frame is dropped
        left.resize(frames);
        right.resize(frames);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const char* sample = chunk.data() + frame * 4;
            left[frame] = detail::wavS16(sample);
            right[frame] = detail::wavS16(sample + 2);
        }
        encoder.encode(left, right, encoded);
        writeMp3Bytes(mp3, encoded);
        remaining -= read;
        const double progress =
            std::clamp(static_cast<double>(dataLength - remaining) / dataLength, 0.0, 0.99);
        report(progress);
        if (stopped()) return false;
    }
    encoder.flush(encoded);
    writeMp3Bytes(mp3, encoded);
    // The information frame replaces the placeholder the encoder wrote first.
    if (!mp3.writeAt(0, mp3Bytes(encoder.infoFrame()))) mp3WriteFailed(mp3);
    wav.close();
    if (stopped()) return false;
    // Put in place only once the disk holds every byte.
    if (!mp3.commit()) mp3WriteFailed(mp3);
    return true;
}

}  // namespace

QFuture<void> Mp3Export::encodeWav(const QString& wavPath, const QString& mp3Path,
                                   Progress onProgress) {
    // The calling thread's side of the run: progress and the result are handed to it through
    // its event loop, so the caller sees them in order and never on the worker.
    struct Run {
        std::shared_ptr<concurrency::CallReceiver> anchor{
            new concurrency::CallReceiver, [](QObject* object) { object->deleteLater(); }};
        Progress onProgress;
        QPromise<void> promise;
        std::exception_ptr progressError;  // calling thread only
        std::atomic<bool> stopped{false};
    };
    auto run = std::make_shared<Run>();
    run->onProgress = std::move(onProgress);
    QFuture<void> future = run->promise.future();
    run->promise.start();

    const auto report = [run](double value) {
        if (!run->onProgress || run->progressError) return;
        try {
            run->onProgress(value);
        } catch (...) {
            run->progressError = std::current_exception();
            run->stopped.store(true);
        }
    };
    report(0.0);
    if (run->progressError) {
        run->promise.setException(run->progressError);
        run->promise.finish();
        return future;
    }

    concurrency::threadPoolExecutor().execute([run, report, wavPath, mp3Path] {
        std::exception_ptr error;
        bool written = false;
        try {
            written = encodeWavFile(
                wavPath, mp3Path,
                [&](double value) { run->anchor->post([report, value] { report(value); }); },
                [&] { return run->stopped.load(); });
        } catch (...) {
            error = std::current_exception();
        }
        run->anchor->post([run, report, error, written, mp3Path] {
            if (!run->progressError && !error) report(1.0);
            const std::exception_ptr failure = run->progressError ? run->progressError : error;
            if (failure) {
                // The caller's last progress call may fail after the file was put in place.
                if (written) QFile::remove(mp3Path);
                run->promise.setException(failure);
            }
            run->promise.finish();
        });
    });
    return future;
}

}  // namespace reelvane::playback
