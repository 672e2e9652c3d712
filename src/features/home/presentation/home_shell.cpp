/*
 * Frames the four main pages with a header and tab bar in portrait or a rail in landscape, and
 * turns taps into changes of the shared app state. Navigation runs in a loop: a tap writes the
 * page into the settings, and the refresh, run on state, route and size changes, reads the state
 * back and sets visibility, margins and the page shown. Practice and player share stored page 2
 * and differ by main mode, so going to either first asks the scene for permission. Dialogs, sheets
 * and the set editor answer through futures that check whether the shell still exists, and flags
 * keep the scene question and the resumed editor to one at a time.
 */
#include "features/home/presentation/home_shell.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/after_next_frame.h"
#include "core/widgets/layout/large_screen_layout.h"
#include "core/widgets/routes/keyboard_safe_viewport.h"
#include "core/widgets/routes/responsive_bottom_sheet.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/routes/sheet_heading.h"
#include "features/home/presentation/app_version_text.h"
#include "features/home/presentation/centered_landscape_rail.h"
#include "features/home/presentation/home_header.h"
#include "features/home/presentation/home_status_line.h"
#include "features/home/presentation/scene_switch_dialog.h"
#include "features/home/presentation/top_navigation.h"

namespace reelvane::home {
namespace {

using playback::MainMode;
using thesession_import::TheSessionImportDestination;

constexpr int shellHeaderGap = 2;
constexpr int shellTabBarGap = 4;
constexpr int shellRailGap = 10;
constexpr int playerLandscapeInset = 10;

void logShellFailure(const char* what, const std::exception& error) {
    qWarning("ReelVane %s failed: %s", what, error.what());
}

// A width or height of 0 leaves that direction to the layout. The gaps are widgets and not layout
// spacing so that the refresh can hide them along with the bar or rail they belong to.
QWidget* fixedGap(QWidget* parent, int width, int height) {
    auto* gap = new QWidget(parent);
    if (width > 0) gap->setFixedWidth(width);
    if (height > 0) gap->setFixedHeight(height);
    return gap;
}

/// The settings sheet until the settings pages exist: its heading and nothing else.
QWidget* emptySettingsSheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("settings-sheet-absent"));
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    // The sheet has no parent yet, so the look is taken from the current theme and not looked up
    // through the widget.
    palette.setColor(QPalette::Window,
                     QColor::fromRgba(theme::AppTheme::current().bottomSheet().modalBackground));
    sheet->setPalette(palette);
    auto* column = new QVBoxLayout(sheet);
    auto* title = new QLabel(l10n::tr(u"设置"));
    theme::TextStyle style = theme::AppTheme::current().text().titleLarge;
    title->setFont(style.font());
    column->addWidget(new widgets::SettingsHeading(title));
    column->addStretch(1);
    return sheet;
}

}  // namespace

// True when no route lies over the widget, which includes the case of no route stack at all.
bool routeCurrent(const QWidget* widget) {
    const widgets::RouteStack* stack = widgets::RouteStack::of(widget);
    return stack == nullptr || stack->isEmpty();
}

// The order matters: the frame creates the page stack that the pages are put into, and both must
// exist before the first refresh, which touches nearly every member.
HomeShell::HomeShell(state::AppState& state, HomeTabPages pages, HomeShellSeams seams,
                     QWidget* parent, Options options)
    : QWidget(parent), state_(state), stateAlive_(&state), seams_(std::move(seams)) {
    setObjectName(QStringLiteral("home-shell"));
    buildFrame(options.timers);
    // The page set is passed through withAbsentPages first, because buildPages calls all four
    // builders without checking them.
    buildPages(HomeTabPages::withAbsentPages(std::move(pages)));

    QPointer<HomeShell> self(this);
    // The scene calls this when a switch needs the user's consent. Without a shell to ask through,
    // the answer is no.
    state_.scene().playbackSceneConfirmer = [self](MainMode mode) {
        if (!self) return QtFuture::makeReadyFuture(false);
        return self->confirmTabletSwitch(mode);
    };
    hooks_ = new HomeStartupHooks(*this, state_, seams_.startup);
    connect(&state_, &state::AppState::changed, this, &HomeShell::refresh);
    watchRoutes();
    refresh();
}

HomeStatusOverlay* HomeShell::statusOverlay() const { return statusOverlay_.data(); }

// Tears down in a fixed order: first what does not need the state, then, only if the state still
// exists, everything that refers to it.
HomeShell::~HomeShell() {
    // The overlay is built on the route stack's window and not on the shell, so the shell deletes
    // it itself.
    delete statusOverlay_.data();
    // The state is held by reference, which must not be used once the object is gone; the tracked
    // pointer tells.
    if (!stateAlive_) return;
    // Cut before the hooks go, so that a state change during the teardown no longer starts a
    // refresh.
    disconnect(&state_, nullptr, this, nullptr);
    // The hooks let go of the presenter while the state is known to be alive.
    delete hooks_;
    hooks_ = nullptr;
    // Takes back the confirmer that the constructor installed, unless the state has already been
    // disposed.
    if (!state_.isDisposed()) state_.scene().playbackSceneConfirmer = nullptr;
}

// Builds the portrait and the landscape parts together, once. The refresh later only shows and
// hides them, so turning the window keeps the pages and their contents.
void HomeShell::buildFrame(concurrency::TimerSource* timers) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("home-shell-content"));
    viewport_ = new widgets::KeyboardSafeViewport(content_, false, this);
    viewport_->setFrameShape(QFrame::NoFrame);
    // Neither the viewport nor its frame fills its background, so the colour painted by the shell
    // shows through.
    viewport_->viewport()->setAutoFillBackground(false);
    viewport_->setAutoFillBackground(false);
    outer->addWidget(viewport_);

    auto* column = new QVBoxLayout(content_);
    column->setSpacing(0);
    header_ = new HomeHeader(content_, timers);
    header_->onSettings = [this] { showSettings(); };
    headerGap_ = fixedGap(content_, 0, shellHeaderGap);
    tabBar_ = new TopNavigation(false, content_);
    tabBarGap_ = fixedGap(content_, 0, shellTabBarGap);
    column->addWidget(header_);
    column->addWidget(headerGap_);
    column->addWidget(tabBar_);
    column->addWidget(tabBarGap_);

    auto* workspace = new QHBoxLayout;
    workspace->setSpacing(0);
    railBox_ = buildRailFrame();
    railGap_ = fixedGap(content_, shellRailGap, 0);
    stack_ = new QStackedWidget(content_);
    stack_->setObjectName(QStringLiteral("home-page-stack"));
    workspace->addWidget(railBox_);
    workspace->addWidget(railGap_);
    // The stretch gives the pages all the width that the rail and its gap leave.
    workspace->addWidget(stack_, 1);
    column->addLayout(workspace, 1);

    statusHolder_ = new QWidget(content_);
    auto* statusColumn = new QVBoxLayout(statusHolder_);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusLine_ = new HomeStatusLine(state_, timers, statusHolder_);
    statusColumn->addWidget(statusLine_);
    column->addWidget(statusHolder_);

    // Tab bar and rail share one handler, so a tab acts the same in both orientations.
    const auto navigateTo = [this](int index) { navigate(index); };
    tabBar_->onNavigate = navigateTo;
    rail_->onNavigate = navigateTo;
    rail_->onSettings = [this] { showSettings(); };
}

QWidget* HomeShell::buildRailFrame() {
    auto* brand = new QLabel(QStringLiteral("ReelVane"));
    brand->setObjectName(QStringLiteral("header-brand-ink"));
    brand->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    brand->setContentsMargins(0, 0, 12, 0);
    // Takes the portrait header's height, so the name stands in a box of the same height in both
    // orientations.
    brand->setFixedHeight(static_cast<int>(std::ceil(HomeHeader::headerHeight())));
    railBrand_ = brand;
    styleRailBrand();

    auto* versionLine = new QWidget;
    versionLine->setObjectName(QStringLiteral("ipad-landscape-version"));
    auto* versionRow = new QHBoxLayout(versionLine);
    versionRow->setContentsMargins(0, 2, 12, 4);
    versionRow->addStretch(1);
    versionRow->addWidget(new AppVersionText(versionLine));

    rail_ = new TopNavigation(true);
    auto* frame = new CenteredLandscapeRail({brand, versionLine, rail_}, true, content_);
    frame->setObjectName(QStringLiteral("home-rail-frame"));
    return frame;
}

// Called while the rail is built and again when the palette changes, since the label keeps the
// colour it was last given.
void HomeShell::styleRailBrand() {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    theme::TextStyle brandStyle = look.text().bodyMedium;
    brandStyle.size = 17.0;
    brandStyle.weight = 700;
    railBrand_->setFont(brandStyle.font());
    QPalette palette = railBrand_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(look.scheme().primary));
    railBrand_->setPalette(palette);
}

// Hands each page the callbacks that lead to other tabs. They hold a guarded pointer, so a page
// calling late does nothing once the shell is gone.
void HomeShell::buildPages(HomeTabPages pages) {
    QPointer<HomeShell> self(this);
    LibraryTabHooks libraryHooks;
    libraryHooks.onOpenPractice = [self] {
        if (self) self->navigate(2);
    };
    libraryHooks.onOpenCollections = [self] {
        if (self) self->navigate(1);
    };
    CollectionsTabHooks collectionsHooks;
    collectionsHooks.onBrowseLibrary = [self] {
        if (self) self->navigate(0);
    };
    PlayerTabHooks playerHooks;
    playerHooks.onLocateTune = [self](const library::Tune& tune) {
        if (self) self->locatePlayerTune(tune);
    };
    library_ = pages.library(state_, std::move(libraryHooks), stack_);
    collections_ = pages.collections(state_, std::move(collectionsHooks), stack_);
    practice_ = pages.practice(state_, stack_);
    player_ = pages.player(state_, std::move(playerHooks), stack_);
    // The order added is the index used everywhere else: 0 library, 1 collections, 2 practice, 3
    // player. Reordering the list would make the tabs open the wrong pages.
    for (QWidget* page : {static_cast<QWidget*>(library_), collections_,
                          static_cast<QWidget*>(practice_), static_cast<QWidget*>(player_)}) {
        stack_->addWidget(page);
    }
    library_->setResetToken(libraryResetToken_);
}

// Turns the stored page and the main mode into a tab index: page 2 means 2 in practice mode and 3
// in player mode.
int HomeShell::selectedIndex() const {
    // A stored value outside the range is pulled in, so 7 is read as 2 and -1 as 0.
    const int page = std::clamp(state_.settings().page, 0, 2);
    if (page == 2 && state_.practice().mainMode == MainMode::player) return 3;
    return page;
}

// Tells the tabs whether the sound belongs to the side the main mode names: in player mode the
// player must own the playback, otherwise it must not. A preview never counts.
bool HomeShell::navigationPlaying() const {
    if (state_.previews().previewing || !state_.playback().isPlaying()) return false;
    const bool playerOwns = state_.player().playerActive;
    return state_.practice().mainMode == MainMode::player ? playerOwns : !playerOwns;
}

// Every condition must hold, so stopping the playback, opening a sheet or changing the tab ends
// the focus view at the next refresh. The count-in counts as well, so the view does not wait for
// the first note.
bool HomeShell::computeFocusView() const {
    const state::PlaybackPort& playback = state_.playback();
    return selectedIndex() == 2 && state_.practice().mainMode == MainMode::practice &&
           !state_.practice().practiceSet.entries().empty() && state_.settings().autoFullscreen &&
           state_.scene().practiceFullscreenAllowed() && !state_.previews().previewing &&
           !state_.player().playerActive && routeCurrent(this) &&
           (playback.isPlaying() || playback.isCountingIn());
}

// How far the practice page reaches into the side padding; 0 on the other tabs and in the focus
// view, which has no padding to borrow.
int HomeShell::practiceInset() const {
    if (focus_ || selectedIndex() != 2) return 0;
    return landscape_ ? 12 : 8;
}

// Reads the orientation and focus members, so the refresh has to set those first.
QMargins HomeShell::padding() const {
    if (focus_) return {};
    QMargins margins{landscape_ ? 0 : 14, landscape_ ? 8 : 4, playerLandscape_ ? 4 : 14, 12};
    // The practice page lets its score reach into the side padding and insets its
    // controls by as much itself.
    const int inset = practiceInset();
    // Held at 0, because in landscape the left side has nothing to give: 0 - 12 stays 0, while the
    // right goes from 14 to 2. In portrait both sides go from 14 to 6.
    margins.setLeft(std::max(0, margins.left() - inset));
    margins.setRight(std::max(0, margins.right() - inset));
    return margins;
}

// Derives everything visible from the state and the size, and can be run at any time. The mode
// members come first, because the padding, the insets and the background are worked out from them.
void HomeShell::refresh() {
    // A disposed state can still be referred to here, so nothing is read from it.
    if (state_.isDisposed()) return;
    const int selected = selectedIndex();
    landscape_ = width() > height();
    focus_ = computeFocusView();
    playerLandscape_ = selected == 3 && state_.practice().mainMode == MainMode::player && landscape_;

    const bool portraitFrame = !landscape_ && !focus_;
    const bool landscapeFrame = landscape_ && !focus_;
    header_->setVisible(portraitFrame);
    headerGap_->setVisible(portraitFrame);
    tabBar_->setVisible(portraitFrame);
    tabBarGap_->setVisible(portraitFrame);
    railBox_->setVisible(landscapeFrame);
    railGap_->setVisible(landscapeFrame);
    statusHolder_->setVisible(!focus_);
    if (landscapeFrame) {
        // Measured once and kept, as the refresh runs on each state change; a change of language,
        // palette or parent clears it.
        if (!railWidth_) railWidth_ = static_cast<int>(std::ceil(TopNavigation::railWidth(this)));
        railBox_->setFixedWidth(*railWidth_);
    }
    // The line starts where the page does: beside the rail, not at the window's edge.
    statusHolder_->layout()->setContentsMargins(
        landscapeFrame ? *railWidth_ + shellRailGap : 0, 0, 0, 0);

    // The layout policy sets no width limit today; a limit centres the column.
    QMargins margins = padding();
    const double limit = widgets::LargeScreenLayout::contentWidth(size(), playerLandscape_, focus_);
    if (std::isfinite(limit) && limit < width()) {
        // Half of the unused width goes to each side: a limit of 800 in a width of 1000 adds 100
        // left and right.
        const int spare = static_cast<int>((width() - limit) / 2.0);
        margins.setLeft(margins.left() + spare);
        margins.setRight(margins.right() + spare);
    }
    content_->layout()->setContentsMargins(margins);
    // The header and tab bar keep their place on every tab: they take back what the practice
    // page's score borrows of the side padding.
    const int frameInset = landscape_ ? 0 : practiceInset();
    // On the practice tab in portrait the padding of 6 and this 8 make up the usual 14. In
    // landscape both widgets are hidden and get 0.
    header_->setContentsMargins(frameInset, 0, frameInset, 0);
    tabBar_->setContentsMargins(frameInset, 0, frameInset, 0);
    viewport_->setFillHeight(focus_);

    const TopNavigation::Inputs inputs{selected, state_.practice().mainMode == MainMode::player,
                                       navigationPlaying()};
    tabBar_->setInputs(inputs);
    rail_->setInputs(inputs);
    stack_->setCurrentIndex(selected);

    const bool active = selected == 2;
    // Passed on only when it changes, so the many refreshes during playback do not repeat the
    // call.
    if (practiceActive_ != active) {
        practiceActive_ = active;
        practice_->setActive(active);
    }
    const int inset = playerLandscape_ ? playerLandscapeInset : 0;
    if (playerInset_ != inset) {
        playerInset_ = inset;
        player_->setLandscapeInset(inset);
    }
    // The practice page and the player tell a playback failure over their controls.
    statusLine_->setPlaybackFailureOnPage(selected == 2 || selected == 3);
    statusLine_->refresh();
    // Tried again at each refresh, because the shell may not be inside a route stack yet when it
    // is constructed.
    if (statusOverlay_ == nullptr) {
        if (widgets::RouteStack* routes = widgets::RouteStack::of(this))
            statusOverlay_ = new HomeStatusOverlay(state_, routes->window());
    }
    if (statusOverlay_ != nullptr) {
        // The shell's own line is out of sight under a sheet or dialog and in the focus view.
        const widgets::RouteStack* routes = widgets::RouteStack::of(this);
        // Covered means that the user cannot see the shell's own line: in the focus view it is
        // hidden, and under an open route it is overlaid.
        statusOverlay_->setCovered(focus_ || (routes != nullptr && routes->top() != nullptr));
        statusOverlay_->refresh();
    }
    // One failed-save line at a time: while the overlay draws it over a sheet, the shell's
    // own line under the sheet's scrim draws nothing.
    statusLine_->setCovered(statusOverlay_ != nullptr && !statusOverlay_->isHidden());
    update();
    // Runs last, when the page and the frame already match the state.
    if (hooks_ != nullptr) hooks_->run();
}

// Library and collections open at once. Practice and player wait for the scene's consent, and
// until it comes the old tab stays selected, since the selection is read from the state. Failures
// are logged and do not reach the caller's future.
QFuture<void> HomeShell::navigate(int index) {
    // An index without a page is ignored and reported as done.
    if (index < 0 || index > 3) return QtFuture::makeReadyFuture();
    if (index < 2) {
        applyNavigation(index);
        return QtFuture::makeReadyFuture();
    }
    QPointer<HomeShell> self(this);
    QFuture<bool> request;
    // The request can fail in two ways, by throwing here or later through its future; both leave
    // the page as it is.
    try {
        request = state_.scene().requestPlaybackScene(index == 2 ? MainMode::practice
                                                                 : MainMode::player);
    } catch (const std::exception& error) {
        logShellFailure("tab switch", error);
        return QtFuture::makeReadyFuture();
    }
    return request
        .then(this,
              [self, index](bool granted) {
                  if (!granted || !self) return;
                  self->applyNavigation(index);
              })
        .onFailed(this, [](const std::exception& error) { logShellFailure("tab switch", error); });
}

void HomeShell::applyNavigation(int index) {
    // Player and practice are stored as the same page; the main mode, settled by the scene request
    // before this, tells them apart.
    const int page = index == 3 ? 2 : index;
    // The token goes up at each tap on the library, even when it is already open, so the page can
    // tell a fresh tap from an ordinary refresh.
    if (index == 0) {
        ++libraryResetToken_;
        library_->setResetToken(libraryResetToken_);
    }
    // Leaving the page ends a running preview, and so does tapping the library again.
    if ((page != selectedIndex() || index == 0) && state_.previews().previewing) {
        state_.previews().stopPreview().onFailed(
            [](const std::exception& error) { logShellFailure("preview stop", error); });
    }
    state_.settings().setScorePreferences({.page = page});
    // An edit left open is taken up again on the collections tab. Waiting for the next frame lets
    // the tab change go ahead before the editor opens.
    if (index == 1 && state_.setEditing().activeSetEditingSession) {
        QPointer<HomeShell> self(this);
        widgets::afterNextFrame(this, [self] {
            if (self) self->resumeActiveSetEditor();
        });
    }
}

// The flag is cleared on every way out, whether the dialog throws, answers or fails. If it stayed
// set, each later switch would be refused without a question.
QFuture<bool> HomeShell::confirmTabletSwitch(MainMode mode) {
    // A second request while the question is open is refused, not queued.
    if (switchDialogOpen_) return QtFuture::makeReadyFuture(false);
    switchDialogOpen_ = true;
    QFuture<bool> answer;
    try {
        answer = SceneSwitchDialog::ask(this, mode);
    } catch (const std::exception& error) {
        switchDialogOpen_ = false;
        logShellFailure("scene switch question", error);
        return QtFuture::makeReadyFuture(false);
    }
    QPointer<HomeShell> self(this);
    return answer
        .then(this,
              [self](bool confirmed) {
                  if (!self) return false;
                  self->switchDialogOpen_ = false;
                  return confirmed;
              })
        .onFailed(this, [self](const std::exception& error) {
            if (self) self->switchDialogOpen_ = false;
            logShellFailure("scene switch question", error);
            return false;
        });
}

void HomeShell::locatePlayerTune(const library::Tune& tune) {
    // Sets the page directly and not through applyNavigation, so the library's reset token stays
    // as it was when the tune is looked up.
    state_.settings().setScorePreferences({.page = 0});
    QPointer<HomeShell> self(this);
    // The tune is copied into the callback, because the player's reference need not last until the
    // next frame.
    widgets::afterNextFrame(this, [self, tune] {
        if (self && self->library_ != nullptr) self->library_->locateTune(tune, {});
    });
}

// Opens the settings over the shell and acts on what they return: a chosen import destination
// leads to the matching kind of collection, while a plain dismissal changes nothing.
void HomeShell::showSettings() {
    const bool wide = width() > height();
    // The full window height in landscape and 97 percent in portrait, so a window 800 high gives a
    // sheet of 776.
    const int sheetHeight = static_cast<int>(window()->height() * (wide ? 1.0 : 0.97));
    widgets::SheetOptions options;
    options.backgroundColor = QColor(Qt::transparent);
    // In landscape the settings take every drag themselves; the sheet does not move.
    options.enableDrag = !wide;
    options.isDismissible = true;
    const auto build =
        [this, sheetHeight](widgets::RouteHandle<TheSessionImportDestination> handle) -> QWidget* {
        QWidget* content = seams_.settingsSheet ? seams_.settingsSheet(state_, std::move(handle))
                                                : emptySettingsSheet();
        content->setFixedHeight(sheetHeight);
        return content;
    };
    QFuture<std::optional<TheSessionImportDestination>> closed;
    try {
        closed = widgets::showResponsiveBottomSheet<TheSessionImportDestination>(this, build,
                                                                                 options);
    } catch (const std::exception& error) {
        logShellFailure("settings sheet", error);
        return;
    }
    QPointer<HomeShell> self(this);
    closed
        .then(this,
              [self](const std::optional<TheSessionImportDestination>& destination) {
                  if (!self || !destination) return;
                  // The kind is set before the tab changes, so the collections open on it.
                  self->state_.collections().setCollectionKind(
                      thesession_import::collectionKindFor(*destination));
                  self->navigate(1);
              })
        .onFailed(this, [](const std::exception& error) { logShellFailure("settings sheet", error); });
}

// Does nothing without an editor to call, without an active session, or while an editor opened
// from here is still up.
void HomeShell::resumeActiveSetEditor() {
    if (resumingEditor_ || !seams_.editSet) return;
    const auto& session = state_.setEditing().activeSetEditingSession;
    if (!session) return;
    resumingEditor_ = true;
    // Copied now, as the session belongs to the state and may be replaced or cleared while the
    // editor is open.
    const std::optional<QString> identifier = session->identifier();
    QFuture<std::optional<set_builder::SetEditResult>> edited;
    try {
        edited = seams_.editSet(this, state_, session->draft(), identifier, session->initial());
    } catch (const std::exception& error) {
        resumingEditor_ = false;
        logShellFailure("set editor", error);
        return;
    }
    QPointer<HomeShell> self(this);
    edited
        .then(this,
              [self, identifier](const std::optional<set_builder::SetEditResult>& result) {
                  if (self) self->finishEditor(result, identifier);
              })
        .onFailed(this, [self](const std::exception& error) {
            if (self) self->resumingEditor_ = false;
            logShellFailure("set editor", error);
        });
}

// Handles three outcomes: browsing the library keeps the session, closing without a result drops
// it unsaved, and a finished edit is saved before the session is cleared. Only a saved set goes on
// to practice or to the player.
void HomeShell::finishEditor(const std::optional<set_builder::SetEditResult>& result,
                             const std::optional<QString>& identifier) {
    if (result && result->browseLibrary()) {
        // The session stays active: the library shows its editing banner.
        resumingEditor_ = false;
        navigate(0);
        return;
    }
    std::optional<QString> saved;
    if (result) {
        try {
            saved = state_.collections().saveSetValue(result->set(), identifier);
        } catch (const std::exception& error) {
            // The session keeps the draft, so nothing of the edit is lost.
            resumingEditor_ = false;
            logShellFailure("saving the edited set", error);
            return;
        }
    }
    // Comes after the save, as the session holds the only draft this code could return to.
    state_.setEditing().clearActiveSetEditingSession().onFailed([](const std::exception& error) {
        logShellFailure("ending the set editing session", error);
    });
    resumingEditor_ = false;
    // Nothing was saved, so there is nothing to play. Past this line a result is certain to exist,
    // which is why it is read without a check.
    if (!saved) return;
    QPointer<HomeShell> self(this);
    if (result->startPractice()) {
        state_.practice()
            .practiceSavedSet(*saved)
            .then(this,
                  [self](bool started) {
                      // The tab changes only if practice really started; otherwise the user stays
                      // where they are.
                      if (self && started) self->state_.settings().setScorePreferences({.page = 2});
                  })
            .onFailed(this, [](const std::exception& error) {
                logShellFailure("practising the edited set", error);
            });
    } else if (result->addToPlayer()) {
        state_.player()
            .addSavedSetToPlayer(*saved, {.openPlayer = true})
            .onFailed(this, [](const std::exception& error) {
                logShellFailure("adding the edited set to the player", error);
            });
    }
}

// Follows the route stack the shell currently sits in. It is called again on show and on a change
// of parent, since the stack can appear or change after construction; the old one is disconnected
// so that only one drives the refresh.
void HomeShell::watchRoutes() {
    widgets::RouteStack* stack = widgets::RouteStack::of(this);
    if (stack == nullptr || stack == watchedRoutes_) return;
    if (watchedRoutes_) disconnect(watchedRoutes_, nullptr, this, nullptr);
    watchedRoutes_ = stack;
    connect(stack, &widgets::RouteStack::changed, this, &HomeShell::refresh);
}

void HomeShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void HomeShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchRoutes();
    refresh();
}

// The base class is called last, after the shell has caught up with the change.
void HomeShell::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ParentChange) {
        if (event->type() == QEvent::PaletteChange) styleRailBrand();
        // The labels' language or font may have changed: the rail is measured again.
        railWidth_.reset();
        watchRoutes();
        refresh();
    }
    QWidget::changeEvent(event);
}

void HomeShell::paintEvent(QPaintEvent*) {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    QRgb background = look.pageBackground();
    if (focus_) {
        // A colour value of 0 counts as unset, so the focus view then uses the plain surface
        // colour.
        background = look.scheme().surfaceContainerLowest != 0 ? look.scheme().surfaceContainerLowest
                                                               : look.scheme().surface;
    }
    QPainter(this).fillRect(rect(), QColor::fromRgba(background));
}

}  // namespace reelvane::home
