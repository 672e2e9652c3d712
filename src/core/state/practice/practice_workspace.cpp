#include "core/state/practice/practice_workspace.h"

#include <algorithm>
#include <utility>

#include "core/concurrency/timer_source.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/practice_workspace_record.h"
#include "core/state/practice/preview_state.h"
#include "core/state/state_context.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

WorkspaceSession sessionOf(const PracticeSession& practice, const PreviewState& previews) {
    WorkspaceSession session{.name = practice.practiceName,
                             .kind = practice.practiceKind,
                             .sourceListId = practice.practiceSourceListId,
                             .index = practice.practiceIndex,
                             .queue = practice.practiceQueue,
                             .sourceIds = practice.practiceSourceIds,
                             .positionQuarter = practice.practicePositionQuarter,
                             .resumeProgress = practice.practiceResumeProgress};
    // Not the preview's own take: where practice resumes once the preview gives it back.
    if (const std::optional<PreviewState::PracticeReturn> back = previews.practiceReturn()) {
        session.positionQuarter = back->quarter;
        session.resumeProgress = back->progress;
    }
    return session;
}

}  // namespace

PracticeWorkspace::PracticeWorkspace() = default;

PracticeWorkspace::~PracticeWorkspace() = default;

void PracticeWorkspace::attach(Links links) {
    links_ = std::make_shared<const Links>(std::move(links));
}

const PracticeWorkspace::Links& PracticeWorkspace::links() const {
    if (!links_) throw StateError("The practice workspace is not attached.");
    return *links_;
}

void PracticeWorkspace::scheduleWorkspaceCheckpoint() {
    if (checkpointPending() || links().practice.practiceQueue.empty()) return;
    // A fired timer is only replaced here, never destroyed from inside its own callback.
    checkpointTimer_ = links().context.timers().startSingleShot(
        checkpointDelay, [this] { links().practice.persistWorkspace(); });
}

bool PracticeWorkspace::checkpointPending() const {
    return checkpointTimer_ && checkpointTimer_->isActive();
}

QFuture<void> PracticeWorkspace::checkpointWorkspace() {
    cancelCheckpoint();
    return links().practice.persistWorkspace();
}

void PracticeWorkspace::cancelCheckpoint() {
    if (checkpointTimer_) checkpointTimer_->stop();
}

QFuture<void> PracticeWorkspace::writeWorkspace() {
    const Links& l = links();
    config::PreferenceStore* store = l.context.preferences();
    if (store == nullptr) return QtFuture::makeReadyFuture();
    const QString key = QString::fromLatin1(keys::practiceWorkspace);
    // The record is made here; the file is written on the write thread, and a refusal fails
    // the write as before.
    if (l.practice.practiceQueue.empty()) {
        if (!store->contains(key)) return QtFuture::makeReadyFuture();
        return l.context.commitPreferences({{key, std::nullopt}});
    }
    return l.context.commitPreferences({{key, QString::fromStdString(encodedWorkspace())}});
}

std::string PracticeWorkspace::encodedWorkspace() const {
    return encodeWorkspace(sessionOf(links().practice, links().previews),
                           savedSetLookup(links().collections.savedSets));
}

WorkspaceReadContext PracticeWorkspace::readContext() const {
    const Links& l = links();
    LibraryState& library = l.library;
    StateContext& context = l.context;
    return WorkspaceReadContext{
        .resolveTune = [&library](const QString& path, int index,
                                  const QString& reference) {
            return library.resolveTune(path, index, reference);
        },
        .savedSet = savedSetLookup(l.collections.savedSets),
        .warn = [&context](const QString& warning) { context.warn(warning); },
    };
}

void PracticeWorkspace::restorePracticeWorkspace() {
    std::shared_ptr<const nlohmann::ordered_json> pending =
        std::exchange(links().practice.pendingWorkspace, nullptr);
    if (!pending) return;
    if (isLegacyWorkspace(*pending)) {
        restoreLegacyWorkspace(*pending);
    } else {
        restoreLightweightWorkspace(*pending);
    }
}

void PracticeWorkspace::restoreLegacyWorkspace(const nlohmann::ordered_json& record) {
    std::optional<RestoredWorkspace> restored = decodeLegacyWorkspace(record, readContext());
    if (!restored) return;
    adoptRestoredWorkspace(std::move(*restored));
    // Written again in the current form.
    if (!links().practice.practiceQueue.empty()) links().practice.persistWorkspace();
}

void PracticeWorkspace::restoreLightweightWorkspace(const nlohmann::ordered_json& record) {
    std::optional<RestoredWorkspace> restored = decodeCurrentWorkspace(record, readContext());
    if (restored) adoptRestoredWorkspace(std::move(*restored));
}

void PracticeWorkspace::adoptRestoredWorkspace(RestoredWorkspace restored) {
    PracticeSession& practice = links().practice;
    practice.practiceQueue = std::move(restored.queue);
    practice.practiceSourceIds = std::move(restored.sourceIds);
    practice.practiceSourceListId = std::move(restored.sourceListId);
    practice.practiceIndex = restored.index;
    practice.practiceName =
        restored.name.value_or(PracticeSession::defaultPracticeName.toString());
    practice.practiceSet = practice.practiceQueue.at(std::size_t(restored.index));
    practice.practicePositionQuarter = std::max(0.0, restored.positionQuarter);
    const double position = practice.practicePositionQuarter;
    practice.practiceResumeQuarter = position > 0.0 ? std::optional(position) : std::nullopt;
    const std::optional<double> progress = restored.resumeProgress;
    practice.practiceResumeProgress =
        !practice.practiceResumeQuarter && progress && *progress > 0.0 && *progress < 1.0
            ? progress
            : std::nullopt;
    practice.practiceKind = restored.kind.value_or(
        inferPracticeKind(practice.practiceQueue, practice.practiceSourceIds,
                          practice.practiceName, practice.practiceSet));
}

}  // namespace reelvane::state
