// Start-up restore of the dance tempo preset and the custom tempo table.
#pragma once

namespace reelvane::config {
class PreferenceStore;
}

namespace reelvane::state {

class SettingsState;

/// Sets `danceTempoPreset` and `danceBpmDefaults` from the store. Once per installation it
/// turns older tempo values without a preset beside them (a valid jig reference or valid
/// family tempos) into a custom table, keeping a copy of what it started from so that an
/// interrupted move runs again from the same values. Each write is checked in order; a
/// refused one throws StateError "Could not save dance tempo migration.", and the fields set
/// before it keep their new values. Does not notify.
void restoreDanceTempoDefaults(config::PreferenceStore& store, SettingsState& settings);

}  // namespace reelvane::state
