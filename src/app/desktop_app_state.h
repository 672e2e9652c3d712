// The application state of the desktop program, over the program's own collaborators.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>

namespace reelvane::channels {
class BinaryMessenger;
}
namespace reelvane::platform {
class AssetBundle;
}
namespace reelvane::score {
class NotationSemantics;
class PcScoreAssets;
class ScoreSourceWorker;
}
namespace reelvane::playback {
class ProgramPlaybackEnvironment;
}
namespace reelvane::concurrency {
class QtTimerSource;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::app {

/// Owns the program's application state and the services under it: the score sources, the
/// playback controller on `messenger`, the room ambience, the user database in the databases
/// folder, the preference file, the shipped catalogue and the SoundFont list. The databases
/// folder must be installed first. Destroying it disposes the state and waits a bounded time
/// for the queued writes.
class DesktopAppState : public QObject {
    Q_OBJECT

public:
    /// Read-only data comes from `assets`; `preferencesFile` is the preference store's file.
    DesktopAppState(channels::BinaryMessenger& messenger,
                    std::shared_ptr<platform::AssetBundle> assets, QString preferencesFile,
                    QObject* parent = nullptr);
    ~DesktopAppState() override;

    state::AppState& state() { return *state_; }

    /// The first screen's preferences; a failure is logged and the defaults stay (the future
    /// never fails). The root starts the library load.
    QFuture<void> loadStartupPreferences();
    /// Writes the practice session at once, as the program does when it goes to the
    /// background and when it ends. Nothing before the library load completed: until then the
    /// session is not restored yet, and writing the empty one would remove the stored one.
    void checkpointPracticeSession();

private:
    std::shared_ptr<platform::AssetBundle> assets_;
    std::unique_ptr<concurrency::QtTimerSource> timers_;
    std::unique_ptr<score::ScoreSourceWorker> scoreWorker_;
    std::unique_ptr<score::NotationSemantics> notation_;
    std::unique_ptr<score::PcScoreAssets> scoreAssets_;
    std::unique_ptr<playback::ProgramPlaybackEnvironment> playbackEnvironment_;
    std::unique_ptr<state::AppState> state_;
};

}  // namespace reelvane::app
