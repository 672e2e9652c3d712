// The score document loads a page starts, as replaceable functions.
#pragma once

#include "features/score/data/score_source.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::score {

class ScoreDocument;

/// How a page builds score documents: from the score source service, from a take's sources,
/// and the signature of the inputs `load` reads. Tests put their own functions in.
struct ScoreDocumentLoading {
    using Document = std::shared_ptr<const ScoreDocument>;

    std::function<QFuture<Document>(const set_builder::TradSet& set, bool autoRepair)> load;
    std::function<QFuture<Document>(const set_builder::TradSet& set, ScoreSourcesByPath sources)>
        loadFromPlayback;
    std::function<QString(const set_builder::TradSet& set, bool autoRepair)> signature;

    /// `ScoreDocumentLoader` over the program's `PcScoreAssets::shared()`, looked up at each
    /// call. Without an installed service a load fails with its error and the signature uses
    /// the default harmony request.
    static ScoreDocumentLoading shared();
};

}  // namespace reelvane::score
