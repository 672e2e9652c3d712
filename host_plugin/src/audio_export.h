// The offline export: a whole performance rendered, as fast as the processor allows, by a
// synthesizer and mixer of its own into a 16-bit stereo 44,100 Hz WAV file.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channels/encodable_value.h"

namespace reelvane::host {

/// What the export shares with the platform thread: the cancel switch and the progress. The
/// owner keeps it alive until the worker has been joined.
struct ExportStatus {
    std::atomic<bool> cancelRequested{false};
    /// Rendered frames over total frames, 0 to 1.
    std::atomic<double> progress{0.0};
};

/// Everything a worker needs, copied on the platform thread at the request, so that the
/// worker never reads the host's live state.
struct ExportJob {
    ExportStatus* status = nullptr;
    /// The "renderAudioFile" arguments.
    channels::EncodableMap request;
    std::string soundFontPath;
    double masterGain = 1.5;
    /// The arguments of the last reverb set-up.
    channels::EncodableMap reverbSettings;
    /// UTF-8 path of the WAV file to write.
    std::string outputPath;
};

/// Failure texts of an export.
namespace export_error {
inline constexpr const char* kCannotCreate = "Cannot create export or load SF2";
inline constexpr const char* kMissingEvents = "Missing export events";
inline constexpr const char* kSizeLimit = "Export exceeds WAV size limit";
inline constexpr const char* kCancelled = "Export cancelled";
inline constexpr const char* kWriteFailed = "Export write failed";
inline constexpr const char* kChannelKey = "Channel key is not a number";
inline constexpr const char* kChannelRange = "Channel key out of range";
}  // namespace export_error

/// How an export spreads its work: the synthesizer on the calling thread and the mixer on a
/// second one, or both on the calling thread. The samples are the same either way.
enum class ExportThreads { kTwo, kOne };

/// Renders `job` into its output file and answers the failure text, or empty text on
/// success. Worker thread: uses only `job` and what it creates itself (with `kTwo`, a second
/// thread it joins before answering; without one, it works alone). The output appears
/// complete or not at all; on failure an existing file at the output path is left as it was.
std::string RunExportJob(const ExportJob& job, ExportThreads threads = ExportThreads::kTwo);

namespace detail {

/// Frames of silence rendered after the performance (2 s).
inline constexpr std::int64_t kExportTailFrames = 88'200;
/// The largest frame count whose data size fits the WAV header's 32-bit fields.
inline constexpr std::int64_t kMaxExportFrames = 0x1FFFFFFF;
/// Bytes of the WAV header.
inline constexpr std::size_t kWavHeaderBytes = 44;

/// One event row of an export: time in milliseconds, then type, channel, data 1 and data 2.
struct ExportRow {
    double milliseconds = 0.0;
    std::int32_t type = 0;
    std::int32_t channel = 0;
    std::int32_t data1 = 0;
    std::int32_t data2 = 0;
};

/// The numbers of one export row.
inline constexpr std::size_t kExportRowLength = 5;

/// The rows of an "events" list in list order: every five-element list of numbers (in any
/// form the codec carries), its time read as a real and the rest as integers (0 for an element
/// that is not a number); anything else is skipped.
std::vector<ExportRow> ExportRowsFromList(const channels::EncodableList& rows);

/// The rows of an "events" value: a list of rows as `ExportRowsFromList` reads it, or one
/// typed list of numbers holding the rows one after another, five numbers each (a row cut
/// short at the end is left out): the form a long performance travels in, copied in one piece
/// instead of value by value. Nothing when `events` is neither.
std::optional<std::vector<ExportRow>> ExportRows(const channels::EncodableValue& events);

/// The groups an export renders: one more than the highest channel 0..16 that its
/// "instruments", "channelGains", "channelEqualizers" or "events" name (keys as
/// `ChannelFromKey` reads them), so that every channel that can sound keeps its own group; 1
/// when none does.
int ExportGroupCount(const channels::EncodableMap& request);

/// The groups of an export (bit g for group g, of the first `groups`) whose channel has no
/// note-on row: no voice can sound on them, so they are neither rendered nor mixed.
std::int32_t SilentExportGroups(std::span<const ExportRow> rows, int groups);

/// Total frames of an export as a real: the tail plus the duration (a number, else 0 ms) in
/// frames, truncated toward zero. Not a number when the duration is not.
double TotalExportFrames(const channels::EncodableValue& durationMilliseconds);

/// Whether a total frame count can be written: 1 to `kMaxExportFrames`; never for NaN.
constexpr bool ExportFramesFit(double frames) {
    return frames >= 1.0 && frames <= static_cast<double>(kMaxExportFrames);
}

/// A channel key read as the standard decimal conversion reads text (leading blanks and a
/// sign, digits, anything after them ignored), or the failure text for a key that is not
/// text, has no digits, or lies outside 32 bits.
struct ChannelKey {
    std::int32_t channel = 0;
    /// Null when the key converted.
    const char* failure = nullptr;
};
ChannelKey ChannelFromKey(const channels::EncodableValue& key);

/// The 44-byte header of a 16-bit stereo 44,100 Hz WAV file of `frames` frames.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t frames);

/// A mixed sample as 16 bits: times 32767 in single precision, truncated toward zero,
/// saturating at the 16-bit limits; not a number gives 0.
inline std::int16_t SampleToInt16(float sample) {
    const float scaled = sample * 32767.0f;
    if (std::isnan(scaled)) return 0;
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

/// The block loop of the export. Before each block: stops (answering false) when `cancel`
/// is set; applies every due row through `apply`, in list order, a row being due when its
/// time x 44.1 <= rendered + 0.5; then asks `render` for the next block (frames rendered so
/// far, length), which ends at the pending row's frame (its time x 44.1 truncated), at
/// `totalFrames` or after 512 frames, whichever is first, and is at least one frame long. A
/// pending row whose time is not finite or lies past the end bounds the block at the end.
template <typename Apply, typename Render>
bool RunExportBlocks(std::span<const ExportRow> rows, std::int64_t totalFrames,
                     const std::atomic<bool>& cancel, Apply&& apply, Render&& render) {
    constexpr double kFramesPerMillisecond = 44.1;
    constexpr std::int64_t kBlockFrames = 512;
    std::size_t next = 0;
    std::int64_t rendered = 0;
    while (rendered < totalFrames) {
        if (cancel.load()) return false;
        while (next < rows.size() && !(rows[next].milliseconds * kFramesPerMillisecond >
                                       static_cast<double>(rendered) + 0.5)) {
            apply(rows[next]);
            ++next;
        }
        std::int64_t end = totalFrames;
        if (next < rows.size()) {
            const double at = rows[next].milliseconds * kFramesPerMillisecond;
            if (std::isfinite(at) && at < static_cast<double>(totalFrames)) {
                end = static_cast<std::int64_t>(at);
            }
        }
        const std::int64_t count = std::min(
            {std::max<std::int64_t>(end - rendered, 1), totalFrames - rendered, kBlockFrames});
        render(rendered, static_cast<int>(count));
        rendered += count;
    }
    return true;
}

}  // namespace detail

}  // namespace reelvane::host
