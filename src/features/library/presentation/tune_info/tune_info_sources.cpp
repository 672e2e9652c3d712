/*
 * Finds an album's cover image in two asynchronous steps joined by one promise. The data sets
 * first map the album id to an asset path, then the asset bundle loads that path's bytes and a
 * pool worker decodes them. Failures caught along the way become an empty optional, so a caller
 * sees no cover rather than an exception.
 */
#include "features/library/presentation/tune_info/tune_info_sources.h"

#include "core/concurrency/background_pool.h"
#include "core/platform/asset_bundle.h"
#include "core/state/app_state.h"
#include "features/library/services/packed_catalog_data_sets.h"

#include <QPromise>

#include <memory>

namespace reelvane::library {

TuneInfoSources tuneInfoSourcesOf(state::AppState& state) {
    return {.dataSets = &state.library().catalogDataSets(), .assets = state.assets()};
}

QFuture<std::optional<QImage>> loadAlbumCover(const TuneInfoSources& sources,
                                              const QString& albumId) {
    using Cover = std::optional<QImage>;
    // QPromise can be moved but not copied, so sharing it lets both continuations hold the same
    // one and keeps it alive until an answer arrives.
    auto promise = std::make_shared<QPromise<Cover>>();
    promise->start();
    QFuture<Cover> result = promise->future();
    const auto answer = [promise](Cover cover) {
        promise->addResult(std::move(cover));
        promise->finish();
    };
    if (sources.dataSets == nullptr || sources.assets == nullptr) {
        answer(std::nullopt);
        return result;
    }
    // Copied out because `sources` is a reference that may be gone when the lookup finishes; the
    // bundle itself must still exist then.
    platform::AssetBundle* assets = sources.assets;
    // The continuation takes the future, not its value, so a stored exception reaches the `try`
    // below.
    sources.dataSets->albumCoverAssetFor(albumId).then(
        QtFuture::Launch::Sync, [answer, assets](QFuture<std::optional<QString>> found) {
            std::optional<QString> path;
            try {
                path = found.result();
            } catch (...) {
                path.reset();  // a failed lookup is no cover
            }
            if (!path) {
                answer(std::nullopt);
                return;
            }
            QFuture<QByteArray> bytes;
            try {
                bytes = assets->load(*path);
            } catch (...) {
                answer(std::nullopt);
                return;
            }
            bytes.then(concurrency::backgroundPool(), [answer](QFuture<QByteArray> read) {
                QByteArray data;
                try {
                    data = read.result();
                } catch (...) {
                    answer(std::nullopt);
                    return;
                }
                // Bytes that cannot be decoded give a null image.
                QImage image = QImage::fromData(data);
                answer(image.isNull() ? Cover() : Cover(std::move(image)));
            });
        });
    return result;
}

}  // namespace reelvane::library
