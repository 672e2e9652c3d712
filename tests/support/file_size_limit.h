// Test helper: a file system that refuses bytes, as a full disk does, without a full disk or
// root: the process's file-size limit.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

// Not in reelvane::testing: the model's tests, compiled a few files to a unit, name GoogleTest's
// `testing::` from inside namespace reelvane.
namespace reelvane::test_files {

/// While it lives, no file this process writes grows past `bytes`: a write that would is cut
/// at the limit and the rest refused (EFBIG), as a full disk cuts and refuses one. SIGXFSZ is
/// ignored meanwhile, so the refusal reaches the writer instead of ending the program. Only
/// the soft limit is lowered; the limit and the signal's handling are restored when the object
/// goes, so the rest of the test program writes as before.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &previousAction_);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = std::min(bytes, previous_.rlim_max);
        applied_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    /// Whether the limit is in force (a test cannot go on without it).
    bool applied() const { return applied_; }

    /// Restores the limit and the signal's handling now (once).
    void lift() {
        if (lifted_) return;
        lifted_ = true;
        setrlimit(RLIMIT_FSIZE, &previous_);
        sigaction(SIGXFSZ, &previousAction_, nullptr);
    }

private:
    rlimit previous_{};
    struct sigaction previousAction_ {};
    bool applied_ = false;
    bool lifted_ = false;
};

}  // namespace reelvane::test_files
