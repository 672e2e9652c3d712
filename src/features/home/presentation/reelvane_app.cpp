#include "features/home/presentation/reelvane_app.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QTranslator>
#include <QCoreApplication>

#include "core/concurrency/timer_source.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/app_lifecycle.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/app_locale.h"
#include "features/home/presentation/startup_page.h"

namespace reelvane::home {
namespace {

ScreenSlot& tutorialSlot() {
    static ScreenSlot slot;
    return slot;
}
ScreenSlot& homeSlot() {
    static ScreenSlot slot;
    return slot;
}

constexpr int kThemeFadeMs = 200;

}  // namespace

void ReelVaneApp::setTutorialSlot(ScreenSlot slot) { tutorialSlot() = std::move(slot); }
void ReelVaneApp::setHomeSlot(ScreenSlot slot) { homeSlot() = std::move(slot); }

ReelVaneApp::ReelVaneApp(state::AppState& state, Options options, QWidget* parent)
    : QWidget(parent), state_(state), options_(std::move(options)) {
    setObjectName(QStringLiteral("reelvaneRoot"));
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    theme::TextScale::set(appTextScale(options_.platformTextScale));
    widgets::RouteStack::install(this);
    widgets::NoticeHost::install(this, options_.timers);
    // Names and texts from files and sites are never read as markup anywhere in the window.
    widgets::installPlainTextGuard();

    concurrency::TimerSource* timers = options_.timers;
    if (timers == nullptr) {
        ownTimers_ = std::make_unique<concurrency::QtTimerSource>();
        timers = ownTimers_.get();
    }
    platform::ScreenAwakeController::Setter keepAwake = options_.keepAwake;
    if (!keepAwake) keepAwake = [](bool) { return QtFuture::makeReadyFuture(); };
    screenAwake_ = std::make_unique<platform::ScreenAwakeController>(std::move(keepAwake), *timers);

    applyFrame();
    chooseScreen();
    connect(&state_, &state::AppState::changed, this, &ReelVaneApp::rebuild);
    // The start-up page shows the load's progress; nothing waits for it.
    state_.loadLibrary();
    listener_ = state_.playback().addListener([this] { syncScreenAwake(); });
    syncScreenAwake();
}

ReelVaneApp::~ReelVaneApp() {
    disconnect(&state_, nullptr, this, nullptr);
    // The sheets and dialogs over the screen, then the screen, let go of the state while it is
    // still there: the owner may release the state as soon as this widget reports its
    // destruction, before the children go.
    if (widgets::RouteStack* routes = widgets::RouteStack::of(this)) routes->releaseAll();
    delete screenWidget_.data();
    for (const QPointer<QWidget>& retired : retiredScreens_) delete retired.data();
    if (listener_ && !state_.isDisposed()) state_.playback().removeListener(*listener_);
    screenAwake_->dispose();
    if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
}

void ReelVaneApp::setSystemDark(bool dark) {
    if (systemDark_ == dark) return;
    systemDark_ = dark;
    applyFrame();
}

void ReelVaneApp::rebuild() {
    applyFrame();
    chooseScreen();
}

void ReelVaneApp::applyFrame() {
    const state::SettingsState& settings = state_.settings();
    const std::optional<QLocale> system =
        options_.systemLocale ? options_.systemLocale() : systemPreferredLocale();
    locale_ = resolveAppLocale(requestedLocale(settings.appLanguage), system);
    switch (settings.appAppearance) {
    case state::AppAppearance::system: dark_ = systemDark_; break;
    case state::AppAppearance::light: dark_ = false; break;
    case state::AppAppearance::dark: dark_ = true; break;
    }
    const bool localeChanged = !installedLocale_ || *installedLocale_ != locale_;
    const bool themeChanged = !installedDark_ || *installedDark_ != dark_;
    if (!localeChanged && !themeChanged) return;
    if (themeChanged && installedDark_ && isVisible()) crossFade();
    if (localeChanged) {
        QLocale::setDefault(locale_);
        l10n::AppLocalizations::install(l10n::AppLocalizations(locale_));
        // The toolkit's own standard dialogs in the same language.
        if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
        qtTranslator_ = std::make_unique<QTranslator>();
        if (qtTranslator_->load(locale_, QStringLiteral("qtbase"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qtTranslator_.get());
        else
            qtTranslator_.reset();
    }
    installedLocale_ = locale_;
    installedDark_ = dark_;
    theme::AppTheme::install(
        theme::AppTheme::forLocale(dark_ ? theme::AppTheme::dark() : theme::AppTheme::light(), locale_));
    update();
}

void ReelVaneApp::crossFade() {
    // The old look, grabbed, fades out over the new one.
    auto* old = new QLabel(this);
    old->setPixmap(grab());
    old->setGeometry(rect());
    old->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* opacity = new QGraphicsOpacityEffect(old);
    old->setGraphicsEffect(opacity);
    old->show();
    old->raise();
    auto* fade = new QPropertyAnimation(opacity, "opacity", old);
    fade->setDuration(kThemeFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, old, &QObject::deleteLater);
    fade->start();
}

void ReelVaneApp::chooseScreen() {
    const state::StateHealth& health = state_.health();
    Screen next = Screen::home;
    if (health.loading || health.loadError) {
        next = Screen::startup;
    } else if (state_.settings().onboarding.firstRunTutorialPending && tutorialSlot()) {
        next = Screen::tutorial;
    }
    if (screenWidget_ && next == screen_) return;
    QWidget* made = nullptr;
    switch (next) {
    case Screen::startup: made = new StartupPage(state_, options_.assets, this); break;
    case Screen::tutorial:
        made = tutorialSlot()(state_, this);
        if (made != nullptr) break;
        // A tutorial that makes nothing falls through to the home shell.
        next = Screen::home;
        if (screenWidget_ && next == screen_) return;
        [[fallthrough]];
    case Screen::home:
        if (homeSlot()) made = homeSlot()(state_, this);
        break;
    }
    if (made == nullptr) {
        // The home shell is not part of this program yet: an empty frame stands in its place.
        auto* frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("homeSlot"));
        made = frame;
    }
    auto* stack = static_cast<QStackedLayout*>(layout());
    stack->addWidget(made);
    stack->setCurrentWidget(made);
    if (screenWidget_) {
        // The state often changes inside one of the old screen's own handlers (a button's
        // click): it goes once that handler has returned.
        stack->removeWidget(screenWidget_);
        screenWidget_->hide();
        screenWidget_->deleteLater();
        std::erase_if(retiredScreens_, [](const QPointer<QWidget>& gone) { return gone.isNull(); });
        retiredScreens_.push_back(screenWidget_);
    }
    screen_ = next;
    screenWidget_ = made;
}

void ReelVaneApp::syncScreenAwake() { screenAwake_->sync(state_.playback().status()); }

void ReelVaneApp::applicationStateChanged(Qt::ApplicationState now) {
    const bool resumedNow = widgets::appResumed(now);
    if (resumedNow == resumed_) return;
    resumed_ = resumedNow;
    if (resumedNow)
        resumed();
    else
        paused();
}

void ReelVaneApp::aboutToQuit() {
    if (!resumed_) return;
    resumed_ = false;
    paused();
}

void ReelVaneApp::resumed() {
    if (state_.isDisposed()) return;
    state_.scene().resetDesktopPracticeFullscreen();
    // Not awaited: a platform without an audio session answers at once, and a failure there
    // leaves the take as it is.
    state_.playback().activateAudioSession();
    syncScreenAwake();
}

void ReelVaneApp::paused() {
    screenAwake_->allowSleepNow();
    const state::StateHealth& health = state_.health();
    // Before the load completed the session is not restored yet: writing the empty one would
    // remove the stored one.
    if (state_.isDisposed() || health.loading || health.loadProgress < 1.0) return;
    state_.practice().checkpointWorkspace();
}

}  // namespace reelvane::home
