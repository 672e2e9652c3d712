// The main screen once the library is loaded: the four tab pages in a stack that keeps each
// page, framed by a header and tab bar (taller than wide) or a rail (wider than tall), with a
// one-line status under the page; all of it steps aside for the practice focus view.
#pragma once

#include <QFuture>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/playback/main_mode.h"
#include "core/widgets/routes/route_handle.h"
#include "features/home/presentation/home_startup_hooks.h"
#include "features/home/presentation/home_tab_pages.h"
#include "features/set_builder/domain/set_edit_result.h"
#include "features/thesession_import/domain/thesession_import_destination.h"

class QLabel;
class QStackedWidget;

namespace reelvane::concurrency {
class TimerSource;
}
namespace reelvane::widgets {
class KeyboardSafeViewport;
class RouteStack;
}  // namespace reelvane::widgets

namespace reelvane::home {

class HomeHeader;
class HomeStatusLine;
class HomeStatusOverlay;
class TopNavigation;

/// True when no sheet, dialog or menu is open over `widget`'s window (or the window has no
/// route stack, so it cannot be told): the page's route is the current one.
bool routeCurrent(const QWidget* widget);

/// What later work plugs into the shell besides the pages.
struct HomeShellSeams {
    /// Opens the set editor on `set` (saved under `identifier`, none for a new set; `original`
    /// the set the editing began with) and answers its result, none when dismissed. Unset: the
    /// shell does not reopen an interrupted editor.
    std::function<QFuture<std::optional<set_builder::SetEditResult>>(
        QWidget* context, state::AppState& state, const set_builder::TradSet& set,
        const std::optional<QString>& identifier, const set_builder::TradSet& original)>
        editSet;
    /// The settings sheet's content; it closes its route with the destination a member import
    /// asks to show, or with none. Unset: an empty sheet headed "设置".
    std::function<QWidget*(state::AppState& state,
                           widgets::RouteHandle<thesession_import::TheSessionImportDestination>
                               handle)>
        settingsSheet;
    /// The share files, release notes, update offer and usage consent the start-up hooks open.
    StartupHookSeams startup;
};

struct HomeShellOptions {
    /// The status line's and the tooltip's time; null: the event loop's.
    concurrency::TimerSource* timers = nullptr;
};

/// Shows the page `AppState` names and turns tab choices into state requests. While it exists
/// it is the state's scene-switch confirmer and practice-introduction presenter, and its
/// start-up hooks run after every refresh. UI thread only.
class HomeShell : public QWidget {
    Q_OBJECT

public:
    using Options = HomeShellOptions;

    /// Makes each page once through `pages` (empty factories give the absent pages).
    HomeShell(state::AppState& state, HomeTabPages pages, HomeShellSeams seams = {},
              QWidget* parent = nullptr, Options options = HomeShellOptions());
    /// Clears the scene-switch confirmer and the practice-introduction presenter.
    ~HomeShell() override;

    /// The shown tab: `AppState`'s page, except that page 2 in player mode is 3.
    int selectedIndex() const;
    /// Opens tab `index` (0 library, 1 collections, 2 practice, 3 player): for practice and
    /// the player it first asks for the playback scene and stops when that is refused. Every
    /// failure is logged; the future never fails.
    QFuture<void> navigate(int index);
    /// The question before a scene switch interrupts playback; false at once while one is
    /// open or once the shell is gone.
    QFuture<bool> confirmTabletSwitch(playback::MainMode mode);
    /// The player page's request to show a queue tune in the library.
    void locatePlayerTune(const library::Tune& tune);
    /// Opens the settings sheet.
    void showSettings();
    /// Reopens the set editor of the active editing session (through the seam).
    void resumeActiveSetEditor();
    /// Whether the program has a set editor to reopen.
    bool canResumeEditor() const { return static_cast<bool>(seams_.editSet); }
    /// Lays the shell out again for the state as it is and runs the start-up hooks.
    void rebuild() { refresh(); }
    HomeStartupHooks* startupHooks() const { return hooks_; }

    bool landscape() const { return landscape_; }
    /// The practice focus view: every piece of the shell's own furniture is hidden.
    bool focusView() const { return focus_; }
    /// The player shown in landscape.
    bool playerLandscape() const { return playerLandscape_; }
    /// The playing mark of the tab bar and the rail.
    bool navigationPlaying() const;
    int libraryResetToken() const { return libraryResetToken_; }
    bool resumingEditor() const { return resumingEditor_; }
    bool switchDialogOpen() const { return switchDialogOpen_; }
    /// Left, top, right and bottom padding around the shell's column.
    /// What the practice tab's score borrows of the side padding (0 on the other tabs).
    int practiceInset() const;
    QMargins padding() const;

    HomeHeader* header() const { return header_; }
    TopNavigation* tabBar() const { return tabBar_; }
    TopNavigation* rail() const { return rail_; }
    /// The rail with the product name and version above it.
    QWidget* railFrame() const { return railBox_; }
    HomeStatusLine* statusLine() const { return statusLine_; }
    /// The failed-save line shown over open sheets and dialogs and in the focus view; null
    /// until the shell lies under a route stack.
    HomeStatusOverlay* statusOverlay() const;
    QStackedWidget* pageStack() const { return stack_; }
    widgets::KeyboardSafeViewport* viewport() const { return viewport_; }
    LibraryTabPage* libraryPage() const { return library_; }
    QWidget* collectionsPage() const { return collections_; }
    PracticeTabPage* practicePage() const { return practice_; }
    PlayerTabPage* playerPage() const { return player_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildPages(HomeTabPages pages);
    void buildFrame(concurrency::TimerSource* timers);
    QWidget* buildRailFrame();
    void styleRailBrand();
    void refresh();
    bool computeFocusView() const;
    void applyNavigation(int index);
    void watchRoutes();
    void finishEditor(const std::optional<set_builder::SetEditResult>& result,
                      const std::optional<QString>& identifier);

    state::AppState& state_;
    /// Tells the destructor whether the state is still there to let go of.
    QPointer<state::AppState> stateAlive_;
    HomeShellSeams seams_;

    widgets::KeyboardSafeViewport* viewport_ = nullptr;
    QWidget* content_ = nullptr;
    HomeHeader* header_ = nullptr;
    QWidget* headerGap_ = nullptr;
    TopNavigation* tabBar_ = nullptr;
    QWidget* tabBarGap_ = nullptr;
    QWidget* railBox_ = nullptr;
    QLabel* railBrand_ = nullptr;
    TopNavigation* rail_ = nullptr;
    QWidget* railGap_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* statusHolder_ = nullptr;
    HomeStatusLine* statusLine_ = nullptr;
    /// A child of the route stack's window, deleted with the shell.
    QPointer<HomeStatusOverlay> statusOverlay_;

    LibraryTabPage* library_ = nullptr;
    QWidget* collections_ = nullptr;
    PracticeTabPage* practice_ = nullptr;
    PlayerTabPage* player_ = nullptr;

    HomeStartupHooks* hooks_ = nullptr;
    QPointer<widgets::RouteStack> watchedRoutes_;
    int libraryResetToken_ = 0;
    bool resumingEditor_ = false;
    bool switchDialogOpen_ = false;
    bool landscape_ = false;
    bool focus_ = false;
    bool playerLandscape_ = false;
    std::optional<bool> practiceActive_;
    std::optional<int> playerInset_;
    /// The rail's width for the current language and theme; measured when first needed.
    std::optional<int> railWidth_;
};

}  // namespace reelvane::home
