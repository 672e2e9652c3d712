// The program's preference store file behind the start-up load's store opener.
#pragma once

#include <QString>

#include "core/state/collaborators/startup_sources.h"

namespace reelvane::state {

/// Opens one `JsonPreferenceStore` on its file at the first request and answers that same
/// store every time after.
class JsonPreferenceStoreOpener : public PreferenceStoreOpener {
public:
    /// `filePath`: the store's file ("reelvane_preferences.json" in the application-support
    /// folder in the program).
    explicit JsonPreferenceStoreOpener(QString filePath) : filePath_(std::move(filePath)) {}

    QFuture<std::shared_ptr<config::PreferenceStore>> open() override;

private:
    QString filePath_;
    std::shared_ptr<config::PreferenceStore> store_;
};

}  // namespace reelvane::state
