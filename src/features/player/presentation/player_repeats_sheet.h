// The queue's repeat-count sheet ("重复次数"): the subject and the choices 1 to 5, the one in
// force checked. A tune's choice applies at once; a set block's is confirmed first.
#pragma once

#include <QFuture>

#include <optional>

#include "features/player/domain/player_queue.h"

namespace reelvane::state {
class AppState;
}

namespace reelvane::player {

/// The height of a choice row.
inline constexpr int kPlayerRepeatChoiceHeight = 48;

/// The count every entry of the menu's scope has, or none when they differ.
std::optional<int> playerRepeatsInForce(const PlayerQueueBlock& block,
                                        std::optional<int> entryIndex);

/// Opens the sheet; a choice on a tune sets its repeats, on a set block it asks first and then
/// sets every tune's. Nothing happens when the sheet is dismissed or `context` is gone.
QFuture<void> showPlayerRepeatsSheet(QWidget* context, state::AppState& state,
                                     const PlayerQueueBlock& block,
                                     std::optional<int> entryIndex);

}  // namespace reelvane::player
