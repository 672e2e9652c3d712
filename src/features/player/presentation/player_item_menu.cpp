/*
 * Builds the menu of a queue block or of one tune in it and carries out the chosen item. The
 * constructor settles whether the menu speaks of a whole block or one entry, and the other methods
 * branch on that index. entries turns the current state into menu items whose values are the
 * action enum as integers, and choose turns such a value back into a sheet, a dialog, an export or
 * a call to the locate callback.
 */
#include "features/player/presentation/player_item_menu.h"

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/library/library_state.h"
#include "features/export/presentation/music_export_sheet.h"
#include "features/library/domain/tune.h"
#include "features/player/domain/player_queue_adjustments.h"
#include "features/player/presentation/player_queue_dialogs.h"
#include "features/player/presentation/player_repeats_sheet.h"
#include "features/player/presentation/player_tempo_sheet.h"

namespace reelvane::player {

namespace {

// One hook for the whole program, created on first use, so it does not depend on the order in
// which static objects are initialised.
PlayerExportHook& installedExportHook() {
    static PlayerExportHook hook;
    return hook;
}

// A path that is present but empty counts as none.
bool hasPlaybackMap(const library::Tune& tune) {
    return tune.playbackPath().has_value() && !tune.playbackPath()->isEmpty();
}

widgets::MenuEntry<int> item(PlayerItemAction action, const QString& text, bool enabled,
                             const QString& name) {
    widgets::MenuEntry<int> entry;
    entry.value = static_cast<int>(action);
    entry.text = text;
    entry.enabled = enabled;
    entry.height = 48;
    entry.objectName = name;
    return entry;
}

}  // namespace

void setPlayerExportHook(PlayerExportHook hook) { installedExportHook() = std::move(hook); }

PlayerExportHook playerExportHook() {
    // An empty hook counts as not set, so passing one to setPlayerExportHook brings the export
    // sheet back.
    if (installedExportHook()) return installedExportHook();
    return [](QWidget* context, state::AppState& state, const set_builder::TradSet& set,
              bool isSet) { (void)exports::showMusicExport(context, state, set, isSet); };
}

PlayerItemMenu::PlayerItemMenu(state::AppState& state, PlayerQueueBlock block,
                               std::optional<int> entryIndex)
    : state_(state), block_(std::move(block)), entryIndex_(entryIndex) {
    const int entries = static_cast<int>(block_.set().entries().size());
    // An index outside the set is dropped, which turns the menu into a block menu: with three
    // entries, index 3 becomes none. The methods below index the entries without checking and rely
    // on this.
    if (entryIndex_ && (*entryIndex_ < 0 || *entryIndex_ >= entries)) entryIndex_.reset();
}

QString PlayerItemMenu::identifier() const {
    if (!entryIndex_) return QStringLiteral("player-item-menu-") + block_.id();
    return QStringLiteral("player-tune-menu-%1-%2").arg(block_.id()).arg(*entryIndex_);
}

// A tune inside a set gets the tempo item only when the set is mixed; block menus and single tunes
// have it in any case.
bool PlayerItemMenu::showsTempo() const {
    if (!entryIndex_) return true;
    if (!block_.isSet()) return true;
    return PlayerQueueAdjustments::isMixed(block_.set());
}

// For one tune its own playback path decides. For a whole block a single tune with a path is
// enough, so a set with some tunes lacking one can still be exported.
bool PlayerItemMenu::exportEnabled() const {
    const auto& entries = block_.set().entries();
    if (entryIndex_) return hasPlaybackMap(entries[static_cast<std::size_t>(*entryIndex_)].tune());
    for (const auto& entry : entries) {
        if (hasPlaybackMap(entry.tune())) return true;
    }
    return false;
}

// Asked of the library at each call and not stored, so the answer follows changes made while the
// menu object lives.
std::optional<library::Tune> PlayerItemMenu::libraryVersion() const {
    if (!entryIndex_) return std::nullopt;
    const library::Tune& tune = block_.set().entries()[static_cast<std::size_t>(*entryIndex_)].tune();
    return state_.library().libraryVersionForQueueTune(tune);
}

std::vector<widgets::MenuEntry<int>> PlayerItemMenu::entries() const {
    std::vector<widgets::MenuEntry<int>> items;
    // A single block opened with index 0 gets this item and the removal below, since it has an
    // entry but is not a set's tune.
    if (entryIndex_) {
        items.push_back(item(PlayerItemAction::locate, l10n::tr(u"定位到曲库"),
                             libraryVersion().has_value(),
                             QStringLiteral("player-menu-locate")));
    }
    if (showsTempo()) {
        items.push_back(item(PlayerItemAction::tempo, l10n::tr(u"速度调整"), true,
                             QStringLiteral("player-menu-tempo")));
    }
    items.push_back(item(PlayerItemAction::repeats, l10n::tr(u"重复次数"), true,
                         QStringLiteral("player-menu-repeats")));
    items.push_back(item(PlayerItemAction::exportMusic, l10n::tr(u"导出"), exportEnabled(),
                         QStringLiteral("player-menu-export")));
    // Removal acts on the whole block, so it is left out of the menu of one tune in a set.
    if (!isTuneMenu()) {
        widgets::MenuEntry<int> divider = widgets::MenuEntry<int>::separator();
        divider.height = 16;
        items.push_back(divider);
        items.push_back(item(PlayerItemAction::remove, l10n::tr(u"从队列移除"), true,
                             QStringLiteral("remove-queue-item-") + block_.id()));
    }
    return items;
}

// Conditions that entries used to disable or omit items are tested again here, because the method
// can be called with an action the menu did not offer. A value outside the enum matches no case
// and does nothing.
void PlayerItemMenu::choose(int action, QWidget* context, const LocateTune& onLocateTune) const {
    switch (static_cast<PlayerItemAction>(action)) {
        case PlayerItemAction::locate: {
            // The library may have changed since the menu opened, so the version is looked up
            // afresh and a missing one ends quietly.
            const std::optional<library::Tune> version = libraryVersion();
            if (version && onLocateTune) onLocateTune(*version);
            return;
        }
        case PlayerItemAction::tempo:
            showPlayerTempoSheet(context, state_, block_, entryIndex_);
            return;
        case PlayerItemAction::repeats:
            showPlayerRepeatsSheet(context, state_, block_, entryIndex_);
            return;
        case PlayerItemAction::exportMusic: {
            if (!exportEnabled()) return;
            const PlayerExportHook hook = playerExportHook();
            // One tune is exported as a set of its own with isSet false; a block passes its set as
            // it stands.
            if (entryIndex_) {
                hook(context, state_,
                     PlayerQueueAdjustments::singleForExport(block_.set(), *entryIndex_), false);
            } else {
                hook(context, state_, block_.set(), block_.isSet());
            }
            return;
        }
        case PlayerItemAction::remove:
            if (!isTuneMenu()) confirmRemovePlayerItem(context, state_, block_);
            return;
    }
}

}  // namespace reelvane::player
