// The actions of the set and play-list rows of the collections tab: the row menus, practice,
// player, edit, add to a play list, export, share and delete. The flows are members of
// `SetBuilderPage` (collection_actions.cpp); this header only names what they share.
#pragma once

#include <QFuture>
#include <QString>

#include <optional>

#include "core/platform/package_info.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {
class AppState;
}
namespace reelvane::library {
class Tune;
}

namespace reelvane::set_builder {

/// The build number of the package information as written into share files: the integer it
/// reads as, 0 when it is not one.
int shareBuildNumber(const platform::PackageInfo& info);

/// Shows the practice page (the state's page 2).
void showPracticePage(state::AppState& state);
/// Adds the saved set at the end of the player queue; `openPlayer` opens the player page,
/// `playNow` plays it at once.
QFuture<void> queueSavedSet(state::AppState& state, const QString& id, bool openPlayer,
                            bool playNow);
/// Adds the tune to the player queue and plays it.
QFuture<void> playTuneNow(state::AppState& state, const library::Tune& tune);
/// `defaults` named "未命名组曲" (translated) with `entries`.
TradSet untitledSet(const TradSet& defaults, std::vector<SetEntry> entries);

}  // namespace reelvane::set_builder
