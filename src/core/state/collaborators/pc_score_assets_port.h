// The score-asset loader of the program behind the port the application state drives.
#pragma once

#include "core/state/collaborators/score_assets_port.h"

namespace reelvane::score {
class PcScoreAssets;
class ScoreSourceWorker;
}  // namespace reelvane::score

namespace reelvane::state {

/// Hands the state's calls to `PcScoreAssets`; catalogue tunes the library names are compiled
/// through the worker as built-in sources, imported tunes as the user's own, each when a score
/// is asked for. Both references must outlive the port.
class PcScoreAssetsPort : public ScoreAssetsPort {
public:
    PcScoreAssetsPort(score::PcScoreAssets& assets, score::ScoreSourceWorker& worker)
        : assets_(assets), worker_(worker) {}

    void forgetInFlightRequest() override;
    /// By path (catalogue and imported tunes): automatic repair off; by tune: automatic repair
    /// on.
    void configureLibrarySources(LibrarySourceLookups lookups) override;
    void configureRetainedAssets(QSet<QString> assetPaths) override;
    void setHarmonyProfile(harmony::HarmonyProfile profile) override;
    void registerUserSource(const QString& assetPath, score::ScoreSource map) override;
    void forgetUserSource(const QString& assetPath) override;
    void forgetUserSources() override;
    QFuture<score::ScoreSource> forTune(const library::Tune& tune) override;

private:
    score::PcScoreAssets& assets_;
    score::ScoreSourceWorker& worker_;
};

}  // namespace reelvane::state
