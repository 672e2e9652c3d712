/*
 * Assembles an application state in a temporary folder from a SQLite repository, a JSON preference
 * file and the tune catalogue, with fakes for playback, ambience, now-playing, score assets and
 * soundfonts. The constructor only wires these together; `load` then runs the start-up futures
 * while pumping the event loop on the calling thread, and saves three sets built from the loaded
 * tunes. The destructor waits for the state's shutdown before the parts it points to go away.
 */
#include "gallery_context.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>

#include "app/desktop_resource_bundle.h"
#include "core/concurrency/background.h"
#include "core/concurrency/timer_source.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/errors.h"
#include "core/platform/app_folders.h"
#include "core/platform/file_asset_bundle.h"
#include "core/state/app_state.h"
#include "core/state/collaborators/json_preference_store_opener.h"
#include "core/state/collaborators/tune_catalogue_source.h"
#include "core/state/startup/make_app_state.h"
#include "features/library/services/tune_catalog.h"
#include "support/state/state_fakes.h"

namespace reelvane::gallery {

/// The services the state uses that are not the state's own.
class GalleryServices {
public:
    // The state gets only a raw pointer to this, so it must outlive the state; `services_` is
    // declared before `state_` for that reason.
    concurrency::QtTimerSource timers;
};

GalleryContext::GalleryContext(const QString& archive)
    : services_(std::make_unique<GalleryServices>()) {
    if (!home_.isValid()) throw StateError("The gallery's temporary folder cannot be made");
    // Must come before `databasesFolder()` is read below, so that the repository and the catalogue
    // open their files in the temporary folder.
    platform::installDatabasesFolder(home_.path());
    assets_ = std::make_shared<app::DesktopResourceBundle>(
        archive,
        std::make_shared<platform::FileAssetBundle>(home_.filePath(QStringLiteral("assets"))));
    const QString databases = platform::databasesFolder();
    auto playback = std::make_unique<state::testing::FakePlayback>();
    // Taken before the move, which leaves `playback` null.
    playback_ = playback.get();
    state_ = state::makeAppState(state::AppState::Collaborators{
        .playback = std::move(playback),
        .ambience = std::make_unique<state::testing::FakeAmbience>(),
        .nowPlaying = std::make_unique<state::testing::FakeNowPlaying>(),
        .scoreAssets = std::make_shared<state::testing::FakeScoreAssets>(),
        .repository = std::make_unique<data::SqliteReelVaneRepository>(databases),
        .storeOpener = std::make_unique<state::JsonPreferenceStoreOpener>(
            home_.filePath(QStringLiteral("reelvane_preferences.json"))),
        .catalogue = std::make_unique<state::TuneCatalogueSource>(
            std::make_unique<library::TuneCatalog>(*assets_, databases),
            library::TuneCatalog::releaseHash()),
        .soundfonts = std::make_unique<state::testing::FakeSoundfonts>(),
        .assets = assets_,
        .executor = &concurrency::threadPoolExecutor(),
        .timers = &services_->timers,
    });
}

GalleryContext::~GalleryContext() {
    // Disposal may still need the timers and the executor, so it is waited for, up to 10 s, while
    // the other members exist.
    state::AppState::awaitShutdown(state_->dispose(), std::chrono::seconds(10));
    state_.reset();
}

void GalleryContext::load() {
    if (loaded_) return;
    // Set before the work, so a second call returns at once and saves no set twice.
    loaded_ = true;
    // Events are handled in slices of at most 5 ms, so work that finishes on this thread can
    // proceed during the wait. Each call has its own 60 s.
    auto waitFor = [](const QFuture<void>& future) {
        QDeadlineTimer deadline(60000);
        while (!future.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!future.isFinished()) throw StateError("The gallery's start-up load did not end");
    };
    QFuture<void> preferences = state_->loadStartupPreferences();
    waitFor(preferences);
    waitFor(state_->loadLibrary());
    // A finished future does not tell whether the library loaded; the state's health does.
    const state::StateHealth& health = state_->health();
    if (health.loadError)
        throw StateError("The gallery's library load failed: " + health.loadError->toStdString());

    // Three saved sets of catalogue tunes: two, three and four entries.
    const auto& tunes = *state_->library().tunes;
    if (tunes.size() < 9) throw StateError("The gallery's catalogue has fewer than nine tunes");
    const QStringList names{QStringLiteral("Monday session"), QStringLiteral("Céilí warm-up"),
                            QStringLiteral("Weekend practice")};
    std::size_t next = 0;
    for (int set = 0; set < 3; ++set) {
        std::vector<set_builder::SetEntry> entries;
        // Takes 2, 3 and 4 tunes, nine in all, in strides of 37: with 100 tunes the indexes are 0,
        // 37, then 74, 11, 48, then 85, 22, 59, 96.
        for (int i = 0; i < set + 2; ++i)
            entries.push_back(state::SavedCollections::newSetEntry(tunes[next++ * 37 % tunes.size()]));
        const set_builder::TradSet value = state_->settings().newSessionDefaults().copyWith(
            set_builder::TradSet::Changes{.name = names[set], .entries = std::move(entries)});
        state_->collections().saveSetValue(value);
    }
    QCoreApplication::processEvents();
}

}  // namespace reelvane::gallery
