// The home shell's screens: each tab in the shell's frame (the rail at 1280 × 800, the header
// and tab bar at 420 × 860), the player tab after a failed take, the scene switch question and
// the settings button's label.
#include <QVBoxLayout>

#include "app/app_home_shell.h"
#include "core/state/app_state.h"
#include "core/widgets/after_next_frame.h"
#include "features/home/presentation/home_header.h"
#include "features/home/presentation/home_shell.h"
#include "features/home/presentation/home_warnings_dialog.h"
#include "features/home/presentation/quit_guard.h"
#include "features/home/presentation/scene_switch_dialog.h"
#include "features/home/presentation/settings_left_tooltip.h"
#include "gallery_context.h"
#include "screens.h"
#include "support/state/state_fakes.h"

namespace reelvane::gallery {
namespace {

/// The shell with the program's pages, over the whole window.
home::HomeShell* placeShell(GalleryContext& context, QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shell = new home::HomeShell(context.state(), app::appTabPages(), app::appShellSeams(),
                                      window);
    layout->addWidget(shell);
    return shell;
}

/// The shell showing tab `index`; the state's page and mode are put back after the render.
void shellOnTab(GalleryContext& context, QWidget* window, int index) {
    state::AppState& state = context.state();
    const int keptPage = state.settings().page;
    const playback::MainMode keptMode = state.practice().mainMode;
    context.afterRender([&state, keptPage, keptMode] {
        state.settings().page = keptPage;
        state.practice().mainMode = keptMode;
    });
    state.settings().page = index == 3 ? 2 : index;
    state.practice().mainMode = index == 3 ? playback::MainMode::player : playback::MainMode::practice;
    placeShell(context, window);
}

/// The collections tab on My tunes (the tutorial's page about them shows it).
void shellOnMyTunes(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    const QString kept = state.collections().collectionKind;
    context.afterRender([&state, kept] { state.collections().collectionKind = kept; });
    state.collections().collectionKind = QStringLiteral("stars");
    shellOnTab(context, window, 1);
}

/// The player tab while the player plays: the playing mark before its label.
void shellOnPlayingPlayer(GalleryContext& context, QWidget* window) {
    stagePlayingPlayer(context);
    shellOnTab(context, window, 3);
}

/// The player tab when the take failed: the banner over the queue, every control where it
/// stands without it.
void shellOnFailedPlayer(GalleryContext& context, QWidget* window) {
    stagePlayingPlayer(context);
    context.playback().playbackStatus = playback::PlaybackStatus::error;
    context.playback().error =
        QStringLiteral("无法打开音频输出，播放没有开始。请检查声音设备后再点播放。");
    context.playback().notifyListeners();
    shellOnTab(context, window, 3);
}

void sceneSwitch(GalleryContext& context, QWidget* window) {
    shellOnTab(context, window, 2);
    home::SceneSwitchDialog::ask(window, playback::MainMode::player);
}

/// The collections tab after a write failed: the question before quitting, the failed-save
/// line over it.
void quitUnsaved(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    state.health().saveError = QStringLiteral("No space left on device");
    context.afterRender([&state] { state.health().saveError.reset(); });
    home::HomeShell* shell = placeShell(context, window);
    home::QuitGuard::askUnsaved(window);
    shell->rebuild();
}

/// Warnings of a start that kept data aside: the collections tab with the newest on the status
/// line and the count of them all.
void raiseWarnings(GalleryContext& context) {
    state::AppState& state = context.state();
    const QString folder = home::sideFileFolder();
    state.health().warn(QStringLiteral("有 1 条曲目评分无法读取，原始记录已保存到 ") + folder +
                        QStringLiteral("/reelvane_preferences.json.library.rating_overrides.v1."
                                       "corrupt-20261217T101500123Z。"));
    state.health().warn(QStringLiteral("有 1 首导入曲谱无法读取，原始记录已保存到 ") + folder +
                        QStringLiteral("/reelvane_preferences.json.library.user_abc.v1."
                                       "corrupt-20261217T101500124Z。"));
    state.health().warn(QStringLiteral("找不到曲谱:user-abc/461720a0f019493ca6b172ab48987923.abc；引用已保留。"));
    context.afterRender([&state] { state.health().dismissWarnings(); });
}

void shellWarnings(GalleryContext& context, QWidget* window) {
    raiseWarnings(context);
    shellOnTab(context, window, 1);
}

/// The list of the warnings, opened from the status line.
void warningsList(GalleryContext& context, QWidget* window) {
    raiseWarnings(context);
    home::HomeShell* shell = placeShell(context, window);
    home::showWarningsDialog(shell, context.state());
}

/// The portrait header alone at the top, its settings label shown.
void settingsTooltip(GalleryContext&, QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(14, 4, 14, 0);
    auto* header = new home::HomeHeader(window);
    layout->addWidget(header);
    layout->addStretch(1);
    // The label shows once the header is on screen.
    widgets::afterNextFrame(header, [header] { header->tooltip()->show(); });
}

}  // namespace

void addHomeShellScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("shell_library"),
         [](GalleryContext& c, QWidget* w) { shellOnTab(c, w, 0); }},
        {{}, QStringLiteral("shell_collections"),
         [](GalleryContext& c, QWidget* w) { shellOnTab(c, w, 1); }},
        {{}, QStringLiteral("shell_my_tunes"), shellOnMyTunes},
        {{}, QStringLiteral("shell_practice"),
         [](GalleryContext& c, QWidget* w) { shellOnTab(c, w, 2); }},
        {{}, QStringLiteral("shell_player"), shellOnPlayingPlayer},
        {{}, QStringLiteral("shell_player_failed"), shellOnFailedPlayer},
        {{}, QStringLiteral("scene_switch"), sceneSwitch},
        {{}, QStringLiteral("quit_unsaved"), quitUnsaved},
        {{}, QStringLiteral("shell_warnings"), shellWarnings},
        {{}, QStringLiteral("warnings_list"), warningsList},
        {{}, QStringLiteral("settings_tooltip"), settingsTooltip},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("home");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
