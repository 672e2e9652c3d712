// Previews of single tunes.
#pragma once

namespace reelvane::state {

/// Whether a preview plays or is starting, and the generation that stops overtaken preview
/// steps.
class PreviewState {
public:
    bool previewing = false;
    bool previewStarting = false;
    int previewGeneration = 0;
};

}  // namespace reelvane::state
