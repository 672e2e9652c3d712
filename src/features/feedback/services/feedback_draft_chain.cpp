/*
 * Carries out draft changes one at a time: store wraps its arguments in a closure on the shared
 * serial queue, and runStep turns each closure into a coroutine that deletes the outbox file if
 * asked and then updates the preference.
 */
#include "features/feedback/services/feedback_draft_chain.h"

#include "core/concurrency/ui_task.h"
#include "core/config/preference_store.h"
#include "core/state/app_state.h"

namespace reelvane::feedback {

namespace {

concurrency::UiTask<void> runStep(QPointer<state::AppState> state, std::optional<QString> record,
                                  std::optional<FeedbackOutbox> clearOutbox) {
    // Awaited before the draft is touched: if the deletion fails, the exception ends the step here
    // and the stored draft stays as it was.
    if (clearOutbox) {
        QFuture<void> cleared = clearOutbox->clear();
        co_await cleared;
    }
    // Looked up only now, since the state may have been destroyed while the step waited.
    config::PreferenceStore* store = state ? state->context().preferences() : nullptr;
    const QString key = QLatin1String(FeedbackDraftChain::kDraftKey);
    const bool stored = store && (record ? store->set(key, *record) : store->remove(key));
    if (!stored) throw StateError("Could not store feedback draft");
    co_return;
}

}  // namespace

FeedbackDraftChain::FeedbackDraftChain() : queue_(concurrency::SerialTaskQueue::Outcome{}) {}

FeedbackDraftChain& FeedbackDraftChain::shared() {
    // Kept for the whole run: a late write of a closed page still has its chain at exit.
    static auto* chain = new FeedbackDraftChain();
    return *chain;
}

QFuture<void> FeedbackDraftChain::store(QPointer<state::AppState> state,
                                        std::optional<QString> record,
                                        std::optional<FeedbackOutbox> clearOutbox) {
    return queue_.enqueueFallible(
        [state, record = std::move(record), clearOutbox = std::move(clearOutbox)]() {
            return runStep(state, record, clearOutbox).future();
        });
}

}  // namespace reelvane::feedback
