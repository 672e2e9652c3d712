// The live audio callback: due scheduled events in, FluidSynth's 17 groups rendered in blocks
// that end at the next event, mixed into the driver's stereo output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>

#include <fluidsynth/types.h>

#include "mixer_state.h"
#include "scheduled_event_queue.h"

namespace reelvane::host {

/// What the live callback works on, handed to `new_fluid_audio_driver2` as its data. The owner
/// keeps it alive longer than the driver and sets `synth` before it creates the driver. The
/// callback holds `*mutex` for each whole output buffer; `mixer` and `queue` may be changed
/// elsewhere only under the same mutex.
struct RenderTarget {
    std::mutex* mutex = nullptr;
    fluid_synth_t* synth = nullptr;
    MixerState* mixer = nullptr;
    ScheduledEventQueue* queue = nullptr;
};

/// The audio driver's callback (`fluid_audio_func_t`); `data` is a `RenderTarget`. Fills the
/// first two output buffers with `len` frames and answers 0, or answers -1 at once when fewer
/// than two are given. Audio thread: allocates nothing, logs nothing, throws nothing.
int RenderCallback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);

/// Renders `frames` frames of the scheduled take into `left` and `right`, applying each due
/// event (group fades first, then `ApplyEvent`) before the first sample of its frame and
/// advancing the queue's rendered frames. The caller holds the lock guarding the state.
void RenderScheduled(fluid_synth_t* synth, MixerState& mixer, ScheduledEventQueue& queue,
                     int frames, float* left, float* right);

/// Zeroes the first `count` samples of the render buffers of the mixer's groups, lets
/// FluidSynth (of as many groups) render `count` frames (at most 512) into them, with the
/// effect units of idle groups asleep, and mixes them into `left` and `right`. A failed
/// render mixes as silence.
void RenderMixedBlock(fluid_synth_t* synth, MixerState& mixer, int count, float* left,
                      float* right);

/// The synthesizer's part of `RenderMixedBlock`: lets FluidSynth (of the mixer's groups)
/// add `count` frames into the zeroed buffers of `dry` (two a group) and `effects` (four a
/// group, or four in all with shared units), null ones skipped, with the effect units of idle
/// groups asleep and, with shared units, the voices' reverb sends set from the mixer's state.
/// Allocates nothing.
void RenderSynthInto(fluid_synth_t* synth, MixerState& mixer, int count, float* const* dry,
                     float* const* effects);

/// For a synthesizer with shared effect units (`MixerState::sharedEffects`): sets every
/// sounding voice's reverb send to its group's share of reverb times the group's channel gain
/// and host level (at most all of it), so that the one reverb hears each group as much as
/// the group's own reverb would be heard in the mix. The synthesizer's own controller 91 and
/// channel offset must be 0. Allocates nothing.
void SetSharedReverbSends(fluid_synth_t* synth, MixerState& mixer);

namespace detail {

/// The block loop of `RenderScheduled`: hands every due event to `apply`, then asks `render`
/// for a block (frames done so far, length) of at most 512 frames that ends no later than the
/// next pending event, and counts it as rendered. `Queue` offers the render side of
/// `ScheduledEventQueue`.
template <typename Queue, typename ApplyEvent, typename RenderBlock>
void RunScheduledBlocks(Queue& queue, int frames, ApplyEvent&& apply, RenderBlock&& render) {
    ScheduledEvent event;
    int done = 0;
    while (done < frames) {
        while (queue.TakeDue(event)) {
            apply(event);
        }
        std::int64_t length = std::min(kMixerBlockFrames, frames - done);
        if (const auto next = queue.NextFrame()) {
            length = std::max<std::int64_t>(0, std::min(length, *next - queue.renderedFrames()));
        }
        render(done, static_cast<int>(length));
        queue.AdvanceRenderedFrames(length);
        done += static_cast<int>(length);
    }
}

}  // namespace detail

}  // namespace reelvane::host
