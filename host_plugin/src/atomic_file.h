// Writing a file so that readers see either the old file or the whole new one: the bytes go
// to a new temporary file beside the target, which replaces the target only once it is
// complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <string_view>
#include <system_error>

namespace reelvane::host {

/// One replacement of a file. `Create` makes a new temporary file, exclusively, in the
/// target's folder, with a new file's mode; the writes fill it; `Commit` closes it and renames
/// it over the target. Until the commit the target is untouched; an object destroyed without
/// a commit, or a failed commit, removes the temporary file and nothing else.
///
/// Every step is checked. The first failure is kept (`error()`); later writes do nothing and
/// `Commit` fails with it, so a caller may write a whole file and test once at the end.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Creates the temporary file for `target`. Fails for a target without a file name.
    bool Create(const std::filesystem::path& target);
    /// Appends `size` bytes.
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    /// Writes `size` bytes at `offset` (a header filled in last), leaving the append position.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    /// Flushes to the disk when `sync`, closes, and renames over the target.
    bool Commit(bool sync);
    /// Closes and removes the temporary file, if there is one.
    void Discard();

    const std::error_code& error() const { return error_; }
    /// The failure in words the application knows by heart and shows in the user's language:
    /// "No space left on the disk", "Disk quota exceeded", "File too large for the file
    /// system" or "Location not writable"; `fallback` for any other failure.
    const char* failureText(const char* fallback) const;
    /// The temporary file while one exists, else empty.
    const std::filesystem::path& temporaryPath() const { return temporaryPath_; }

private:
    bool Fail(int errorNumber);
    /// One write of the platform at `offset` (the append position when negative).
    ssize_t SystemWrite(const void* data, std::size_t size, std::int64_t offset);

    int descriptor_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporaryPath_;
    std::error_code error_;
    /// Bytes the platform took so far, for `testing::FailWritesAfter`.
    std::uint64_t written_ = 0;
};

/// The user-facing words of a write failure the user can act on (see
/// `AtomicFile::failureText`), or null for any other error.
const char* WriteFailureText(const std::error_code& error);

namespace testing {
/// From now on every `AtomicFile` takes `bytes` bytes and then fails its writes with
/// `errorNumber`, as a file system does that fills up, meets a quota or a size limit, or turns
/// read-only; an `errorNumber` of 0 ends it. The platform's edge, scripted for tests.
void FailWritesAfter(std::uint64_t bytes, int errorNumber);
}  // namespace testing

}  // namespace reelvane::host
