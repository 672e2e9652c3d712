// The root of the application: owns nothing of the state but follows it. It sets the interface
// language, theme and text scale, chooses the first screen, keeps the display awake around
// playback and reacts to the program going to and coming back from the background.
#pragma once

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/screen_awake_controller.h"
#include "core/state/collaborators/playback_port.h"

class QTranslator;

namespace reelvane::concurrency {
class TimerSource;
}
namespace reelvane::platform {
class AssetBundle;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::home {

/// Builds a screen of the root over the state; a slot that is not filled falls through.
using ScreenSlot = std::function<QWidget*(state::AppState& state, QWidget* parent)>;

class ReelVaneApp : public QWidget {
    Q_OBJECT

public:
    enum class Screen { startup, tutorial, home };

    struct Options {
        /// Where the start-up page finds the logo; none draws no logo.
        platform::AssetBundle* assets = nullptr;
        /// Sends the keep-awake state to the platform.
        platform::ScreenAwakeController::Setter keepAwake;
        /// The keep-awake release timer's time; the event loop's when null.
        concurrency::TimerSource* timers = nullptr;
        /// The system's first preferred locale.
        std::function<std::optional<QLocale>()> systemLocale;
        /// The platform's text scale (logical DPI over 96).
        double platformTextScale = 1.0;
    };

    /// The first-run tutorial, filled in by the tutorial's own code.
    static void setTutorialSlot(ScreenSlot slot);
    /// The home shell, filled in by the shell's own code.
    static void setHomeSlot(ScreenSlot slot);

    /// Installs the texts, theme and text scale for `state`'s settings, a route stack and a
    /// notice host on this widget, starts the library load (not awaited) and shows the first
    /// screen.
    ReelVaneApp(state::AppState& state, Options options, QWidget* parent = nullptr);
    /// Stops listening and releases the display; the state is the owner's to dispose.
    ~ReelVaneApp() override;

    /// The desktop's light or dark choice, for the `system` appearance.
    void setSystemDark(bool dark);
    /// The program's state changed (`QGuiApplication::applicationStateChanged`).
    void applicationStateChanged(Qt::ApplicationState now);
    /// The program is ending: treated as going to the background.
    void aboutToQuit();

    state::AppState& state() { return state_; }
    Screen screen() const { return screen_; }
    QWidget* screenWidget() const { return screenWidget_; }
    QLocale appLocale() const { return locale_; }
    bool darkTheme() const { return dark_; }

private:
    void rebuild();
    void applyFrame();
    void chooseScreen();
    void syncScreenAwake();
    void resumed();
    void paused();
    void crossFade();

    state::AppState& state_;
    Options options_;
    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    std::unique_ptr<platform::ScreenAwakeController> screenAwake_;
    std::optional<state::PlaybackPort::ListenerId> listener_;
    std::unique_ptr<QTranslator> qtTranslator_;
    QLocale locale_;
    std::optional<bool> installedDark_;
    std::optional<QLocale> installedLocale_;
    bool dark_ = false;
    bool systemDark_ = false;
    bool resumed_ = true;
    Screen screen_ = Screen::startup;
    QPointer<QWidget> screenWidget_;
    /// Replaced screens waiting for their deferred deletion.
    std::vector<QPointer<QWidget>> retiredScreens_;
    bool shown_ = false;
};

}  // namespace reelvane::home
