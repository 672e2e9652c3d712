// The synth channel's direct methods (SoundFonts, programs, notes, controllers) and the
// methods that open, fill and close the scheduled-event queue.
#include <fluidsynth.h>

#include <optional>

#include "channel_arguments.h"
#include "event_application.h"
#include "host.h"
#include "transport_hold.h"

namespace reelvane::host {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

void Host::UnloadSoundfont(const SynthCall& call, MethodResult& result) {
    fluid_synth_sfunload(synth_, IntArgument(call.arguments, "sfId", 0), 1);
    result.success();
}

void Host::SelectInstrument(const SynthCall& call, MethodResult& result) {
    fluid_synth_program_select(synth_, call.channel, IntArgument(call.arguments, "sfId", 0),
                               IntArgument(call.arguments, "bank", 0),
                               IntArgument(call.arguments, "program", 0));
    result.success();
}

void Host::PlayNote(const SynthCall& call, MethodResult& result) {
    std::int32_t mask = 0;
    if (const std::optional<NumberList> fadeChannels =
            NumberListArgument(call.arguments, "fadeInChannels")) {
        // A non-number names no channel.
        for (std::size_t i = 0; i < fadeChannels->size(); ++i)
            mask |= ChannelBit(fadeChannels->Int(i, -1));
    }
    const std::int32_t fadeFrames =
        MillisecondsToFrames(IntArgument(call.arguments, "fadeInMilliseconds", 0));
    const std::int32_t velocity = IntArgument(call.arguments, "velocity", 0);
    const std::lock_guard lock(mutex_);
    StartGroupFades(*mixer_, fadeFrames, mask);
    ApplyEvent(synth_, event_type::kNoteOn, call.channel, call.key, velocity, *mixer_);
    result.success();
}

void Host::StopNote(const SynthCall& call, MethodResult& result) {
    const std::lock_guard lock(mutex_);
    ApplyEvent(synth_, event_type::kNoteOff, call.channel, call.key, 0, *mixer_);
    result.success();
}

void Host::StopAllNotes(const SynthCall& /*call*/, MethodResult& result) {
    const std::lock_guard lock(mutex_);
    eventQueue_.ClearQueue();
    for (GroupFade& fade : mixer_->fades) fade = GroupFade{};
    // While the transport fades to silence the voices sound on under it: the renderer ends
    // them, and clears the effects, once the whole fade has been rendered.
    const bool fading = TransportFading(*mixer_);
    for (int channel = 0; channel < kGroupCount; ++channel) {
        fluid_synth_cc(synth_, channel, 64, 0);  // sustain pedal up
        if (!fading) fluid_synth_all_sounds_off(synth_, channel);
    }
    result.success();
}

void Host::ControlChange(const SynthCall& call, MethodResult& result) {
    const std::int32_t controller = IntArgument(call.arguments, "controller", 0);
    const std::int32_t value = IntArgument(call.arguments, "value", 0);
    const std::lock_guard lock(mutex_);
    ApplyEvent(synth_, event_type::kController, call.channel, controller, value, *mixer_);
    result.success();
}

void Host::PitchBend(const SynthCall& call, MethodResult& result) {
    fluid_synth_pitch_bend(synth_, call.channel, IntArgument(call.arguments, "value", 8192));
    result.success();
}

void Host::SetPitchBendRange(const SynthCall& call, MethodResult& result) {
    fluid_synth_pitch_wheel_sens(synth_, call.channel, IntArgument(call.arguments, "semitones", 2));
    result.success();
}

void Host::ChannelPressure(const SynthCall& call, MethodResult& result) {
    fluid_synth_channel_pressure(synth_, call.channel, IntArgument(call.arguments, "value", 0));
    result.success();
}

void Host::KeyPressure(const SynthCall& call, MethodResult& result) {
    fluid_synth_key_pressure(synth_, call.channel, call.key,
                             IntArgument(call.arguments, "value", 0));
    result.success();
}

void Host::BeginScheduledEvents(const SynthCall& call, MethodResult& result) {
    const std::int32_t token = IntArgument(call.arguments, "token", 0);
    const std::lock_guard lock(mutex_);
    eventQueue_.BeginQueue(token);
    result.success();
}

void Host::ScheduleEvents(const SynthCall& call, MethodResult& result) {
    QueueBatch(call.arguments);
    // A dropped batch is answered null as well.
    result.success();
}

void Host::QueueBatch(const EncodableMap& arguments) {
    const EncodableList* rows = ListArgument(arguments, "events");
    if (rows == nullptr || IntArgument(arguments, "sfId", -1) != soundFontId_) return;
    const std::int64_t position = IntArgument(arguments, "position", 0);
    std::optional<std::int64_t> replaceFrom;
    if (const EncodableValue& value = FindArgument(arguments, "replaceFrom"); !value.isNull()) {
        replaceFrom = IntValue(value, 0);
    }
    // Rows become events before the lock is taken, so the audio thread waits only for the
    // queue work. A row is a list of numbers in any form the codec carries.
    std::vector<ScheduledEvent> events;
    events.reserve(rows->size());
    std::vector<std::int32_t> row;
    for (const EncodableValue& value : *rows) {
        const std::optional<NumberList> elements = NumberList::Of(value);
        if (!elements) continue;
        row.clear();
        for (std::size_t i = 0; i < elements->size(); ++i) row.push_back(elements->Int(i));
        if (const auto event = ScheduledEventQueue::EventFromRow(row, position)) {
            events.push_back(*event);
        }
    }
    const std::int32_t revision = IntArgument(arguments, "revision", 0);
    const std::int32_t token = IntArgument(arguments, "token", 0);
    const double sentAt = NumberValue(FindArgument(arguments, "sentAtMicroseconds"), -1.0);
    // A practice loop's batches say where its passes repeat; others play straight on.
    std::optional<TakeRepeat> repeat;
    const EncodableValue& repeatFrom = FindArgument(arguments, "repeatFromMilliseconds");
    const EncodableValue& repeatPeriod = FindArgument(arguments, "repeatPeriodMilliseconds");
    if (!repeatFrom.isNull() && !repeatPeriod.isNull()) {
        repeat = TakeRepeat{IntValue(repeatFrom, 0), IntValue(repeatPeriod, 0)};
    }
    const std::lock_guard lock(mutex_);
    // Measured under the lock, where the frames rendered so far cannot move.
    const std::int64_t sentFramesAgo = FramesSince(sentAt, SteadyMicroseconds());
    if (!eventQueue_.AcceptBatch(token, revision, position, replaceFrom, sentFramesAgo)) return;
    eventQueue_.SetRepeat(repeat, position);
    for (const ScheduledEvent& event : events) eventQueue_.PushEvent(event);
}

void Host::CancelScheduledEventsAndDrain(const EncodableMap& arguments, MethodResult& result) {
    const std::int32_t token = IntArgument(arguments, "token", 0);
    {
        const std::lock_guard lock(mutex_);
        eventQueue_.CancelToken(token);
    }
    result.success();
}

}  // namespace reelvane::host
