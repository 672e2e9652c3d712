// Builds the score document of a set from one playback map per entry, joining repeats and
// tunes as the performance joins them.
#pragma once

#include "features/score/data/score_source.h"

#include <QFuture>
#include <QString>

#include <memory>

namespace reelvane::harmony {
class HarmonyRequest;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::score {

class PcScoreAssets;
class ScoreDocument;

using SharedScoreDocument = std::shared_ptr<const ScoreDocument>;

class ScoreDocumentLoader {
public:
    ScoreDocumentLoader() = delete;

    /// How a tune's pickup after the tune before it is laid out.
    enum class Pickups {
        /// As the performance joins the tunes: a pickup it leaves out (after a full last bar,
        /// or one too long for the silence after a short one) is cut from the document.
        asPlayed,
        /// Every tune opens with its own pickup, as its own score shows it (the ensemble score
        /// PDF, whose notes are placed by each tune's own quarters).
        kept,
    };

    /// The document of a set with the maps of the score source service, asked for one entry
    /// after another (two entries of one tune share its map). Call on the service's thread;
    /// the continuations run where the service completes its loads. A failed load fails it.
    static QFuture<SharedScoreDocument> load(const set_builder::TradSet& set, bool autoRepair,
                                             PcScoreAssets& assets);

    /// The document of a set from the playback controller's sources of a take, each enriched
    /// with notation data first.
    static QFuture<SharedScoreDocument> loadFromPlayback(const set_builder::TradSet& set,
                                                         ScoreSourcesByPath sources,
                                                         PcScoreAssets& assets);

    /// The document built at once from the maps by asset path, its tempo map primed.
    /// StateError "找不到“<title>”的谱面" for an entry whose map is missing; TypeError for
    /// a map without a numeric "duration", an "events" list, or an event field of the wrong
    /// kind (every event needs an integer "measure_number").
    static SharedScoreDocument fromPcSources(const set_builder::TradSet& set,
                                             const ScoreSourcesByPath& maps,
                                             Pickups pickups = Pickups::asPlayed);

    /// A text that changes whenever `load` could build another document: the harmony request
    /// and repair flag, then every entry's tune id, repeats, numbered basis, playback map
    /// reference and transposition, and an imported score's ABC hash.
    static QString signature(const set_builder::TradSet& set, bool autoRepair,
                             PcScoreAssets& assets);
    static QString signature(const set_builder::TradSet& set, bool autoRepair,
                             const harmony::HarmonyRequest& request);
};

}  // namespace reelvane::score
