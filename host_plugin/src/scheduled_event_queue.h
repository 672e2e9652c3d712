// Timed synthesizer events of one take, turned from milliseconds into sample frames and kept
// in the order the render callback applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace reelvane::host {

/// Event types of a scheduled row; any other value is queued and removed but does nothing.
namespace event_type {
inline constexpr std::int32_t kNoteOff = 0;
inline constexpr std::int32_t kNoteOn = 1;
inline constexpr std::int32_t kController = 2;
inline constexpr std::int32_t kPitchBend = 3;
inline constexpr std::int32_t kStageSway = 4;
}  // namespace event_type

/// One timed event as the playback engine sends it; a note-on may also start group fades.
struct ScheduledEvent {
    std::int64_t timeMs = 0;
    std::int32_t type = 0;
    std::int32_t channel = 0;
    std::int32_t data1 = 0;
    std::int32_t data2 = 0;
    std::int32_t fadeFrames = 0;
    std::int32_t fadeGroupMask = 0;  // bit n = group n

    bool operator==(const ScheduledEvent&) const = default;
};

/// A queued event with the frame it is due at and its arrival number (ties keep arrival order).
struct QueuedEvent {
    std::int64_t frame = 0;
    std::uint64_t sequence = 0;
    ScheduledEvent event;
};

/// The repeated part of a take, as a practice loop's sender describes it: from `fromMs` on,
/// every `periodMs` the same events again.
struct TakeRepeat {
    std::int64_t fromMs = 0;
    std::int64_t periodMs = 0;

    bool operator==(const TakeRepeat&) const = default;
};

/// The steady clock the application stamps its batches with, in microseconds.
std::int64_t SteadyMicroseconds();

/// Frames of the sample clock between a batch's sending (steady microseconds, as the
/// "sentAtMicroseconds" argument) and `nowMicroseconds`, rounded down; 0 when the stamp is
/// negative, not a number or later than now.
std::int64_t FramesSince(double sentAtMicroseconds, std::int64_t nowMicroseconds);

/// The pending events of the open take, by token and revision, as a min-heap on (frame,
/// sequence). Not thread-safe: the owner guards it with the mutex the render callback holds.
/// Only `PushEvent` and `AcceptBatch` may allocate; the render side only removes entries.
class ScheduledEventQueue {
public:
    ScheduledEventQueue();

    /// Reads one row [delta ms, type, channel, data1, data2, fade ms, fade channel...] of a
    /// batch at `positionMs`; rows of fewer than five elements give nothing. The fade fields
    /// count only for a note-on with at least seven elements. The channel is not checked here.
    static std::optional<ScheduledEvent> EventFromRow(std::span<const std::int32_t> row,
                                                      std::int64_t positionMs);

    /// Opens the queue for `token`: drops every entry and the previous anchoring and revision.
    void BeginQueue(std::int32_t token);
    /// Drops every entry and closes the queue; frames rendered so far are kept.
    void ClearQueue();
    /// A new synthesizer renders from the next frame on: its blocks start there and every
    /// `kSynthBlockFrames` frames after.
    void StartSynthBlocks() { blockStartFrame_ = renderedFrames_; }
    /// Clears and closes the queue when it is open for `token`; answers whether it did.
    bool CancelToken(std::int32_t token);

    /// Whether a batch may be queued: the open token, a revision not older than the queue's
    /// (a newer one only with `replaceFromMs`, which drops entries timed at or after it). The
    /// first accepted batch anchors the take on the sample clock: time `positionMs` falls on
    /// the frame that was being rendered when the batch was sent, `sentFramesAgo` frames
    /// before now (0 for a sender that does not say when it sent), moved to the nearest start
    /// of a synthesizer block. Every later batch is timed on the same anchor, whenever it
    /// arrives. The synthesizer starts a note only at a block's start; with the take's start
    /// on one, every note falls where it falls in the take's export, whose first block starts
    /// the take, so that the two sound sample for sample alike, whenever the take was sent.
    bool AcceptBatch(std::int32_t token, std::int32_t revision, std::int64_t positionMs,
                     std::optional<std::int64_t> replaceFromMs, std::int64_t sentFramesAgo = 0);
    /// Times the take's repeated part from now on, or (none) plays it straight on from
    /// `positionMs`; call after the batch was accepted. The synthesizer starts a note only at
    /// a block's start, so a pass that lasts no whole number of blocks would start each of its
    /// notes a little earlier or later in its block than the pass before, and no two passes
    /// would sound alike. Each pass is therefore laid a whole number of blocks after the
    /// first, the number nearest its time, so that every pass sounds as the one before, no
    /// pass is off its time by more than half a block and none drifts. A new repeat or its
    /// end goes on from the frame its start already had.
    void SetRepeat(std::optional<TakeRepeat> repeat, std::int64_t positionMs);
    /// The frame take time `timeMs` is due at on the anchored timeline.
    std::int64_t FrameOf(std::int64_t timeMs) const;
    /// Queues `event` at its frame relative to the anchor, after the entries already there;
    /// never before an event queued earlier with an earlier time.
    void PushEvent(const ScheduledEvent& event);

    /// Render side: removes the first entry into `out` when it is due (frame at most
    /// `renderedFrames`), answering whether one was taken.
    bool TakeDue(ScheduledEvent& out);
    /// Render side: the frame of the first pending entry, if any.
    std::optional<std::int64_t> NextFrame() const;
    /// Render side: counts frames the live callback has produced.
    void AdvanceRenderedFrames(std::int64_t frames) { renderedFrames_ += frames; }

    std::int32_t token() const { return token_; }
    bool active() const { return active_; }
    std::int64_t baseFrame() const { return baseFrame_; }
    bool anchored() const { return anchored_; }
    std::int32_t revision() const { return revision_; }
    std::int64_t renderedFrames() const { return renderedFrames_; }
    std::uint64_t nextSequence() const { return nextSequence_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    void DropEntries();
    void PruneFrom(std::int64_t replaceFromMs);

    std::int32_t token_ = 0;
    bool active_ = false;
    std::int64_t baseFrame_ = 0;
    bool anchored_ = false;
    // The timeline: take time `originMs_` falls on `originFrame_`; straight on from there, or
    // repeated every `repeat_->periodMs` with `originMs_` the start of a pass.
    std::int64_t originMs_ = 0;
    std::int64_t originFrame_ = 0;
    std::optional<TakeRepeat> repeat_;
    // The latest time queued and its frame, which no later time is queued before.
    std::optional<std::pair<std::int64_t, std::int64_t>> lastQueued_;
    std::int32_t revision_ = 0;
    std::int64_t renderedFrames_ = 0;  // never reset: the live timeline of the host
    std::int64_t blockStartFrame_ = 0;  // a frame the synthesizer starts a block at
    std::uint64_t nextSequence_ = 0;
    std::vector<QueuedEvent> entries_;  // binary heap, earliest first
};

}  // namespace reelvane::host
