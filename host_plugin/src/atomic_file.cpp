/*
 * Builds a replacement file under a random temporary name beside the target, then renames it into
 * place. Create must come first, since the writes and Commit need its open descriptor; both kinds
 * of write loop over SystemWrite until the whole buffer is taken. The first failure is stored by
 * Fail and blocks later writes and the rename until the next Create clears it. Discard is the
 * shared cleanup for the destructor, a fresh Create and a failed Commit.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <random>
#include <string>

namespace reelvane::host {
namespace {

constexpr int kCreateAttempts = 64;

std::atomic<int> failingErrorNumber{0};
std::atomic<std::uint64_t> failingAfterBytes{0};

// A name no other writer picks by chance, hidden and marked as temporary. Its length is fixed
// (31 bytes), whatever the target is called: a target whose name takes the file system's whole
// limit still gets a temporary sibling.
std::string TemporaryName(std::mt19937_64& random) {
    // Ten characters of prefix, sixteen hex digits, four of suffix and the terminator take 31 of
    // the 32 bytes.
    char name[32];
    std::snprintf(name, sizeof name, ".reelvane-%016llx.tmp",
                  static_cast<unsigned long long>(random()));
    return name;
}

}  // namespace

namespace testing {
void FailWritesAfter(std::uint64_t bytes, int errorNumber) {
    // The limit is stored before the error number that switches the failure on, so a writer that
    // sees the new number also sees its limit.
    failingAfterBytes.store(bytes);
    failingErrorNumber.store(errorNumber);
}
}  // namespace testing

const char* WriteFailureText(const std::error_code& error) {
    // Error numbers have meaning per category; the same value from a foreign category could be an
    // unrelated failure.
    if (error.category() != std::generic_category() && error.category() != std::system_category())
        return nullptr;
    switch (error.value()) {
        case ENOSPC:
            return "No space left on the disk";
        case EDQUOT:
            return "Disk quota exceeded";
        case EFBIG:
            return "File too large for the file system";
        case EACCES:
        case EPERM:
        case EROFS:
            return "Location not writable";
        default:
            return nullptr;
    }
}

const char* AtomicFile::failureText(const char* fallback) const {
    const char* text = WriteFailureText(error_);
    return text != nullptr ? text : fallback;
}

AtomicFile::~AtomicFile() { Discard(); }

ssize_t AtomicFile::SystemWrite(const void* data, std::size_t size, std::int64_t offset) {
    if (const int failing = failingErrorNumber.load(); failing != 0) {
        const std::uint64_t limit = failingAfterBytes.load();
        if (written_ >= limit) {
            errno = failing;
            return -1;
        }
        // Shortens the write that would cross the limit: with a limit of 10, 8 bytes written and 5
        // asked for, 2 go through and the caller's next pass fails.
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - written_));
    }
    const ssize_t done = offset < 0 ? ::write(descriptor_, data, size)
                                    : ::pwrite(descriptor_, data, size, static_cast<off_t>(offset));
    if (done > 0) written_ += static_cast<std::uint64_t>(done);
    return done;
}

bool AtomicFile::Fail(int errorNumber) {
    // Later errors are often consequences of the first, so they don't overwrite it. Returning
    // false lets callers report and leave in one statement.
    if (!error_) error_ = std::error_code(errorNumber, std::generic_category());
    return false;
}

bool AtomicFile::Create(const std::filesystem::path& target) {
    // Must run before descriptor_ and temporaryPath_ are reassigned, or an uncommitted earlier
    // file would stay open and on disk.
    Discard();
    error_.clear();
    written_ = 0;
    const std::filesystem::path fileName = target.filename();
    if (fileName.empty() || fileName == "." || fileName == "..") return Fail(EISDIR);
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        // Staying in the target's folder keeps the final rename within one directory; rename
        // cannot move a file across file systems.
        std::filesystem::path candidate = target.parent_path() / TemporaryName(random);
        // Exclusive: never opens a file (or follows a link) that someone else put there.
        const int descriptor =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor >= 0) {
            descriptor_ = descriptor;
            target_ = target;
            temporaryPath_ = std::move(candidate);
            return true;
        }
        // A taken name is worth another draw; any other error, such as a missing folder, would
        // meet the next name too.
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

bool AtomicFile::Write(const void* data, std::size_t size) {
    // After a failed Create this still reports Create's own error, because Fail keeps the earlier
    // one.
    if (descriptor_ < 0) return Fail(EBADF);
    if (error_) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = SystemWrite(bytes, size, -1);
        if (written < 0) {
            // Interrupted before any byte was taken, so the same range is tried again.
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        // A file system that takes nothing and reports no error is as full as one that says so.
        if (written == 0) return Fail(ENOSPC);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool AtomicFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (descriptor_ < 0) return Fail(EBADF);
    if (error_) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = SystemWrite(bytes, size, static_cast<std::int64_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        // A file system that takes nothing and reports no error is as full as one that says so.
        if (written == 0) return Fail(ENOSPC);
        bytes += written;
        // Moves along with the buffer, so the rest of a partial write lands right behind what was
        // taken.
        offset += static_cast<std::uint64_t>(written);
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool AtomicFile::Commit(bool sync) {
    if (descriptor_ < 0) return Fail(EBADF);
    // The result of Fail is ignored here because the descriptor must still be closed below.
    if (!error_ && sync && ::fsync(descriptor_) != 0) Fail(errno);
    const int descriptor = descriptor_;
    // Cleared before closing so that Discard cannot close the same number twice, by which time it
    // might belong to another file.
    descriptor_ = -1;
    if (::close(descriptor) != 0 && errno != EINTR) Fail(errno);
    if (!error_ && std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) Fail(errno);
    if (error_) {
        // The temporary path is still set, so this removes the file; error_ survives for
        // failureText.
        Discard();
        return false;
    }
    // The temporary name is gone after the rename; forgetting it keeps the destructor from
    // unlinking that path.
    temporaryPath_.clear();
    return true;
}

void AtomicFile::Discard() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

}  // namespace reelvane::host
