// The start-up settings restore over a preference file holding the input: whatever the file
// holds, the restore ends without an error, and a second restore over the store the first one
// left gives the same state without writing anything.
#include "../../tests/support/state/state_fakes.h"
#include "core/state/settings/settings_restore.h"
#include "fuzz_preferences.h"

#include <cstdlib>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::shared_ptr<config::InMemoryPreferenceStore> store = fuzz::preferenceStoreOf(data, size);
    if (!store) return 0;
    state::testing::StateHarness harness;
    harness.useStore(store);

    state::SettingsRestore& restore = harness.state->settingsRestore();
    restore.restorePersistentState();
    const int writes = store->writeCount();
    const auto defaults = harness.state->settings().defaults.toJson();
    const auto harmony = harness.state->settings().harmonyProfile;
    restore.restorePersistentState();
    if (store->writeCount() != writes || harness.state->settings().defaults.toJson() != defaults ||
        harness.state->settings().harmonyProfile != harmony) {
        std::abort();
    }
    return 0;
}
