/*
 * Pins down how a cancellation token treats its listeners, which are keyed by the address of a
 * local variable. The first test covers listeners registered before the cancel, the second those
 * registered during or after it, which run inside addListener itself. Both cancel twice to show
 * that a second call runs nothing again.
 */
#include "core/playback/audio_export_cancellation.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::playback::audio_export_cancellation_tests {
namespace {

TEST(AudioExportCancellation, CancelCallsTheListenersOfThatMomentOnceInOrder) {
    AudioExportCancellation cancellation;
    std::vector<int> calls;
    int a = 0, b = 0, c = 0;
    cancellation.addListener(&a, [&] { calls.push_back(1); });
    cancellation.addListener(&b, [&] { calls.push_back(2); });
    cancellation.addListener(&a, [&] { calls.push_back(99); });  // same key: one entry
    cancellation.addListener(&c, [&] { calls.push_back(3); });
    cancellation.removeListener(&c);
    EXPECT_FALSE(cancellation.isCancelled());
    EXPECT_NO_THROW(cancellation.throwIfCancelled());

    cancellation.cancel();
    cancellation.cancel();
    // Key a keeps its first callback, so 1 is recorded and 99 is not. The listener under c was
    // removed before the cancel, so 3 is missing too.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_TRUE(cancellation.isCancelled());
    EXPECT_THROW(cancellation.throwIfCancelled(), AudioExportCancelled);
}

TEST(AudioExportCancellation, AListenerAddedOnceCancelledRunsAtOnceAndIsNotKept) {
    AudioExportCancellation cancellation;
    int inner = 0;
    int outer = 0;
    int late = 0;
    // A listener that registers another while the cancel runs: the new one runs at once.
    cancellation.addListener(&outer, [&] {
        ++outer;
        cancellation.addListener(&inner, [&] { ++inner; });
    });
    cancellation.cancel();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);

    cancellation.addListener(&late, [&] { ++late; });
    EXPECT_EQ(late, 1);
    cancellation.cancel();
    EXPECT_EQ(late, 1);
    EXPECT_EQ(outer, 1);
}

}  // namespace
}  // namespace reelvane::playback::audio_export_cancellation_tests
