// Writing a file so that readers see either the old file or the whole new one: the bytes go
// to a new temporary file beside the target, which replaces the target only once it is
// complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
    /// The temporary file while one exists, else empty.
    const std::filesystem::path& temporaryPath() const { return temporaryPath_; }

private:
    bool Fail(int errorNumber);

    int descriptor_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporaryPath_;
    std::error_code error_;
};

}  // namespace reelvane::host
