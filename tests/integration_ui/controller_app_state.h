// The program's application state over a sound stage's real playback controller, with fakes for
// everything else, for screens heard through the real host plug-in.
#pragma once

#include <memory>

#include "core/state/app_state.h"
#include "core/state/collaborators/controller_playback_port.h"
#include "core/state/startup/make_app_state.h"
#include "integration/controller_sound_stage.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

namespace reelvane::testing {

/// Takes the stage's controller: the state must be disposed of before the stage goes.
inline std::unique_ptr<state::AppState> controllerAppState(ControllerSoundStage& stage) {
    auto port = std::make_unique<state::ControllerPlaybackPort>(stage.releaseController());
    return state::makeAppState(state::AppState::Collaborators{
        .playback = std::move(port),
        .ambience = std::make_unique<state::testing::FakeAmbience>(),
        .nowPlaying = std::make_unique<state::testing::FakeNowPlaying>(),
        .scoreAssets = std::make_shared<state::testing::FakeScoreAssets>(),
        .repository = std::make_unique<data::InMemoryReelVaneRepository>(),
        .storeOpener = std::make_unique<state::testing::FakeStoreOpener>(),
        .catalogue = std::make_unique<state::testing::FakeCatalogue>(),
        .soundfonts = std::make_unique<state::testing::FakeSoundfonts>(),
        .assets = std::make_shared<MemoryBundle>(),
        .executor = &stage.executor,
        .timers = &stage.time,
        .clock = &stage.time,
    });
}

}  // namespace reelvane::testing
