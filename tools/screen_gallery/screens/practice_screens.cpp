// The practice tab's screens: empty, a single tune, a setlist with a loop, the first load of a
// take, the focus view while playing, the loop menu, a take stopped by a failure and a failed
// score.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVBoxLayout>

#include "core/foundation/errors.h"
#include "core/state/app_state.h"
#include "features/practice/presentation/current_score_page.h"
#include "features/score/domain/score_document.h"
#include "gallery_context.h"
#include "screens.h"
#include "support/practice_score_loading.h"
#include "support/state/state_fakes.h"

namespace reelvane::gallery {
namespace {

/// The scripted loads every practice screen's page uses; reset after each render.
reelvane::testing::ScriptedScoreLoading& scores() {
    // One object for the whole run, so `hold`, `failWith` and `held` would carry over from screen
    // to screen if restoreAfter did not reset them.
    static reelvane::testing::ScriptedScoreLoading loading;
    return loading;
}

/// Puts the practice session, the playback fake and the scripted loads back after the render.
void restoreAfter(GalleryContext& context) {
    // Unlike a restore from kept copies, this writes fixed values: staff notation, no automatic
    // full screen, an empty loop and an empty workspace. Whatever the session held before a
    // practice screen is not brought back.
    context.afterRender([&context] {
        state::testing::FakePlayback& port = context.playback();
        port.playbackStatus = playback::PlaybackStatus::idle;
        port.countingIn = false;
        port.takeProgress = 0.0;
        port.sourceProgress.reset();
        port.segment.reset();
        if (port.error) {
            // The state's relay sees the error go, so the next render's failure is news again.
            port.error.reset();
            port.notifyListeners();
        }
        state::AppState& state = context.state();
        // The state keeps its own record of the failure, so clearing the port's error is followed
        // by dismissing it here.
        state.dismissPlaybackFailure();
        state.settings().autoFullscreen = false;
        state.settings().scoreMode = QStringLiteral("staff");
        state.practice().practiceFullscreenArmed = false;
        state.practice().practiceLoopSelection = score::ScoreLoopSelection::empty;
        state.practice().clearPracticeWorkspace();
        // Loads are let through again, the scripted failure is dropped and loads still held are
        // let go, so the next page starts with a plain loader.
        scores().hold = false;
        scores().failWith.reset();
        scores().held.clear();
    });
}

/// The saved sets as practice copies.
std::vector<set_builder::TradSet> savedSets(GalleryContext& context) {
    std::vector<set_builder::TradSet> sets;
    for (const auto& saved : context.state().collections().savedSets) sets.push_back(saved.set());
    return sets;
}

// Fills the practice session from the saved sets: `single` takes the first entry of the first set,
// `set` the second set, and any other kind all the sets. The gallery therefore needs at least two
// saved sets, and the first must have an entry.
void practise(GalleryContext& context, state::PracticeKind kind) {
    state::PracticeSession& practice = context.state().practice();
    std::vector<set_builder::TradSet> sets = savedSets(context);
    if (kind == state::PracticeKind::single) {
        // A copy of the first saved set with its entries cut down to one; the saved set itself is
        // not touched.
        const set_builder::TradSet first = sets.front();
        std::vector<set_builder::SetEntry> entries{first.entries().front()};
        practice.loadPracticeQueue(
            {first.copyWith(set_builder::TradSet::Changes{.entries = std::move(entries)})}, kind,
            QString());
    } else if (kind == state::PracticeKind::set) {
        // The second set is taken with at(), which throws when there is only one saved set.
        practice.loadPracticeQueue({sets.at(1)}, kind, sets.at(1).name());
    } else {
        practice.loadPracticeQueue(sets, kind,
                                   state::PracticeSession::defaultPracticeName.toString());
        // The whole list is loaded first and then its second set is made current, so the picture
        // shows a place inside the list and not its start.
        practice.selectPracticeSet(1);
    }
}

practice::CurrentScorePage* showPage(GalleryContext& context, QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The loader is installed before the page is made, so that the page's first load already goes
    // through the scripted one. It applies beyond this page, which is why an empty loader is set
    // again after the render.
    score::setScoreDocumentLoading(scores().loading());
    context.afterRender([] { score::setScoreDocumentLoading({}); });
    auto* page = new practice::CurrentScorePage(context.state(), nullptr, window);
    layout->addWidget(page);
    // The page is made active once it is in the window's layout.
    page->setActive(true);
    return page;
}

/// The loop menu of loop measure `measure`, as a long press opens it once the score is there.
/// The score loads on a worker: the menu opens when it has, however long that takes, so every
/// picture shows it.
void openLoopMenu(practice::CurrentScorePage* page, int measure) {
    QDeadlineTimer deadline(20000);
    // The event loop has to run here, or the result of the worker would not reach the page on this
    // thread. The page is asked for its document on every pass, for up to 20 seconds.
    while (!page->document() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!page->document()) throw StateError("The practice score did not load");
    // The measures are worked out from the loaded document, so this cannot come before the wait
    // above.
    const score::ScoreLoopMeasures measures =
        score::ScoreLoopSelection::measuresFor(*page->document());
    // `measure` counts from zero and must lie within the measures found; 2 means the third one.
    // The long press is given as that measure's start in quarters, not as a point on the screen.
    page->onMeasureLongPress((*measures)[static_cast<std::size_t>(measure)].startQuarter);
}

}  // namespace

void addPracticeScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{},
         QStringLiteral("empty"),
         [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             // Clears whatever the session held before, since the empty view needs a workspace
             // without a queue.
             c.state().practice().clearPracticeWorkspace();
             showPage(c, w);
         }},
        {{},
         QStringLiteral("tune"),
         [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             practise(c, state::PracticeKind::single);
             showPage(c, w);
         }},
        {{}, QStringLiteral("tune_abc"), [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             practise(c, state::PracticeKind::set);
             // The notation is chosen before the page is built, so it opens in that mode;
             // restoreAfter sets it back to "staff".
             c.state().settings().scoreMode = QStringLiteral("abc");
             showPage(c, w);
         }},
        {{}, QStringLiteral("tune_numbered"), [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             practise(c, state::PracticeKind::set);
             c.state().settings().scoreMode = QStringLiteral("numbered");
             showPage(c, w);
         }},
        {{}, QStringLiteral("list"), [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             practise(c, state::PracticeKind::list);
             // Set after practise has loaded the queue, so that loading cannot replace it.
             c.state().practice().practiceLoopSelection = score::ScoreLoopSelection(2, 5);
             // Paused a fifth of the way through, so the picture shows progress without a running
             // take.
             c.playback().playbackStatus = playback::PlaybackStatus::paused;
             c.playback().takeProgress = 0.2;
             showPage(c, w);
         }},
        {{},
         QStringLiteral("loading"),
         [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             practise(c, state::PracticeKind::set);
             // Has to be set before showPage, because the page may start its score load as soon as
             // it is built and made active.
             scores().hold = true;
             c.playback().playbackStatus = playback::PlaybackStatus::loading;
             c.playback().sourceProgress = playback::SourceProgress{1, 3};
             showPage(c, w);
         }},
        {{},
         QStringLiteral("focus"),
         [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             practise(c, state::PracticeKind::set);
             // The setting and the armed flag are both turned on, together with a playing status
             // below, to bring up the focus view. restoreAfter turns both off again.
             c.state().settings().autoFullscreen = true;
             c.state().practice().practiceFullscreenArmed = true;
             c.state().practice().practicePositionQuarter = 6.0;
             c.playback().playbackStatus = playback::PlaybackStatus::playing;
             c.playback().takeProgress = 0.1;
             showPage(c, w);
         }},
        {{},
         QStringLiteral("loop_menu"),
         [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             practise(c, state::PracticeKind::set);
             c.state().practice().practiceLoopSelection = score::ScoreLoopSelection(2, 5);
             // Measure 2 is also where the selected loop of 2 to 5 begins. showPage has to come
             // first, as openLoopMenu waits for the score of the page it returns.
             openLoopMenu(showPage(c, w), 2);
         }},
        {{},
         QStringLiteral("playback_failed"),
         [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             practise(c, state::PracticeKind::set);
             c.playback().takeProgress = 0.3;
             c.playback().playbackStatus = playback::PlaybackStatus::error;
             c.playback().error =
                 QStringLiteral("音频输出已中断，播放已停止。再次点播放即可重新连接。");
             // Sent before the page is built, so the state already knows of the failure when the
             // page first reads it.
             c.playback().notifyListeners();
             showPage(c, w);
         }},
        {{},
         QStringLiteral("score_failed"),
         [](GalleryContext& c, QWidget* w) {
             restoreAfter(c);
             practise(c, state::PracticeKind::set);
             // Makes the scripted loader answer with this message, so only the score fails; the
             // playback fake keeps its idle state.
             scores().failWith = QStringLiteral("找不到“Gallery tune”的谱面");
             showPage(c, w);
         }},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("practice");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
