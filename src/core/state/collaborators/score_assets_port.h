// What the application state needs of the score-asset loader.
#pragma once

#include <QFuture>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "core/harmony/harmony_models.h"
#include "features/library/domain/tune.h"
#include "features/score/data/score_source.h"

namespace reelvane::state {

/// The library's answers to the score-asset loader for "library-db/" sources.
struct LibrarySourceLookups {
    /// The catalogue tune of an asset path, to compile as a built-in source with automatic
    /// repair off; none when the path has no built-in source.
    std::function<std::optional<library::Tune>(const QString& assetPath)> byPath;
    /// The catalogue tune a tune is unchanged from, to compile as a built-in source with
    /// automatic repair on; none otherwise.
    std::function<std::optional<library::Tune>(const library::Tune& tune)> byTune;
    /// The imported tune of a "user-abc/" asset path, to compile as the user's own with
    /// automatic repair off; none when the library holds no such tune.
    std::function<std::optional<library::Tune>(const QString& assetPath)> importedByPath;
};

/// The score-asset loader as the state drives it.
class ScoreAssetsPort {
public:
    virtual ~ScoreAssetsPort() = default;
    /// Forgets the single request in flight, so its answer is dropped.
    virtual void forgetInFlightRequest() = 0;
    /// Installs the library's lookups; the loader compiles what they answer on demand.
    virtual void configureLibrarySources(LibrarySourceLookups lookups) = 0;
    /// Keeps the compiled score maps of these asset paths cached and drops the others.
    virtual void configureRetainedAssets(QSet<QString> assetPaths) = 0;
    /// The harmony profile prepared scores are planned with; a change drops what was prepared.
    virtual void setHarmonyProfile(harmony::HarmonyProfile profile) = 0;
    /// Serves `map` as the compiled score at `assetPath` of a tune the library does not hold
    /// (an audition tune). Imported tunes are not registered: their scores are compiled from
    /// the library's tune (`LibrarySourceLookups::importedByPath`) when asked for.
    virtual void registerUserSource(const QString& assetPath, score::ScoreSource map) = 0;
    /// The tune at `assetPath` changed or is gone: what is registered or was compiled of it is
    /// dropped.
    virtual void forgetUserSource(const QString& assetPath) = 0;
    /// The library's imported tunes were replaced: whatever is registered or was compiled of
    /// any "user-abc/" path is dropped.
    virtual void forgetUserSources() = 0;
    /// The tune's compiled score map (its "duration" in score quarters at least); fails when
    /// the tune's source cannot be loaded.
    virtual QFuture<score::ScoreSource> forTune(const library::Tune& tune) = 0;
};

}  // namespace reelvane::state
