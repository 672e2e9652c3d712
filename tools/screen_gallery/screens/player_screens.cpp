// The player tab's screens: an empty queue, the saved sets playing with a drawn cover on the
// record, a take stopped by a failure, and a take loading its sources.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVBoxLayout>

#include "core/foundation/errors.h"
#include "core/playback/playback_segment.h"
#include "core/state/app_state.h"
#include "features/player/presentation/now_playing_card.h"
#include "features/player/presentation/player_album_record.h"
#include "features/player/presentation/player_page.h"
#include "features/player/presentation/vinyl_record.h"
#include "gallery_context.h"
#include "screens.h"
#include "support/memory_bundle.h"
#include "support/state/state_fakes.h"
#include "support/tune_info_fixtures.h"

namespace reelvane::gallery {
namespace {

// The same key stores the picture in the bundle and is what the cover lookup answers with. The two
// have to agree, or the page would ask the bundle for a picture it does not hold.
const QString kCoverKey = QStringLiteral("gallery/player-cover.jpg");

/// The one drawn cover the playing screen shows.
reelvane::testing::MemoryBundle& coverBundle() {
    // Built on the first call and kept until the program ends, so the pointer that showPage hands
    // to the page's cover sources stays valid for every page.
    static reelvane::testing::MemoryBundle bundle = [] {
        reelvane::testing::MemoryBundle made;
        made.assets.insert(kCoverKey, reelvane::testing::tune_info::coverJpeg({320, 320}));
        return made;
    }();
    return bundle;
}

/// Puts the player and the playback fake back after the render.
void restoreAfter(GalleryContext& context) {
    player::PlayerState& player = context.state().player();
    // The queue, the current block, the active flag and the mode are copied at the moment of this
    // call, so a screen has to call restoreAfter before it changes any of them. The playback fake
    // is not copied; it goes back to fixed idle values.
    context.afterRender([&context, &player, queue = player.playerQueue,
                         block = player.playerQueueItemId, active = player.playerActive,
                         mode = context.state().practice().mainMode] {
        state::testing::FakePlayback& port = context.playback();
        port.playbackStatus = playback::PlaybackStatus::idle;
        port.loadingProgress.reset();
        port.plan.clear();
        port.duration = 0.0;
        port.musicEnd = 0.0;
        port.position = 0.0;
        if (port.error) {
            // The state's relay sees the error go, so the next render's failure is news again.
            port.error.reset();
            port.notifyListeners();
        }
        // The failure kept by the state is dismissed separately, after the port has lost its
        // error.
        context.state().dismissPlaybackFailure();
        // The queue goes back before the block is selected, because the selection is by id and has
        // to find that block in the earlier queue. When no block was current, nothing is selected.
        player.playerQueue = queue;
        player.playerActive = active;
        if (block) player.selectPlayerBlock(*block);
        context.state().practice().mainMode = mode;
    });
}

/// The saved sets as queue blocks, the second current.
void queueSavedSets(GalleryContext& context) {
    std::vector<player::PlayerQueueBlock> blocks;
    int n = 0;
    for (const auto& saved : context.state().collections().savedSets) {
        // The counter gives each block its own id, "gallery-0", "gallery-1" and so on, since
        // blocks are selected by id.
        blocks.push_back(player::PlayerQueueBlock({.id = QStringLiteral("gallery-%1").arg(n++),
                                                   .sourceType = player::PlayerSourceType::set,
                                                   .title = saved.set().name(),
                                                   .set = saved.set()}));
    }
    // Besides giving a clear message, this keeps `size() - 1` below from wrapping around on an
    // empty queue.
    if (blocks.empty()) throw StateError("The gallery has no saved sets to queue");
    player::PlayerState& player = context.state().player();
    player.playerQueue = player::sharedPlayerList(std::move(blocks));
    // Picks the second block, or the first when there is only one: with three sets min(1, 2) is 1,
    // with one set min(1, 0) is 0.
    player.selectPlayerBlock(
        (*player.playerQueue)[std::min<std::size_t>(1, player.playerQueue->size() - 1)].id());
}

/// A take of the current block, one minute per entry, at `progress`.
void planTake(GalleryContext& context, double progress) {
    // Needs a queue with a current block, because the block index is used on the queue without a
    // check; both callers' path through queueSavedSets sees to that.
    const player::PlayerState& player = context.state().player();
    const auto& block = (*player.playerQueue)[static_cast<std::size_t>(player.playerBlockIndex)];
    state::testing::FakePlayback& port = context.playback();
    const int entries = static_cast<int>(block.set().entries().size());
    // Segments are appended to the port's plan, which relies on restoreAfter having cleared it
    // after the previous render. They meet without gaps: three entries give 0 to 60000, 60000 to
    // 120000 and 120000 to 180000 ms.
    for (int i = 0; i < entries; ++i) {
        playback::PlaybackSegment segment;
        segment.entryIndex = i;
        segment.startMilliseconds = 60000 * i;
        segment.endMilliseconds = 60000 * (i + 1);
        port.plan.push_back(segment);
    }
    // Same unit as the segments, milliseconds. With three entries the duration is 180000, and a
    // progress of 0.4 puts the position at 72000, inside the second entry.
    port.duration = 60000.0 * entries;
    port.musicEnd = port.duration;
    port.position = port.duration * progress;
}

player::PlayerPage* showPage(GalleryContext& context, QWidget* window, bool withCover) {
    auto* layout = new QVBoxLayout(window);
    // Inside the side margins the shell gives the player tab (beside its rail in a wide
    // window, where it also keeps off the top and the foot).
    layout->setContentsMargins(window->width() > window->height() ? QMargins(0, 8, 4, 12)
                                                                  : QMargins(14, 0, 14, 0));
    auto* page = new player::PlayerPage(context.state(), nullptr, window, [](int) { return 0; });
    // The sources are set before refresh() runs, so the page already has them when it first brings
    // itself up to date. Every tune gets the same drawn cover.
    if (withCover) {
        page->coverSelection().setSources(
            {.candidates =
                 [](const library::Tune&) {
                     // An already finished future, so finding the candidate takes no time and only
                     // the loading of the picture is left to wait for.
                     return QtFuture::makeReadyFuture(std::vector<QString>{kCoverKey});
                 },
             .assets = &coverBundle()});
    }
    layout->addWidget(page);
    page->refresh();
    return page;
}

// Runs the event loop for up to 10 seconds until the cover is ready to be pictured. It is meant
// for a page made with `withCover`, which is the only kind that gets the gallery's cover sources.
void awaitCover(player::PlayerPage* page) {
    QDeadlineTimer deadline(10000);
    // The cover in place and faded in.
    const auto shown = [page] {
        const player::VinylRecord* record = page->card()->record()->record();
        // The image alone is not enough: while the fade runs, a picture would catch the cover half
        // drawn and differ from one render to the next.
        return record->coverImage().has_value() && !record->isFading();
    };
    while (!shown() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The condition is tested again, not the deadline, so a cover that arrives in the very last
    // pass still counts.
    if (!shown()) throw StateError("The player's cover did not load");
}

}  // namespace

// The order matters: restoreAfter copies the state before it is changed, and planTake reads the
// block that queueSavedSets made current. The page itself is not built here, so a caller can still
// change the playback state before showing it.
void stagePlayingPlayer(GalleryContext& context) {
    restoreAfter(context);
    context.state().practice().mainMode = playback::MainMode::player;
    queueSavedSets(context);
    planTake(context, 0.4);
    context.state().player().playerActive = true;
    context.playback().playbackStatus = playback::PlaybackStatus::playing;
}

void addPlayerScreens(std::vector<GalleryScreen>& screens) {
    std::vector<GalleryScreen> table{
        {{},
         QStringLiteral("empty"),
         [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             c.state().practice().mainMode = playback::MainMode::player;
             // Replaces the queue with an empty list; restoreAfter has already kept the earlier
             // one.
             c.state().player().playerQueue = player::sharedPlayerList<player::PlayerQueueBlock>();
             showPage(c, w, false);
         }},
        {{},
         QStringLiteral("playing"),
         [](GalleryContext& c, QWidget* w) {
             stagePlayingPlayer(c);
             player::PlayerPage* page = showPage(c, w, true);
             awaitCover(page);
         }},
        {{},
         QStringLiteral("playback_failed"),
         [](GalleryContext& c, QWidget* w) {
             stagePlayingPlayer(c);
             // Overrides the playing status from the staging. The plan and the position stay, so
             // the take appears stopped at 40 percent.
             c.playback().playbackStatus = playback::PlaybackStatus::error;
             c.playback().error =
                 QStringLiteral("无法打开音频输出，播放没有开始。请检查声音设备后再点播放。");
             // Changing the fake's fields tells nobody by itself; this call lets the state pick up
             // the error before the page is built.
             c.playback().notifyListeners();
             player::PlayerPage* page = showPage(c, w, true);
             awaitCover(page);
         }},
        {{},
         QStringLiteral("loading"),
         [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             c.state().practice().mainMode = playback::MainMode::player;
             queueSavedSets(c);
             // The player counts as active although no take is planned: the sources are still
             // being loaded, with 1 of 3 done.
             c.state().player().playerActive = true;
             c.playback().playbackStatus = playback::PlaybackStatus::loading;
             c.playback().loadingProgress = playback::SourceProgress{1, 3};
             showPage(c, w, false);
         }},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("player");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
