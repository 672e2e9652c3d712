// The player queue screens: the queue with an expanded mixed set, single blocks and a tune that
// cannot play; the queue in edit mode; the tempo sheet with its limits; the repeat-count sheet
// and the set repeats confirmation; the removal and clear-queue dialogs; a row's menu; the
// add-to-player sheet.
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/state/app_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "features/library/domain/tune.h"
#include "features/player/domain/player_queue_adjustments.h"
#include "features/player/presentation/add_to_player_sheet.h"
#include "features/player/presentation/player_queue_dialogs.h"
#include "features/player/presentation/player_queue_pane.h"
#include "features/player/presentation/player_queue_view.h"
#include "features/player/presentation/player_repeats_sheet.h"
#include "features/player/presentation/player_tempo_sheet.h"
#include "features/set_builder/domain/set_entry.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

using player::PlayerQueueBlock;
using player::PlayerSourceType;

/// The first library tunes of `rhythm`.
std::vector<library::Tune> tunesOf(state::AppState& state, const QString& rhythm, std::size_t count) {
    // May come back shorter than `count` when the library has too few matches, so callers check
    // the size before they index. `count` has to be at least 1: it is compared after a push, so 0
    // would never match and every tune of the rhythm would be returned.
    std::vector<library::Tune> found;
    for (const library::Tune& tune : *state.library().tunes) {
        // The tune's rhythm is brought to its canonical form, but `rhythm` is compared as given,
        // so callers must pass the canonical spelling, such as "Reel". Missing tunes are passed
        // over.
        if (library::canonicalTuneRhythm(tune.rhythm()) != rhythm || tune.isMissing()) continue;
        found.push_back(tune);
        if (found.size() == count) break;
    }
    return found;
}

// Builds a set with one entry per tune, in the order given. Only the tune is filled in for each
// entry; the other entry fields keep their defaults.
set_builder::TradSet setOf(const std::vector<library::Tune>& tunes, const QString& name) {
    set_builder::TradSet::Fields fields;
    fields.storedName = name;
    for (const library::Tune& tune : tunes) {
        set_builder::SetEntry::Fields entry;
        entry.tune = tune;
        fields.entries.emplace_back(std::move(entry));
    }
    // Every block of the gallery queue gets its set from here, so all of them go through the same
    // tempo of 112 before the screens show them.
    return player::PlayerQueueAdjustments::withBpm(set_builder::TradSet(std::move(fields)), 112);
}

/// Single reels, a mixed set of reels and a jig (its jig retimed), a set with a blank tune and
/// a block from a set list; the mixed set is current and playing.
std::vector<PlayerQueueBlock> galleryQueue(state::AppState& state) {
    const auto reels = tunesOf(state, QStringLiteral("Reel"), 6);
    const auto jigs = tunesOf(state, QStringLiteral("Jig"), 2);
    std::vector<PlayerQueueBlock> blocks;
    // Wraps one tune in a set of its own, since a queue block holds a set even when its source is
    // a single tune. The block and its set share the tune's title.
    auto single = [&](const QString& id, const library::Tune& tune) {
        blocks.push_back(PlayerQueueBlock({.id = id,
                                           .sourceType = PlayerSourceType::single,
                                           .title = tune.title(),
                                           .set = setOf({tune}, tune.title())}));
    };
    // The code below reads up to reels[5] and jigs[1], so a smaller library gives an empty queue.
    // showQueue then selects no block.
    if (reels.size() < 6 || jigs.size() < 2) return blocks;
    single(QStringLiteral("g1"), reels[0]);
    // The order reel, jig, reel puts the change of rhythm in the middle, at entry 1, which is the
    // entry showQueue makes current.
    const set_builder::TradSet mixed = setOf({reels[1], jigs[0], reels[2]}, QStringLiteral("Mixed"));
    blocks.push_back(PlayerQueueBlock({.id = QStringLiteral("g2"),
                                       .sourceType = PlayerSourceType::set,
                                       .title = reels[1].title() + QStringLiteral(", ") +
                                                jigs[0].title() + QStringLiteral(", ") +
                                                reels[2].title(),
                                       .set = mixed}));
    // Copies a real reel and replaces only its notation with a single space, so the row still has
    // a title and the other details but nothing to play.
    library::Tune::Fields blank = reels[3].fields();
    blank.abc = QStringLiteral(" ");
    blocks.push_back(PlayerQueueBlock({.id = QStringLiteral("g3"),
                                       .sourceType = PlayerSourceType::set,
                                       .title = QStringLiteral("Session Reels"),
                                       .set = setOf({reels[4], library::Tune(blank)},
                                                    QStringLiteral("Session Reels")),
                                       .sourceListName = QStringLiteral("Friday Night")}));
    single(QStringLiteral("g4"), jigs[1]);
    single(QStringLiteral("g5"), reels[5]);
    return blocks;
}

/// The queue pane under a plain header, over the gallery queue; the state is put back after
/// the render.
player::PlayerQueuePane* showQueue(GalleryContext& context, QWidget* window, bool editing) {
    state::AppState& state = context.state();
    auto& player = state.player();
    // The queue is replaced as a whole below and not edited in place, so keeping this handle is
    // enough to put it back.
    const auto kept = player.playerQueue;
    const int keptIndex = player.playerBlockIndex;
    const bool keptActive = player.playerActive;
    // The callback runs after this function has returned, so the kept values are captured by copy.
    // Only the player is captured by reference, as it belongs to the app state. The tune index
    // goes back to 0, not to an earlier value.
    context.afterRender([&player, kept, keptIndex, keptActive] {
        player.playerQueue = kept;
        player.playerBlockIndex = keptIndex;
        player.playerActive = keptActive;
        player.playerTuneIndex = 0;
    });
    player.playerQueue = player::sharedPlayerList(galleryQueue(state));
    // An empty gallery queue has no "g2" to select, hence the size check.
    if (player.playerQueue->size() > 1) player.selectPlayerBlock(QStringLiteral("g2"));
    // Set after the block is selected, so that this value is the one that stands: entry 1 of "g2"
    // is the jig between the two reels.
    player.playerTuneIndex = 1;
    // The edit-mode picture shows a player that is not active; the other queue screens show an
    // active one.
    player.playerActive = !editing;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    auto* pane = new player::PlayerQueuePane(state, {}, window);
    // The header and the list are laid out separately in the window, and the stretch of 1 gives
    // the list all the height the header leaves.
    layout->addWidget(pane->header());
    layout->addWidget(pane->list(), 1);
    pane->setPageShown(true);
    if (editing) pane->setEditing(true);
    return pane;
}

// Finds a block of the current player queue by id. The answer can be null, for example when
// galleryQueue came back empty, so callers test it before use.
const PlayerQueueBlock* block(GalleryContext& context, const QString& id) {
    return context.state().player().findBlock(id);
}

}  // namespace

void addPlayerQueueScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("queue"),
         [](GalleryContext& c, QWidget* w) {
             auto* pane = showQueue(c, w, false);
             pane->view()->setExpanded(pane->view()->model()->index(2, 0), true);
         }},
        {{}, QStringLiteral("queue_editing"),
         [](GalleryContext& c, QWidget* w) { showQueue(c, w, true); }},
        {{}, QStringLiteral("tempo_sheet"),
         [](GalleryContext& c, QWidget* w) {
             auto* pane = showQueue(c, w, false);
             const PlayerQueueBlock* mixed = block(c, QStringLiteral("g2"));
             // Without the mixed block the screen stays the plain queue and no sheet is opened.
             if (mixed == nullptr) return;
             player::showPlayerTempoSheet(pane->list(), c.state(), *mixed, std::nullopt);
             // The upper tempo limit is worked out now, so the delayed call below captures a plain
             // number and does not depend on the block still being there.
             const int max = player::PlayerQueueAdjustments::range(mixed->set()).second;
             // A zero timer fires once control is back in the event loop, after the sheet has been
             // opened. With `w` as its context object the call is dropped if the window goes
             // first, and the null check covers a sheet that is not found. Moving to the maximum
             // makes the picture show the sheet at its limit.
             QTimer::singleShot(0, w, [w, max] {
                 if (auto* sheet = w->findChild<player::PlayerTempoSheet*>()) sheet->change(max);
             });
         }},
        {{}, QStringLiteral("repeats_confirmation"),
         [](GalleryContext& c, QWidget* w) {
             auto* pane = showQueue(c, w, false);
             // The confirmation is opened directly with a count of 3, without going through the
             // repeats sheet.
             player::confirmSetRepeats(pane->list(), 3);
         }},
        {{}, QStringLiteral("repeats_sheet"),
         [](GalleryContext& c, QWidget* w) {
             auto* pane = showQueue(c, w, false);
             if (const PlayerQueueBlock* mixed = block(c, QStringLiteral("g2")))
                 player::showPlayerRepeatsSheet(pane->list(), c.state(), *mixed, std::nullopt);
         }},
        {{}, QStringLiteral("clear_dialog"),
         [](GalleryContext& c, QWidget* w) {
             auto* pane = showQueue(c, w, false);
             player::confirmClearPlayerQueue(pane->list(), c.state());
         }},
        {{}, QStringLiteral("row_menu"),
         [](GalleryContext& c, QWidget* w) {
             auto* pane = showQueue(c, w, false);
             // The menu opens once the rows have their places.
             QTimer::singleShot(0, w, [pane] {
                 // The view is asked for when the timer fires, not when the screen is built.
                 player::PlayerQueueView* view = pane->view();
                 view->openRowMenu(view->model()->index(1, 0));
             });
         }},
        {{}, QStringLiteral("remove_dialog"),
         [](GalleryContext& c, QWidget* w) {
             auto* pane = showQueue(c, w, false);
             // The question is about one particular block, so no dialog opens when "g2" is absent.
             if (const PlayerQueueBlock* mixed = block(c, QStringLiteral("g2")))
                 player::confirmRemovePlayerItem(pane->list(), c.state(), *mixed);
         }},
        {{}, QStringLiteral("add_sheet"),
         [](GalleryContext& c, QWidget* w) {
             auto* pane = showQueue(c, w, false);
             player::showAddToPlayerSheet(pane->list(), c.state());
         }},
    };
    // Taken by value because the table is const: the copy can be given its feature name and then
    // moved into `screens`.
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("player");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
