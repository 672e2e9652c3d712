// The practice tab.
#include "features/practice/presentation/current_score_page.h"

#include "core/audio/dance_tempo_profiles.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/after_next_frame.h"
#include "core/widgets/app_lifecycle.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/layout/large_screen_layout.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/notices/playback_failure_banner.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/tune_rows/tune_row_extents.h"
#include "features/library/domain/tune.h"
#include "features/practice/domain/practice_score_signature.h"
#include "features/practice/presentation/adaptive_two_line_title.h"
#include "features/practice/presentation/focus_playback_info.h"
#include "features/practice/presentation/practice_future_log.h"
#include "features/practice/presentation/practice_score_gestures.h"
#include "features/practice/presentation/practice_transport.h"
#include "features/practice/presentation/practice_transport_painters.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_loop_selection.h"
#include "features/score/presentation/following_score_view/following_score_view.h"
#include "features/score/services/load_score_document.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace reelvane::practice {

using playback::PlaybackStatus;

namespace {

/// Below this page width the control row takes two lines.
constexpr int kStackedControlsWidth = 640;
/// How often the score's position moves on while the take plays: within half a display frame.
constexpr int kFollowFrameMs = 8;

// An unknown or empty mode falls back to staff notation.
score::ScoreNotationMode notationMode(const QString& mode) {
    if (mode == u"numbered") return score::ScoreNotationMode::numbered;
    if (mode == u"abc") return score::ScoreNotationMode::abc;
    return score::ScoreNotationMode::staff;
}

QFont pxFont(const QWidget* widget, double size, int weight = 400) {
    theme::TextStyle style = theme::AppTheme::of(widget).text().bodyMedium;
    style.size = size;
    style.weight = weight;
    return style.font();
}

/// The focus view: one button to a screen reader (pressing it exits), which takes the keyboard
/// focus and turns Escape (repeats too), Space and Return into an exit.
class FocusPage : public QWidget {
public:
    FocusPage(std::function<void()> exit, QWidget* parent)
        : QWidget(parent), exit_(std::move(exit)) {
        // Qt keeps accessibility factories in a global list, so the function's static installs
        // this one once, however many pages are built.
        static const bool installed = [] {
            QAccessible::installFactory(accessibleFocusPage);
            return true;
        }();
        (void)installed;
        setObjectName(QStringLiteral("practice-score-focus"));
        // Without a focus policy clicks and the Tab key could not give the view the keyboard, and
        // the exit keys would not reach it.
        setFocusPolicy(Qt::StrongFocus);
    }

    void exit() { exit_(); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
        // A repeated Space or Return goes to the base class, so a key still held down when the
        // view takes the focus does not leave it at once.
        if (key == Qt::Key_Escape || (press && !event->isAutoRepeat())) {
            exit_();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    /// The view as a screen reader meets it: a button named by the widget's accessible name
    /// whose press exits.
    class Accessible : public QAccessibleWidget {
    public:
        explicit Accessible(FocusPage* page) : QAccessibleWidget(page, QAccessible::Button) {}
        QStringList actionNames() const override { return {pressAction()}; }
        void doAction(const QString& name) override {
            // Other action names are ignored. The cast holds because the constructor takes nothing
            // but a FocusPage.
            if (name == pressAction()) static_cast<FocusPage*>(widget())->exit();
        }
    };

    static QAccessibleInterface* accessibleFocusPage(const QString&, QObject* object) {
        // Qt asks the factory about objects of other classes too, and null sends it on to the next
        // factory. The test is a cast because FocusPage has no Q_OBJECT, so its class name would
        // not tell it from a plain QWidget.
        if (auto* page = dynamic_cast<FocusPage*>(object)) return new Accessible(page);
        return nullptr;
    }

    std::function<void()> exit_;
};

/// The exit button of the focus view.
class ExitFocusButton : public QToolButton {
public:
    explicit ExitFocusButton(QWidget* parent) : QToolButton(parent) {
        setObjectName(QStringLiteral("desktop-exit-score-fullscreen"));
        setFixedSize(52, 52);
        setAutoRaise(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints the button's background and hover first, so the sign lies on top.
        // In the fixed 52 pixel button the 30 pixel sign starts 11 pixels from each edge.
        QToolButton::paintEvent(event);
        QPainter painter(this);
        const QRectF square((width() - 30) / 2.0, (height() - 30) / 2.0, 30, 30);
        paintExitFullscreenSign(painter, square,
                                QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurface));
    }
};

}  // namespace

// The pages are built before syncListening(), which may refresh them at once, and the frame timer
// exists before anything can start or stop it.
CurrentScorePage::CurrentScorePage(state::AppState& state, concurrency::TimerSource* timers,
                                   QWidget* parent)
    : home::PracticeTabPage(parent),
      state_(state),
      gestures_(std::make_unique<PracticeScoreGestures>(*this, state)),
      timers_(timers),
      practiceFrames_(std::make_shared<score::FollowingScoreViewFrames>()),
      focusFrames_(std::make_shared<score::FollowingScoreViewFrames>()) {
    setObjectName(QStringLiteral("practice-page"));
    frameTimer_ = new QTimer(this);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    frameTimer_->setInterval(kFollowFrameMs);
    // Between notifications only the position moves on; a full refresh() for each tick would
    // rebuild all inputs of the view.
    connect(frameTimer_, &QTimer::timeout, this, [this] {
        if (scoreView_) scoreView_->followPosition(shownQuarter());
    });
    // The gesture handlers read document_ when the gesture happens, so they act on the document
    // shown then and not on the one at construction.
    onMeasureDoubleTap = [this](double quarter) {
        followPracticeFuture(this, gestures_->seekAndContinue(document_, quarter),
                             QStringLiteral("seek"));
    };
    onMeasureLongPress = [this](double quarter) {
        followPracticeFuture(this, gestures_->showLoopMenu(document_, quarter),
                             QStringLiteral("loop menu"));
    };
    onMeasureContextMenu = [this](std::optional<double> quarter, QPoint globalPos) {
        gestures_->showContextMenu(document_, quarter, globalPos);
    };
    // Read once here because the signal connected below tells only of later changes, and
    // syncListening() needs the present value.
    appResumed_ = widgets::appResumed(QGuiApplication::applicationState());
    buildPages();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &CurrentScorePage::applicationStateChanged);
    syncListening();
}

CurrentScorePage::~CurrentScorePage() {
    // The score view reports its offset as it goes; it must go while the memo still exists.
    dropScoreWidgets();
    // This listener is a plain callback and no Qt connection, so the QObject's end does not remove
    // it.
    if (playbackListener_) state_.playback().removeListener(*playbackListener_);
}

// Builds the four pages of one stacked layout: placeholder, empty, practice and focus. The score
// view, its status and the transport are not made here; refresh() creates them when a layout needs
// them and dropScoreWidgets() deletes them.
void CurrentScorePage::buildPages() {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    placeholder_ = new QWidget(this);
    placeholder_->setObjectName(QStringLiteral("practice-render-suspended"));
    stack_->addWidget(placeholder_);

    // The empty page.
    emptyPage_ = new QWidget(this);
    emptyPage_->setObjectName(QStringLiteral("practice-empty-page"));
    auto* empty = new QVBoxLayout(emptyPage_);
    empty->setContentsMargins(0, 8, 0, 0);
    emptyHeadline_ = new QLabel(emptyPage_);
    emptyHeadline_->setObjectName(QStringLiteral("practice-empty-headline"));
    empty->addWidget(emptyHeadline_);
    auto* centre = new QVBoxLayout();
    centre->setContentsMargins(24, 24, 24, 24);
    centre->setSpacing(8);
    emptyMessage_ = new QLabel(emptyPage_);
    emptyMessage_->setObjectName(QStringLiteral("practice-empty-message"));
    emptyIntro_ = new QLabel(emptyPage_);
    emptyIntro_->setObjectName(QStringLiteral("practice-empty-intro"));
    for (QLabel* label : {emptyMessage_, emptyIntro_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    centre->addStretch();
    centre->addWidget(emptyMessage_);
    centre->addWidget(emptyIntro_);
    centre->addStretch();
    empty->addLayout(centre, 1);
    stack_->addWidget(emptyPage_);

    // The practice layout.
    practicePage_ = new QWidget(this);
    practicePage_->setObjectName(QStringLiteral("practice-layout"));
    auto* column = new QVBoxLayout(practicePage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    controlRow_ = new QWidget(practicePage_);
    controlRow_->setObjectName(QStringLiteral("practice-control-row"));
    // Kept in a member because applyInsets() turns its direction with the page's width.
    controls_ = new QBoxLayout(QBoxLayout::LeftToRight, controlRow_);
    controls_->setSpacing(12);
    QBoxLayout* controls = controls_;
    auto* titleBox = new QHBoxLayout();
    titleBox->setSpacing(8);
    title_ = new AdaptiveTwoLineTitle(16, 15, controlRow_);
    title_->setObjectName(QStringLiteral("practice-title"));
    titleBox->addWidget(title_, 1);
    widgets::DropdownOptions options;
    options.alignment = Qt::AlignRight | Qt::AlignVCenter;
    options.isExpanded = true;
    options.underline = false;
    theme::TextStyle face = theme::AppTheme::of(this).text().titleMedium;
    face.size = 16;
    face.weight = 600;
    options.style = face;
    // Starts without items and hidden; refreshControls() fills and shows it when a list is
    // practised. The narrow fixed width is enough because the closed button shows a short label
    // such as "2/5", while the menu has the full names.
    selector_ = new widgets::AppDropdownButton<int>({}, std::nullopt, {}, options, controlRow_);
    selector_->setObjectName(QStringLiteral("practice-list-set-selector"));
    selector_->setFixedWidth(82);
    selector_->hide();
    titleBox->addWidget(selector_);
    controls->addLayout(titleBox, 1);
    auto* tempoBox = new QHBoxLayout();
    tempoBox->setSpacing(12);
    controls->addLayout(tempoBox);

    // Only the fixed part is set here; the value, its limits and the change handler come from
    // refreshControls().
    widgets::BpmStepperInputs stepperInputs;
    stepperInputs.opensTempoSheet = true;
    stepper_ = new widgets::BpmStepper(stepperInputs, timers_, controlRow_);
    stepper_->setObjectName(QStringLiteral("practice-bpm-control"));
    stepper_->setFixedSize(160, 44);
    tempoBox->addWidget(stepper_);

    fullscreenControl_ = new QWidget(controlRow_);
    fullscreenControl_->setObjectName(QStringLiteral("practice-fullscreen-control"));
    fullscreenControl_->setCursor(Qt::PointingHandCursor);
    auto* fullscreen = new QHBoxLayout(fullscreenControl_);
    fullscreen->setContentsMargins(6, 4, 8, 4);
    fullscreen->setSpacing(6);
    fullscreenSwitch_ = new QCheckBox(fullscreenControl_);
    fullscreenSwitch_->setObjectName(QStringLiteral("practice-fullscreen-switch"));
    fullscreenLabel_ = new QLabel(fullscreenControl_);
    fullscreenLabel_->setObjectName(QStringLiteral("practice-fullscreen-label"));
    fullscreen->addWidget(fullscreenSwitch_);
    fullscreen->addWidget(fullscreenLabel_);
    // Watching the box and its label makes a click beside the check box count as well. The check
    // box itself is not watched, since its own signal already reports the click.
    fullscreenControl_->installEventFilter(this);
    fullscreenLabel_->installEventFilter(this);
    // Uses clicked and not toggled: refreshControls() calls setChecked() to show the setting,
    // which does not emit clicked, so showing the value does not write it back.
    connect(fullscreenSwitch_, &QCheckBox::clicked, this, [this](bool checked) {
        state_.settings().setScorePreferences(state::ScorePreferences{.autoFullscreen = checked});
    });
    tempoBox->addWidget(fullscreenControl_);
    tempoBox->addStretch(1);
    column->addWidget(controlRow_);
    column->addSpacing(7);

    // An empty host whose layout receives either the score view or the loading and error status,
    // one at a time.
    practiceScoreHost_ = new QWidget(practicePage_);
    practiceScoreHost_->setObjectName(QStringLiteral("wide-score-viewport"));
    auto* scoreLayout = new QVBoxLayout(practiceScoreHost_);
    scoreLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(practiceScoreHost_, 1);
    column->addSpacing(4);
    transportRow_ = new QWidget(practicePage_);
    auto* transportLayout = new QVBoxLayout(transportRow_);
    transportLayout->setContentsMargins(0, 0, 0, 0);
    transportLayout->setSpacing(4);
    // A failed or stopped take is told here, over the transport the player just pressed.
    failureBanner_ = new widgets::PlaybackFailureBanner(
        QStringLiteral("practice-playback-failure"), [this] { return state_.playbackFailure(); },
        [this] { state_.dismissPlaybackFailure(); }, transportRow_);
    // Added before the transport exists; refresh() appends the transport later, which places it
    // below the banner.
    transportLayout->addWidget(failureBanner_);
    column->addWidget(transportRow_);
    stack_->addWidget(practicePage_);

    // The focus view.
    focusPage_ = new FocusPage([this] { exitFocus(); }, this);
    auto* focusColumn = new QVBoxLayout(focusPage_);
    focusColumn->setContentsMargins(0, 0, 0, 0);
    focusColumn->setSpacing(0);
    auto* focusTop = new QHBoxLayout();
    focusInfo_ = new FocusPlaybackInfo(state_, focusPage_);
    focusTop->addWidget(focusInfo_, 1);
    focusExit_ = new ExitFocusButton(focusPage_);
    connect(focusExit_, &QToolButton::clicked, this, [this] { exitFocus(); });
    focusTop->addWidget(focusExit_);
    focusColumn->addLayout(focusTop);
    focusScoreHost_ = new QWidget(focusPage_);
    focusScoreHost_->setObjectName(QStringLiteral("wide-score-viewport"));
    auto* focusScore = new QVBoxLayout(focusScoreHost_);
    focusScore->setContentsMargins(0, 0, 0, 0);
    focusColumn->addWidget(focusScoreHost_, 1);
    stack_->addWidget(focusPage_);

    // The placeholder stays in front until syncListening() has settled the layout. The insets come
    // last because they touch layouts of several pages.
    stack_->setCurrentWidget(placeholder_);
    applyInsets();
}

// Runs on resize and on show, because it depends on two sizes: the inset follows the window, the
// direction of the control row follows the page itself. At a width of 639 the row is stacked, at
// 640 it is a single line.
void CurrentScorePage::applyInsets() {
    // The score reaches into the shell's side padding; the controls keep to the column.
    const int inset = widgets::LargeScreenLayout::isPadLandscape(window()->size()) ? 12 : 8;
    // A narrow page puts the tempo and the switch under the title.
    controls_->setDirection(width() < kStackedControlsWidth ? QBoxLayout::TopToBottom
                                                            : QBoxLayout::LeftToRight);
    controlRow_->layout()->setContentsMargins(inset, 0, inset, 0);
    transportRow_->layout()->setContentsMargins(inset, 0, inset, 0);
    emptyPage_->layout()->setContentsMargins(inset, 8, inset, 0);
}

void CurrentScorePage::resizeEvent(QResizeEvent* event) {
    home::PracticeTabPage::resizeEvent(event);
    applyInsets();
}

// The routes are looked up here and not in the constructor, when the page may not yet stand inside
// its final parents.
void CurrentScorePage::showEvent(QShowEvent* event) {
    home::PracticeTabPage::showEvent(event);
    applyInsets();
    watchRoutes();
}

void CurrentScorePage::watchRoutes() {
    widgets::RouteStack* routes = widgets::RouteStack::of(this);
    // The method runs at every show, so an unchanged stack must return here; connecting again
    // would make each change arrive twice.
    if (routes == watchedRoutes_) return;
    // Ends only what the old stack sends to this page; other receivers of that stack are left
    // alone.
    if (watchedRoutes_) disconnect(watchedRoutes_, nullptr, this, nullptr);
    watchedRoutes_ = routes;
    if (!routes) return;
    // The page counts as current while the stack holds no route above it. The signal tells only of
    // later changes, so the present state is taken over right after connecting.
    connect(routes, &widgets::RouteStack::changed, this,
            [this] { setRouteCurrent(!watchedRoutes_ || watchedRoutes_->isEmpty()); });
    setRouteCurrent(routes->isEmpty());
}

widgets::DropdownButtonBase* CurrentScorePage::setSelector() const { return selector_; }

score::FollowingScoreView* CurrentScorePage::scoreView() const { return scoreView_.data(); }

void CurrentScorePage::setActive(bool active) {
    // A repeated value must return, or each call would schedule the introduction again.
    if (active == active_) return;
    active_ = active;
    syncListening();
    if (active_) scheduleIntroduction();
}

void CurrentScorePage::setRouteCurrent(bool current) {
    if (current == routeCurrent_) return;
    routeCurrent_ = current;
    // A covered page stops listening to playback but keeps its layout and its score view.
    syncListening();
    if (renderActive()) scheduleIntroduction();
}

void CurrentScorePage::applicationStateChanged(Qt::ApplicationState state) {
    const bool resumed = widgets::appResumed(state);
    // Different application states can give the same answer, so only a real change goes on.
    if (resumed == appResumed_) return;
    appResumed_ = resumed;
    syncListening();
    if (appResumed_) scheduleIntroduction();
}

// The one place that joins and leaves both sources. The state is followed while the tab is active
// and the app resumed; playback also needs that no route lies on top. Both are compared with what
// is already joined, so the method may be called after any flag change. Set the flags first, since
// it reads them.
void CurrentScorePage::syncListening() {
    const bool shown = active_ && appResumed_;
    if (shown != listeningState_) {
        listeningState_ = shown;
        if (shown) {
            connect(&state_, &state::AppState::changed, this, &CurrentScorePage::stateNotified);
        } else {
            disconnect(&state_, &state::AppState::changed, this, &CurrentScorePage::stateNotified);
        }
    }
    const bool followPlayback = shown && routeCurrent_;
    if (followPlayback && !playbackListener_) {
        // The callback may be held by the playback side, so it carries a guard that turns null
        // when the page is gone.
        QPointer<CurrentScorePage> guard(this);
        playbackListener_ = state_.playback().addListener([guard] {
            if (guard) guard->playbackNotified();
        });
    } else if (!followPlayback && playbackListener_) {
        state_.playback().removeListener(*playbackListener_);
        playbackListener_.reset();
    }
    // A hidden page gives up its widgets but keeps document_ and scrollMemo_, so it can return to
    // its place without a new load if the signature is unchanged. Setting layout_ here makes the
    // next refresh() see a switch.
    if (!shown) {
        dropScoreWidgets();
        layout_ = Layout::suspended;
        stack_->setCurrentWidget(placeholder_);
        return;
    }
    // Catches up with changes made while the page was not listening. The document comes first,
    // because refresh() reads document_ and documentError_.
    ensureDocument();
    refresh();
}

void CurrentScorePage::stateNotified() {
    ensureDocument();
    refresh();
}

// Looking for another document is left to the state's signal, so frequent playback news costs a
// refresh alone.
void CurrentScorePage::playbackNotified() { refresh(); }

void CurrentScorePage::scheduleIntroduction() {
    widgets::afterNextFrame(this, [this] {
        // Asked again after the frame, since the tab, the route or the main mode may have changed
        // in between.
        if (!renderActive() || state_.practice().mainMode != state::MainMode::practice) return;
        followPracticeFuture(this, state_.practice().introducePracticeOnEntry(),
                             QStringLiteral("introduction"));
    });
}

// Decides by a signature whether the document still belongs to the practised set, and starts a
// load when it does not. It does not touch the widgets: both callers run refresh() right after it.
void CurrentScorePage::ensureDocument() {
    if (!renderActive()) return;
    state::PracticeSession& practice = state_.practice();
    // A new session forgets the scroll place and the pending seek. The raised scoreKey_ makes
    // refreshScore() build another view and lets late offset reports from the old view be ignored.
    if (seenPracticeRevision_ != practice.practiceSessionRevision) {
        seenPracticeRevision_ = practice.practiceSessionRevision;
        scrollMemo_.reset();
        ++scoreKey_;
        pendingQuarter_.reset();
    }
    const set_builder::TradSet settings = practice.practiceScoreSettings();
    // Comes before the signature test, so the preparation is asked for even when the document
    // stays.
    followPracticeFuture(this, practice.prepareScoreSet(settings),
                         QStringLiteral("score preparation"));
    state::PlaybackPort& port = state_.playback();
    // Whether playback has sources decides both how the signature is made and how the document is
    // loaded. The two choices must stay the same, or a document of one origin would be kept under
    // the key of the other.
    const std::optional<score::ScoreSourcesByPath> sources = port.practiceHarmonySources(settings);
    const score::ScoreDocumentLoading loading = score::scoreDocumentLoading();
    const QString signature = settings.entries().empty()
                                  ? QString()
                                  : sources ? practiceScoreSignature(settings, *sources)
                                            : loading.signature(settings, port.autoRepair());
    // This also returns while a load is under way and after one has failed, so the many calls do
    // not start the same load twice; a failed one is tried again only after the signature has
    // changed in between.
    if (signature == signature_) return;
    // Stored before the load starts, because loadFinished() compares its result with it. With
    // document_ and the error cleared, refreshScore() shows the busy bar meanwhile.
    signature_ = signature;
    document_.reset();
    documentError_.reset();
    pendingQuarter_.reset();
    // An empty set has an empty signature and nothing to load.
    if (signature.isEmpty()) return;
    QFuture<std::shared_ptr<const score::ScoreDocument>> load;
    try {
        load = sources ? loading.loadFromPlayback(settings, *sources)
                       : loading.load(settings, port.autoRepair());
    } catch (const std::exception& error) {
        // A load that fails while starting gives the same message as one that fails later.
        documentError_ = l10n::AppLocalizations::current().scoreUnavailable(error);
        return;
    }
    QPointer<CurrentScorePage> guard(this);
    // With `this` as context the continuation runs in the page's thread, where widgets may be
    // touched. It takes the future and not its value so that it also runs after a failure;
    // result() then rethrows inside loadFinished().
    load.then(this, [guard, signature](QFuture<std::shared_ptr<const score::ScoreDocument>> done) {
        if (guard) guard->loadFinished(signature, std::move(done));
    });
}

void CurrentScorePage::loadFinished(const QString& signature,
                                    QFuture<std::shared_ptr<const score::ScoreDocument>> done) {
    // A load overtaken by another signature ends here, so a slow old one cannot replace the newer
    // document or its error.
    if (signature != signature_) return;
    const l10n::AppLocalizations texts = l10n::AppLocalizations::current();
    try {
        const std::shared_ptr<const score::ScoreDocument> loaded = done.result();
        // Thrown inside the try so that an empty result ends as a message like any other failure.
        if (!loaded) throw std::runtime_error("no score document");
        // Sections name the tune the library shows for them, as the set of this moment has it.
        const auto& entries = state_.practice().practiceSet.entries();
        std::vector<score::ScoreSection> sections = loaded->sections();
        for (score::ScoreSection& section : sections) {
            // The set is read now and may have changed since the load began, so a section's index
            // need not exist in it; such a section keeps the id it came with.
            if (section.entryIndex < 0 || section.entryIndex >= static_cast<int>(entries.size()))
                continue;
            const std::optional<QString> id = state_.library().previewSourceTuneId(
                entries[static_cast<std::size_t>(section.entryIndex)].tune());
            if (id) section.sourceTuneId = id;
        }
        // The loaded document is const and may be shared, so the changed sections go into a
        // document of their own.
        document_ = loaded->withSections(std::move(sections));
    } catch (const std::exception& error) {
        documentError_ = texts.scoreUnavailable(error);
    } catch (...) {
        // Catches what does not derive from std::exception; it would otherwise leave through the
        // future's continuation.
        documentError_ = texts.scoreUnavailable(QStringLiteral("unknown error"));
    }
    refresh();
}

// All conditions must hold at once, and a count-in already counts as running. They are read anew
// at each refresh, so a pause, a preview or a route on top brings back the practice layout without
// a transition of its own.
bool CurrentScorePage::focusApplies() const {
    const state::PlaybackPort& port = state_.playback();
    const bool running = port.status() == PlaybackStatus::playing || port.isCountingIn();
    return state_.settings().autoFullscreen && state_.scene().practiceFullscreenAllowed() &&
           !state_.previews().previewing && !state_.player().playerActive && routeCurrent_ &&
           running;
}

// The order of the tests matters: a page out of sight is suspended whatever it holds, and an empty
// set stays on the empty page even if playback runs.
CurrentScorePage::Layout CurrentScorePage::wantedLayout() const {
    if (!active_ || !appResumed_) return Layout::suspended;
    if (state_.practice().practiceSet.entries().empty()) return Layout::empty;
    return focusApplies() ? Layout::focus : Layout::practice;
}

// Brings the page in line with the present state and may be called again and again. Each layout
// fills its widgets before the stack turns to it, so old contents are not shown first.
void CurrentScorePage::refresh() {
    const Layout wanted = wantedLayout();
    const bool switched = wanted != layout_;
    layout_ = wanted;
    switch (wanted) {
    case Layout::suspended:
        dropScoreWidgets();
        stack_->setCurrentWidget(placeholder_);
        return;
    case Layout::empty: {
        dropScoreWidgets();
        emptyHeadline_->setText(l10n::tr(u"开始一段练习"));
        emptyHeadline_->setFont(pxFont(this, 22, 600));
        emptyMessage_->setText(l10n::tr(u"还没有练习内容"));
        emptyIntro_->setText(l10n::AppLocalizations::current().practiceIntro());
        const double body = theme::AppTheme::of(this).text().bodyMedium.size;
        // A theme without a body size falls back to 14, so the text is 16 pixels; a size of 15
        // gives 17.
        emptyMessage_->setFont(pxFont(this, (body > 0 ? body : 14) + 2));
        emptyIntro_->setFont(pxFont(this, (body > 0 ? body : 14) + 2));
        stack_->setCurrentWidget(emptyPage_);
        return;
    }
    case Layout::practice:
        refreshControls();
        // Missing on the first pass and after dropScoreWidgets(); otherwise the same transport is
        // refreshed, so what it holds survives notifications.
        if (!transport_) {
            QPointer<CurrentScorePage> guard(this);
            transport_ = new PracticeTransport(
                state_,
                [guard](std::optional<double> progress) {
                    if (guard) guard->pendingProgress(progress);
                },
                timers_, transportRow_);
            transportRow_->layout()->addWidget(transport_);
        }
        transport_->refresh(document_);
        failureBanner_->refresh();
        refreshScore(practiceScoreHost_, false);
        stack_->setCurrentWidget(practicePage_);
        break;
    // The transport is not deleted here; it stays behind the focus view and is there when the
    // practice layout returns.
    case Layout::focus: {
        // The view and its exit button say what they do: pause and show the practice
        // controls.
        const QString exitText = l10n::tr(u"暂停并显示练习控制");
        focusPage_->setAccessibleName(exitText);
        focusExit_->setToolTip(exitText);
        focusExit_->setAccessibleName(exitText);
        focusInfo_->refresh(document_);
        refreshScore(focusScoreHost_, true);
        stack_->setCurrentWidget(focusPage_);
        // Only on entering the layout: refreshes go on while the take plays and would otherwise
        // keep pulling the keyboard away from the exit button.
        if (switched) focusPage_->setFocus(Qt::OtherFocusReason);
        break;
    }
    }
}

// A list goes by the practice name and a set by its own name. A single tune goes by its first
// entry, or by the set's name when there is no entry, which also keeps front() off an empty list.
QString CurrentScorePage::heading() const {
    const state::PracticeSession& practice = state_.practice();
    const set_builder::TradSet& set = practice.practiceSet;
    switch (practice.practiceKind) {
    case state::PracticeKind::list:
        // The default name is the source text of a stored name: shown in the user's language.
        return l10n::tr(u"播单:") +
               (practice.practiceName == state::PracticeSession::defaultPracticeName
                    ? l10n::tr(state::PracticeSession::defaultPracticeName)
                    : practice.practiceName);
    case state::PracticeKind::set:
        return l10n::tr(u"组曲:") + set.name();
    case state::PracticeKind::single:
        break;
    }
    const QString name = set.entries().empty() ? set.name() : l10n::AppLocalizations::current().tuneTitle(set.entries().front().tune());
    return l10n::AppLocalizations::current().singleTuneHeading(name);
}

void CurrentScorePage::refreshControls() {
    const state::PracticeSession& practice = state_.practice();
    const set_builder::TradSet& set = practice.practiceSet;
    title_->setText(heading());

    // The queue test keeps the selector from showing a label such as "1/0".
    const bool selector =
        practice.practiceKind == state::PracticeKind::list && !practice.practiceQueue.empty();
    selector_->setVisible(selector);
    if (selector) {
        QStringList texts;
        for (std::size_t i = 0; i < practice.practiceQueue.size(); ++i) {
            texts.append(QStringLiteral("%1. %2").arg(i + 1).arg(practice.practiceQueue[i].name()));
        }
        // Controls are refreshed with every notification, so the items are rebuilt only when a
        // text differs. The texts hold number and name, so a renamed, moved, added or removed set
        // is noticed.
        if (texts != selectorTexts_) {
            selectorTexts_ = texts;
            std::vector<widgets::MenuEntry<int>> items;
            // Starts from the selector's own options so that the style and alignment given in
            // buildPages() stay. Only the labels are replaced, one per item: for the second of
            // five sets the menu says "2. Name" and the closed button "2/5".
            widgets::DropdownOptions options = selector_->options();
            options.selectedItemLabels.clear();
            for (int i = 0; i < texts.size(); ++i) {
                widgets::MenuEntry<int> item;
                item.value = i;
                item.text = texts[i];
                item.objectName = QStringLiteral("practice-list-set-%1").arg(i);
                items.push_back(std::move(item));
                options.selectedItemLabels.append(
                    QStringLiteral("%1/%2").arg(i + 1).arg(texts.size()));
            }
            selector_->setOptions(options);
            selector_->setItems(std::move(items));
        }
        // Follows the items, because the value has to name one of the list now in place.
        selector_->setValue(practice.practiceIndex);
        selector_->setAccessibleName(QStringLiteral("%1/%2")
                                         .arg(practice.practiceIndex + 1)
                                         .arg(practice.practiceQueue.size()));
        selector_->setOnChanged([this](std::optional<int> index) {
            // Picking the set already practised does nothing. The index is read at the time of the
            // choice and not when the handler was made.
            if (!index || *index == state_.practice().practiceIndex) return;
            state_.practice().selectPracticeSet(*index);
        });
    }

    const bool loading = state_.playback().status() == PlaybackStatus::loading;
    // Copies the present inputs, so fields not set here keep their values.
    widgets::BpmStepperInputs inputs = stepper_->inputs();
    inputs.value = static_cast<int>(std::lround(set.sessionPulseBpm()));
    inputs.min = set.minimumDisplayBpm();
    inputs.max = set.maximumDisplayBpm();
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow: limits of 60 and 50 act as 60 and 60. A pulse of 112.5 was rounded to 113 before
    // this.
    inputs.value = std::clamp(inputs.value, inputs.min, std::max(inputs.min, inputs.max));
    inputs.scale = 1.0;
    inputs.opensTempoSheet = true;
    if (loading) {
        // The handler goes as well as the enabled state, so the stepper has nothing to call while
        // a take is loading.
        inputs.onChanged = nullptr;
    } else {
        inputs.onChanged = [this](int bpm) { state_.practice().setBpm(static_cast<double>(bpm)); };
    }
    stepper_->setInputs(std::move(inputs));
    stepper_->setEnabled(!loading);

    fullscreenSwitch_->setChecked(state_.settings().autoFullscreen);
    fullscreenLabel_->setText(l10n::tr(u"自动全屏"));
    fullscreenLabel_->setFont(pxFont(this, 13));
    fullscreenSwitch_->setAccessibleName(fullscreenLabel_->text());
}

// Collects everything the score view needs for one layout, read anew from the state each time. The
// scroll offset is left unset, because its value depends on whether refreshScore() makes a new
// view or updates the old one.
score::FollowingScoreViewInputs CurrentScorePage::scoreInputs(bool focus) const {
    const state::PracticeSession& practice = state_.practice();
    const set_builder::TradSet& set = practice.practiceSet;
    const state::PlaybackPort& port = state_.playback();
    score::FollowingScoreViewInputs inputs;
    inputs.document = document_;
    // Each layout has its own frames object. The page holds both, so they outlive the views that
    // are deleted and made again.
    inputs.frames = focus ? focusFrames_ : practiceFrames_;
    inputs.mode = notationMode(state_.settings().scoreMode);
    inputs.positionQuarter = shownQuarter();
    // Following needs the user's setting and a page that is being rendered, so a page that is not
    // does not scroll.
    inputs.follow = state_.settings().scoreFollow && renderActive();
    inputs.playing = renderActive() &&
                     (port.status() == PlaybackStatus::playing || port.isCountingIn());
    inputs.showSectionHeaders = !focus;
    inputs.showChords = true;
    inputs.showAccents = state_.settings().scoreAccents;
    const auto& entries = set.entries();
    const bool mixed = set.isMixedTempo();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const library::Tune& tune = entries[i].tune();
        // Colours are given to favourites only; other entries are left out of the map, which is
        // keyed by the entry's place in the set.
        if (state_.favorites().isFavoriteTune(tune)) {
            inputs.entryColors[static_cast<int>(i)] =
                widgets::learningLevelColor(state_.favorites().favoriteLearningLevelFor(tune));
        }
        // A tempo per section is given only when tempos differ; otherwise the stepper's single
        // value covers the whole set.
        if (mixed) {
            inputs.sectionDetail[static_cast<int>(i)] =
                audio::DanceTempoProfiles::format(set.pulseBpmForEntry(static_cast<int>(i))) +
                QStringLiteral(" BPM");
        }
    }
    // The selection holds measure numbers, which mean something only against the present document,
    // so the start is checked against its measures. A start alone sets loopStartQuarter; the end
    // is added once the selection forms a range.
    if (document_ && practice.practiceLoopSelection.start()) {
        const score::ScoreLoopMeasures measures = score::ScoreLoopSelection::measuresFor(*document_);
        const int start = *practice.practiceLoopSelection.start();
        if (measures && start >= 0 && start < static_cast<int>(measures->size())) {
            inputs.loopStartQuarter = (*measures)[static_cast<std::size_t>(start)].startQuarter;
            if (const auto range = practice.practiceLoopSelection.rangeFor(*measures)) {
                inputs.loopEndQuarter = range->endQuarter;
            }
        }
    }
    inputs.localizations = l10n::AppLocalizations::current();
    inputs.brightness = theme::AppTheme::of(this).brightness();
    QPointer<const CurrentScorePage> guard(this);
    // This method is const, but the callbacks act on the page later. Each of them tests the guard
    // before it uses this raw pointer.
    auto* self = const_cast<CurrentScorePage*>(this);
    // A view of an older identity (one on its way out after a new session) reports nothing.
    inputs.onViewportChanged = [self, guard, key = scoreKey_](double offset) {
        if (!guard || self->scoreKey_ != key) return;
        self->scrollMemo_ = ScrollMemo{self->state_.settings().scoreMode, offset, self->signature_};
    };
    // Set for the focus layout alone, where a tap on the score leaves it; in the practice layout a
    // single tap has no handler.
    if (focus) inputs.onTap = [self, guard] {
        if (guard) self->exitFocus();
    };
    inputs.onMeasureDoubleTap = [self, guard](double quarter) {
        // The page's handler is looked up at the time of the gesture, so one replaced or emptied
        // after the view was made is respected.
        if (guard && self->onMeasureDoubleTap) self->onMeasureDoubleTap(quarter);
    };
    inputs.onMeasureLongPress = [self, guard](double quarter) {
        if (guard && self->onMeasureLongPress) self->onMeasureLongPress(quarter);
    };
    inputs.onMeasureContextMenu = [self, guard](std::optional<double> quarter, QPoint globalPos) {
        if (guard && self->onMeasureContextMenu) self->onMeasureContextMenu(quarter, globalPos);
    };
    return inputs;
}

// An offset fits only the layout it was measured in, so another document signature or another
// notation mode gives none.
std::optional<double> CurrentScorePage::rememberedOffset() const {
    if (!scrollMemo_ || scrollMemo_->signature != signature_ ||
        scrollMemo_->mode != state_.settings().scoreMode) {
        return std::nullopt;
    }
    return scrollMemo_->offset;
}

// Keeps one of two things in `host`: the score view when a document is there, else a status with a
// message or a busy bar. Changing from one to the other deletes the first before the second is
// added.
void CurrentScorePage::refreshScore(QWidget* host, bool focus) {
    if (documentError_ || !document_) {
        frameTimer_->stop();
        if (scoreView_) {
            delete scoreView_.data();
            scoreView_ = nullptr;
        }
        // The status is reused while it sits in the right host and made anew when the layout has
        // changed. The label and the bar are its children and go with it.
        if (!scoreStatus_ || scoreStatus_->parentWidget() != host) {
            delete scoreStatus_;
            scoreStatus_ = new QWidget(host);
            scoreStatus_->setObjectName(QStringLiteral("practice-score-status"));
            auto* column = new QVBoxLayout(scoreStatus_);
            column->setContentsMargins(24, 0, 24, 0);
            scoreMessage_ = new QLabel(scoreStatus_);
            scoreMessage_->setObjectName(QStringLiteral("practice-score-message"));
            scoreMessage_->setAlignment(Qt::AlignCenter);
            scoreMessage_->setWordWrap(true);
            scoreSpinner_ = new QProgressBar(scoreStatus_);
            scoreSpinner_->setObjectName(QStringLiteral("practice-score-loading"));
            // A range from 0 to 0 makes the bar a busy indicator without a percentage.
            scoreSpinner_->setRange(0, 0);
            scoreSpinner_->setTextVisible(false);
            scoreSpinner_->setFixedSize(120, 6);
            column->addStretch(1);
            column->addWidget(scoreMessage_);
            column->addWidget(scoreSpinner_, 0, Qt::AlignHCenter);
            column->addStretch(1);
            host->layout()->addWidget(scoreStatus_);
        }
        scoreMessage_->setText(documentError_.value_or(QString()));
        scoreMessage_->setVisible(documentError_.has_value());
        scoreSpinner_->setVisible(!documentError_.has_value());
        return;
    }
    if (scoreStatus_) {
        // Deleting the status takes its label and bar along, so all three pointers are cleared
        // together.
        delete scoreStatus_;
        scoreStatus_ = nullptr;
        scoreMessage_ = nullptr;
        scoreSpinner_ = nullptr;
    }
    score::FollowingScoreViewInputs inputs = scoreInputs(focus);
    // A new document goes to the same view (it keeps its place); a new identity or the other
    // layout makes a new one.
    const bool fresh = !scoreView_ || scoreViewHost_ != host || scoreViewKey_ != scoreKey_;
    if (fresh) {
        // The old view must go before rememberedOffset() is asked, because it reports its offset
        // as it goes. That is how the place passes from the practice layout to the focus layout,
        // where document, mode and key are the same.
        if (scoreView_) delete scoreView_.data();
        inputs.initialScrollOffset = rememberedOffset();
        // A timer source given to the page is handed on, so the view runs on the same clock;
        // without one the view uses its own default.
        scoreView_ = timers_ ? new score::FollowingScoreView(std::move(inputs), *timers_, host)
                             : new score::FollowingScoreView(std::move(inputs), host);
        scoreView_->setObjectName(QStringLiteral("practice-score-view"));
        host->layout()->addWidget(scoreView_);
        scoreViewHost_ = host;
        scoreViewKey_ = scoreKey_;
        // A child made under a parent that is already visible stays hidden until it is shown
        // itself.
        scoreView_->show();
        syncFrameTimer();
        return;
    }
    // scoreInputs() leaves this field empty, so the value the view was made with is put back and
    // the update does not look like a change of it.
    inputs.initialScrollOffset = scoreView_->inputs().initialScrollOffset;
    scoreView_->setInputs(std::move(inputs));
    syncFrameTimer();
}

// The timer runs only while a take is sounding: not during a count-in, not while paused, and not
// while a pending place is shown. Call it after the view has its inputs, since it reads `playing`
// from them.
void CurrentScorePage::syncFrameTimer() {
    const state::PlaybackPort& port = state_.playback();
    const bool follow = scoreView_ && renderActive() && !pendingQuarter_ &&
                        scoreView_->inputs().playing && port.status() == PlaybackStatus::playing &&
                        !port.isCountingIn();
    // Starting a running timer would restart its interval, so frequent refreshes could keep
    // pushing the next tick away.
    if (follow && !frameTimer_->isActive()) {
        frameTimer_->start();
    } else if (!follow) {
        frameTimer_->stop();
    }
}

// May be called when nothing exists. Deletion is immediate and not deferred, so the view's last
// offset report arrives while the page's members are still alive. The cleared host makes the next
// refreshScore() build a new view.
void CurrentScorePage::dropScoreWidgets() {
    frameTimer_->stop();
    if (scoreView_) delete scoreView_.data();
    scoreView_ = nullptr;
    scoreViewHost_ = nullptr;
    delete scoreStatus_;
    scoreStatus_ = nullptr;
    scoreMessage_ = nullptr;
    scoreSpinner_ = nullptr;
    delete transport_;
    transport_ = nullptr;
}

// Sets or clears the place directly, without the playback tests of pendingProgress(). The refresh
// also stops the frame timer while a place is pending.
void CurrentScorePage::setPendingQuarter(std::optional<double> quarter) {
    pendingQuarter_ = quarter;
    refresh();
}

// A pending place wins over what is heard. The result is held inside the document: with 64
// quarters in all, 64.3 gives 64, and without a document it is 0.
double CurrentScorePage::shownQuarter() const {
    const double position = pendingQuarter_.value_or(state_.practice().heardQuarter());
    return std::clamp(position, 0.0, document_ ? document_->totalQuarters() : 0.0);
}

void CurrentScorePage::pendingProgress(std::optional<double> progress) {
    // None ends the pending place whatever playback is doing, so it cannot get stuck when a take
    // starts in the meantime.
    if (!progress) {
        pendingQuarter_.reset();
    } else {
        const PlaybackStatus status = state_.playback().status();
        // While a take plays or is paused the score keeps to the heard position, so a reported
        // place is ignored without a refresh. Without a document there is nothing to convert it
        // with.
        if (status == PlaybackStatus::playing || status == PlaybackStatus::paused || !document_)
            return;
        pendingQuarter_ = document_->quarterForProgress(state_.practice().practiceSet, *progress);
    }
    refresh();
}

// Only asks the scene to leave; the page itself turns at a later refresh(), when focusApplies() no
// longer holds.
void CurrentScorePage::exitFocus() {
    followPracticeFuture(this, state_.scene().exitPracticeFullscreen(),
                         QStringLiteral("focus exit"));
}

bool CurrentScorePage::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == fullscreenControl_ || watched == fullscreenLabel_) &&
        event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            state_.settings().setScorePreferences(
                state::ScorePreferences{.autoFullscreen = !state_.settings().autoFullscreen});
            // Ends the event here. A release on the label would otherwise travel on to the control
            // around it, which is watched too, and switch the setting back.
            return true;
        }
    }
    return home::PracticeTabPage::eventFilter(watched, event);
}

// Builds one line of details from its arguments alone, without touching the page. Indexes come in
// from 0 and are shown from 1: entryIndex 1 with entryCount 3 is passed on as tune 2 of 3.
QString CurrentScorePage::debugFocusDetails(const std::optional<QString>& meterOverride,
                                            int repeats, int pass,
                                            const std::optional<QString>& sourceId,
                                            const l10n::AppLocalizations& texts,
                                            const library::Tune& tune, int entryCount,
                                            int entryIndex) {
    // The given id goes first, then the tune's own. With neither, a catalogue tune shows nothing
    // in this place and any other tune is marked as imported.
    const QString id = sourceId.value_or(tune.sourceTuneId().value_or(QString()));
    const QString rhythm = library::canonicalTuneRhythm(tune.rhythm());
    const QStringList parts = {
        !id.isEmpty()            ? QStringLiteral("ID:") + id
        : tune.isFromCatalogue() ? QString()
                                 : texts.text(u"导入曲目"),
        texts.tuneProgress(entryIndex + 1, entryCount),
        texts.repeatProgress(pass, repeats),
        rhythm.isEmpty() ? QString() : texts.text(rhythm),
        meterOverride.value_or(tune.meter()),
        library::compactTuneKey(tune.key()),
    };
    QStringList kept;
    // Empty parts are left out before joining, so a tune without a rhythm does not show two
    // separators in a row.
    for (const QString& part : parts) {
        if (!part.isEmpty()) kept.append(part);
    }
    return kept.join(QStringLiteral("·"));
}

}  // namespace reelvane::practice
