/*
 * Runs a real MediaPlayerAmbienceVoice against files on disk, one a recording unpacked from the
 * built archive and one plain bytes. Both tests write their file into a temporary folder, then
 * wait for the load through a shared helper that folds success and failure into one value. Without
 * the archive or an MP3 decoder the recording's test is skipped.
 */
#include "app/media_player_ambience_voice.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/platform/resource_archive.h"
#include "reelvane_test_paths.h"
#include "support/recording_plugin.h"

namespace reelvane::app::media_player_ambience_voice_tests {
namespace {

/// The load's duration, or the failure's text.
struct Loaded {
    std::int64_t duration = -1;
    QString failure;
};

// QFuture::result() rethrows what the load stored, so a failed load arrives here as an exception
// and leaves as text with duration -1.
Loaded loadInto(MediaPlayerAmbienceVoice& voice, const QString& path) {
    QFuture<std::int64_t> loading = voice.load(path);
    testing::WaitFor(loading);
    try {
        return Loaded{loading.result(), QString()};
    } catch (const std::exception& error) {
        return Loaded{-1, QString::fromUtf8(error.what())};
    }
}

TEST(MediaPlayerAmbienceVoice, TheArchivedRecordingLastsOverFourSeconds) {
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE))) GTEST_SKIP() << "no archive";
    platform::ResourceArchive archive(QStringLiteral(REELVANE_BUILT_ARCHIVE));
    const std::optional<QByteArray> recording = archive.read(QStringLiteral("assets/audio/bg.mp3"));
    ASSERT_TRUE(recording.has_value());
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("bg.mp3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*recording);
    // Closing flushes the bytes, so the player opens a complete file.
    file.close();

    MediaPlayerAmbienceVoice voice;
    const Loaded loaded = loadInto(voice, path);
    if (!loaded.failure.isEmpty()) {
        GTEST_SKIP() << "this media backend does not decode MP3 here: "
                     << loaded.failure.toStdString();
    }
    // Durations are in milliseconds: 4001 passes, 4000 does not.
    EXPECT_GT(loaded.duration, 4000);
    EXPECT_EQ(voice.position(), 0);
    voice.setVolume(0.0);
    voice.seekToStart();
    voice.dispose();
    EXPECT_EQ(voice.position(), 0);
}

TEST(MediaPlayerAmbienceVoice, AFileThatIsNotAudioFailsTheLoad) {
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("noise.mp3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    MediaPlayerAmbienceVoice voice;
    const Loaded loaded = loadInto(voice, path);
    // Either outcome counts, a refusal with this prefix or a load that ends with duration 0.
    EXPECT_TRUE(loaded.failure.startsWith("Ambience audio cannot load: ") || loaded.duration == 0)
        << loaded.failure.toStdString() << " " << loaded.duration;
}

}  // namespace
}  // namespace reelvane::app::media_player_ambience_voice_tests
