#include "core/state/collaborators/json_preference_store_opener.h"

#include "core/config/json_preference_store.h"

namespace reelvane::state {

QFuture<std::shared_ptr<config::PreferenceStore>> JsonPreferenceStoreOpener::open() {
    // The file is small and read once; a damaged one is set aside by the store itself.
    if (!store_) store_ = std::make_shared<config::JsonPreferenceStore>(filePath_);
    return QtFuture::makeReadyFuture(store_);
}

}  // namespace reelvane::state
