// Start-up restore of the dance tempo preset and the custom tempo table.
#pragma once

namespace reelvane::config {
class PreferenceStore;
}

namespace reelvane::state {

class SettingsState;
class StateContext;

/// Sets `danceTempoPreset` and `danceBpmDefaults` from the store. Once per installation it
/// turns older tempo values without a preset beside them (a valid jig reference or valid
/// family tempos) into a custom table, keeping a copy of what it started from so that an
/// interrupted move runs again from the same values. Each write is checked in order; a
/// refused one throws StateError "Could not save dance tempo migration.", and the fields set
/// before it keep their new values. Does not notify.
/// The stored table is read member by member: a damaged or mistyped family tempo costs only
/// itself (the family falls back as a missing one does); with `context`, the stored text is
/// then kept aside before anything is written over it and the user is warned.
void restoreDanceTempoDefaults(config::PreferenceStore& store, SettingsState& settings,
                               StateContext* context = nullptr);

}  // namespace reelvane::state
