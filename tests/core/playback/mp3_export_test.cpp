/*
 * Runs the WAV to MP3 export from end to end. Small helpers assemble WAV files byte by byte, so a
 * test can spoil one field and keep the rest valid. The fixture writes those bytes to a temporary
 * folder, runs the encoder and reduces the outcome to a string, empty for success. The tests then
 * look at frame counts, progress values and decoded audio, and check that failed or cancelled runs
 * leave no MP3. The last test calls the WAV header reader directly.
 */
#include "core/playback/mp3_export.h"

#include "core/foundation/errors.h"
#include "core/playback/audio_export_cancellation.h"
#include "support/mp3_frames.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::playback::mp3_export_tests {
namespace {

// Low byte first on any host, as RIFF requires: 44,100 is 0xAC44 and comes out as 44 AC.
QByteArray le16(std::uint16_t value) {
    const char bytes[] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    return QByteArray(bytes, 2);
}

QByteArray le32(std::uint32_t value) {
    return le16(static_cast<std::uint16_t>(value & 0xFFFF)) +
           le16(static_cast<std::uint16_t>(value >> 16));
}

/// A chunk with its pad byte when the body's size is odd.
QByteArray chunk(const char* id, const QByteArray& body) {
    // The size field leaves out the pad byte: a 17-byte body is recorded as 17 but occupies 18.
    // The id must supply four characters, hence the space in "fmt ".
    QByteArray bytes = QByteArray(id, 4) + le32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2 != 0) bytes.append('\0');
    return bytes;
}

QByteArray format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                  std::uint32_t rate = 44'100) {
    // Bytes per frame over all channels: 2 * 16 / 8 = 4 for 16-bit stereo, which makes 44,100 * 4
    // = 176,400 bytes per second.
    const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * block) + le16(block) + le16(bits);
}

QByteArray riff(const QByteArray& chunks) {
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

/// Stereo 16-bit frames of two tones.
QByteArray stereoTones(int frames) {
    QByteArray samples;
    samples.reserve(frames * 4);
    for (int frame = 0; frame < frames; ++frame) {
        const double t = frame / 44'100.0;
        // Going through int16_t before uint16_t keeps the two's-complement bits of negative
        // samples, so -1 is written as FF FF.
        samples += le16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(9000 * std::sin(2 * M_PI * 440 * t)))));
        samples += le16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(7000 * std::sin(2 * M_PI * 660 * t)))));
    }
    return samples;
}

const QByteArray kTwoSeconds = stereoTones(88'200);  // 352,800 bytes

QByteArray plainWav(const QByteArray& samples = kTwoSeconds) {
    return riff(chunk("fmt ", format(1, 2, 16)) + chunk("data", samples));
}

class Mp3ExportTest : public ::testing::Test {
protected:
    QString writeWav(const QByteArray& bytes, const QString& name = QStringLiteral("in.wav")) {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString mp3Path(const QString& name = QStringLiteral("out.mp3")) const {
        return folder_.filePath(name);
    }

    /// Runs the encoding to its end on this thread's event loop and returns the error's
    /// text, empty on success.
    std::string encode(const QString& wav, const QString& mp3,
                       Mp3Export::Progress onProgress = {}) {
        QFuture<void> future = Mp3Export::encodeWav(wav, mp3, std::move(onProgress));
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60'000));
        try {
            // The future is finished by now, so this call serves to rethrow the exception stored
            // in it. Cancellation is caught first and becomes a fixed word that tests can compare,
            // whatever text the exception carries.
            future.waitForFinished();
        } catch (const AudioExportCancelled&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    // A file that can't be opened reads as empty, so a test comparing two outputs must first check
    // that one has content.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder_;
};

using testing::countCbr192Frames;

TEST_F(Mp3ExportTest, EncodesStereoPcmAsConstant192kbpsMp3WithChunkProgress) {
    std::vector<double> progress;
    const QString mp3 = mp3Path();
    EXPECT_EQ(encode(writeWav(plainWav()), mp3, [&](double value) { progress.push_back(value); }),
              "");

    // Two seconds are about 77 frames of 1,152 samples, plus the encoder's delay and padding.
    const int frames = countCbr192Frames(read(mp3));
    EXPECT_GE(frames, 77);
    EXPECT_LE(frames, 82);

    // One call at the start, one per chunk of 32,768 bytes and one at the end: 352,800 bytes fill
    // ten chunks and part of an eleventh, so 1 + 11 + 1 = 13. After the eleventh chunk all the
    // input is consumed, yet the value is held at 0.99 so that 1.0 is reported by the last call
    // alone.
    ASSERT_EQ(progress.size(), 13u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_DOUBLE_EQ(progress[1], 32'768.0 / 352'800.0);
    EXPECT_DOUBLE_EQ(progress[11], 0.99);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

/// The 16-bit stereo frames the system's mpg123 decodes from `mp3` (its gapless decoding
/// reads the information frame), or none when mpg123 is missing or fails.
std::optional<std::vector<std::int16_t>> decodeWithMpg123(const QString& mp3) {
    if (QStandardPaths::findExecutable(QStringLiteral("mpg123")).isEmpty()) return std::nullopt;
    QProcess decoder;
    decoder.start(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-s"),
                                             QStringLiteral("-e"), QStringLiteral("s16"), mp3});
    if (!decoder.waitForFinished(60'000) || decoder.exitCode() != 0) return std::nullopt;
    const QByteArray raw = decoder.readAllStandardOutput();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}

/// The first frame of interleaved stereo samples above -30 dBFS.
std::size_t firstSoundFrame(const std::vector<std::int16_t>& interleaved) {
    // -30 dBFS is 32,768 * 10^(-30/20), about 1,036. Either channel may cross it, and halving the
    // index gives the frame: sample 5 belongs to frame 2. Pure silence returns the frame count.
    for (std::size_t i = 0; i < interleaved.size(); ++i)
        if (std::abs(interleaved[i]) > 1036) return i / 2;
    return interleaved.size() / 2;
}

TEST_F(Mp3ExportTest, DecodersGiveBackTheWavsLengthAndTimingThroughTheInformationFrame) {
    // 0.6 s of silence, then tones, 88,237 frames in all: neither a whole number of MP3 frames
    // nor of encoded chunks.
    constexpr int kSilentFrames = 26'460;
    constexpr int kFrames = 88'237;
    const QByteArray samples = QByteArray(kSilentFrames * 4, '\0') +
                               stereoTones(kFrames - kSilentFrames);
    const QString mp3 = mp3Path();
    ASSERT_EQ(encode(writeWav(plainWav(samples)), mp3), "");
    const QByteArray bytes = read(mp3);
    EXPECT_GT(countCbr192Frames(bytes), 0) << "the information frame is a 192 kbit/s frame too";
    // The tag follows the 4-byte frame header and the side information, which takes 32 bytes in
    // MPEG-1 stereo and 17 in mono, giving offsets 36 and 21.
    EXPECT_TRUE(bytes.mid(36, 4) == "Info" || bytes.mid(21, 4) == "Info")
        << "the first frame is the information frame";

    const std::optional<std::vector<std::int16_t>> decoded = decodeWithMpg123(mp3);
    if (!decoded) GTEST_SKIP() << "mpg123 is not installed";
    const auto decodedFrames = static_cast<double>(decoded->size() / 2);
    EXPECT_NEAR(decodedFrames, kFrames, 1152.0);
    const auto firstSound = static_cast<double>(firstSoundFrame(*decoded));
    // 5 ms is 220.5 frames. The 440 Hz tone passes the threshold about two frames after it starts,
    // so nearly all of the tolerance is left for the codec; a shift of one whole MP3 frame, 1,152
    // samples or 26 ms, would fail.
    EXPECT_NEAR(firstSound, kSilentFrames, 0.005 * 44'100) << "first sound within 5 ms";
}

TEST_F(Mp3ExportTest, ChunksBeforeTheDataAndAPartialFrameDoNotChangeTheOutput) {
    ASSERT_EQ(encode(writeWav(plainWav()), mp3Path()), "");
    const QByteArray plain = read(mp3Path());
    ASSERT_FALSE(plain.isEmpty());

    // The 17-byte and 3-byte bodies each carry a pad byte, and a reader that failed to skip it
    // would take the next chunk id one byte too early. The two extra data bytes are half a stereo
    // frame and must be dropped for the output to match byte for byte.
    const QByteArray padded =
        riff(chunk("LIST", QByteArray("INFOISFT\x05\0\0\0ReelV", 17)) +
             chunk("fmt ", format(1, 2, 16)) + chunk("odd ", QByteArray("xyz", 3)) +
             chunk("data", kTwoSeconds + QByteArray("\x01\x02", 2)));
    const QString other = mp3Path(QStringLiteral("other.mp3"));
    ASSERT_EQ(encode(writeWav(padded, QStringLiteral("padded.wav")), other), "");
    EXPECT_EQ(read(other), plain);
}

TEST_F(Mp3ExportTest, MalformedWavFilesFailWithTheirMessageAndLeaveNoMp3) {
    const QByteArray fmt = chunk("fmt ", format(1, 2, 16));
    const QByteArray data = chunk("data", stereoTones(100));
    struct Case {
        QByteArray wav;
        std::string message;
    };
    // The cases follow the header inwards: a wrong or truncated RIFF header, no data chunk, a
    // format chunk of 14 bytes instead of 16, formats other than 16-bit stereo PCM, and finally an
    // empty data chunk, a missing format or a zero sample rate.
    const Case cases[] = {
        {"RIFX" + plainWav().mid(4), "Invalid WAV export"},
        {QByteArray("RIFF\0\0\0", 7), "Invalid WAV export"},
        {riff(fmt), "WAV audio data is missing"},
        {riff(chunk("LIST", QByteArray(8, 'x'))).left(20), "WAV audio data is missing"},
        {riff(chunk("fmt ", format(1, 2, 16).left(14)) + data), "Invalid WAV format"},
        {riff(chunk("fmt ", format(1, 1, 16)) + data), "Unsupported WAV format (1, 1 ch, 16 bit)"},
        {riff(chunk("fmt ", format(1, 2, 24)) + data), "Unsupported WAV format (1, 2 ch, 24 bit)"},
        {riff(chunk("fmt ", format(3, 2, 32)) + data), "Unsupported WAV format (3, 2 ch, 32 bit)"},
        {riff(fmt + chunk("data", {})), "Incomplete WAV export"},
        {riff(data), "Incomplete WAV export"},
        {riff(chunk("fmt ", format(1, 2, 16, 0)) + data), "Incomplete WAV export"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(writeWav(c.wav), mp3Path()), c.message) << c.message;
        EXPECT_FALSE(QFile::exists(mp3Path())) << c.message;
    }
    EXPECT_NE(encode(folder_.filePath(QStringLiteral("absent.wav")), mp3Path()), "");
    EXPECT_FALSE(QFile::exists(mp3Path()));
}

TEST_F(Mp3ExportTest, ARefusedSampleRateFailsTheEncoderSetUp) {
    // The rate isn't zero, so it passes the header check that reports "Incomplete WAV export" and
    // is refused only when the encoder is set up.
    const QByteArray wav =
        riff(chunk("fmt ", format(1, 2, 16, 0xFFFF'FFFF)) + chunk("data", stereoTones(100)));
    EXPECT_EQ(encode(writeWav(wav), mp3Path()),
              "Unable to create encoder, probably because of invalid parameters");
    EXPECT_FALSE(QFile::exists(mp3Path()));
}

TEST_F(Mp3ExportTest, AProgressCallThatRaisesStopsTheEncodingAndLeavesNoMp3) {
    const QString wav = writeWav(plainWav());
    for (const int failingCall : {1, 3, 13}) {  // at 0.0, after the second chunk, at 1.0
        // Made anew for each round, since a cancelled object would make the next round throw on
        // its first call. Call 13 matters most: all the audio is encoded by then, and the MP3 must
        // still be gone afterwards.
        AudioExportCancellation cancellation;
        int calls = 0;
        const std::string error = encode(wav, mp3Path(), [&](double) {
            cancellation.throwIfCancelled();
            if (++calls == failingCall) cancellation.cancel();
            cancellation.throwIfCancelled();
        });
        EXPECT_EQ(error, "cancelled") << failingCall;
        EXPECT_EQ(calls, failingCall) << "no progress after the failure";
        EXPECT_FALSE(QFile::exists(mp3Path())) << failingCall;
    }
}

TEST(Mp3ExportWavLayout, ReadsTheFormatAndStopsAtTheFirstSample) {
    QByteArray bytes =
        riff(chunk("junk", QByteArray(5, 'j')) + chunk("fmt ", format(1, 2, 16, 48'000)) +
             chunk("data", stereoTones(3)));
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const detail::WavAudioLayout layout = detail::readWavAudioLayout(buffer);
    EXPECT_EQ(layout.sampleRate, 48'000u);
    EXPECT_EQ(layout.dataLength, 12u);
    // The reader must stop just past the data chunk's header, where the samples begin. Here that
    // is 12 + 14 + 24 + 8 = 58 of 70 bytes, the 5-byte junk chunk taking 14 with its header and
    // pad.
    EXPECT_EQ(buffer.pos(), bytes.size() - 12);
}

}  // namespace
}  // namespace reelvane::playback::mp3_export_tests
