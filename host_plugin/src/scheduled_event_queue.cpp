#include "scheduled_event_queue.h"

#include <algorithm>
#include <chrono>

#include "frame_time.h"

namespace reelvane::host {

namespace {

constexpr std::size_t kInitialCapacity = 4096;

// How long a first batch may have been on its way and still be timed from its sending (200 ms):
// a batch held up longer starts the take later rather than play that much of it at once.
constexpr std::int64_t kMaxSentFramesAgo = kSampleRate / 5;

// Heap comparator: true when `a` is due after `b`, so the heap's front is the earliest entry.
bool DueAfter(const QueuedEvent& a, const QueuedEvent& b) {
    if (a.frame != b.frame) {
        return a.frame > b.frame;
    }
    return a.sequence > b.sequence;
}

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// The start of the synthesizer's block nearest `frame`, for blocks counted from `firstBlock`.
std::int64_t NearestBlockStart(std::int64_t frame, std::int64_t firstBlock) {
    const std::int64_t blocks =
        FloorDivide(frame - firstBlock + kSynthBlockFrames / 2, kSynthBlockFrames);
    return firstBlock + blocks * kSynthBlockFrames;
}

// A time in milliseconds as frames, halves up.
std::int64_t MsToFrames(std::int64_t ms) { return FloorDivide(ms * kSampleRate + 500, 1000); }

}  // namespace

std::int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t FramesSince(double sentAtMicroseconds, std::int64_t nowMicroseconds) {
    // Absent, not a number, or from another clock's future: as if sent just now.
    if (!(sentAtMicroseconds >= 0.0) || sentAtMicroseconds > static_cast<double>(nowMicroseconds)) {
        return 0;
    }
    const double elapsed = static_cast<double>(nowMicroseconds) - sentAtMicroseconds;
    return static_cast<std::int64_t>(std::min(elapsed, 1e9) * kSampleRate / 1'000'000.0);
}

ScheduledEventQueue::ScheduledEventQueue() { entries_.reserve(kInitialCapacity); }

std::optional<ScheduledEvent> ScheduledEventQueue::EventFromRow(std::span<const std::int32_t> row,
                                                                std::int64_t positionMs) {
    if (row.size() < 5) {
        return std::nullopt;
    }
    ScheduledEvent event;
    event.timeMs = positionMs + std::max<std::int64_t>(row[0], 0);
    event.type = row[1];
    event.channel = row[2];
    event.data1 = row[3];
    event.data2 = row[4];
    if (event.type == event_type::kNoteOn && row.size() >= 7) {
        event.fadeFrames = MillisecondsToFrames(row[5]);
        for (std::size_t i = 6; i < row.size(); ++i) {
            event.fadeGroupMask |= ChannelBit(row[i]);
        }
    }
    return event;
}

void ScheduledEventQueue::BeginQueue(std::int32_t token) {
    DropEntries();
    token_ = token;
    active_ = true;
}

void ScheduledEventQueue::ClearQueue() {
    DropEntries();
    active_ = false;
}

bool ScheduledEventQueue::CancelToken(std::int32_t token) {
    if (!active_ || token != token_) {
        return false;
    }
    ClearQueue();
    return true;
}

bool ScheduledEventQueue::AcceptBatch(std::int32_t token, std::int32_t revision,
                                      std::int64_t positionMs,
                                      std::optional<std::int64_t> replaceFromMs,
                                      std::int64_t sentFramesAgo) {
    if (!active_ || token != token_) {
        return false;
    }
    if (revision < revision_) {
        return false;
    }
    if (revision > revision_) {
        if (!replaceFromMs) {
            return false;
        }
        PruneFrom(*replaceFromMs);
        revision_ = revision;
    }
    if (!anchored_) {
        // A batch that spent a while on its way still puts its position where the sender's
        // clock stood: what fell due meanwhile plays at once, the rest at its own frame.
        const std::int64_t sent = renderedFrames_ -
                                  std::clamp<std::int64_t>(sentFramesAgo, 0, kMaxSentFramesAgo) -
                                  MsToFrames(positionMs);
        baseFrame_ = NearestBlockStart(sent, blockStartFrame_);
        originMs_ = 0;
        originFrame_ = baseFrame_;
        anchored_ = true;
    }
    return true;
}

void ScheduledEventQueue::SetRepeat(std::optional<TakeRepeat> repeat, std::int64_t positionMs) {
    if (repeat && repeat->periodMs < 1) repeat.reset();
    if (repeat == repeat_) return;
    const std::int64_t origin = repeat ? repeat->fromMs : positionMs;
    originFrame_ = FrameOf(origin);
    originMs_ = origin;
    repeat_ = repeat;
}

std::int64_t ScheduledEventQueue::FrameOf(std::int64_t timeMs) const {
    if (!repeat_) return originFrame_ + MsToFrames(timeMs - originMs_);
    // Pass `pass` (0 from the origin on, negative before it) starts a whole number of blocks
    // after the origin, the number nearest `pass` periods.
    const std::int64_t period = repeat_->periodMs;
    const std::int64_t pass = FloorDivide(timeMs - originMs_, period);
    constexpr std::int64_t kBlockMs = std::int64_t{1000} * kSynthBlockFrames;
    const std::int64_t blocks = FloorDivide(pass * period * kSampleRate + kBlockMs / 2, kBlockMs);
    return originFrame_ + blocks * kSynthBlockFrames + MsToFrames(timeMs - originMs_ - pass * period);
}

void ScheduledEventQueue::PushEvent(const ScheduledEvent& event) {
    std::int64_t frame = FrameOf(event.timeMs);
    if (!lastQueued_ || event.timeMs >= lastQueued_->first) {
        // Where a pass starts up to half a block early, the previous pass's last events stay
        // before it.
        if (lastQueued_) frame = std::max(frame, lastQueued_->second);
        lastQueued_.emplace(event.timeMs, frame);
    }
    entries_.push_back(QueuedEvent{frame, nextSequence_, event});
    ++nextSequence_;
    std::push_heap(entries_.begin(), entries_.end(), DueAfter);
}

bool ScheduledEventQueue::TakeDue(ScheduledEvent& out) {
    if (entries_.empty() || entries_.front().frame > renderedFrames_) {
        return false;
    }
    std::pop_heap(entries_.begin(), entries_.end(), DueAfter);
    out = entries_.back().event;
    entries_.pop_back();
    return true;
}

std::optional<std::int64_t> ScheduledEventQueue::NextFrame() const {
    if (entries_.empty()) {
        return std::nullopt;
    }
    return entries_.front().frame;
}

void ScheduledEventQueue::DropEntries() {
    entries_.clear();  // keeps the storage for the next take
    anchored_ = false;
    repeat_.reset();
    lastQueued_.reset();
    revision_ = 0;
    nextSequence_ = 0;
}

void ScheduledEventQueue::PruneFrom(std::int64_t replaceFromMs) {
    // Replacement is decided on the sender's clock (milliseconds), not on frames.
    std::erase_if(entries_, [replaceFromMs](const QueuedEvent& entry) {
        return entry.event.timeMs >= replaceFromMs;
    });
    if (lastQueued_ && lastQueued_->first >= replaceFromMs) lastQueued_.reset();
    std::make_heap(entries_.begin(), entries_.end(), DueAfter);
}

}  // namespace reelvane::host
