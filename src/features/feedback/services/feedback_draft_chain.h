// The one chain of feedback draft writes of the whole program: every page's writes and
// removals of the draft run in call order, also after the page that asked has closed.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>

#include <optional>

#include "core/concurrency/serial_task_queue.h"
#include "features/feedback/services/feedback_outbox.h"

namespace reelvane::state {
class AppState;
}

namespace reelvane::feedback {

class FeedbackDraftChain {
public:
    /// The preference that holds the draft record.
    static constexpr const char* kDraftKey = "feedback.draft.v1";

    /// The program's chain. UI thread.
    static FeedbackDraftChain& shared();

    /// Appends a step: it deletes the outbox file first when `clearOutbox` is given, then
    /// writes `record` under "feedback.draft.v1" in the state's preferences, or removes the key
    /// when there is none. Only the returned future fails: with the outbox's error, or
    /// StateError "Could not store feedback draft" when the store refuses (or the state is
    /// gone); the chain goes on with the next step.
    QFuture<void> store(QPointer<state::AppState> state, std::optional<QString> record,
                        std::optional<FeedbackOutbox> clearOutbox = std::nullopt);
    /// Completes, never failing, once every step appended so far has run.
    QFuture<void> drained() const { return queue_.tail(); }

private:
    FeedbackDraftChain();
    concurrency::SerialTaskQueue queue_;
};

}  // namespace reelvane::feedback
