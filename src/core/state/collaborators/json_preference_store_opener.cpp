#include "core/state/collaborators/json_preference_store_opener.h"

#include "core/concurrency/background.h"
#include "core/config/json_preference_store.h"

namespace reelvane::state {

QFuture<std::shared_ptr<config::PreferenceStore>> JsonPreferenceStoreOpener::open() {
    // The file holds the user's imported tunes too and grows to megabytes: it is read and
    // checked on a worker (a damaged one set aside by the store itself), never on the UI
    // thread. Every request answers the one opening; after a failed one, the next tries again.
    if (opening_ && opening_->isFinished() && opening_->isCanceled()) opening_.reset();
    if (!opening_) {
        opening_ = concurrency::runInBackground(
            executor_ != nullptr ? *executor_ : concurrency::threadPoolExecutor(),
            [](const QString& path) -> std::shared_ptr<config::PreferenceStore> {
                return std::make_shared<config::JsonPreferenceStore>(path);
            },
            filePath_);
    }
    return *opening_;
}

}  // namespace reelvane::state
