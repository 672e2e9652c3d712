// Previews of single tunes.
#pragma once

#include <QFuture>

namespace reelvane::state {

/// Whether a preview plays or is starting, and the generation that stops overtaken preview
/// steps.
class PreviewState {
public:
    bool previewing = false;
    bool previewStarting = false;
    int previewGeneration = 0;

    /// Ends a running preview and gives playback back. No preview is ever started yet, so
    /// there is nothing to end and this completes at once.
    QFuture<void> stopPreview() { return QtFuture::makeReadyFuture(); }
    /// Gives playback back to the scene that had it before the preview; nothing yet, as no
    /// preview is ever started.
    void restoreAfterPreview() {}
};

}  // namespace reelvane::state
