// Whether the first-run tutorial and the practice introduction are due.
#pragma once

namespace reelvane::config {
class PreferenceStore;
}

namespace reelvane::state {

/// The content revisions of the onboarding texts. Raising one makes its text due once more for
/// every user.
struct OnboardingVersions {
    static constexpr int firstRunTutorial = 5;
    static constexpr int practiceIntroduction = 1;
};

/// The onboarding flags as the app shell and the practice page read them.
struct OnboardingState {
    /// The tutorial was completed, in whatever revision.
    bool firstRunTutorialCompleted = false;
    /// The first-run tutorial must be shown.
    bool firstRunTutorialPending = false;
    /// The practice introduction of the current revision was acknowledged.
    bool practiceIntroductionSeen = false;

    bool operator==(const OnboardingState&) const = default;
};

/// Reads the four onboarding keys: a flag of another kind counts as unset, a revision of
/// another kind as an older revision. Never throws; writes nothing.
OnboardingState restoreOnboardingState(const config::PreferenceStore& store);

}  // namespace reelvane::state
