#include "app/app_home_shell.h"

#include "features/settings/presentation/live_settings_sheet.h"

namespace reelvane::app {

home::HomeTabPages appTabPages() {
    home::HomeTabPages pages;
    // Each feature sets its factory here once its page exists.
    return pages;
}

home::HomeShellSeams appShellSeams() {
    home::HomeShellSeams seams;
    // The set editor joins here once it exists.
    seams.settingsSheet = [](state::AppState& state,
                             widgets::RouteHandle<thesession_import::TheSessionImportDestination>
                                 handle) -> QWidget* {
        // The score import, member import, backup, manual and information pages fill these
        // openers once they exist; until then their rows are disabled.
        return settings::makeSettingsSheet(state, std::move(handle),
                                           settings::SettingsDestinations{});
    };
    return seams;
}

QWidget* makeHomeShell(state::AppState& state, QWidget* parent) {
    return new home::HomeShell(state, appTabPages(), appShellSeams(), parent);
}

}  // namespace reelvane::app
