// Test helper: how much longer a test waits for something under ThreadSanitizer.
#pragma once

namespace reelvane::testing {

#if defined(__SANITIZE_THREAD__)
#define REELVANE_TESTS_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define REELVANE_TESTS_UNDER_THREAD_SANITIZER 1
#endif
#endif

/// ThreadSanitizer checks every memory access and runs the program several times slower; a
/// wait that bounds how long the program may take is this many times longer under it. Every
/// other build keeps the plain figure.
#ifdef REELVANE_TESTS_UNDER_THREAD_SANITIZER
inline constexpr int kWaitScale = 5;
#else
inline constexpr int kWaitScale = 1;
#endif

/// `milliseconds`, as long as a wait for the program may take in this build.
constexpr int scaledWait(int milliseconds) { return milliseconds * kWaitScale; }

}  // namespace reelvane::testing
