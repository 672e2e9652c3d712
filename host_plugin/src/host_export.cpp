// The synth channel's offline export: "renderAudioFile" starts a worker with copies of what
// it needs, and the worker's completion, posted to the platform thread, answers the call.
#include <utility>

#include "audio_export.h"
#include "channels/method_channel.h"
#include "channels/method_response.h"
#include "core/foundation/errors.h"
#include "channel_arguments.h"
#include "host.h"

namespace reelvane::host {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

void Host::StartAudioExport(channels::MethodChannel::EncodedCall call,
                            std::unique_ptr<MethodResult> result) {
    if (pendingExportResult_ != nullptr) {
        result->error("busy", "An export is already running");
        return;
    }
    if (soundFontPath_.empty()) {
        result->error("soundfont", "No loaded SF2");
        return;
    }
    if (exportThread_.joinable()) exportThread_.join();
    pendingExportResult_ = std::move(result);
    exportStatus_.cancelRequested = false;
    exportStatus_.progress = 0.0;
    exportOutputPath_.clear();
    exportErrorCode_.clear();
    exportError_.clear();

    // The export needs neither the live synthesizer nor the mutex: the worker has copies of
    // what it reads, and the call itself, which it decodes.
    ExportJob job{&exportStatus_, {}, soundFontPath_, masterGain_, reverbSettings_, {}};
    exportThread_ = std::thread([this, call = std::move(call), job = std::move(job),
                                 token = std::weak_ptr<Host*>(aliveToken_),
                                 &runner = registrar_.platformTaskRunner()]() mutable {
        try {
            channels::MethodCall decoded = channels::MethodChannel::decodeCall(call);
            call.message = {};
            // Moved, not copied: `decoded` is this thread's own and is dropped unread.
            if (const auto* arguments = decoded.arguments().getIf<EncodableMap>())
                job.request = std::move(*const_cast<EncodableMap*>(arguments));
            job.outputPath = StringArgument(job.request, "outputPath");
            exportOutputPath_ = job.outputPath;
            exportError_ = RunExportJob(job);
            if (!exportError_.empty()) exportErrorCode_ = "render_failed";
        } catch (const FormatException& error) {
            exportErrorCode_ = std::string(channels::kMalformedCallErrorCode);
            exportError_ = error.what();
        } catch (...) {
            // Out of memory for the export's buffers: the call is answered all the same.
            exportErrorCode_ = "render_failed";
            exportError_ = export_error::kCannotCreate;
        }
        // The host outlives this thread (its destruction joins it), but not necessarily
        // the posted task.
        runner.postTask([token = std::move(token)] {
            if (const std::shared_ptr<Host*> host = token.lock()) (*host)->HandleExportDone();
        });
    });
}

void Host::HandleExportDone() {
    if (exportThread_.joinable()) exportThread_.join();
    if (pendingExportResult_ == nullptr) return;
    const std::unique_ptr<MethodResult> result = std::move(pendingExportResult_);
    if (!exportError_.empty()) {
        result->error(exportErrorCode_, exportError_);
    } else {
        result->success(EncodableValue(exportOutputPath_));
    }
}

}  // namespace reelvane::host
