// The program's score document loads.
#include "features/score/services/score_document_loading.h"

#include "features/score/domain/score_document.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/trad_set.h"

#include <exception>

namespace reelvane::score {

// None of the three functions captures anything, so the returned struct holds no reference to a
// service or a set and may be copied and kept.
ScoreDocumentLoading ScoreDocumentLoading::shared() {
    ScoreDocumentLoading loading;
    loading.load = [](const set_builder::TradSet& set, bool autoRepair) -> QFuture<Document> {
        // An exception thrown before a future exists, for example by the lookup of the shared
        // assets, comes back as a failed future. The caller then handles one kind of failure, in
        // its continuation.
        try {
            return ScoreDocumentLoader::load(set, autoRepair, PcScoreAssets::shared());
        } catch (...) {
            return QtFuture::makeExceptionalFuture<Document>(std::current_exception());
        }
    };
    loading.loadFromPlayback = [](const set_builder::TradSet& set,
                                  ScoreSourcesByPath sources) -> QFuture<Document> {
        try {
            return ScoreDocumentLoader::loadFromPlayback(set, std::move(sources),
                                                         PcScoreAssets::shared());
        } catch (...) {
            return QtFuture::makeExceptionalFuture<Document>(std::current_exception());
        }
    };
    loading.signature = [](const set_builder::TradSet& set, bool autoRepair) {
        // The try block covers both the lookup and the signature itself, so a standard exception
        // from either leads to the fallback.
        try {
            return ScoreDocumentLoader::signature(set, autoRepair, PcScoreAssets::shared());
        } catch (const std::exception&) {
            // This overload takes a harmony request instead of the assets. The set derives that
            // request with the legacy profile, so no service is needed here.
            return ScoreDocumentLoader::signature(
                set, autoRepair, set.harmonyRequest(harmony::HarmonyProfile::legacy));
        }
    };
    return loading;
}

}  // namespace reelvane::score
