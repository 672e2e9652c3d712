// A user database kept in memory, for tests and for callers that need no file.
#pragma once

#include <QStringList>

#include "core/data/reelvane_repository.h"

namespace reelvane::data {

/// Keeps one snapshot and the staged payload in memory. It can be told to fail: while a
/// failure text is set, every operation but `close` fails with StateError of that text and
/// changes nothing. Records the operations it ran, in order, for checks of ordering.
class InMemoryReelVaneRepository : public ReelVaneRepository {
public:
    QFuture<void> open() override;
    bool isOpen() const override { return open_; }
    QFuture<RepositorySnapshot> load(const VersionLookup& versionLookup) override;
    QFuture<void> replaceAll(const RepositorySnapshot& snapshot) override;
    QFuture<void> mergePersonalBackup(
        const RepositorySnapshot& snapshot,
        const std::function<QFuture<void>()>& restorePreferences) override;
    QFuture<std::optional<QString>> pendingPersonalBackup() override;
    QFuture<void> stagePersonalBackup(const QString& payload) override;
    QFuture<void> clearAccompanimentProfiles() override;
    QFuture<void> close() override;

    /// While set, operations fail with this text; none lets them succeed again.
    void setFailure(std::optional<QString> message) { failure_ = std::move(message); }
    const RepositorySnapshot& stored() const { return stored_; }
    void setStored(RepositorySnapshot snapshot) { stored_ = std::move(snapshot); }
    /// Names of the operations run ("open", "load", "replaceAll", …), failed ones included.
    const QStringList& operations() const { return operations_; }

private:
    /// Records `name` and answers the error that the call must fail with, if any.
    std::exception_ptr begin(const char* name, bool needsOpen);

    RepositorySnapshot stored_;
    std::optional<QString> staged_;
    std::optional<QString> failure_;
    QStringList operations_;
    bool open_ = false;
};

}  // namespace reelvane::data
