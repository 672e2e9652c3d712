// The one way screens ask for the score document of a set: a replaceable function, so that
// tests and the screen gallery can hand over documents of their own.
#pragma once

#include "features/score/services/score_document_loader.h"

#include <QFuture>

#include <functional>

namespace reelvane::score {

/// Loads the document of `set` (with the automatic repair when `autoRepair`); the future
/// completes on the UI thread, or fails with the load's error.
using LoadScoreDocument =
    std::function<QFuture<SharedScoreDocument>(const set_builder::TradSet& set, bool autoRepair)>;

/// `ScoreDocumentLoader::load` with the program's score source service.
QFuture<SharedScoreDocument> loadWithSharedAssets(const set_builder::TradSet& set,
                                                  bool autoRepair);

/// The loader in force: the one installed, else `loadWithSharedAssets`. UI thread only.
LoadScoreDocument scoreDocumentLoad();
/// Installs `load` in place of the program's loader; null puts the program's back.
void setScoreDocumentLoad(LoadScoreDocument load);

/// Installs a loader for its lifetime and puts the previous one back afterwards.
class ScopedScoreDocumentLoad {
public:
    explicit ScopedScoreDocumentLoad(LoadScoreDocument load);
    ~ScopedScoreDocumentLoad();
    ScopedScoreDocumentLoad(const ScopedScoreDocumentLoad&) = delete;
    ScopedScoreDocumentLoad& operator=(const ScopedScoreDocumentLoad&) = delete;

private:
    LoadScoreDocument previous_;
};

}  // namespace reelvane::score
