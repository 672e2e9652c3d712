// The menu of a queue row: find the tune in the library, retime, set the repeats, export or
// remove. Built when it opens for a block and an optional entry index; it keeps that block value
// (and its set) while the sheets it opens are shown.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "core/widgets/menus/menu_entry.h"
#include "features/player/domain/player_queue.h"

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::library {
class Tune;
}

namespace reelvane::player {

/// Opens the export of `set` (`isSet` false for one tune): by default the music export sheet;
/// tests put their own in.
using PlayerExportHook = std::function<void(QWidget* context, state::AppState& state,
                                            const set_builder::TradSet& set, bool isSet)>;
void setPlayerExportHook(PlayerExportHook hook);
/// The hook in force: the one set, else the music export sheet.
PlayerExportHook playerExportHook();

enum class PlayerItemAction { locate = 1, tempo, repeats, exportMusic, remove };

class PlayerItemMenu {
public:
    /// The library tab's showing of a library version (the player page's `onLocateTune`).
    using LocateTune = std::function<void(const library::Tune& version)>;

    /// `entryIndex`: none for a set block's menu, 0 for a single block's, j for a set's tune j.
    PlayerItemMenu(state::AppState& state, PlayerQueueBlock block, std::optional<int> entryIndex);

    /// "player-item-menu-<id>" for a block menu, "player-tune-menu-<id>-<j>" otherwise.
    QString identifier() const;
    /// The items, their order and enabled states as they stand now.
    std::vector<widgets::MenuEntry<int>> entries() const;
    /// Runs the chosen item; sheets and dialogs open on `context`'s window.
    void choose(int action, QWidget* context, const LocateTune& onLocateTune) const;

    const PlayerQueueBlock& block() const { return block_; }
    const std::optional<int>& entryIndex() const { return entryIndex_; }

private:
    /// True for the menu of a set's tune (not a single block's).
    bool isTuneMenu() const { return entryIndex_.has_value() && block_.isSet(); }
    bool showsTempo() const;
    bool exportEnabled() const;
    std::optional<library::Tune> libraryVersion() const;

    state::AppState& state_;
    PlayerQueueBlock block_;
    std::optional<int> entryIndex_;
};

}  // namespace reelvane::player
