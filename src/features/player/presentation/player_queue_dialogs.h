// The player queue's confirmations: removing a block, clearing the queue and giving every tune
// of a set block the same repeat count. Any close but the confirming action is a cancel.
#pragma once

#include <QFuture>
#include <QString>

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::player {

class PlayerQueueBlock;

/// "从队列移除": on "移除" the block is looked up again by its id (the queue may have changed
/// meanwhile) and removed when it is still there and `context` still exists.
QFuture<void> confirmRemovePlayerItem(QWidget* context, state::AppState& state,
                                      const PlayerQueueBlock& block);

/// "清空队列": on "清空" the queue is cleared.
QFuture<void> confirmClearPlayerQueue(QWidget* context, state::AppState& state);

/// "重复次数" for a whole set: true only when "确定" was chosen.
QFuture<bool> confirmSetRepeats(QWidget* context, int count);

}  // namespace reelvane::player
