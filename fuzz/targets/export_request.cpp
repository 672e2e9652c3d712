// Fuzz target: the export's reading of a "renderAudioFile" request from the other side of the
// synth channel. The bytes are decoded as a channel message, then the request's channel keys,
// equaliser bands, duration, groups and rows (a list of rows, or one block of numbers) are read and the block loop runs over them (its end
// bounded so that a run stays short). The blocks must cover the frames exactly, each 1 to 512
// frames long; a refusal of the codec is the expected answer to bad bytes, anything else
// (another exception, a crash, a broken block) is a finding.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "audio_export.h"
#include "channel_arguments.h"
#include "channels/standard_message_codec.h"
#include "core/foundation/errors.h"
#include "equalizer_arguments.h"

namespace {

using namespace reelvane;
using channels::EncodableMap;

constexpr std::int64_t kMostFramesPerRun = 1 << 16;

void readRequest(const EncodableMap& request) {
    for (const char* key : {"instruments", "channelGains", "channelEqualizers"}) {
        const auto* entries = host::FindArgument(request, key).getIf<EncodableMap>();
        if (entries == nullptr) continue;
        for (const auto& [channel, value] : *entries) {
            host::detail::ChannelFromKey(channel);
            if (const auto* bands = value.getIf<EncodableMap>()) {
                host::EqualizerFromArguments(*bands);
            }
        }
    }
    const double frames =
        host::detail::TotalExportFrames(host::FindArgument(request, "durationMilliseconds"));
    host::detail::ExportGroupCount(request);
    const auto read = host::detail::ExportRows(host::FindArgument(request, "events"));
    if (!host::detail::ExportFramesFit(frames) || !read) return;
    const std::int64_t total = std::min(static_cast<std::int64_t>(frames), kMostFramesPerRun);
    const auto& rows = *read;
    const std::atomic<bool> cancel{false};
    std::int64_t covered = 0;
    host::detail::RunExportBlocks(
        rows, total, cancel, [](const host::detail::ExportRow&) {},
        [&](std::int64_t rendered, int count) {
            if (rendered != covered || count < 1 || count > 512 || rendered + count > total) {
                std::abort();
            }
            covered += count;
        });
    if (covered != total) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const channels::EncodableValue request =
            channels::StandardMessageCodec::decode(std::span<const std::uint8_t>(data, size));
        readRequest(host::ArgumentMap(request));
    } catch (const reelvane::FormatException&) {
        // The codec's refusal of malformed bytes.
    }
    return 0;
}
