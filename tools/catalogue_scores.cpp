/*
 * Compiles the tunes of a built catalogue database in parallel and returns their packed playback
 * maps under their archive keys. Workers take tune indexes from a shared counter and put each
 * result in the slot of the same index. Once they have all joined, the slots are collected in
 * database order, so timing between threads does not affect the output.
 */
#include "catalogue_scores.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

#include "core/foundation/json.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "features/score/data/score_source.h"

namespace reelvane::tools {

std::vector<std::pair<QString, QByteArray>> CatalogueScores::files(const QString& databasePath,
                                                                   int threads) {
    const std::vector<library::Tune> tunes = library::TuneCatalogDatabase::readTunes(databasePath);
    // Sized before the threads start and not resized, so workers can fill different slots without
    // a lock. An empty slot means the tune did not compile.
    std::vector<std::optional<QByteArray>> packed(tunes.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each index to one worker; a worker stops at its first index
        // past the end.
        for (std::size_t i = next++; i < tunes.size(); i = next++) {
            const library::Tune& t = tunes[i];
            try {
                library::CompiledUserAbc compiled = library::UserAbcImport::compileBundledDatabase(
                    {t.assetPath(), t.abc(), t.title(), t.rhythm(), t.meter(), t.key()});
                packed[i] = library::PackedJsonAsset::gzip(
                    json::dumpCompact(std::move(compiled).takePlayback()));
            } catch (const std::exception&) {
                // The catalogue keeps only versions that compile; any other has no map.
            }
        }
    };
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread works too: 4 threads means three workers, and 0 or
    // less means none.
    for (int i = 1; i < std::max(1, threads); ++i) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();

    std::vector<std::pair<QString, QByteArray>> result;
    result.reserve(tunes.size());
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        const std::optional<QString> key = score::precompiledScoreKey(tunes[i].assetPath());
        // A tune without an archive key is dropped here, even if it compiled.
        if (packed[i] && key) result.emplace_back(*key, std::move(*packed[i]));
    }
    return result;
}

}  // namespace reelvane::tools
