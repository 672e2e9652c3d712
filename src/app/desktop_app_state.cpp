/*
 * Builds the application state with its real collaborators and takes it down again in a fixed
 * order. The score services come first, then the playback environment that uses them, then the
 * controller and the state on top. Several of these hold plain references to earlier ones, so the
 * construction order matters. At the end the practice session is checkpointed, the state is
 * disposed within a time limit, and only then is the shared score service withdrawn.
 */
#include "app/desktop_app_state.h"

#include <QFuture>
#include <QGuiApplication>
#include <QtDebug>

#include <chrono>

#include "app/media_player_ambience_voice.h"
#include "core/concurrency/background.h"
#include "core/concurrency/timer_source.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/errors.h"
#include "core/platform/app_folders.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/player_ambience_controller.h"
#include "core/playback/playback_environment.h"
#include "core/state/app_state.h"
#include "core/state/collaborators/controller_playback_port.h"
#include "core/state/collaborators/json_preference_store_opener.h"
#include "core/state/collaborators/now_playing_bridge_port.h"
#include "core/state/collaborators/pc_score_assets_port.h"
#include "core/state/collaborators/player_ambience_port.h"
#include "core/state/collaborators/soundfont_library_source.h"
#include "core/state/collaborators/tune_catalogue_source.h"
#include "core/state/startup/make_app_state.h"
#include "features/library/services/tune_catalog.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"

namespace reelvane::app {
namespace {

/// How long the end of the program waits for the queued writes and the database to close.
constexpr std::chrono::seconds kShutdownLimit{10};

}  // namespace

DesktopAppState::DesktopAppState(channels::BinaryMessenger& messenger,
                                 std::shared_ptr<platform::AssetBundle> assets,
                                 QString preferencesFile, QObject* parent)
    : QObject(parent), assets_(std::move(assets)), timers_(std::make_unique<concurrency::QtTimerSource>()) {
    concurrency::Executor& executor = concurrency::threadPoolExecutor();
    // The notation service, the repository and the tune catalogue are all given this one folder.
    const QString databases = platform::databasesFolder();
    scoreWorker_ = std::make_unique<score::ScoreSourceWorker>(executor);
    notation_ = std::make_unique<score::NotationSemantics>(*assets_, executor, databases);
    scoreAssets_ =
        std::make_unique<score::PcScoreAssets>(*assets_, executor, *scoreWorker_, *notation_);
    // Publishes a plain pointer without ownership; the destructor must clear it before the service
    // goes.
    score::PcScoreAssets::setShared(scoreAssets_.get());
    playbackEnvironment_ =
        std::make_unique<playback::ProgramPlaybackEnvironment>(messenger, *assets_, *scoreAssets_);

    auto controller =
        std::make_unique<playback::AudioPlaybackController>(playbackEnvironment_->environment());
    // Must come before the controller is moved into its port below, as the pointer is null after
    // that.
    auto soundfonts = std::make_unique<state::SoundfontLibrarySource>(controller->soundfontLibrary());
    std::shared_ptr<playback::PlayerAmbienceController> ambience =
        makePlayerAmbience(*assets_, *timers_);
    state_ = state::makeAppState(state::AppState::Collaborators{
        .playback = std::make_unique<state::ControllerPlaybackPort>(std::move(controller)),
        .ambience = std::make_unique<state::PlayerAmbiencePort>(std::move(ambience)),
        .nowPlaying = std::make_unique<state::NowPlayingBridgePort>(),
        .scoreAssets = std::make_shared<state::PcScoreAssetsPort>(*scoreAssets_, *scoreWorker_),
        .repository = std::make_unique<data::SqliteReelVaneRepository>(databases),
        .storeOpener = std::make_unique<state::JsonPreferenceStoreOpener>(std::move(preferencesFile)),
        .catalogue = std::make_unique<state::TuneCatalogueSource>(
            std::make_unique<library::TuneCatalog>(*assets_, databases),
            library::TuneCatalog::releaseHash()),
        .soundfonts = std::move(soundfonts),
        .assets = assets_,
        .executor = &executor,
        .timers = timers_.get(),
    });
}

DesktopAppState::~DesktopAppState() {
    // Has to precede the disposal, since a disposed state makes the checkpoint return without
    // doing anything.
    checkpointPracticeSession();
    state::AppState::awaitShutdown(state_->dispose(), kShutdownLimit);
    // The state goes while the services it was built on still exist, and the shared pointer is
    // cleared once the state can no longer use it.
    state_.reset();
    score::PcScoreAssets::setShared(nullptr);
}

QFuture<void> DesktopAppState::loadStartupPreferences() {
    // The continuation takes the future itself rather than a value, so it also runs after a
    // failure. The context object ties it to this object's thread and lifetime.
    return state_->loadStartupPreferences().then(this, [](QFuture<void> finished) {
        try {
            // Rethrows the load's exception, if there is one. As it is caught here, the future
            // given to the caller finishes normally.
            finished.waitForFinished();
        } catch (const std::exception& error) {
            // The defaults stay; the library load reads the preferences again.
            qWarning().noquote() << QStringLiteral("Startup preferences unavailable: %1")
                                        .arg(QString::fromUtf8(error.what()));
        }
    });
}

void DesktopAppState::checkpointPracticeSession() {
    const state::StateHealth& health = state_->health();
    // Until the load is complete the workspace may not be the stored one, so nothing is written:
    // at a progress of 0.6 this returns, at 1.0 with loading over it goes on.
    if (state_->isDisposed() || health.loading || health.loadProgress < 1.0) return;
    // A refused write is already recorded as the state's save error.
    state_->practice().checkpointWorkspace();
}

}  // namespace reelvane::app
