// The catalogue's look-up data sets, each loaded on its first lookup and kept for the run.
#pragma once

#include <QFuture>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

#include "features/library/data/catalogue/bundled_album_covers.h"
#include "features/library/data/catalogue/lq_reference_links.h"
#include "features/library/data/catalogue/thesession_publisher.h"
#include "features/library/data/catalogue/thesession_recording.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/services/packed_json_asset_loader.h"

namespace reelvane::library {

template <class T>
class LazyPackedAsset;

/// Recordings, album covers, publishers, catalogue sets and Lq reference numbers. Each data set
/// is decompressed and parsed on a worker at its first lookup, at most once per run; the
/// result, a failure included, answers every later lookup of that data set. A lookup that needs
/// no data (no ids, an id or query that cannot name anything) answers without loading.
///
/// Lookups answer on the thread that finished the load or on the caller's thread; continue them
/// on the UI thread with `then(context, …)`. The executor must outlive this object.
class PackedCatalogDataSets {
public:
    PackedCatalogDataSets(AssetBytesSource source, concurrency::Executor& executor);
    ~PackedCatalogDataSets();
    PackedCatalogDataSets(const PackedCatalogDataSets&) = delete;
    PackedCatalogDataSets& operator=(const PackedCatalogDataSets&) = delete;

    /// The albums on which any of the tunes is heard (see `TheSessionRecording::lookup`).
    QFuture<std::vector<TheSessionRecording>> lookupRecordings(std::vector<QString> tuneIds);
    /// The album's tracks in file order.
    QFuture<std::vector<TheSessionAlbumTune>> recordingContents(TheSessionRecording album);

    /// The cover asset of an album, or none.
    QFuture<std::optional<QString>> albumCoverAssetFor(QString albumId);

    /// The publisher of a tune, or none.
    QFuture<std::optional<TheSessionPublisher>> lookupPublisher(QString tuneId);
    /// The publisher of a setting, or none.
    QFuture<std::optional<TheSessionPublisher>> lookupVersionPublisher(QString settingId);

    /// The catalogue sets that contain any of the tunes.
    QFuture<std::vector<TheSessionCatalogSet>> lookupCatalogSets(std::vector<QString> tuneIds);
    /// The catalogue set a set-id query names, or an empty list.
    QFuture<std::vector<TheSessionCatalogSet>> findCatalogSetById(QString query);

    /// The Lq reference numbers of the tunes, each once, ascending.
    QFuture<std::vector<LqReferenceLink>> lookupLqReferenceLinks(std::vector<QString> tuneIds);

    /// Which data sets have started loading, for callers that must not trigger a load.
    struct Started {
        bool recordings, covers, publishers, sets, lqReferenceLinks;
        bool operator==(const Started&) const = default;
    };
    Started started() const;

private:
    std::unique_ptr<LazyPackedAsset<nlohmann::json>> recordings_;
    std::unique_ptr<LazyPackedAsset<BundledAlbumCovers>> covers_;
    std::unique_ptr<LazyPackedAsset<nlohmann::json>> publishers_;
    std::unique_ptr<LazyPackedAsset<nlohmann::json>> sets_;
    std::unique_ptr<LazyPackedAsset<LqReferenceLinks>> lqReferenceLinks_;
};

}  // namespace reelvane::library
