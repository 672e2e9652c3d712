#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace reelvane::host {
namespace {

constexpr int kCreateAttempts = 64;

// A name no other writer picks by chance, hidden and marked as temporary.
std::string TemporaryName(const std::filesystem::path& fileName, std::mt19937_64& random) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::string name(1, '.');
    name.append(fileName.native()).append(1, '.').append(suffix).append(".tmp");
    return name;
}

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(int errorNumber) {
    if (!error_) error_ = std::error_code(errorNumber, std::generic_category());
    return false;
}

bool AtomicFile::Create(const std::filesystem::path& target) {
    Discard();
    error_.clear();
    const std::filesystem::path fileName = target.filename();
    if (fileName.empty() || fileName == "." || fileName == "..") return Fail(EISDIR);
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::filesystem::path candidate = target.parent_path() / TemporaryName(fileName, random);
        // Exclusive: never opens a file (or follows a link) that someone else put there.
        const int descriptor =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor >= 0) {
            descriptor_ = descriptor;
            target_ = target;
            temporaryPath_ = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

bool AtomicFile::Write(const void* data, std::size_t size) {
    if (descriptor_ < 0) return Fail(EBADF);
    if (error_) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(descriptor_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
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
        const ssize_t written = ::pwrite(descriptor_, bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        bytes += written;
        offset += static_cast<std::uint64_t>(written);
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool AtomicFile::Commit(bool sync) {
    if (descriptor_ < 0) return Fail(EBADF);
    if (!error_ && sync && ::fsync(descriptor_) != 0) Fail(errno);
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0 && errno != EINTR) Fail(errno);
    if (!error_ && std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) Fail(errno);
    if (error_) {
        Discard();
        return false;
    }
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
