// The cancel handle of an audio export: the caller owns it and cancels it from the export sheet;
// the export registers listeners on it and checks it between its steps.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace reelvane::playback {

/// Ends an export because it was cancelled. It carries no message: the caller shows no error.
class AudioExportCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "AudioExportCancelled"; }
};

/// A cancelled flag and the listeners to call when it is set. `isCancelled` and
/// `throwIfCancelled` may be called from any thread; listeners run on the thread that cancels.
class AudioExportCancellation {
public:
    /// The identity a listener is registered and removed under, chosen by the caller (usually
    /// the address of the object the listener belongs to).
    using ListenerKey = const void*;

    AudioExportCancellation() = default;
    AudioExportCancellation(const AudioExportCancellation&) = delete;
    AudioExportCancellation& operator=(const AudioExportCancellation&) = delete;

    /// Sets the flag, then calls the listeners registered at this moment once, in registration
    /// order, and forgets them. Does nothing when already cancelled.
    void cancel();

    /// Registers `listener` under `key`; a key already registered keeps its one entry (and its
    /// first listener). On a cancelled object the listener is called at once, not kept.
    void addListener(ListenerKey key, std::function<void()> listener);
    /// Forgets the listener registered under `key`, if any.
    void removeListener(ListenerKey key);

    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    /// Raises AudioExportCancelled once cancelled.
    void throwIfCancelled() const;

private:
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<ListenerKey, std::function<void()>>> listeners_;
};

}  // namespace reelvane::playback
