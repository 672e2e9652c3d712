// The practice session on disk: the writer of "practice.workspace.v1", the checkpoint that
// keeps a moving take's position there, and the start-up restore of the session.
#pragma once

#include <QFuture>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace reelvane::concurrency {
class Timer;
}

namespace reelvane::state {

class StateContext;
class PracticeSession;
class SavedCollections;
class LibraryState;
class PreviewState;
struct RestoredWorkspace;
struct WorkspaceReadContext;

/// Writes and restores the practice session of its `PracticeSession`, whose
/// `persistWorkspace` puts `writeWorkspace` on the write chain (the full write runs it last).
/// A write the store refuses fails with "Could not save practice.workspace.v1.", so the chain
/// records it in `saveError` and the previous record stays. No notification. UI thread only.
class PracticeWorkspace {
public:
    /// How long a moving take waits before its position is written.
    static constexpr std::chrono::seconds checkpointDelay{10};

    struct Links {
        StateContext& context;
        PracticeSession& practice;
        const SavedCollections& collections;
        LibraryState& library;
        /// While a preview holds playback, the record keeps the position practice gets back.
        const PreviewState& previews;
    };

    PracticeWorkspace();
    ~PracticeWorkspace();
    PracticeWorkspace(const PracticeWorkspace&) = delete;
    PracticeWorkspace& operator=(const PracticeWorkspace&) = delete;

    void attach(Links links);

    /// Starts the one-shot checkpoint unless one is pending or the queue is empty; its expiry
    /// persists the workspace (`PracticeSession::persistWorkspace`).
    void scheduleWorkspaceCheckpoint();
    /// True while a checkpoint waits to run.
    bool checkpointPending() const;
    /// Cancels a pending checkpoint and persists now.
    QFuture<void> checkpointWorkspace();
    /// Cancels a pending checkpoint without writing (the state is ending).
    void cancelCheckpoint();
    /// Stores the session's record, or removes the key when the queue is empty; nothing
    /// without a preference store, and nothing while the stored record waits for its restore.
    /// Items kept because their saved sets' store was away stay in the record, in their
    /// places, while the session is the one restored. Throws StateError when the store
    /// refuses.
    QFuture<void> writeWorkspace();

    /// The record text of the session as it stands (its queue must not be empty); while a
    /// preview holds playback, with the position practice stood at when it began.
    std::string encodedWorkspace() const;

    /// Restores the session from the record the settings restore kept (once, at start-up),
    /// and rewrites a record of the older form. Items that fail their check are told and the
    /// stored record is kept aside before a write replaces it; while the saved sets' store is
    /// away (the start gave the user database up), an item of a saved set that is not found
    /// is kept, not skipped.
    void restorePracticeWorkspace();

private:
    const Links& links() const;
    WorkspaceReadContext readContext() const;
    void adoptRestoredWorkspace(RestoredWorkspace restored);
    /// True while the session is the one restored with kept items; drops them once it is not.
    bool holdsKeptItems();
    /// `encoded` with the kept items back in their places.
    std::string withKeptItems(const std::string& encoded) const;

    struct KeptItems;
    std::shared_ptr<const Links> links_;
    std::unique_ptr<KeptItems> kept_;
    std::unique_ptr<concurrency::Timer> checkpointTimer_;
};

}  // namespace reelvane::state
