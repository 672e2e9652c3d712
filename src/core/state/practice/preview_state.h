// Previews of single tunes; App state VIII adds their operations.
#pragma once

namespace reelvane::state {

/// Whether a preview plays, and the generation that stops overtaken preview steps.
class PreviewState {
public:
    bool previewing = false;
    int previewGeneration = 0;
};

}  // namespace reelvane::state
