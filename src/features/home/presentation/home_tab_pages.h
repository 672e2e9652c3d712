// The four pages the home shell shows in its tabs, and how a feature provides the widget of its
// tab. The shell calls each factory once; a factory left empty gives the absent page, a plain
// frame saying that the page is not part of this build yet.
#pragma once

#include <QWidget>

#include <functional>

namespace reelvane::library {
class Tune;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::home {

/// Tab 0. The shell hands it a new reset token on every visit to the library tab (the page
/// scrolls back to its top) and asks it to show a tune.
class LibraryTabPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void setResetToken(int token) = 0;
    /// Clears the search and the rhythm filter, scrolls to the tune's group and opens its
    /// versions; closing them calls `onReturn` (may be empty).
    virtual void locateTune(const library::Tune& tune, std::function<void()> onReturn) = 0;
};

/// Tab 2. Active while the practice tab is the shown tab; inactive pages stop their animations.
class PracticeTabPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void setActive(bool active) = 0;
};

/// Tab 3. The inset is 10 while the player is shown in landscape (the rail's gap), else 0.
class PlayerTabPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void setLandscapeInset(int inset) = 0;
};

/// What the library page may ask of the shell.
struct LibraryTabHooks {
    std::function<void()> onOpenPractice;
    std::function<void()> onOpenCollections;
};

/// What the collections page may ask of the shell.
struct CollectionsTabHooks {
    std::function<void()> onBrowseLibrary;
};

/// What the player page may ask of the shell.
struct PlayerTabHooks {
    /// Shows a queue tune in the library.
    std::function<void(const library::Tune& tune)> onLocateTune;
};

/// The factories of the four tab pages. Each makes its page as a child of `parent`.
struct HomeTabPages {
    std::function<LibraryTabPage*(state::AppState& state, LibraryTabHooks hooks, QWidget* parent)>
        library;
    std::function<QWidget*(state::AppState& state, CollectionsTabHooks hooks, QWidget* parent)>
        collections;
    std::function<PracticeTabPage*(state::AppState& state, QWidget* parent)> practice;
    std::function<PlayerTabPage*(state::AppState& state, PlayerTabHooks hooks, QWidget* parent)>
        player;

    /// `pages` with every empty factory replaced by the absent page's: an empty frame named
    /// after its tab that says, in the user's language, that the page is not part of this
    /// build yet. It takes the shell's calls and does nothing with them.
    static HomeTabPages withAbsentPages(HomeTabPages pages);
};

/// The object names of the tab pages, in tab order: "library-page", "collections-page",
/// "practice-page", "player-page".
QString tabPageName(int index);

}  // namespace reelvane::home
