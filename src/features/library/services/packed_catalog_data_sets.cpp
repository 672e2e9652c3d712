/*
 * Maps each lookup onto one of five `LazyPackedAsset` objects: the constructor pairs an asset key
 * with a decoder, and a lookup hands `use` a small reader that runs over the decoded value.
 * Recordings, publishers and sets stay as parsed JSON, which their types search on each call;
 * covers and reference links are converted once into types of their own. Arguments move into the
 * readers, because a reader may run after the lookup has returned. Where input is tested first,
 * the test stands before `use`, since calling `use` is what starts a load.
 */
#include "features/library/services/packed_catalog_data_sets.h"

#include <nlohmann/json.hpp>

#include "features/library/data/catalogue/packed_data_set.h"
#include "features/library/services/lazy_packed_asset.h"

namespace reelvane::library {
namespace {

using Json = nlohmann::json;

// Each data set gets its own copy of `source`, but keeps only the address of the executor.
template <class T>
std::unique_ptr<LazyPackedAsset<T>> lazy(const AssetBytesSource& source,
                                         concurrency::Executor& executor, const char* key,
                                         std::function<T(const QByteArray&)> decode) {
    return std::make_unique<LazyPackedAsset<T>>(source, executor, QString::fromLatin1(key),
                                                std::move(decode));
}

std::function<Json(const QByteArray&)> plainDecode() { return &PackedDataSet::decode; }

// Parses and converts within the load, so the JSON is dropped once `T::fromJson` returns. An
// exception from either step becomes the data set's lasting error.
template <class T>
std::function<T(const QByteArray&)> filteredDecode() {
    return [](const QByteArray& bytes) { return T::fromJson(PackedDataSet::decode(bytes)); };
}

template <class R>
QFuture<R> ready(R value) {
    return QtFuture::makeReadyFuture(std::move(value));
}

}  // namespace

// Reads nothing yet: the decoders are only stored here and run after the first `use`.
PackedCatalogDataSets::PackedCatalogDataSets(AssetBytesSource source,
                                             concurrency::Executor& executor)
    : recordings_(lazy<Json>(source, executor, TheSessionRecording::assetKey, plainDecode())),
      covers_(lazy<BundledAlbumCovers>(source, executor, BundledAlbumCovers::assetKey,
                                       filteredDecode<BundledAlbumCovers>())),
      publishers_(lazy<Json>(source, executor, TheSessionPublisher::assetKey, plainDecode())),
      sets_(lazy<Json>(source, executor, TheSessionCatalogSet::assetKey, plainDecode())),
      lqReferenceLinks_(lazy<LqReferenceLinks>(source, executor, LqReferenceLinks::assetKey,
                                               filteredDecode<LqReferenceLinks>())) {}

// Defined here because the header only forward-declares `LazyPackedAsset`, and `unique_ptr` needs
// the complete type to delete it.
PackedCatalogDataSets::~PackedCatalogDataSets() = default;

QFuture<std::vector<TheSessionRecording>> PackedCatalogDataSets::lookupRecordings(
    std::vector<QString> tuneIds) {
    using Result = std::vector<TheSessionRecording>;
    if (tuneIds.empty()) return ready(Result{});
    // The result type is spelled out because `use` takes a `std::function`, from which it cannot
    // be deduced when a lambda is passed.
    return recordings_->use<Result>([ids = std::move(tuneIds)](const Json& data) {
        return TheSessionRecording::lookup(data, ids);
    });
}

QFuture<std::vector<TheSessionAlbumTune>> PackedCatalogDataSets::recordingContents(
    TheSessionRecording album) {
    // Shares the data set with `lookupRecordings`, so whichever of the two runs first pays for the
    // load. The album is held by value until the reader has run.
    return recordings_->use<std::vector<TheSessionAlbumTune>>(
        [album = std::move(album)](const Json& data) { return album.contents(data); });
}

QFuture<std::optional<QString>> PackedCatalogDataSets::albumCoverAssetFor(QString albumId) {
    // A failed load reaches the caller as a failed future, not as "none", so the two cases stay
    // distinguishable.
    return covers_->use<std::optional<QString>>(
        [id = std::move(albumId)](const BundledAlbumCovers& covers) {
            return covers.assetFor(id);
        });
}

QFuture<std::optional<TheSessionPublisher>> PackedCatalogDataSets::lookupPublisher(QString tuneId) {
    using Result = std::optional<TheSessionPublisher>;
    if (!TheSessionPublisher::isSourceId(tuneId)) return ready(Result{});
    return publishers_->use<Result>([id = std::move(tuneId)](const Json& data) {
        return TheSessionPublisher::lookup(data, id);
    });
}

QFuture<std::optional<TheSessionPublisher>> PackedCatalogDataSets::lookupVersionPublisher(
    QString settingId) {
    using Result = std::optional<TheSessionPublisher>;
    // The same test as for tune ids, so it cannot tell a setting id from a tune id; the caller
    // must pick the matching method.
    if (!TheSessionPublisher::isSourceId(settingId)) return ready(Result{});
    return publishers_->use<Result>([id = std::move(settingId)](const Json& data) {
        return TheSessionPublisher::lookupVersion(data, id);
    });
}

QFuture<std::vector<TheSessionCatalogSet>> PackedCatalogDataSets::lookupCatalogSets(
    std::vector<QString> tuneIds) {
    using Result = std::vector<TheSessionCatalogSet>;
    if (tuneIds.empty()) return ready(Result{});
    return sets_->use<Result>([ids = std::move(tuneIds)](const Json& data) {
        return TheSessionCatalogSet::lookup(data, ids);
    });
}

QFuture<std::vector<TheSessionCatalogSet>> PackedCatalogDataSets::findCatalogSetById(
    QString query) {
    using Result = std::vector<TheSessionCatalogSet>;
    // Serves only as a test; the whole query, not the extracted id, goes on to `findBySetId`.
    if (!TheSessionCatalogSet::setIdFromQuery(query)) return ready(Result{});
    return sets_->use<Result>([query = std::move(query)](const Json& data) {
        return TheSessionCatalogSet::findBySetId(data, query);
    });
}

QFuture<std::vector<LqReferenceLink>> PackedCatalogDataSets::lookupLqReferenceLinks(
    std::vector<QString> tuneIds) {
    return lqReferenceLinks_->use<std::vector<LqReferenceLink>>(
        [ids = std::move(tuneIds)](const LqReferenceLinks& links) { return links.lookup(ids); });
}

PackedCatalogDataSets::Started PackedCatalogDataSets::started() const {
    // The values are matched to the members of `Started` by position, and as all are `bool`, a
    // swapped pair would still compile. Each flag is read under its own lock, so this is not one
    // common snapshot.
    return {recordings_->started(), covers_->started(), publishers_->started(), sets_->started(),
            lqReferenceLinks_->started()};
}

}  // namespace reelvane::library
