#include "core/foundation/atomic_file.h"

#include "core/foundation/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

namespace reelvane::files {
namespace {

constexpr int kTemporaryCreateAttempts = 64;

std::atomic<int> failingErrorNumber{0};
std::atomic<qint64> failingAfterBytes{0};

/// The longest file name, in bytes, that the file systems we write to take.
constexpr qsizetype kMaxFileNameBytes = 255;

/// "<name>.XXXXXX": six letters or digits, the form the readers of these files already pass
/// over (and remove) as an unfinished write. A name too long to take the seven more bytes is
/// cut (between characters) so the temporary still fits the file system's limit.
QString atomicTemporaryName(const QString& destination) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const qsizetype slash = destination.lastIndexOf(u'/');
    const QString folder = destination.first(slash + 1);
    QString name = folder + text::utf8Prefix(QStringView(destination).sliced(slash + 1),
                                             kMaxFileNameBytes - 7) + u'.';
    for (int i = 0; i < 6; ++i) {
        name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(
            static_cast<int>(sizeof kLetters - 1))]);
    }
    return name;
}

/// Makes the folder's entry of a rename durable; a folder that cannot be synced is left as
/// the file system keeps it.
void syncFolderOf(const QString& file) {
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    const int synced = ::fsync(descriptor);
    static_cast<void>(synced);
    ::close(descriptor);
}

/// Links followed before a chain counts as a loop: the kernel's own limit for a path.
constexpr int kMaxLinkChain = 40;

/// The file `path` stands for once every symbolic link on the way is followed (a link's
/// relative target read from the link's folder); `path` itself when it is no link. A chain
/// may end at a name that does not exist yet, which the replacement then creates. None for a
/// chain longer than `kMaxLinkChain` (a loop).
std::optional<QString> linkChainEnd(const QString& path) {
    QString current = path;
    for (int followed = 0; followed <= kMaxLinkChain; ++followed) {
        const QByteArray encoded = QFile::encodeName(current);
        struct stat status {};
        if (::lstat(encoded.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        QByteArray linked(static_cast<qsizetype>(std::max<off_t>(status.st_size, 0)) + 256, '\0');
        const ssize_t length = ::readlink(encoded.constData(), linked.data(),
                                          static_cast<std::size_t>(linked.size()));
        if (length <= 0) return current;
        linked.truncate(length);
        const QString next = QFile::decodeName(linked);
        current = QDir::isAbsolutePath(next)
                      ? next
                      : QDir::cleanPath(QFileInfo(current).absolutePath() + u'/' + next);
    }
    return std::nullopt;
}

}  // namespace

AtomicFile::AtomicFile(QString target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() { discard(); }

namespace testing {
void failWritesAfter(qint64 bytes, int errorNumber) {
    failingAfterBytes.store(bytes);
    failingErrorNumber.store(errorNumber);
}
}  // namespace testing

bool AtomicFile::fail(int errorNumber) {
    if (error_.isEmpty()) errorNumber_ = errorNumber;
    return fail(qt_error_string(errorNumber));
}

bool AtomicFile::fail(const QString& text) {
    if (error_.isEmpty()) error_ = text.isEmpty() ? QStringLiteral("Unknown error") : text;
    return false;
}

bool AtomicFile::open() {
    discard();
    error_.clear();
    errorNumber_ = 0;
    written_ = 0;
    position_ = 0;
    size_ = 0;
    const QFileInfo info(target_);
    if (target_.isEmpty() || info.fileName().isEmpty() || info.isDir()) return fail(EISDIR);
    // A link keeps pointing where it did; the file at the end of its chain is the one replaced.
    const std::optional<QString> destination = linkChainEnd(target_);
    if (!destination) return fail(ELOOP);
    destination_ = *destination;
    struct stat existing {};
    const bool replaces =
        ::stat(QFile::encodeName(destination_).constData(), &existing) == 0 &&
        S_ISREG(existing.st_mode);
    if (!openUnnamed() && !openNamed()) return false;
    // The replacement keeps the permissions the file had; a failure leaves the new file's
    // own, which loses nothing.
    if (replaces) {
        const int kept = ::fchmod(descriptor_, existing.st_mode & 07777);
        static_cast<void>(kept);
    }
    return true;
}

bool AtomicFile::openUnnamed() {
    // Named only at the commit (through /proc), so a write killed before it leaves nothing.
    if (::access("/proc/self/fd", X_OK) != 0) return false;
    const QByteArray folder = QFile::encodeName(QFileInfo(destination_).absolutePath());
    const int descriptor = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    descriptor_ = descriptor;
    unnamed_ = true;
    return true;
}

bool AtomicFile::openNamed() {
    for (int attempt = 0; attempt < kTemporaryCreateAttempts; ++attempt) {
        const QString candidate = atomicTemporaryName(destination_);
        // Exclusive: never opens a file (or follows a link) that someone else put there.
        const int descriptor = ::open(QFile::encodeName(candidate).constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor >= 0) {
            descriptor_ = descriptor;
            temporaryPath_ = candidate;
            return true;
        }
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

bool AtomicFile::nameUnnamed() {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor_);
    for (int attempt = 0; attempt < kTemporaryCreateAttempts; ++attempt) {
        const QString candidate = atomicTemporaryName(destination_);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            temporaryPath_ = candidate;
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

bool AtomicFile::writeFully(qint64 offset, QByteArrayView bytes) {
    if (descriptor_ < 0) return fail(EBADF);
    if (failed()) return false;
    const char* data = bytes.data();
    auto left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        std::size_t taken = left;
        if (const int failing = failingErrorNumber.load(); failing != 0) {
            const qint64 limit = failingAfterBytes.load();
            if (written_ >= limit) return fail(failing);
            taken = static_cast<std::size_t>(std::min<qint64>(static_cast<qint64>(left),
                                                              limit - written_));
        }
        const ssize_t written = ::pwrite(descriptor_, data, taken, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // A file system that takes nothing and reports no error is as full as one that says so.
        if (written == 0) return fail(ENOSPC);
        written_ += written;
        data += written;
        offset += written;
        left -= static_cast<std::size_t>(written);
    }
    size_ = std::max(size_, offset);
    return true;
}

bool AtomicFile::write(QByteArrayView bytes) {
    if (!writeFully(position_, bytes)) return false;
    position_ += bytes.size();
    return true;
}

bool AtomicFile::writeAt(qint64 offset, QByteArrayView bytes) {
    if (offset < 0) return fail(EINVAL);
    return writeFully(offset, bytes);
}

bool AtomicFile::commit() {
    if (descriptor_ < 0) {
        fail(EBADF);
        discard();
        return false;
    }
    if (!failed() && ::fsync(descriptor_) != 0) fail(errno);
    if (!failed()) {
        // What the disk holds, not what the writes answered, decides.
        struct stat written {};
        if (::fstat(descriptor_, &written) != 0) {
            fail(errno);
        } else if (written.st_size != size_) {
            fail(QStringLiteral("The file holds %1 of %2 bytes").arg(written.st_size).arg(size_));
        }
    }
    if (!failed() && unnamed_) nameUnnamed();
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0 && errno != EINTR) fail(errno);
    if (!failed() && std::rename(QFile::encodeName(temporaryPath_).constData(),
                                 QFile::encodeName(destination_).constData()) != 0) {
        fail(errno);
    }
    if (failed()) {
        discard();
        return false;
    }
    temporaryPath_.clear();
    syncFolderOf(destination_);
    return true;
}

void AtomicFile::discard() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!temporaryPath_.isEmpty()) {
        ::unlink(QFile::encodeName(temporaryPath_).constData());
        temporaryPath_.clear();
    }
    unnamed_ = false;
}

bool writeAtomically(const QString& path, QByteArrayView bytes, QString* error,
                     int* errorNumber) {
    AtomicFile file(path);
    if (file.open() && file.write(bytes) && file.commit()) return true;
    if (error != nullptr) *error = file.errorString();
    if (errorNumber != nullptr) *errorNumber = file.errorNumber();
    return false;
}

namespace {

/// The error number a scripted failure of `testing::failWritesAfter` gives after `written`
/// bytes, with how many of `wanted` bytes may still be taken before it; 0 while none.
int scriptedFailure(qint64 written, std::size_t& wanted) {
    const int failing = failingErrorNumber.load();
    if (failing == 0) return 0;
    const qint64 limit = failingAfterBytes.load();
    if (written >= limit) return failing;
    wanted = static_cast<std::size_t>(std::min<qint64>(static_cast<qint64>(wanted), limit - written));
    return 0;
}

/// Whether `path` still names the file open at `descriptor`.
bool namesOpenFile(const QByteArray& path, int descriptor) {
    struct stat named {};
    struct stat open {};
    return ::lstat(path.constData(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

bool writeNewFile(const QString& path, QByteArrayView bytes, unsigned mode, QString* error,
                  int* errorNumber) {
    const QByteArray name = QFile::encodeName(path);
    int failure = 0;
    QString text;
    // Exclusive and without following: a name someone else put there is never written through.
    const int descriptor = ::open(name.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                  static_cast<mode_t>(mode & 0600));
    if (descriptor < 0) {
        failure = errno;
    } else {
        // The umask may have taken more; the given bits, never more than 0777.
        const int kept = ::fchmod(descriptor, static_cast<mode_t>(mode & 0777));
        static_cast<void>(kept);
        const char* data = bytes.data();
        auto left = static_cast<std::size_t>(bytes.size());
        qint64 written = 0;
        while (failure == 0 && left > 0) {
            std::size_t taken = left;
            if ((failure = scriptedFailure(written, taken)) != 0) break;
            const ssize_t wrote = ::write(descriptor, data, taken);
            if (wrote < 0) {
                if (errno != EINTR) failure = errno;
                continue;
            }
            if (wrote == 0) {
                failure = ENOSPC;
                break;
            }
            written += wrote;
            data += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        if (failure == 0 && ::fsync(descriptor) != 0) failure = errno;
        if (failure == 0) {
            struct stat status {};
            if (::fstat(descriptor, &status) != 0) {
                failure = errno;
            } else if (status.st_size != bytes.size()) {
                text = QStringLiteral("The file holds %1 of %2 bytes").arg(status.st_size).arg(bytes.size());
                failure = EIO;
            }
        }
        // Only the file this call made is removed, never one put at its name meanwhile.
        if (failure != 0 && namesOpenFile(name, descriptor)) ::unlink(name.constData());
        // Every byte is on the disk by now; a close that complains loses nothing of it.
        ::close(descriptor);
    }
    if (failure == 0) {
        syncFolderOf(path);
        return true;
    }
    if (error != nullptr) *error = text.isEmpty() ? qt_error_string(failure) : text;
    if (errorNumber != nullptr) *errorNumber = failure;
    return false;
}

bool renameWithoutReplacing(const QString& from, const QString& to, int* errorNumber) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const auto failed = [errorNumber](int number) {
        if (errorNumber != nullptr) *errorNumber = number;
        return false;
    };
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0) {
        syncFolderOf(to);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return failed(errno);
    // A file system without the flag: a hard link is made only at a free name.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        syncFolderOf(to);
        return true;
    }
    if (errno == EEXIST) return failed(EEXIST);
    // Nor hard links: the name is checked just before the rename.
    struct stat status {};
    if (::lstat(target.constData(), &status) == 0) return failed(EEXIST);
    if (std::rename(source.constData(), target.constData()) != 0) return failed(errno);
    syncFolderOf(to);
    return true;
}

}  // namespace reelvane::files
