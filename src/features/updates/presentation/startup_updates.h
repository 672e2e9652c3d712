// The release notes and the update offer as the home shell's start-up hooks show them.
#pragma once

#include "features/home/presentation/startup_updates.h"
#include "features/updates/presentation/download_offer_dialog.h"

namespace reelvane::state {
class AppState;
}

namespace reelvane::updates {

class AppUpdates;

/// The start-up side over `updates` (which must outlive the hooks): the notes not yet seen of
/// the running release, shown with `showUpgradeNotes` and acknowledged with `acknowledgeNotes`;
/// and the offer of the automatic check, shown with `showDownloadOffer` (opening pages with
/// `launcher`, the browser when unset) and acknowledged with `acknowledgeDownload`.
home::StartupUpdates startupUpdates(std::function<AppUpdates()> updates, UrlLauncher launcher = {});
/// The same over the state's preferences and clock on this build's site.
home::StartupUpdates startupUpdates(state::AppState& state);

}  // namespace reelvane::updates
