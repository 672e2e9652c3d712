#include "audio_export.h"

#include <fluidsynth.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "atomic_file.h"
#include "channel_arguments.h"
#include "equalizer_arguments.h"
#include "event_application.h"
#include "mixer_state.h"
#include "render_callback.h"
#include "reverb_preset.h"
#include "scheduled_event_queue.h"

namespace reelvane::host {

static_assert(std::endian::native == std::endian::little,
              "export samples are written in the host's little-endian order");

namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

/// Frames of samples gathered before they are written (256 KiB).
constexpr std::size_t kExportWriteFrames = 65'536;

/// A failure of the export, its text the answer.
struct ExportFailure {
    const char* text;
};

/// The export's own FluidSynth settings and synthesizer, released in that order's reverse.
class ExportSynth {
public:
    /// A synthesizer of `groups` groups (1 to 17).
    explicit ExportSynth(int groups) {
        settings_ = new_fluid_settings();
        if (settings_ == nullptr) return;
        // FluidSynth's "synth.cpu-cores" is left at one thread: with the export's groups its
        // helper threads made the render many times slower whenever the processor was busy.
        fluid_settings_setnum(settings_, "synth.sample-rate", kSampleRate);
        fluid_settings_setint(settings_, "synth.midi-channels", 32);
        fluid_settings_setint(settings_, "synth.audio-groups", groups);
        fluid_settings_setint(settings_, "synth.audio-channels", groups);
        // One reverb and one chorus for all groups (see `MixerState::sharedEffects`): a unit
        // per sounding group cost more than all the voices of a dense take.
        fluid_settings_setint(settings_, "synth.effects-groups", 1);
        synth_ = new_fluid_synth(settings_);
        if (synth_ == nullptr) return;
        // The mixer sets every voice's reverb send itself; FluidSynth's controller (40 on a
        // new channel) would add to it.
        for (int channel = 0; channel < kGroupCount; ++channel) {
            fluid_synth_cc(synth_, channel, 91, 0);
        }
    }
    ~ExportSynth() {
        if (synth_ != nullptr) delete_fluid_synth(synth_);
        if (settings_ != nullptr) delete_fluid_settings(settings_);
    }
    ExportSynth(const ExportSynth&) = delete;
    ExportSynth& operator=(const ExportSynth&) = delete;

    fluid_synth_t* get() const { return synth_; }

private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
};

const EncodableMap* MapArgument(const EncodableMap& arguments, std::string_view key) {
    return FindArgument(arguments, key).getIf<EncodableMap>();
}

std::int32_t ChannelOrFail(const EncodableValue& key) {
    const detail::ChannelKey converted = detail::ChannelFromKey(key);
    if (converted.failure != nullptr) throw ExportFailure{converted.failure};
    return converted.channel;
}

void SetUpMixer(const ExportJob& job, MixerState& mixer) {
    InitMixerState(mixer);
    mixer.reverbEnabled = BoolArgument(job.reverbSettings, "enabled");
    mixer.reverbLevel = ClampedDoubleArgument(job.reverbSettings, "level", 0.2, 0.0, 1.0);
    if (const EncodableMap* equalizers = MapArgument(job.request, "channelEqualizers")) {
        for (const auto& [key, value] : *equalizers) {
            const EncodableMap* bands = value.getIf<EncodableMap>();
            if (bands == nullptr) continue;
            SetGroupEqualizer(mixer, ChannelOrFail(key), *bands);
        }
    }
}

void SetUpSynth(const ExportJob& job, fluid_synth_t* synth, int soundFontId, MixerState& mixer) {
    fluid_synth_set_gain(synth, static_cast<float>(job.masterGain));
    fluid_synth_reverb_on(synth, -1, mixer.reverbEnabled ? 1 : 0);
    mixer.effectUnits.SetWanted(EffectUnitGate::kReverb, mixer.reverbEnabled);
    const ReverbPreset preset =
        ReverbPresetForRoomSize(DoubleArgument(job.reverbSettings, "roomSize", 0.325));
    fluid_synth_set_reverb_group_roomsize(synth, -1, preset.roomSize);
    fluid_synth_set_reverb_group_level(synth, -1, 1.0);
    fluid_synth_set_reverb_group_damp(synth, -1, preset.damping);
    fluid_synth_set_reverb_group_width(synth, -1, preset.width);
    mixer.reverbWetGain = preset.wetGain;

    if (const EncodableMap* instruments = MapArgument(job.request, "instruments")) {
        for (const auto& [key, value] : *instruments) {
            const std::int32_t channel = ChannelOrFail(key);
            const EncodableList* selection = value.getIf<EncodableList>();
            if (selection == nullptr || selection->size() != 2) continue;
            fluid_synth_program_select(synth, channel, soundFontId,
                                       ListElementAsInt((*selection)[0]),
                                       ListElementAsInt((*selection)[1]));
        }
    }
    if (const EncodableMap* gains = MapArgument(job.request, "channelGains")) {
        for (const auto& [key, value] : *gains) {
            double decibels = NumberValue(value, 0.0);
            if (std::isnan(decibels)) decibels = 0.0;
            const double factor = std::pow(10.0, std::clamp(decibels, -60.0, 36.0) / 20.0);
            const std::int32_t channel = ChannelOrFail(key);
            if (!IsGroupChannel(channel)) throw ExportFailure{export_error::kChannelRange};
            mixer.channelGains[channel] = factor;
        }
    }
}

/// Renders every block into `file` after its zeroed header, then fills the header.
void RenderInto(const ExportJob& job, fluid_synth_t* synth, MixerState& mixer,
                std::span<const detail::ExportRow> rows, std::int64_t totalFrames,
                AtomicFile& file) {
    const std::array<std::uint8_t, detail::kWavHeaderBytes> zeros{};
    file.Write(zeros.data(), zeros.size());
    // Blocks end at every event, often after a few frames: the samples go out in large writes.
    std::vector<std::int16_t> pending;
    pending.reserve(2 * kExportWriteFrames + 2 * kMixerBlockFrames);
    const auto writePending = [&] {
        // A failed write is sticky; the file is tested once, at the end.
        file.Write(pending.data(), pending.size() * sizeof(std::int16_t));
        pending.clear();
    };
    std::array<float, kMixerBlockFrames> left{};
    std::array<float, kMixerBlockFrames> right{};
    const double total = static_cast<double>(totalFrames);
    const bool finished = detail::RunExportBlocks(
        rows, totalFrames, job.status->cancelRequested,
        [&](const detail::ExportRow& row) {
            ApplyEvent(synth, row.type, row.channel, row.data1, row.data2, mixer);
        },
        [&](std::int64_t rendered, int count) {
            RenderMixedBlock(synth, mixer, count, left.data(), right.data());
            for (int frame = 0; frame < count; ++frame) {
                pending.push_back(detail::SampleToInt16(left[frame]));
                pending.push_back(detail::SampleToInt16(right[frame]));
            }
            if (pending.size() >= 2 * kExportWriteFrames) writePending();
            job.status->progress.store(static_cast<double>(rendered + count) / total);
        });
    writePending();
    if (!finished) throw ExportFailure{export_error::kCancelled};
    const auto header = detail::WavHeader(static_cast<std::uint32_t>(totalFrames));
    file.WriteAt(0, header.data(), header.size());
}

}  // namespace

std::string RunExportJob(const ExportJob& job) {
    const int groups = detail::ExportGroupCount(job.request);
    ExportSynth synth(groups);
    auto mixer = std::make_unique<MixerState>();
    AtomicFile file;
    try {
        SetUpMixer(job, *mixer);
        mixer->groupCount = groups;
        const int soundFontId = synth.get() != nullptr
                                    ? fluid_synth_sfload(synth.get(), job.soundFontPath.c_str(), 1)
                                    : -1;
        if (soundFontId < 0 || !file.Create(job.outputPath)) {
            throw ExportFailure{export_error::kCannotCreate};
        }
        SetUpSynth(job, synth.get(), soundFontId, *mixer);
        const EncodableList* events = ListArgument(job.request, "events");
        if (events == nullptr) throw ExportFailure{export_error::kMissingEvents};
        const double frames =
            detail::TotalExportFrames(FindArgument(job.request, "durationMilliseconds"));
        if (!detail::ExportFramesFit(frames)) throw ExportFailure{export_error::kSizeLimit};
        const std::vector<detail::ExportRow> rows = detail::ExportRowsFromList(*events);
        mixer->sharedEffects = true;
        SetSilentGroups(*mixer, detail::SilentExportGroups(rows, groups));
        RenderInto(job, synth.get(), *mixer, rows, static_cast<std::int64_t>(frames), file);
        if (!file.Commit(false)) throw ExportFailure{export_error::kWriteFailed};
    } catch (const ExportFailure& failure) {
        file.Discard();
        return failure.text;
    }
    return {};
}

namespace detail {

int ExportGroupCount(const EncodableMap& request) {
    int highest = 0;
    const auto note = [&highest](std::int32_t channel) {
        if (IsGroupChannel(channel)) highest = std::max(highest, channel);
    };
    for (const char* key : {"instruments", "channelGains", "channelEqualizers"}) {
        if (const EncodableMap* channels = MapArgument(request, key)) {
            for (const auto& [channelKey, value] : *channels) {
                const ChannelKey converted = ChannelFromKey(channelKey);
                if (converted.failure == nullptr) note(converted.channel);
            }
        }
    }
    if (const EncodableList* events = ListArgument(request, "events")) {
        for (const EncodableValue& value : *events) {
            const EncodableList* row = value.getIf<EncodableList>();
            if (row != nullptr && row->size() == 5) note(ListElementAsInt((*row)[2]));
        }
    }
    return highest + 1;
}

std::int32_t SilentExportGroups(std::span<const ExportRow> rows, int groups) {
    std::int32_t playing = 0;
    for (const ExportRow& row : rows) {
        if (row.type == event_type::kNoteOn) playing |= ChannelBit(row.channel);
    }
    const std::int32_t rendered = (std::int32_t{1} << std::clamp(groups, 1, kGroupCount)) - 1;
    return rendered & ~playing;
}

std::vector<ExportRow> ExportRowsFromList(const EncodableList& rows) {
    std::vector<ExportRow> parsed;
    parsed.reserve(rows.size());
    for (const EncodableValue& value : rows) {
        const EncodableList* row = value.getIf<EncodableList>();
        if (row == nullptr || row->size() != 5) continue;
        parsed.push_back({NumberValue((*row)[0], 0.0), ListElementAsInt((*row)[1]),
                          ListElementAsInt((*row)[2]), ListElementAsInt((*row)[3]),
                          ListElementAsInt((*row)[4])});
    }
    return parsed;
}

double TotalExportFrames(const EncodableValue& durationMilliseconds) {
    const double milliseconds = NumberValue(durationMilliseconds, 0.0);
    return static_cast<double>(kExportTailFrames) + std::trunc(milliseconds * 44.1);
}

ChannelKey ChannelFromKey(const EncodableValue& key) {
    const auto* text = key.getIf<std::string>();
    if (text == nullptr) return {0, export_error::kChannelKey};
    const char* begin = text->c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin) return {0, export_error::kChannelKey};
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return {0, export_error::kChannelRange};
    }
    return {static_cast<std::int32_t>(value), nullptr};
}

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t frames) {
    std::array<std::uint8_t, kWavHeaderBytes> header{};
    std::size_t at = 0;
    const auto tag = [&](const char(&text)[5]) {
        for (int i = 0; i < 4; ++i) header[at++] = static_cast<std::uint8_t>(text[i]);
    };
    const auto number = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header[at++] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const std::uint32_t dataBytes = frames * 4;
    tag("RIFF");
    number(dataBytes + 36, 4);
    tag("WAVE");
    tag("fmt ");
    number(16, 4);
    number(1, 2);  // PCM
    number(2, 2);  // channels
    number(kSampleRate, 4);
    number(kSampleRate * 4, 4);  // bytes per second
    number(4, 2);                // bytes per frame
    number(16, 2);               // bits per sample
    tag("data");
    number(dataBytes, 4);
    return header;
}

}  // namespace detail

}  // namespace reelvane::host
