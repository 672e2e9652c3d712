/*
 * Queues draft writes on the process-wide chain and checks the results against a recording
 * preference store. A step stores a text, or removes the draft when given nullopt, and may delete
 * an outbox file as well. Every step has its own future, while drained() gives one for the work
 * queued so far that finishes normally even after a refused write.
 */
#include "features/feedback/services/feedback_draft_chain.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/state/state_fakes.h"

namespace reelvane::feedback {
namespace {

using state::testing::failureOf;
using state::testing::RecordingPreferenceStore;
using state::testing::StateHarness;

const QString kDraftKey = QLatin1String(FeedbackDraftChain::kDraftKey);

TEST(FeedbackDraftChainTest, StepsRunInOrderAndARefusedWriteFailsOnlyItsOwnStep) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    FeedbackDraftChain& chain = FeedbackDraftChain::shared();
    QPointer<state::AppState> state(harness.state.get());

    // The three steps are queued before any is awaited. The final text is right only if they ran
    // in this order.
    QFuture<void> first = chain.store(state, QStringLiteral("{\"a\":1}"));
    QFuture<void> removal = chain.store(state, std::nullopt);
    QFuture<void> last = chain.store(state, QStringLiteral("{\"a\":2}"));
    EXPECT_EQ(failureOf(first), std::nullopt);
    EXPECT_EQ(failureOf(removal), std::nullopt);
    EXPECT_EQ(failureOf(last), std::nullopt);
    EXPECT_EQ(store->getString(kDraftKey), QStringLiteral("{\"a\":2}"));

    // Refusing the key makes the next write fail, and the value stored before it must stay.
    store->refusedKeys.insert(kDraftKey);
    QFuture<void> refused = chain.store(state, QStringLiteral("{\"a\":3}"));
    QFuture<void> drained = chain.drained();
    EXPECT_EQ(failureOf(refused), std::string("Could not store feedback draft"));
    EXPECT_EQ(failureOf(drained), std::nullopt);
    EXPECT_EQ(store->getString(kDraftKey), QStringLiteral("{\"a\":2}"));
}

TEST(FeedbackDraftChainTest, AStepMayDeleteTheOutboxFileFirst) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    // The draft and the file both exist beforehand, so their absence afterwards shows the step's
    // work.
    ASSERT_TRUE(store->set(kDraftKey, QStringLiteral("{}")));
    QTemporaryDir dir;
    const FeedbackOutbox outbox([&dir] { return dir.path(); });
    QFile file(outbox.file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_EQ(failureOf(FeedbackDraftChain::shared().store(harness.state.get(), std::nullopt, outbox)),
              std::nullopt);
    EXPECT_FALSE(QFile::exists(outbox.file()));
    EXPECT_FALSE(store->contains(kDraftKey));
}

// A null state is reported through the future with the same message as a refused write.
TEST(FeedbackDraftChainTest, AStepWhoseStateIsGoneFails) {
    EXPECT_EQ(failureOf(FeedbackDraftChain::shared().store(nullptr, QStringLiteral("{}"))),
              std::string("Could not store feedback draft"));
}

}  // namespace
}  // namespace reelvane::feedback
