/*
 * Answers the repository interface from plain members: the work is done during the call and the
 * returned future is already finished. Each operation but close first goes through begin, which
 * logs the name and decides whether the call must fail. Only after that are the stored snapshot,
 * the staged payload or the open flag touched, so a refused call leaves them as they were.
 */
#include "core/data/in_memory_reelvane_repository.h"

#include <QFuture>

#include "core/foundation/errors.h"

namespace reelvane::data {
namespace {

QFuture<void> settled(std::exception_ptr error) {
    if (error) return QtFuture::makeExceptionalFuture<void>(error);
    return QtFuture::makeReadyFuture();
}

}  // namespace

// The failure text wins over the open check, so a closed repository with a failure set reports
// that text. The name is logged before both checks, and null means the call may go on.
std::exception_ptr InMemoryReelVaneRepository::begin(const char* name, bool needsOpen) {
    operations_.append(QString::fromLatin1(name));
    if (failure_) return std::make_exception_ptr(StateError(failure_->toStdString()));
    if (needsOpen && !open_) return std::make_exception_ptr(StateError("Repository is not open"));
    return nullptr;
}

QFuture<void> InMemoryReelVaneRepository::open() {
    std::exception_ptr error = begin("open", false);
    if (!error) open_ = true;
    return settled(error);
}

QFuture<RepositorySnapshot> InMemoryReelVaneRepository::load(const VersionLookup&) {
    if (std::exception_ptr error = begin("load", true)) {
        return QtFuture::makeExceptionalFuture<RepositorySnapshot>(error);
    }
    return QtFuture::makeReadyFuture(stored_);
}

QFuture<void> InMemoryReelVaneRepository::replaceAll(const RepositorySnapshot& snapshot) {
    std::exception_ptr error = begin("replaceAll", true);
    if (!error) stored_ = snapshot;
    return settled(error);
}

QFuture<void> InMemoryReelVaneRepository::mergePersonalBackup(
    const RepositorySnapshot& snapshot, const std::function<QFuture<void>()>& restorePreferences) {
    if (std::exception_ptr error = begin("mergePersonalBackup", true)) return settled(error);
    try {
        // Blocks until the restore is done and rethrows the exception its future holds, so a
        // failed restore reaches the catch before the collections or the staged payload change.
        if (restorePreferences) restorePreferences().waitForFinished();
    } catch (...) {
        return settled(std::current_exception());
    }
    auto join = [](auto base, const auto& more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    stored_ = RepositorySnapshot(join(stored_.favorites(), snapshot.favorites()),
                                 join(stored_.savedSets(), snapshot.savedSets()),
                                 join(stored_.savedLists(), snapshot.savedLists()),
                                 join(stored_.profiles(), snapshot.profiles()));
    // The merge uses up the staged payload, so pendingPersonalBackup answers none until another is
    // staged.
    staged_.reset();
    return settled(nullptr);
}

QFuture<std::optional<QString>> InMemoryReelVaneRepository::pendingPersonalBackup() {
    if (std::exception_ptr error = begin("pendingPersonalBackup", true)) {
        return QtFuture::makeExceptionalFuture<std::optional<QString>>(error);
    }
    return QtFuture::makeReadyFuture(staged_);
}

QFuture<void> InMemoryReelVaneRepository::stagePersonalBackup(const QString& payload) {
    std::exception_ptr error = begin("stagePersonalBackup", true);
    if (!error) staged_ = payload;
    return settled(error);
}

QFuture<void> InMemoryReelVaneRepository::clearAccompanimentProfiles() {
    if (std::exception_ptr error = begin("clearAccompanimentProfiles", true)) {
        return settled(error);
    }
    // Sets are rebuilt without their profile link in the same step that drops the profiles, so
    // none names a profile that is gone. Their ids stay, which lets the saved lists carry over
    // untouched.
    std::vector<set_builder::SavedTradSet> sets;
    for (const set_builder::SavedTradSet& saved : stored_.savedSets()) {
        sets.emplace_back(saved.id(), saved.set().copyWith({.clearProfile = true}));
    }
    stored_ = RepositorySnapshot(stored_.favorites(), std::move(sets), stored_.savedLists(), {});
    return settled(nullptr);
}

// Skips begin, so closing succeeds even with a failure text set. The snapshot and the staged
// payload survive for a later open.
QFuture<void> InMemoryReelVaneRepository::close() {
    operations_.append(QStringLiteral("close"));
    open_ = false;
    return QtFuture::makeReadyFuture();
}

}  // namespace reelvane::data
