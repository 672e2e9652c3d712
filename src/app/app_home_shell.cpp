#include "app/app_home_shell.h"

namespace reelvane::app {

home::HomeTabPages appTabPages() {
    home::HomeTabPages pages;
    // Each feature sets its factory here once its page exists.
    return pages;
}

home::HomeShellSeams appShellSeams() {
    home::HomeShellSeams seams;
    // The set editor and the settings sheet join here once they exist.
    return seams;
}

QWidget* makeHomeShell(state::AppState& state, QWidget* parent) {
    return new home::HomeShell(state, appTabPages(), appShellSeams(), parent);
}

}  // namespace reelvane::app
