// The program's home shell: which page fills each tab and what fills the shell's seams.
#pragma once

#include "features/home/presentation/home_shell.h"

namespace reelvane::app {

/// The tab pages this program has; a tab whose page is not built yet is left empty (the
/// shell shows the absent page there). The collections tab shares files through `shareFiles`
/// (may be null: sharing then fails with its notice).
home::HomeTabPages appTabPages(imports::ShareFileBridge* shareFiles = nullptr);
/// The set editor and the settings sheet this program has; unset while not built.
home::HomeShellSeams appShellSeams();
/// The root's home slot: the shell over `state` with the program's pages and seams, importing
/// the share files `shareFiles` (may be null) hands over.
QWidget* makeHomeShell(state::AppState& state, QWidget* parent,
                       imports::ShareFileBridge* shareFiles = nullptr);
/// The root's tutorial slot: the first-run tutorial over `state`, its screenshots from the
/// program's archive.
QWidget* makeFirstRunTutorial(state::AppState& state, QWidget* parent);

}  // namespace reelvane::app
