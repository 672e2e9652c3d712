#include "features/score/services/load_score_document.h"

#include "features/score/services/pc_score_assets.h"

#include <exception>
#include <utility>

namespace reelvane::score {
namespace {

LoadScoreDocument& installed() {
    static LoadScoreDocument load;
    return load;
}

}  // namespace

QFuture<SharedScoreDocument> loadWithSharedAssets(const set_builder::TradSet& set,
                                                  bool autoRepair) {
    // Without an installed service (a program part started without one) the load fails
    // like any other, instead of throwing at the caller.
    try {
        return ScoreDocumentLoader::load(set, autoRepair, PcScoreAssets::shared());
    } catch (...) {
        return QtFuture::makeExceptionalFuture<SharedScoreDocument>(std::current_exception());
    }
}

LoadScoreDocument scoreDocumentLoad() {
    if (installed()) return installed();
    return &loadWithSharedAssets;
}

void setScoreDocumentLoad(LoadScoreDocument load) { installed() = std::move(load); }

ScopedScoreDocumentLoad::ScopedScoreDocumentLoad(LoadScoreDocument load)
    : previous_(installed()) {
    setScoreDocumentLoad(std::move(load));
}

ScopedScoreDocumentLoad::~ScopedScoreDocumentLoad() { setScoreDocumentLoad(std::move(previous_)); }

}  // namespace reelvane::score
