#include "core/state/practice/practice_workspace.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/concurrency/timer_source.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/practice_workspace_record.h"
#include "core/state/practice/preview_state.h"
#include "core/state/state_context.h"
#include "core/state/stored_records.h"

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

/// The items of the restored record whose saved sets could not be looked up because their
/// store was away, with what the session restored beside them.
struct PracticeWorkspace::KeptItems {
    /// Each kept item with its place in the record's "items".
    std::vector<std::pair<int, nlohmann::ordered_json>> items;
    /// The places and source ids of the sets the session restored, in queue order.
    std::vector<int> positions;
    std::vector<std::optional<QString>> sourceIds;
};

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
    // A record not restored yet is no empty session.
    if (l.practice.pendingWorkspace) return QtFuture::makeReadyFuture();
    const bool keeping = holdsKeptItems();
    // The record is made here; the file is written on the write thread, and a refusal fails
    // the write as before.
    if (l.practice.practiceQueue.empty()) {
        // Nothing restored beside the kept items: the stored record stays as it is.
        if (keeping || !store->contains(key)) return QtFuture::makeReadyFuture();
        return l.context.commitPreferences({{key, std::nullopt}});
    }
    const std::string encoded = encodedWorkspace();
    return l.context.commitPreferences(
        {{key, QString::fromStdString(keeping ? withKeptItems(encoded) : encoded)}});
}

bool PracticeWorkspace::holdsKeptItems() {
    if (!kept_) return false;
    const PracticeSession& practice = links().practice;
    if (practice.practiceSourceIds == kept_->sourceIds &&
        practice.practiceQueue.size() == kept_->positions.size()) {
        return true;
    }
    // Another session replaced the restored one, as it replaces any stored session.
    kept_.reset();
    return false;
}

std::string PracticeWorkspace::withKeptItems(const std::string& encoded) const {
    nlohmann::ordered_json record = json::parse(encoded);
    nlohmann::ordered_json& items = record["items"];
    std::vector<std::pair<int, nlohmann::ordered_json>> placed = kept_->items;
    for (std::size_t i = 0; i < items.size() && i < kept_->positions.size(); ++i) {
        placed.emplace_back(kept_->positions[i], std::move(items[i]));
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const int index = links().practice.practiceIndex;
    const int current = index >= 0 && std::size_t(index) < kept_->positions.size()
                            ? kept_->positions[std::size_t(index)]
                            : 0;
    nlohmann::ordered_json merged = nlohmann::ordered_json::array();
    int mergedIndex = 0;
    for (auto& [position, item] : placed) {
        if (position < current) ++mergedIndex;
        merged.push_back(std::move(item));
    }
    items = std::move(merged);
    record["index"] = mergedIndex;
    return json::dumpCompact(record);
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
    const Links& l = links();
    std::shared_ptr<const nlohmann::ordered_json> pending =
        std::exchange(l.practice.pendingWorkspace, nullptr);
    kept_.reset();
    if (!pending) return;
    const config::PreferenceStore* store = l.context.preferences();
    std::optional<QString> stored =
        store != nullptr ? storedText(*store, keys::practiceWorkspace) : std::nullopt;
    if (!stored) stored = QString::fromStdString(json::dumpCompact(*pending));
    UnreadRecords unread(keys::practiceWorkspace, stored);
    auto kept = std::make_unique<KeptItems>();
    WorkspaceReadContext context = readContext();
    context.unreadable = [&unread] { unread.add(); };
    // The saved sets were read from their copies, because the start gave the user database
    // up: a set not found among them may well be in the database.
    const bool setsAway =
        !l.context.databaseAvailable() && store != nullptr &&
        (store->contains(QString::fromLatin1(keys::sqliteCopiesBaseline)) ||
         l.context.health().saveError.has_value());
    if (setsAway) {
        context.away = [&kept](int position, const nlohmann::ordered_json& item) {
            kept->items.emplace_back(position, item);
        };
    }
    const bool legacy = isLegacyWorkspace(*pending);
    std::optional<RestoredWorkspace> restored = legacy ? decodeLegacyWorkspace(*pending, context)
                                                       : decodeCurrentWorkspace(*pending, context);
    // Kept aside before the rewrite below can replace the record.
    unread.report(l.context);
    if (!kept->items.empty()) {
        if (restored) {
            kept->positions = restored->positions;
            kept->sourceIds = restored->sourceIds;
        }
        kept_ = std::move(kept);
    }
    if (!restored) return;
    adoptRestoredWorkspace(std::move(*restored));
    // The older form is written again in the current one.
    if (legacy && !l.practice.practiceQueue.empty()) l.practice.persistWorkspace();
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
