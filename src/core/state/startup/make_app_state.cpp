/*
 * Refuses to build an application state while a required collaborator is missing: each is compared
 * with null in turn, and the first gap raises StateError with that part's name in the message.
 */
#include "core/state/startup/make_app_state.h"

#include <string>

#include "core/data/reelvane_repository.h"
#include "core/foundation/errors.h"

namespace reelvane::state {

std::unique_ptr<AppState> makeAppState(AppState::Collaborators collaborators) {
    const auto require = [](bool present, const char* name) {
        if (!present) throw StateError(std::string("The application state needs its ") + name + ".");
    };
    require(collaborators.playback != nullptr, "playback controller");
    require(collaborators.ambience != nullptr, "ambience player");
    require(collaborators.nowPlaying != nullptr, "now-playing bridge");
    require(collaborators.repository != nullptr, "repository");
    require(collaborators.storeOpener != nullptr, "preference store");
    require(collaborators.catalogue != nullptr, "catalogue");
    require(collaborators.soundfonts != nullptr, "SoundFont list");
    // The checks above only look at the pointers; ownership moves on here, once all of them have
    // passed.
    return std::make_unique<AppState>(std::move(collaborators));
}

}  // namespace reelvane::state
