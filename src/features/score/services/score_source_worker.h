// The background work behind the score sources: compiling a tune's ABC into its playback map and
// harmonising a map for a harmony request, each on a worker that receives the map by pointer.
#pragma once

#include "core/harmony/harmony_models.h"
#include "features/score/data/score_source.h"

#include <QFuture>

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::library {
class Tune;
}

namespace reelvane::score {

/// Compiles and harmonises score sources through an executor. Virtual so that tests can count
/// the work a cache saves.
class ScoreSourceWorker {
public:
    /// `executor` must outlive the worker.
    explicit ScoreSourceWorker(concurrency::Executor& executor) : executor_(&executor) {}
    virtual ~ScoreSourceWorker() = default;

    /// The tune's compiled playback map: `UserAbcImport::compileBundledDatabase` when `bundled`,
    /// else `UserAbcImport::compile`, with the tune's path, ABC text, title, rhythm, meter, key
    /// and `autoRepair`. Fails with the compiler's FormatException.
    virtual QFuture<ScoreSource> compile(const library::Tune& tune, bool bundled = false,
                                         bool autoRepair = false);

    /// The map harmonised for the request by `HarmonyRuntime::apply`; the map itself, at once,
    /// for (legacy, legacy151) and for a map without "source_abc".
    virtual QFuture<ScoreSource> harmonize(ScoreSource map, const harmony::HarmonyRequest& request);

    /// True when `harmonize` leaves the map as it is.
    static bool keepsMap(const nlohmann::ordered_json& map, const harmony::HarmonyRequest& request);

protected:
    concurrency::Executor& executor() const { return *executor_; }

private:
    concurrency::Executor* executor_;
};

}  // namespace reelvane::score
