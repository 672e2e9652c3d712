/*
 * Turns four stored keys into three flags by comparing the stored revisions with the built-in
 * ones.
 */
#include "core/state/settings/onboarding_state.h"

#include "core/config/preference_keys.h"
#include "core/state/stored_preferences.h"

namespace reelvane::state {

namespace keys = config::keys;

OnboardingState restoreOnboardingState(const config::PreferenceStore& store) {
    const StoredPreferences stored(store);
    OnboardingState state;
    state.firstRunTutorialCompleted = stored.isTrue(keys::firstRunTutorialCompleted);
    // Completed at revision 4 while 5 is current gives completed and pending both true: the
    // comparison is for equality, so a newer stored revision is pending as well.
    state.firstRunTutorialPending =
        !(state.firstRunTutorialCompleted &&
          stored.integer(keys::firstRunTutorialRevision) == OnboardingVersions::firstRunTutorial);
    state.practiceIntroductionSeen =
        stored.isTrue(keys::practiceIntroductionSeen) &&
        stored.integer(keys::practiceIntroductionRevision) ==
            OnboardingVersions::practiceIntroduction;
    return state;
}

}  // namespace reelvane::state
