// The playback controller's SoundFont library behind the start-up load's SoundFont source.
#pragma once

#include "core/state/collaborators/startup_sources.h"

namespace reelvane::playback {
class SoundfontLibrary;
}

namespace reelvane::state {

/// Lists the SoundFonts of `library`, which must outlive this source.
class SoundfontLibrarySource : public SoundfontSource {
public:
    explicit SoundfontLibrarySource(playback::SoundfontLibrary& library) : library_(library) {}

    QFuture<QStringList> list() override;

private:
    playback::SoundfontLibrary& library_;
};

}  // namespace reelvane::state
