/*
 * Holds the program-wide set of functions that load score documents and compute their signatures,
 * and lets callers replace them. Readers go through scoreDocumentLoading, which fills whatever was
 * not replaced with versions that use the shared assets. Replacements go through
 * setScoreDocumentLoading, directly or for the life of a ScopedScoreDocumentLoad.
 */
#include "features/score/services/load_score_document.h"

#include "features/score/services/pc_score_assets.h"
#include "features/set_builder/domain/trad_set.h"

#include <exception>
#include <utility>

namespace reelvane::score {
namespace {

ScoreDocumentLoading& installed() {
    // Built on first use, so it exists even when another static object asks for it during
    // start-up.
    static ScoreDocumentLoading loading;
    return loading;
}

}  // namespace

// Without an installed service (a program part started without one) a load fails like any
// other, instead of throwing at the caller.
QFuture<SharedScoreDocument> loadWithSharedAssets(const set_builder::TradSet& set,
                                                  bool autoRepair) {
    try {
        return ScoreDocumentLoader::load(set, autoRepair, PcScoreAssets::shared());
    } catch (...) {
        return QtFuture::makeExceptionalFuture<SharedScoreDocument>(std::current_exception());
    }
}

QFuture<SharedScoreDocument> loadFromPlaybackWithSharedAssets(const set_builder::TradSet& set,
                                                              ScoreSourcesByPath sources) {
    try {
        return ScoreDocumentLoader::loadFromPlayback(set, std::move(sources),
                                                     PcScoreAssets::shared());
    } catch (...) {
        return QtFuture::makeExceptionalFuture<SharedScoreDocument>(std::current_exception());
    }
}

QString signatureWithSharedAssets(const set_builder::TradSet& set, bool autoRepair) {
    // A plain string cannot carry a failure as the futures above do, so a standard exception leads
    // to a signature made from the set's legacy harmony request.
    try {
        return ScoreDocumentLoader::signature(set, autoRepair, PcScoreAssets::shared());
    } catch (const std::exception&) {
        return ScoreDocumentLoader::signature(
            set, autoRepair, set.harmonyRequest(harmony::HarmonyProfile::legacy));
    }
}

ScoreDocumentLoading scoreDocumentLoading() {
    // Works on a copy, so the defaults are not stored and an installed set may replace just one
    // function.
    ScoreDocumentLoading loading = installed();
    if (!loading.load) loading.load = &loadWithSharedAssets;
    if (!loading.loadFromPlayback) loading.loadFromPlayback = &loadFromPlaybackWithSharedAssets;
    if (!loading.signature) loading.signature = &signatureWithSharedAssets;
    return loading;
}

LoadScoreDocument scoreDocumentLoad() { return scoreDocumentLoading().load; }

void setScoreDocumentLoading(ScoreDocumentLoading loading) { installed() = std::move(loading); }

void setScoreDocumentLoad(LoadScoreDocument load) {
    // Also clears the other two functions, which then go back to their defaults.
    setScoreDocumentLoading(ScoreDocumentLoading{.load = std::move(load)});
}

ScopedScoreDocumentLoad::ScopedScoreDocumentLoad(LoadScoreDocument load)
    : ScopedScoreDocumentLoad(ScoreDocumentLoading{.load = std::move(load)}) {}

ScopedScoreDocumentLoad::ScopedScoreDocumentLoad(ScoreDocumentLoading loading)
    : previous_(installed()) {
    // `previous_` has already copied the old set. Nested scopes must end in reverse order to
    // restore it correctly.
    setScoreDocumentLoading(std::move(loading));
}

ScopedScoreDocumentLoad::~ScopedScoreDocumentLoad() {
    setScoreDocumentLoading(std::move(previous_));
}

}  // namespace reelvane::score
