/*
 * Thin adapters over `loadPackedAsset`: one turns an asset bundle into a byte source, the other
 * fixes the decoder to `PackedJsonAsset::decode`.
 */
#include "features/library/services/packed_json_asset_loader.h"

#include "core/platform/asset_bundle.h"
#include "features/library/data/catalogue/packed_json_asset.h"

namespace reelvane::library {

// Copies of the returned source all refer to the same bundle.
AssetBytesSource assetBytesOf(platform::AssetBundle& bundle) {
    return [&bundle](const QString& key) { return bundle.load(key); };
}

QFuture<json::Json> loadPackedJsonAsset(const AssetBytesSource& source,
                                        concurrency::Executor& executor, const QString& key) {
    return loadPackedAsset<json::Json>(source, executor, key, &PackedJsonAsset::decode);
}

}  // namespace reelvane::library
