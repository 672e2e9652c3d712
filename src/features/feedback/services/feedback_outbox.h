// The outbox of feedback: one submission kept on disk from before its first attempt until the
// site has confirmed it, so an interrupted attempt can be sent again unchanged.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

#include "features/feedback/domain/feedback_submission.h"

namespace reelvane::feedback {

/// The outbox's record: no new attempt before `retryAt` (when set).
struct PendingFeedback {
    std::optional<QDateTime> retryAt;
    FeedbackSubmission submission;

    bool operator==(const PendingFeedback&) const = default;
};

class FeedbackOutbox {
public:
    static constexpr const char* kFileName = "feedback-pending-v1.json";
    /// Gives the application-support folder; asked again on every call.
    using FolderLookup = std::function<QString()>;

    /// `folder` null: QStandardPaths' AppDataLocation.
    explicit FeedbackOutbox(FolderLookup folder = {});

    /// Writes the entry to "<file>.tmp" (made anew, flushed to disk) and renames it over the
    /// file, making the folder first; a reader sees the old entry or the new one. Fails with
    /// the file system's error.
    QFuture<void> save(const PendingFeedback& pending) const;
    /// The stored entry; none without a file. An unreadable or invalid file fails the future
    /// (FormatException, TypeError or FeedbackException) and stays as it is.
    QFuture<std::optional<PendingFeedback>> load() const;
    /// Deletes the file when it exists.
    QFuture<void> clear() const;

    /// The file's path, computed now.
    QString file() const;

private:
    FolderLookup folder_;
};

namespace detail {
/// The outbox file's JSON text: "body", "musical_settings" when there are settings, "retry_at".
std::string outboxText(const PendingFeedback& pending);
/// Reads that text back; raises as `load` does.
PendingFeedback readOutboxText(const QByteArray& text);
}  // namespace detail

}  // namespace reelvane::feedback
