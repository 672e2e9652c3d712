// Every writer that replaces a file of the program's, on a file system that refuses the bytes
// (a full disk, shown here by the process's file-size limit): each reports the failure in its
// own words (an export, in the user's words for the cause) and the file it would have replaced
// stays whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/config/json_preference_store.h"
#include "core/foundation/hashes.h"
#include "core/foundation/write_failure.h"
#include "core/playback/mp3_export.h"
#include "core/playback/player_ambience_controller.h"
#include "features/imports/presentation/personal_backup_page.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/score/services/notation_semantics.h"
#include "support/file_size_limit.h"

namespace reelvane::app::file_writers_tests {
namespace {

/// Bytes that fit no file of at most 1 KiB and stay under the 16 KiB a buffered writer holds
/// back until its commit.
QByteArray payload() {
    QByteArray bytes;
    for (int i = 0; bytes.size() < 3466; ++i) bytes += QByteArray::number(i * 7919) + ',';
    return bytes.left(3466);
}

/// A tenth of a second of a stereo tone as a 16-bit WAV file: an MP3 of about 4 KB.
QByteArray toneWav() {
    const auto le = [](std::uint32_t value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    QByteArray samples;
    for (int frame = 0; frame < 4410; ++frame) {
        const auto sample = static_cast<std::int16_t>(
            std::lround(9000 * std::sin(2 * M_PI * 440 * frame / 44'100.0)));
        samples += le(static_cast<std::uint16_t>(sample), 2) + le(static_cast<std::uint16_t>(sample), 2);
    }
    const QByteArray format = le(1, 2) + le(2, 2) + le(44'100, 4) + le(44'100 * 4, 4) + le(4, 2) +
                              le(16, 2);
    const QByteArray chunks = "fmt " + le(16, 4) + format + "data" +
                              le(static_cast<std::uint32_t>(samples.size()), 4) + samples;
    return "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

/// The error's text, or empty when `write` reported success.
QString failureOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

struct Writer {
    const char* name;
    /// What the writer's failure starts with.
    QString failure;
    /// The file the writer replaces, in `folder`.
    std::function<QString(const QString& folder)> target;
    /// Readies whatever the write reads (outside any limit) and answers the write itself, which
    /// answers its error's text or empty.
    std::function<std::function<QString()>(const QString& folder, const QString& target)> arrange;
    /// The failure is exactly `failure`: the user's words for the cause, not the system's.
    bool exact = false;
};

std::vector<Writer> writers() {
    const QByteArray bytes = payload();
    const QString catalogueHash = hashes::sha256Hex(bytes);
    return {
        {"preference store", {},
         [](const QString& folder) { return folder + "/reelvane_preferences.json"; },
         [bytes](const QString&, const QString& target) {
             return std::function<QString()>([bytes, target] {
                 QString error;
                 if (config::JsonPreferenceStore::atomicFileWriter()(target, bytes, error)) return QString();
                 return error.isEmpty() ? QStringLiteral("?") : error;
             });
         }},
        {"personal backup", "Could not write the backup file: ",
         [](const QString& folder) { return folder + "/backup.json"; },
         [bytes](const QString&, const QString& target) {
             return std::function<QString()>(
                 [bytes, target] { return failureOf([&] { imports::detail::writeBackupFile(target, bytes); }); });
         }},
        {"catalogue working copy", "Cannot write the catalogue working copy ",
         [catalogueHash](const QString& folder) {
             return library::TuneCatalogDatabase::workingCopyPath(folder, catalogueHash);
         },
         [bytes, catalogueHash](const QString& folder, const QString&) {
             return std::function<QString()>([bytes, catalogueHash, folder] {
                 return failureOf([&] {
                     library::TuneCatalogDatabase::writeWorkingCopy(folder, catalogueHash, bytes);
                 });
             });
         }},
        {"notation database", "Cannot write the notation database ",
         [](const QString& folder) { return score::NotationSemantics::databasePath(folder); },
         [bytes](const QString&, const QString& target) {
             const QByteArray packed = library::PackedJsonAsset::gzip(bytes);
             return std::function<QString()>([packed, target] {
                 return failureOf([&] { score::detail::writeNotationDatabase(target, packed); });
             });
         }},
        {"ambience recording", "Cannot write ",
         [](const QString& folder) { return folder + "/reelvane-player-bg.mp3"; },
         [bytes](const QString&, const QString& target) {
             return std::function<QString()>([bytes, target] {
                 return failureOf(
                     [&] { playback::PlayerAmbienceController::writeRecording(target, bytes); });
             });
         }},
        {"MP3 export", files::writeFailureMessage(EFBIG),
         [](const QString& folder) { return folder + "/export.mp3"; },
         [](const QString& folder, const QString& target) {
             const QString wav = folder + "/export.wav";
             QFile file(wav);
             const QByteArray samples = toneWav();
             if (!file.open(QIODevice::WriteOnly) || file.write(samples) != samples.size())
                 ADD_FAILURE() << "cannot write the WAV export";
             file.close();
             return std::function<QString()>([wav, target] {
                 QFuture<void> encoding = playback::Mp3Export::encodeWav(wav, target, {});
                 if (!QTest::qWaitFor([&] { return encoding.isFinished(); }, 60'000))
                     return QStringLiteral("the encoding did not end");
                 return failureOf([&] { encoding.waitForFinished(); });
             });
         },
         true},
    };
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(FileWriters, EachReportsBytesTheDiskRefusedAndKeepsTheFileItWouldReplace) {
    const QByteArray old = "the file as it was before, whole";
    for (const Writer& writer : writers()) {
        for (const rlim_t limit : {rlim_t{0}, rlim_t{1024}}) {
            SCOPED_TRACE(std::string(writer.name) + " under a limit of " + std::to_string(limit));
            QTemporaryDir folder;
            const QString target = writer.target(folder.path());
            put(target, old);
            const std::function<QString()> write = writer.arrange(folder.path(), target);
            const QStringList before = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
            QString failure;
            {
                test_files::FileSizeLimit refusing(limit);
                ASSERT_TRUE(refusing.applied());
                failure = write();
            }
            if (writer.exact) {
                EXPECT_EQ(failure, writer.failure);
            } else {
                EXPECT_TRUE(failure.startsWith(writer.failure) &&
                            failure.size() > writer.failure.size())
                    << "reported " << failure.toStdString();
                EXPECT_TRUE(failure.endsWith(qt_error_string(EFBIG))) << failure.toStdString();
            }
            EXPECT_EQ(read(target), old);
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), before)
                << "a temporary file was left";

            // With room, the same write goes through: the limit was what refused it.
            EXPECT_EQ(write(), QString());
            EXPECT_GT(QFileInfo(target).size(), static_cast<qint64>(1024));
        }
    }
}

}  // namespace
}  // namespace reelvane::app::file_writers_tests
