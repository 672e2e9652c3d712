#include "audio_export.h"

#include <fluidsynth.h>

#include <bit>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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

ReverbPreset JobReverbPreset(const ExportJob& job) {
    return ReverbPresetForRoomSize(DoubleArgument(job.reverbSettings, "roomSize", 0.325));
}

/// The mixer's reverb and equalisers as the job asks.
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

/// The mixer's reverb wet gain and channel gains as the job asks.
void SetUpMixerLevels(const ExportJob& job, MixerState& mixer) {
    mixer.reverbWetGain = JobReverbPreset(job).wetGain;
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

/// The groups rendered, those that stay silent, and the shared effect units.
void SetUpGroups(std::span<const detail::ExportRow> rows, int groups, MixerState& mixer) {
    mixer.groupCount = groups;
    mixer.sharedEffects = true;
    SetSilentGroups(mixer, detail::SilentExportGroups(rows, groups));
}

void SetUpSynth(const ExportJob& job, fluid_synth_t* synth, int soundFontId, MixerState& mixer) {
    fluid_synth_set_gain(synth, static_cast<float>(job.masterGain));
    fluid_synth_reverb_on(synth, -1, mixer.reverbEnabled ? 1 : 0);
    mixer.effectUnits.SetWanted(EffectUnitGate::kReverb, mixer.reverbEnabled);
    const ReverbPreset preset = JobReverbPreset(job);
    fluid_synth_set_reverb_group_roomsize(synth, -1, preset.roomSize);
    fluid_synth_set_reverb_group_level(synth, -1, 1.0);
    fluid_synth_set_reverb_group_damp(synth, -1, preset.damping);
    fluid_synth_set_reverb_group_width(synth, -1, preset.width);

    if (const EncodableMap* instruments = MapArgument(job.request, "instruments")) {
        for (const auto& [key, value] : *instruments) {
            const std::int32_t channel = ChannelOrFail(key);
            const std::optional<NumberList> selection = NumberList::Of(value);
            if (!selection || selection->size() != 2) continue;
            fluid_synth_program_select(synth, channel, soundFontId, selection->Int(0),
                                       selection->Int(1));
        }
    }
    SetUpMixerLevels(job, mixer);
}

/// Mixed frames on their way to the file as 16-bit samples, gathered into large writes: blocks
/// end at every event, often after a few frames.
class SampleWriter {
public:
    explicit SampleWriter(AtomicFile& file) : file_(file) {
        pending_.reserve(2 * kExportWriteFrames + 2 * kMixerBlockFrames);
    }
    void Add(const float* left, const float* right, int count) {
        for (int frame = 0; frame < count; ++frame) {
            pending_.push_back(detail::SampleToInt16(left[frame]));
            pending_.push_back(detail::SampleToInt16(right[frame]));
        }
        if (pending_.size() >= 2 * kExportWriteFrames) Flush();
    }
    void Flush() {
        // A failed write is sticky; the file is tested once, at the end.
        file_.Write(pending_.data(), pending_.size() * sizeof(std::int16_t));
        pending_.clear();
    }

private:
    AtomicFile& file_;
    std::vector<std::int16_t> pending_;
};

/// Renders and mixes every block on this thread into `file`, after the header's place.
bool RenderInOneThread(const ExportJob& job, fluid_synth_t* synth, MixerState& mixer,
                       std::span<const detail::ExportRow> rows, std::int64_t totalFrames,
                       AtomicFile& file) {
    SampleWriter writer(file);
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
            writer.Add(left.data(), right.data(), count);
            job.status->progress.store(static_cast<double>(rendered + count) / total);
        });
    writer.Flush();
    return finished;
}

/// The render buffers of an export that FluidSynth fills: the two of every group that can
/// sound, then the four of the shared effect units.
struct RenderedBuffers {
    explicit RenderedBuffers(const MixerState& mixer) {
        for (int group = 0; group < std::clamp(mixer.groupCount, 1, kGroupCount); ++group) {
            if ((mixer.silentGroups & ChannelBit(group)) != 0) continue;
            dry[dryCount++] = 2 * group;
            dry[dryCount++] = 2 * group + 1;
        }
    }
    int Count() const { return dryCount + 4; }

    std::array<int, kDryBufferCount> dry{};
    int dryCount = 0;
};

/// Frames of blocks the synthesizer hands to the mixer at once, and the hand-offs under way.
constexpr int kHandoffFrames = 8192;
constexpr int kHandoffSlots = 4;

/// Blocks rendered by the synthesizer for the mixer: their buffers (`RenderedBuffers`, each
/// `count` samples, one after another), block after block.
struct Handoff {
    struct Block {
        int count = 0;
        /// Rows applied before the block, counted from the first.
        std::size_t rowsBefore = 0;
    };
    std::vector<float> samples;
    std::vector<Block> blocks;
    int frames = 0;
};

/// The hand-offs between the synthesizer's thread and the mixer's, taken in turn: the
/// synthesizer fills one while the mixer works through those filled before it.
class HandoffRing {
public:
    explicit HandoffRing(int buffers) {
        for (Handoff& slot : slots_) {
            slot.samples.resize(static_cast<std::size_t>(buffers) * kHandoffFrames);
            slot.blocks.reserve(kHandoffFrames);
        }
    }

    /// The synthesizer's next hand-off, emptied; waits while the mixer holds them all.
    Handoff& NextEmpty() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return filled_ < kHandoffSlots; });
        Handoff& slot = slots_[(first_ + filled_) % kHandoffSlots];
        slot.blocks.clear();
        slot.frames = 0;
        return slot;
    }
    /// Hands the hand-off taken with `NextEmpty` to the mixer.
    void PassOn() {
        {
            std::lock_guard lock(mutex_);
            ++filled_;
        }
        changed_.notify_all();
    }
    /// Nothing more will be handed on.
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    /// The mixer's next hand-off; null once the ring is closed and every hand-off mixed.
    const Handoff* NextFilled() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return filled_ > 0 || closed_; });
        return filled_ > 0 ? &slots_[first_] : nullptr;
    }
    /// The hand-off taken with `NextFilled` is mixed: the synthesizer may fill it again.
    void GiveBack() {
        {
            std::lock_guard lock(mutex_);
            first_ = (first_ + 1) % kHandoffSlots;
            --filled_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<Handoff, kHandoffSlots> slots_;
    int first_ = 0;   // the oldest hand-off passed on
    int filled_ = 0;  // hand-offs passed on and not yet given back
    bool closed_ = false;
};

/// One block of the synthesizer into `samples` (the buffers of `buffers`, `count` samples
/// each, one after another), as `RenderMixedBlock` renders it, without the mix; `control`
/// follows the mix's controls (reverb sends, gains, host gain ramps) for the voices' sends.
void RenderSynthBlock(fluid_synth_t* synth, MixerState& control, const RenderedBuffers& buffers,
                      int count, float* samples) {
    std::fill_n(samples, static_cast<std::size_t>(buffers.Count()) * count, 0.0f);
    std::array<float*, kDryBufferCount> dry{};  // null: a silent group's, not rendered
    for (int j = 0; j < buffers.dryCount; ++j) dry[buffers.dry[j]] = samples + j * count;
    std::array<float*, 4> effects{};
    for (int e = 0; e < 4; ++e) effects[e] = samples + (buffers.dryCount + e) * count;
    RenderSynthInto(synth, control, count, dry.data(), effects.data());
    AdvanceHostGainRamps(control, count);
}

/// The mixer's thread: mixes the hand-offs in turn into `file`, the mixer's rows applied
/// before the blocks they came before.
void MixHandoffs(const ExportJob& job, HandoffRing& ring, MixerState& mixer,
                 const RenderedBuffers& buffers, std::span<const detail::ExportRow> rows,
                 std::int64_t totalFrames, AtomicFile& file) {
    SampleWriter writer(file);
    std::array<float, kMixerBlockFrames> left{};
    std::array<float, kMixerBlockFrames> right{};
    const double total = static_cast<double>(totalFrames);
    std::size_t applied = 0;
    std::int64_t mixed = 0;
    while (const Handoff* handoff = ring.NextFilled()) {
        // A cancelled export is thrown away: what is left is not mixed.
        const float* samples = handoff->samples.data();
        for (const Handoff::Block& block : handoff->blocks) {
            if (job.status->cancelRequested.load()) break;
            for (; applied < block.rowsBefore; ++applied) {
                const detail::ExportRow& row = rows[applied];
                ApplyMixerEvent(row.type, row.channel, row.data1, row.data2, mixer);
            }
            for (int j = 0; j < buffers.dryCount; ++j) {
                std::copy_n(samples + j * block.count, block.count,
                            mixer.dryBuffers[buffers.dry[j]].begin());
            }
            for (int e = 0; e < 4; ++e) {
                std::copy_n(samples + (buffers.dryCount + e) * block.count, block.count,
                            mixer.effectBuffers[e].begin());
            }
            MixBlock(mixer, block.count, left.data(), right.data());
            writer.Add(left.data(), right.data(), block.count);
            samples += static_cast<std::size_t>(buffers.Count()) * block.count;
            mixed += block.count;
            job.status->progress.store(static_cast<double>(mixed) / total);
        }
        ring.GiveBack();
    }
    writer.Flush();
}

/// Renders every block into `file`, after the header's place, with the synthesizer on this
/// thread and the mixer on another: `control` follows the mix's controls for the synthesizer,
/// `mixer` (set up alike) mixes. The mix is the one `RenderInOneThread` makes, sample for
/// sample, while the mixer's work no longer adds to the synthesizer's. Without a second
/// thread, both run here.
bool RenderInTwoThreads(const ExportJob& job, fluid_synth_t* synth, MixerState& control,
                        MixerState& mixer, std::span<const detail::ExportRow> rows,
                        std::int64_t totalFrames, AtomicFile& file) {
    const RenderedBuffers buffers(control);
    HandoffRing ring(buffers.Count());
    std::thread mixing;
    try {
        mixing = std::thread(
            [&] { MixHandoffs(job, ring, mixer, buffers, rows, totalFrames, file); });
    } catch (const std::system_error&) {
        return RenderInOneThread(job, synth, control, rows, totalFrames, file);
    }
    // However this thread leaves, the mixer's thread is told and joined first.
    struct JoinMixing {
        HandoffRing& ring;
        std::thread& mixing;
        ~JoinMixing() {
            ring.Close();
            mixing.join();
        }
    } joinMixing{ring, mixing};
    // The transport hold never engages in an export (only the live transport sets it), so
    // the note-ons' part in it, applied here, leaves the mixer's state alone.
    std::size_t applied = 0;
    Handoff* handoff = &ring.NextEmpty();
    const bool finished = detail::RunExportBlocks(
        rows, totalFrames, job.status->cancelRequested,
        [&](const detail::ExportRow& row) {
            ApplyEvent(synth, row.type, row.channel, row.data1, row.data2, control);
            ++applied;
        },
        [&](std::int64_t, int count) {
            if (handoff->frames + count > kHandoffFrames) {
                ring.PassOn();
                handoff = &ring.NextEmpty();
            }
            RenderSynthBlock(synth, control, buffers, count,
                             handoff->samples.data() +
                                 static_cast<std::size_t>(buffers.Count()) * handoff->frames);
            handoff->blocks.push_back({count, applied});
            handoff->frames += count;
        });
    ring.PassOn();
    return finished;
}

/// Renders every block into `file` after its zeroed header, then fills the header.
void RenderInto(const ExportJob& job, fluid_synth_t* synth, MixerState& control,
                MixerState* mixer, std::span<const detail::ExportRow> rows,
                std::int64_t totalFrames, AtomicFile& file) {
    const std::array<std::uint8_t, detail::kWavHeaderBytes> zeros{};
    file.Write(zeros.data(), zeros.size());
    const bool finished =
        mixer != nullptr
            ? RenderInTwoThreads(job, synth, control, *mixer, rows, totalFrames, file)
            : RenderInOneThread(job, synth, control, rows, totalFrames, file);
    if (!finished) throw ExportFailure{export_error::kCancelled};
    const auto header = detail::WavHeader(static_cast<std::uint32_t>(totalFrames));
    file.WriteAt(0, header.data(), header.size());
}

}  // namespace

std::string RunExportJob(const ExportJob& job, ExportThreads threads) {
    const int groups = detail::ExportGroupCount(job.request);
    ExportSynth synth(groups);
    auto mixer = std::make_unique<MixerState>();
    AtomicFile file;
    try {
        SetUpMixer(job, *mixer);
        const int soundFontId = synth.get() != nullptr
                                    ? fluid_synth_sfload(synth.get(), job.soundFontPath.c_str(), 1)
                                    : -1;
        if (soundFontId < 0) throw ExportFailure{export_error::kCannotCreate};
        if (!file.Create(job.outputPath))
            throw ExportFailure{file.failureText(export_error::kCannotCreate)};
        SetUpSynth(job, synth.get(), soundFontId, *mixer);
        std::optional<std::vector<detail::ExportRow>> read =
            detail::ExportRows(FindArgument(job.request, "events"));
        if (!read) throw ExportFailure{export_error::kMissingEvents};
        const double frames =
            detail::TotalExportFrames(FindArgument(job.request, "durationMilliseconds"));
        if (!detail::ExportFramesFit(frames)) throw ExportFailure{export_error::kSizeLimit};
        const std::vector<detail::ExportRow> rows = std::move(*read);
        SetUpGroups(rows, groups, *mixer);
        // The mixer of the second thread, set up alike (the job was read once above).
        std::unique_ptr<MixerState> mixing;
        if (threads == ExportThreads::kTwo) {
            mixing = std::make_unique<MixerState>();
            SetUpMixer(job, *mixing);
            SetUpMixerLevels(job, *mixing);
            SetUpGroups(rows, groups, *mixing);
        }
        RenderInto(job, synth.get(), *mixer, mixing.get(), rows,
                   static_cast<std::int64_t>(frames), file);
        // The cause (a full disk, a quota …) reaches the user in words the application knows.
        if (!file.Commit(false)) throw ExportFailure{file.failureText(export_error::kWriteFailed)};
    } catch (const ExportFailure& failure) {
        file.Discard();
        return failure.text;
    }
    return {};
}

namespace detail {

namespace {

/// A row of numbers (in any form) of exactly five elements as an export row.
std::optional<ExportRow> ExportRowFrom(const EncodableValue& value) {
    const std::optional<NumberList> row = NumberList::Of(value);
    if (!row || row->size() != kExportRowLength) return std::nullopt;
    return ExportRow{row->Number(0), row->Int(1), row->Int(2), row->Int(3), row->Int(4)};
}

/// Calls `visit` with every row of `events`, in order, in either form `ExportRows` reads.
template <class Visit>
void VisitExportRows(const EncodableValue& events, Visit visit) {
    if (const auto* rows = events.getIf<EncodableList>()) {
        for (const EncodableValue& value : *rows) {
            if (const std::optional<ExportRow> row = ExportRowFrom(value)) visit(*row);
        }
        return;
    }
    const std::optional<NumberList> block = NumberList::Of(events);
    if (!block) return;
    const std::size_t count = block->size() / kExportRowLength;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * kExportRowLength;
        visit(ExportRow{block->Number(at), block->Int(at + 1), block->Int(at + 2),
                        block->Int(at + 3), block->Int(at + 4)});
    }
}

}  // namespace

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
    VisitExportRows(FindArgument(request, "events"),
                    [&note](const ExportRow& row) { note(row.channel); });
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
        if (const std::optional<ExportRow> row = ExportRowFrom(value)) parsed.push_back(*row);
    }
    return parsed;
}

std::optional<std::vector<ExportRow>> ExportRows(const EncodableValue& events) {
    std::size_t count = 0;
    if (const auto* rows = events.getIf<EncodableList>()) {
        count = rows->size();
    } else if (const std::optional<NumberList> block = NumberList::Of(events)) {
        count = block->size() / kExportRowLength;
    } else {
        return std::nullopt;
    }
    std::vector<ExportRow> parsed;
    parsed.reserve(count);
    VisitExportRows(events, [&parsed](const ExportRow& row) { parsed.push_back(row); });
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
