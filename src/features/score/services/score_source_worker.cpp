/*
 * Turns a tune into a playback map and fits a map to a harmony request, with the heavy work run
 * through the executor and the result handed back as a future. Compiling packs the tune's texts
 * into one request for the ABC compiler and wraps the resulting map in a shared pointer to const.
 * Harmonising first asks whether the map would stay as it is, and only otherwise starts a
 * background task. No state changes between calls.
 */
#include "features/score/services/score_source_worker.h"

#include "core/concurrency/background.h"
#include "core/harmony/harmony_runtime.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/playback_map.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace reelvane::score {

QFuture<ScoreSource> ScoreSourceWorker::compile(const library::Tune& tune, bool bundled,
                                                bool autoRepair) {
    // The request is built before the task starts, so the worker function reads `input` and not
    // the caller's `tune` reference.
    library::UserAbcCompileRequest request{tune.assetPath(), tune.abc(),   tune.title(),
                                           tune.rhythm(),    tune.meter(), tune.key()};
    request.autoRepair = autoRepair;
    // The library's own tunes: a text stored before its length was limited still plays.
    request.alreadyStored = true;
    return concurrency::runInBackground(
        executor(),
        [bundled](const library::UserAbcCompileRequest& input) -> ScoreSource {
            library::CompiledUserAbc compiled =
                bundled ? library::UserAbcImport::compileBundledDatabase(input)
                        : library::UserAbcImport::compile(input);
            // `compiled` is given up here, so its playback part can be taken out of it. The
            // pointer to const lets several holders share one map that none can change through it.
            return std::make_shared<const nlohmann::ordered_json>(
                std::move(compiled).takePlayback());
        },
        std::move(request));
}

bool ScoreSourceWorker::keepsMap(const nlohmann::ordered_json& map,
                                 const harmony::HarmonyRequest& request) {
    // Both halves must be legacy: the legacy profile with another policy falls through to the test
    // of the map itself.
    if (request.profile() == harmony::HarmonyProfile::legacy &&
        request.policy() == harmony::HarmonyPolicy::legacy151)
        return true;
    // A map without its source ABC is kept under any request. The object test comes first because
    // only an object has keys.
    return !map.is_object() || !map.contains(library::MapKey::sourceAbc);
}

QFuture<ScoreSource> ScoreSourceWorker::harmonize(ScoreSource map,
                                                  const harmony::HarmonyRequest& request) {
    // The null test guards the dereference for `keepsMap`. A null map is not answered here but
    // goes on to the background call.
    if (map && keepsMap(*map, request)) return QtFuture::makeReadyFuture(std::move(map));
    return concurrency::runInBackground(
        executor(),
        [](const ScoreSource& source, const harmony::HarmonyRequest& wanted) {
            return harmony::HarmonyRuntime::apply(source, wanted.profile(), wanted.policy(),
                                                  wanted.legacyProfile());
        },
        std::move(map), request);
}

}  // namespace reelvane::score
