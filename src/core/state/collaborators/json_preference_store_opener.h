// The program's preference store file behind the start-up load's store opener.
#pragma once

#include <QFuture>
#include <QString>

#include <optional>

#include "core/state/collaborators/startup_sources.h"

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::state {

/// Opens one `JsonPreferenceStore` on its file at the first request, on a worker, and answers
/// that same store every time after.
class JsonPreferenceStoreOpener : public PreferenceStoreOpener {
public:
    /// `filePath`: the store's file ("reelvane_preferences.json" in the application-support
    /// folder in the program). `executor`: where the file is read; null for the program's
    /// thread pool.
    explicit JsonPreferenceStoreOpener(QString filePath, concurrency::Executor* executor = nullptr)
        : filePath_(std::move(filePath)), executor_(executor) {}

    QFuture<std::shared_ptr<config::PreferenceStore>> open() override;

private:
    QString filePath_;
    concurrency::Executor* executor_;
    std::optional<QFuture<std::shared_ptr<config::PreferenceStore>>> opening_;
};

}  // namespace reelvane::state
