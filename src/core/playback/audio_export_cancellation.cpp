/*
 * Keeps a one-way cancelled flag and the callbacks waiting for it. The mutex guards the list and
 * the moment the flag changes, while the flag itself is atomic so that throwIfCancelled can poll
 * it without taking the lock.
 */
#include "core/playback/audio_export_cancellation.h"

#include <algorithm>

namespace reelvane::playback {

void AudioExportCancellation::cancel() {
    std::vector<std::pair<ListenerKey, std::function<void()>>> listeners;
    {
        const std::lock_guard lock(mutex_);
        if (cancelled_.load(std::memory_order_relaxed)) return;
        // Set under the lock that addListener holds for its own check, so a listener is either in
        // the list swapped out below or finds the flag set and runs at once; none falls between.
        cancelled_.store(true, std::memory_order_release);
        listeners.swap(listeners_);
    }
    // Called outside the lock, so a listener may add or remove listeners (an added one runs at
    // once, the object being cancelled).
    for (auto& [key, listener] : listeners) listener();
}

void AudioExportCancellation::addListener(ListenerKey key, std::function<void()> listener) {
    {
        const std::lock_guard lock(mutex_);
        if (!cancelled_.load(std::memory_order_relaxed)) {
            const bool known = std::ranges::any_of(
                listeners_, [key](const auto& entry) { return entry.first == key; });
            if (!known) listeners_.emplace_back(key, std::move(listener));
            return;
        }
    }
    listener();
}

void AudioExportCancellation::removeListener(ListenerKey key) {
    const std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [key](const auto& entry) { return entry.first == key; });
}

void AudioExportCancellation::throwIfCancelled() const {
    if (isCancelled()) throw AudioExportCancelled();
}

}  // namespace reelvane::playback
