// Beam groups of catalogue tunes from the notation database: unpacked once from the resource
// archive into the databases folder, looked up per tune, checked against the map's ABC text and
// written into the events of every measure it recognises.
#pragma once

#include "core/concurrency/shared_completion.h"
#include "features/score/data/score_source.h"

#include <QFuture>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::score {

class NotationDatabase;

namespace detail {

/// The signature of the measure formed by events [first, end) of `events`: per event the
/// nearest integer to 1,000,000 × "duration_quarter", ":", and its pitches joined by ","
/// (octave × 7 + the step's place in "CDEFGAB" − 28; nothing for a rest); events joined by ";".
/// None when an event's pitches cannot be written so.
std::optional<std::string> measureSignature(const nlohmann::ordered_json& events, std::size_t first,
                                            std::size_t end);

/// Unpacks the packed database to `path` and answers the path; the file appears only whole.
/// Raises StateError "Cannot write the notation database …" when it cannot be written.
QString writeNotationDatabase(const QString& path, const QByteArray& packed);

}  // namespace detail

/// Enriches catalogue maps with the beam groups of the notation database. Lives on the UI
/// thread; unpacking, queries, checks and decoding run through the executor.
class NotationSemantics {
public:
    /// The packed database in the resource archive.
    static constexpr const char* assetKey = "assets/library/notation_abcjs_r1.db.gz";
    /// The renderer the stored beaming was worked out with, as enriched maps name it.
    static constexpr const char* rendererName = "abcjs";
    /// The schema of an enriched map.
    static constexpr int enrichedSchema = 4;

    /// `assets` and `executor` must outlive this object.
    NotationSemantics(platform::AssetBundle& assets, concurrency::Executor& executor,
                      QString databasesFolder);
    virtual ~NotationSemantics();
    NotationSemantics(const NotationSemantics&) = delete;
    NotationSemantics& operator=(const NotationSemantics&) = delete;

    /// The unpacked database's file in a databases folder.
    static QString databasePath(const QString& databasesFolder);

    /// The map with the beam groups of the database row of `asset` when the asset is a
    /// "library-db/" path, the row's source hash is the SHA-256 of the map's "source_abc" and
    /// some measure is recognised; else the map itself. Never fails.
    virtual QFuture<ScoreSource> enrich(const QString& asset, ScoreSource map);

    /// The map with "bg" set in every event of each measure whose signature `bars` lists with
    /// one value per event, "schema" 4 and the "notation" record; the map itself (the same
    /// pointer) when no measure is recognised. Events are copied, never changed in place.
    static ScoreSource apply(const ScoreSource& map, const nlohmann::json& bars);

    /// The opened database, unpacked first when its file is missing. Opened once per object:
    /// the result, also a failure, is kept.
    QFuture<std::shared_ptr<NotationDatabase>> open();

private:
    QFuture<std::shared_ptr<NotationDatabase>> unpackAndOpen();

    platform::AssetBundle* assets_;
    concurrency::Executor* executor_;
    QString folder_;
    std::optional<concurrency::SharedCompletion<std::shared_ptr<NotationDatabase>>> opened_;
};

}  // namespace reelvane::score
