#include "features/library/services/packed_json_asset_loader.h"

#include "features/library/data/packed_json_asset.h"

namespace reelvane::library {

QFuture<json::Json> loadPackedJsonAsset(const AssetBytesSource& source,
                                        concurrency::Executor& executor, const QString& key) {
    return loadPackedAsset<json::Json>(source, executor, key, &PackedJsonAsset::decode);
}

}  // namespace reelvane::library
