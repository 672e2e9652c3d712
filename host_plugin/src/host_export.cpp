// The synth channel's offline export: "renderAudioFile" starts a worker with copies of what
// it needs, and the worker's completion, posted to the platform thread, answers the call.
#include <utility>

#include "audio_export.h"
#include "channel_arguments.h"
#include "host.h"

namespace reelvane::host {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

void Host::StartAudioExport(const EncodableMap& arguments, std::unique_ptr<MethodResult> result) {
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
    exportOutputPath_ = StringArgument(arguments, "outputPath");
    exportError_.clear();

    ExportJob job{&exportStatus_, arguments,       soundFontPath_,
                  masterGain_,    reverbSettings_, exportOutputPath_};
    exportThread_ =
        std::thread([this, job = std::move(job), token = std::weak_ptr<Host*>(aliveToken_),
                     &runner = registrar_.platformTaskRunner()]() mutable {
            try {
                exportError_ = RunExportJob(job);
            } catch (...) {
                // Out of memory for the export's buffers: the call is answered all the same.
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
        result->error("render_failed", exportError_);
    } else {
        result->success(EncodableValue(exportOutputPath_));
    }
}

}  // namespace reelvane::host
