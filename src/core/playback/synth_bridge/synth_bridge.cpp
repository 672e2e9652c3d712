/*
 * A SoundFont load passes through two waits: a background worker writes a staging file and renames
 * it into the cache folder, then the platform layer loads the final path and the answered id is
 * recorded. soundfontPaths_ maps an id to its file and fileUsers_ counts the ids per file, so
 * loads that yield the same cache name share one file until the last of them is unloaded. init has
 * to finish before the first load, because it ends by wiping the folder; dispose drops both maps
 * and wipes again. The note, controller and effect calls check the initialised flag and forward
 * their arguments.
 */
#include "core/playback/synth_bridge/synth_bridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "core/concurrency/background.h"
#include "core/foundation/errors.h"
#include "core/platform/private_folder.h"
#include "core/playback/synth_bridge/soundfont_cache_name.h"
#include "core/playback/synth_bridge/synth_bridge_platform.h"

namespace reelvane::playback {

using concurrency::UiTask;

namespace {

// Encodes the name as writeStaged does for open, so the rename addresses the very file that was
// written.
std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

/// Raises the failure of a staging write: `SoundfontCacheFull` when the file system refused
/// the bytes for want of room, else StateError.
[[noreturn]] void failStaging(const char* what, const QString& staging, int errorNumber) {
    const std::string message = std::string(what) + " " + staging.toStdString() + ": " +
                                std::system_category().message(errorNumber);
    if (errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG)
        throw SoundfontCacheFull(message);
    throw StateError(message);
}

/// Writes every byte of `bytes` to `descriptor`; the error number of a refusal, else 0.
int writeAll(int descriptor, const char* bytes, qsizetype size) {
    // A write may take only part of the bytes: of 10 with 4 taken, the pointer moves on by 4 and
    // the loop goes round again for the remaining 6.
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, static_cast<std::size_t>(size));
        if (written < 0) {
            // A signal interrupted the call before any byte was taken, so the same range is tried
            // again.
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing makes no progress: the file system is out of room.
        if (written == 0) return ENOSPC;
        bytes += written;
        size -= written;
    }
    return 0;
}

/// Creates `staging` (a new file only) and fills it through `fill`, which answers the error
/// number of a failed write or 0; the bytes are synced before the file is closed.
void writeStaged(const QString& staging, const std::function<int(int)>& fill) {
    const QByteArray native = QFile::encodeName(staging);
    // O_EXCL makes an existing file or link of that name an error instead of writing into it, and
    // mode 0600 keeps the file to its owner.
    const int descriptor =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) failStaging("Cannot create the SoundFont cache file", staging, errno);
    int error = fill(descriptor);
    // The flush comes before the caller's rename, so only contents the system reported as synced
    // get the final name. It is skipped after a failed write, whose error number is the one to
    // report.
    if (error == 0 && ::fsync(descriptor) != 0) error = errno;
    // The descriptor is closed on the failure path too, but an earlier error is kept over one from
    // close. EINTR does not count, since at this point fsync has already succeeded.
    if (::close(descriptor) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) failStaging("Cannot write the SoundFont cache file", staging, error);
}

void writeStagedBytes(const QString& staging, const QByteArray& bytes) {
    writeStaged(staging, [&bytes](int descriptor) {
        return writeAll(descriptor, bytes.constData(), bytes.size());
    });
}

void copyStagedFile(const QString& source, const QString& staging) {
    QFile file(source);
    // The source is opened before the staging file is created, so an unreadable source fails
    // without leaving anything in the cache folder.
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError("Cannot copy the SoundFont " + source.toStdString() + ": " +
                         file.errorString().toStdString());
    }
    // The fill callback can answer only write errors, so a read error is noted here and raised
    // once writeStaged has closed the descriptor. The cut-off staging file is then removed by the
    // catch in stageCacheFile.
    bool readFailed = false;
    writeStaged(staging, [&](int descriptor) {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            // Reads at most 1 MiB at a time, so memory use does not grow with the file: 2.5 MiB
            // arrives as 1, 1 and 0.5 MiB, and the next read answers 0 and ends the copy.
            const qint64 read = file.read(chunk.data(), chunk.size());
            if (read < 0) {
                readFailed = true;
                return 0;
            }
            if (read == 0) return 0;
            if (const int error = writeAll(descriptor, chunk.constData(), read)) return error;
        }
    });
    if (readFailed) {
        throw StateError("Cannot copy the SoundFont " + source.toStdString() + ": " +
                         file.errorString().toStdString());
    }
}

}  // namespace

SynthBridge::SynthBridge(SynthBridgePlatform& platform, QString cacheFolder)
    : platform_(&platform), cacheFolder_(std::move(cacheFolder)) {}

SynthBridge::SynthBridge(QString cacheFolder) : cacheFolder_(std::move(cacheFolder)) {}

// The bridge is made at the first call and the cache location is read only then. Qt derives that
// location from the application's name, which therefore has to be set beforehand.
SynthBridge& SynthBridge::shared() {
    static SynthBridge bridge(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                              QStringLiteral("/synth_bridge"));
    return bridge;
}

// Looked up anew at each call instead of being stored, so a bridge without its own layer follows a
// later setInstance or useMessenger.
SynthBridgePlatform& SynthBridge::platform() {
    return platform_ != nullptr ? *platform_ : SynthBridgePlatform::instance();
}

void SynthBridge::ensureInitialized() const {
    if (!initialized_) throw StateError(kNotInitialized);
}

UiTask<void> SynthBridge::init() {
    if (initialized_) throw StateError(kAlreadyInitialized);
    // Set before the wait so that a second init started meanwhile is refused as already
    // initialised.
    initialized_ = true;
    liveOutputError_.reset();
    outputLatencyMilliseconds_ = 0.0;
    try {
        // platform() is called inside the try as well: when no layer or messenger exists its
        // StateError also takes the flag back, and init can be tried again later.
        const SynthOpening opening =
            co_await platform().init(synth_arguments::kSampleRate, synth_arguments::kBufferSize,
                                     synth_arguments::kPolyphony);
        liveOutputError_ = opening.liveOutputError;
        outputLatencyMilliseconds_ = opening.outputLatencyMilliseconds;
    } catch (...) {
        initialized_ = false;
        throw;
    }
    // Also clears staging files an earlier run left behind. The counter starts again at 1 in each
    // process, so a leftover ".tmp_1_" name could otherwise collide with O_EXCL.
    wipeCacheDir();
}

UiTask<void> SynthBridge::reopenOutput() {
    ensureInitialized();
    // If this throws, neither line below runs and the previous error and latency stay as they
    // were.
    const SynthOpening opening = co_await platform().reopenOutput();
    liveOutputError_ = opening.liveOutputError;
    outputLatencyMilliseconds_ = opening.liveOutputError ? 0.0 : opening.outputLatencyMilliseconds;
}

void SynthBridge::markOutputLost(QString message) {
    // A notice that arrives after dispose must not leave an error on a closed bridge.
    if (!initialized_) return;
    liveOutputError_ = std::move(message);
}

UiTask<void> SynthBridge::dispose() {
    ensureInitialized();
    // All state is dropped before the wait, so calls made while the synthesizer closes are already
    // refused. The files go last, after the platform layer has answered.
    initialized_ = false;
    liveOutputError_.reset();
    outputLatencyMilliseconds_ = 0.0;
    soundfontPaths_.clear();
    fileUsers_.clear();
    co_await platform().dispose();
    wipeCacheDir();
}

UiTask<void> SynthBridge::configureAudioSession() { co_await platform().configureAudioSession(); }

UiTask<std::int32_t> SynthBridge::loadSoundfontFile(QString path) {
    ensureInitialized();
    // Both closures hold their own copy of the path, because they run on a worker while this
    // coroutine is suspended.
    QFuture<QString> staging =
        stageCacheFile([path] { return fileSoundfontCacheName(path); },
                       [path](const QString& to) { copyStagedFile(path, to); });
    const QString file = co_await staging;
    co_return co_await loadTrackedSoundfont(file);
}

UiTask<std::int32_t> SynthBridge::loadSoundfontData(QByteArray bytes) {
    ensureInitialized();
    // The name is computed by the worker too, since hashing reads every byte of the SoundFont.
    QFuture<QString> staging =
        stageCacheFile([bytes] { return dataSoundfontCacheName(bytes); },
                       [bytes](const QString& to) { writeStagedBytes(to, bytes); });
    const QString file = co_await staging;
    co_return co_await loadTrackedSoundfont(file);
}

UiTask<void> SynthBridge::unloadSoundfont(std::int32_t sfId) {
    ensureInitialized();
    // A failure here throws past the release, so the id stays recorded and its file stays in
    // place.
    co_await platform().unloadSoundfont(sfId);
    releaseSoundfontFile(sfId);
}

UiTask<std::int32_t> SynthBridge::loadTrackedSoundfont(QString file) {
    std::int32_t sfId = -1;
    try {
        sfId = co_await platform().loadSoundfont(file);
    } catch (...) {
        // An earlier load may still use this file: with a user recorded it is kept, without one it
        // is deleted, as no id would ever release it.
        const auto users = fileUsers_.find(file);
        if (users == fileUsers_.end() || users->second <= 0) QFile::remove(file);
        throw;
    }
    // Recorded only after the load succeeded. Loading one path twice with ids 4 and 7 gives two
    // path entries and a count of 2.
    soundfontPaths_[sfId] = file;
    fileUsers_[file] += 1;
    co_return sfId;
}

QFuture<QString> SynthBridge::stageCacheFile(std::function<QString()> naming,
                                             std::function<void(const QString&)> writer) {
    // A fresh number per call gives simultaneous stagings of the same SoundFont separate files:
    // number 3 with name "data_ab_9.rvdat" writes ".tmp_3_data_ab_9.rvdat".
    stagingCounter_ += 1;
    // Megabytes written and flushed to disk: the UI thread never waits for them.
    return concurrency::runInBackground(
        concurrency::threadPoolExecutor(),
        [](const QString& cacheFolder, std::int64_t counter,
           const std::function<QString()>& naming,
           const std::function<void(const QString&)>& writer) {
            const QString folder = platform::ensurePrivateFolder(cacheFolder);
            const QString name = naming();
            const QString staging = folder + QStringLiteral("/.tmp_") + QString::number(counter) +
                                    QLatin1Char('_') + name;
            const QString final = folder + QLatin1Char('/') + name;
            try {
                writer(staging);
                std::error_code error;
                // Staging and final file share a folder, so the rename replaces an existing final
                // file in one step and no half-written file appears under that name.
                std::filesystem::rename(nativePath(staging), nativePath(final), error);
                if (error) {
                    throw StateError("Cannot store the SoundFont cache file " +
                                     final.toStdString() + ": " + error.message());
                }
            } catch (...) {
                QFile::remove(staging);
                throw;
            }
            return final;
        },
        cacheFolder_, stagingCounter_, std::move(naming), std::move(writer));
}

void SynthBridge::releaseSoundfontFile(std::int32_t sfId) {
    const auto entry = soundfontPaths_.find(sfId);
    // An id that was never recorded, or was forgotten by dispose, has no file to release.
    if (entry == soundfontPaths_.end()) return;
    // Copied out first, because erasing the entry destroys the string it holds.
    const QString file = entry->second;
    soundfontPaths_.erase(entry);
    const auto users = fileUsers_.find(file);
    // A file without a count is treated as having one user, which leaves 0 and deletes it. With a
    // count of 2, the first release stores 1 and the second removes both entry and file.
    const int remaining = (users == fileUsers_.end() ? 1 : users->second) - 1;
    if (remaining <= 0) {
        if (users != fileUsers_.end()) fileUsers_.erase(users);
        QFile::remove(file);
    } else {
        users->second = remaining;
    }
}

void SynthBridge::wipeCacheDir() { platform::wipeFolder(cacheFolder_); }

// Like the calls below, it checks only the initialised state; no range is tested here, and the
// platform layer gets the numbers as given.
UiTask<void> SynthBridge::selectInstrument(std::int32_t bank, std::int32_t channel,
                                           std::int32_t program, std::int32_t sfId) {
    ensureInitialized();
    co_await platform().selectInstrument(bank, channel, program, sfId);
}

UiTask<void> SynthBridge::playNote(std::int32_t channel, std::int32_t key, std::int32_t sfId,
                                   std::int32_t velocity) {
    ensureInitialized();
    co_await platform().playNote(channel, key, sfId, velocity);
}

UiTask<void> SynthBridge::stopNote(std::int32_t channel, std::int32_t key, std::int32_t sfId) {
    ensureInitialized();
    co_await platform().stopNote(channel, key, sfId);
}

UiTask<void> SynthBridge::stopAllNotes(std::int32_t sfId) {
    ensureInitialized();
    co_await platform().stopAllNotes(sfId);
}

UiTask<void> SynthBridge::controlChange(std::int32_t channel, std::int32_t controller,
                                        std::int32_t sfId, std::int32_t value) {
    ensureInitialized();
    co_await platform().controlChange(channel, controller, sfId, value);
}

UiTask<void> SynthBridge::pitchBend(std::int32_t channel, std::int32_t sfId, std::int32_t value) {
    ensureInitialized();
    co_await platform().pitchBend(channel, sfId, value);
}

UiTask<void> SynthBridge::setPitchBendRange(std::int32_t channel, std::int32_t sfId) {
    ensureInitialized();
    co_await platform().setPitchBendRange(channel, sfId);
}

UiTask<void> SynthBridge::setChannelGain(std::int32_t channel, std::int32_t sfId, double gainDb) {
    ensureInitialized();
    co_await platform().setChannelGain(channel, sfId, gainDb);
}

UiTask<void> SynthBridge::setChannelEqualizer(std::vector<double> bandwidths, std::int32_t channel,
                                              std::vector<double> frequencies,
                                              std::vector<double> gains, std::int32_t sfId) {
    ensureInitialized();
    // The bands are a named copy: moving coroutine parameters into a temporary of the awaited
    // expression frees them twice with this compiler.
    ChannelEqualizer bands{frequencies, gains, bandwidths};
    // Three frequencies with two bandwidths become 1.0, 1.0, 1.0, dropping both given values. The
    // length of the gains is not compared.
    if (bands.bandwidths.size() != bands.frequencies.size()) {
        bands.bandwidths.assign(bands.frequencies.size(), 1.0);
    }
    QFuture<void> sent = platform().setChannelEqualizer(channel, sfId, bands);
    co_await sent;
}

// Level and room size are sent even when enabled is false.
UiTask<void> SynthBridge::setReverb(bool enabled, double level, double roomSize) {
    ensureInitialized();
    co_await platform().setReverb(enabled, level, roomSize);
}

UiTask<void> SynthBridge::setMasterGain(double gain) {
    ensureInitialized();
    co_await platform().setMasterGain(gain);
}

}  // namespace reelvane::playback
