// The start-up settings restore over a preference file holding the input: whatever the file
// holds, the restore ends without an error, and a second restore over the store the first one
// left gives the same state without writing anything.
#include "../../tests/support/state/state_fakes.h"
#include "core/config/json_preference_store.h"
#include "core/state/settings/settings_restore.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <optional>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<QMap<QString, config::PreferenceValue>> values;
    fuzz::refusedCleanly([&] {
        values = config::detail::decodePreferences(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    });
    if (!values) return 0;
    state::testing::StateHarness harness;
    auto store = harness.useStore(std::make_shared<config::InMemoryPreferenceStore>());
    for (auto it = values->cbegin(); it != values->cend(); ++it) store->set(it.key(), it.value());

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
