/*
 * Connects the application state to the score loader: most calls go straight through, while
 * library lookups are wrapped into two resolvers that the loader keeps. A resolver finds the tune
 * when a score is asked for and hands it to the worker, whose future becomes the answer; an empty
 * optional means the library has no such tune.
 */
#include "core/state/collaborators/pc_score_assets_port.h"

#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"

namespace reelvane::state {

void PcScoreAssetsPort::forgetInFlightRequest() { assets_.clearLastRequest(); }

void PcScoreAssetsPort::configureLibrarySources(LibrarySourceLookups lookups) {
    // A plain pointer is captured instead of `this`, so the resolvers depend on the worker's
    // lifetime and not on the port's.
    score::ScoreSourceWorker* worker = &worker_;
    assets_.configureLibrarySourceResolver(
        [worker, byPath = std::move(lookups.byPath),
         importedByPath = std::move(lookups.importedByPath)](
            const QString& asset) -> std::optional<QFuture<score::ScoreSource>> {
            // The catalogue is asked first, so a path known to both lookups is compiled as
            // bundled. Either lookup may be unset and is then skipped.
            if (byPath) {
                if (const std::optional<library::Tune> tune = byPath(asset))
                    return worker->compile(*tune, /*bundled=*/true, /*autoRepair=*/false);
            }
            if (importedByPath) {
                if (const std::optional<library::Tune> tune = importedByPath(asset))
                    return worker->compile(*tune, /*bundled=*/false, /*autoRepair=*/false);
            }
            return std::nullopt;
        },
        [worker, byTune = std::move(lookups.byTune)](
            const library::Tune& given) -> std::optional<QFuture<score::ScoreSource>> {
            // The tune compiled is the one the lookup returns, not the `given` one.
            const std::optional<library::Tune> tune = byTune(given);
            if (!tune) return std::nullopt;
            return worker->compile(*tune, /*bundled=*/true, /*autoRepair=*/true);
        });
}

void PcScoreAssetsPort::configureRetainedAssets(QSet<QString> assetPaths) {
    assets_.configureRetainedAssets(std::move(assetPaths));
}

void PcScoreAssetsPort::setHarmonyProfile(harmony::HarmonyProfile profile) {
    assets_.setHarmonyProfile(profile);
}

void PcScoreAssetsPort::registerUserSource(const QString& assetPath, score::ScoreSource map) {
    assets_.registerUserSource(assetPath, std::move(map));
}

void PcScoreAssetsPort::forgetUserSource(const QString& assetPath) {
    assets_.removeUserSource(assetPath);
}

void PcScoreAssetsPort::forgetUserSources() { assets_.configureUserSources({}); }

QFuture<score::ScoreSource> PcScoreAssetsPort::forTune(const library::Tune& tune) {
    return assets_.forTune(tune);
}

}  // namespace reelvane::state
