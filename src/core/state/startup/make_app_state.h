// Builds the application state from its collaborators: every part, wired to the others.
#pragma once

#include <memory>

#include "core/state/app_state.h"

namespace reelvane::state {

/// The application state over `collaborators`, every part built and its callbacks joined to
/// the parts they reach. Raises StateError naming the first required collaborator that is
/// missing (all but the score assets, the assets, the executor and the timers), before
/// anything is built.
std::unique_ptr<AppState> makeAppState(AppState::Collaborators collaborators);

}  // namespace reelvane::state
