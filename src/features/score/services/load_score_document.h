// The one way screens ask for score documents: the load of a set, its load from a take's
// sources and the signature of what the load reads, as replaceable functions, so that tests and
// the screen gallery can hand over documents of their own.
#pragma once

#include "features/score/services/score_document_loader.h"

#include <QFuture>
#include <QString>

#include <functional>

namespace reelvane::score {

/// Loads the document of `set` (with the automatic repair when `autoRepair`); the future
/// completes on the UI thread, or fails with the load's error.
using LoadScoreDocument =
    std::function<QFuture<SharedScoreDocument>(const set_builder::TradSet& set, bool autoRepair)>;
/// Builds the document of `set` from the sources a take was prepared from.
using LoadPlaybackScoreDocument = std::function<QFuture<SharedScoreDocument>(
    const set_builder::TradSet& set, ScoreSourcesByPath sources)>;
/// The signature of the inputs `LoadScoreDocument` reads for `set`.
using ScoreDocumentSignature =
    std::function<QString(const set_builder::TradSet& set, bool autoRepair)>;

/// The three functions together; an unset one is the program's.
struct ScoreDocumentLoading {
    LoadScoreDocument load = nullptr;
    LoadPlaybackScoreDocument loadFromPlayback = nullptr;
    ScoreDocumentSignature signature = nullptr;
};

/// `ScoreDocumentLoader::load` with the program's score source service.
QFuture<SharedScoreDocument> loadWithSharedAssets(const set_builder::TradSet& set,
                                                  bool autoRepair);
/// `ScoreDocumentLoader::loadFromPlayback` with the program's score source service.
QFuture<SharedScoreDocument> loadFromPlaybackWithSharedAssets(const set_builder::TradSet& set,
                                                              ScoreSourcesByPath sources);
/// `ScoreDocumentLoader::signature` with the program's score source service; without one, with
/// the default harmony request.
QString signatureWithSharedAssets(const set_builder::TradSet& set, bool autoRepair);

/// The loading in force: each function installed, else the program's. UI thread only.
ScoreDocumentLoading scoreDocumentLoading();
/// Its load.
LoadScoreDocument scoreDocumentLoad();
/// Installs `loading` in place of the program's; its unset functions stay the program's.
void setScoreDocumentLoading(ScoreDocumentLoading loading);
/// Installs `load` alone; null puts the program's loading back.
void setScoreDocumentLoad(LoadScoreDocument load);

/// Installs a loading for its lifetime and puts the previous one back afterwards.
class ScopedScoreDocumentLoad {
public:
    explicit ScopedScoreDocumentLoad(LoadScoreDocument load);
    explicit ScopedScoreDocumentLoad(ScoreDocumentLoading loading);
    ~ScopedScoreDocumentLoad();
    ScopedScoreDocumentLoad(const ScopedScoreDocumentLoad&) = delete;
    ScopedScoreDocumentLoad& operator=(const ScopedScoreDocumentLoad&) = delete;

private:
    ScoreDocumentLoading previous_;
};

}  // namespace reelvane::score
