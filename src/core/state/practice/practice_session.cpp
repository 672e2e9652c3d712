/*
 * Turns a tune, a saved set or a saved list into a queue of practice sets and drives the playback
 * port through it. A start runs from the lookup to loadPracticeQueue, which installs the queue,
 * then through startSession to play, which hands the current set to the port. Work that has to
 * wait takes practiceSessionRevision beforehand and gives up if the value has moved on by the time
 * it resumes. The current set is a working copy of its queue item, so a change to one has to be
 * carried to the other. The operations reach their collaborators through the links, so attach has
 * to come first.
 */
#include "core/state/practice/practice_session.h"

#include <QObject>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/audio/dance_tempo_profiles.h"
#include "core/audio/tempo_policy.h"
#include "core/config/preference_keys.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/practice/playback_relay.h"
#include "core/state/practice/playback_scene.h"
#include "core/state/practice/preview_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/library/domain/tune.h"
#include "features/player/domain/player_queue_adjustments.h"
#include "features/player/services/player_state.h"

namespace reelvane::state {

namespace keys = config::keys;

using set_builder::TradSet;

namespace {

/// A count-in plays only from closer to the start of a set than this.
constexpr double countInThreshold = 0.001;

// One tune with its score is enough. A set without entries gives false too, so play tests for
// emptiness separately before it warns about missing scores.
bool hasScoredTune(const TradSet& set) {
    return std::any_of(set.entries().begin(), set.entries().end(),
                       [](const set_builder::SetEntry& entry) { return !entry.tune().isMissing(); });
}

}  // namespace

PracticeSession::PracticeSession() : relay_(std::make_unique<PlaybackRelay>()) {}

// Defaulted here because the header only forward-declares PlaybackRelay, and the unique_ptr needs
// the complete type to delete it.
PracticeSession::~PracticeSession() = default;

TradSet PracticeSession::initialPracticeSet() {
    // Built on the first call and then kept; callers receive a copy, so editing a session's set
    // leaves this one as it is.
    static const TradSet initial = TradSet().copyWith(TradSet::Changes{
        .name = QStringLiteral("周五练习"),
        .tempoMode = QStringLiteral("fixed_pulse"),
        .tempoPolicyVersion = audio::TempoPolicy::jigReferencePolicy.toString(),
        .danceProfileVersion = audio::DanceTempoProfiles::currentProfile.toString(),
        .tempoScale = 1.0,
        .soundfontName = QStringLiteral("reelvane.sf2"),
    });
    return initial;
}

void PracticeSession::attach(Links links) {
    // Shared so that a coroutine can copy the pointer and keep the links alive across its waits.
    // This covers the struct and its hooks only; the objects behind its references must outlive
    // that work by other means.
    links_ = std::make_shared<const Links>(std::move(links));
}

const PracticeSession::Links& PracticeSession::links() const {
    Q_ASSERT(links_);
    return *links_;
}

// --- Starting a session -----------------------------------------------------------------------

QFuture<void> PracticeSession::practiceTune(const library::Tune& tune) { return practiseTune(tune); }

// Takes the tune by value: the coroutine may wait for the scene, and the reference its caller was
// given may be gone by then.
concurrency::UiTask<void> PracticeSession::practiseTune(library::Tune tune) {
    const std::shared_ptr<const Links> l = links_;
    if (l->scene.playbackSceneConfirmer) {
        if (!co_await l->scene.requestPlaybackScene(MainMode::practice)) co_return;
    }
    // The defaults are chosen by the tune's rhythm first; the name and the single entry are then
    // laid over them.
    const TradSet set = l->settings.newSessionDefaultsForRhythm(tune.rhythm())
                            .copyWith({.name = tune.title(),
                                       .entries = std::vector{SavedCollections::newSetEntry(tune)}});
    loadPracticeQueue({set}, PracticeKind::single, tune.title());
    const QFuture<void> started = startSession({.countIn = true});
    co_await started;
}

QFuture<bool> PracticeSession::practiceSavedSet(const QString& id) {
    return practiseSaved(id, std::nullopt);
}

QFuture<bool> PracticeSession::practiceSavedList(const QString& id) {
    return practiseSaved(std::nullopt, id);
}

// Exactly one of the two ids must be given: without a set id, the list id is dereferenced
// unchecked.
concurrency::UiTask<bool> PracticeSession::practiseSaved(std::optional<QString> setId,
                                                         std::optional<QString> listId) {
    const std::shared_ptr<const Links> l = links_;
    if (l->scene.playbackSceneConfirmer) {
        if (!co_await l->scene.requestPlaybackScene(MainMode::practice)) co_return false;
    }
    // Looked up after the scene request, so the search sees the collections as they are once the
    // wait is over.
    const auto& savedSets = l->collections.savedSets;
    QStringList wanted;
    QString name;
    if (setId) {
        wanted.append(*setId);
    } else {
        const auto list = std::find_if(
            l->collections.savedLists.begin(), l->collections.savedLists.end(),
            [&listId](const set_builder::SavedTradList& saved) { return saved.id() == *listId; });
        if (list == l->collections.savedLists.end()) co_return false;
        wanted = list->setIds();
        name = list->name();
    }
    std::vector<TradSet> sets;
    // The ids stand beside the sets that joined, so a skipped id never shifts the others.
    std::vector<std::optional<QString>> sourceIds;
    // Walking the wanted ids on the outside keeps the list's own order. For ids a, b, c with b
    // deleted or without scores, the sets and the source ids both become a, c; an id listed twice
    // joins twice.
    for (const QString& id : wanted) {
        for (const set_builder::SavedTradSet& saved : savedSets) {
            if (saved.id() != id || !hasScoredTune(saved.set())) continue;
            sets.push_back(saved.set());
            sourceIds.emplace_back(id);
        }
    }
    // Leaving before loadPracticeQueue means that a request with nothing to play does not replace
    // the current queue.
    if (sets.empty()) co_return false;
    if (setId) {
        loadPracticeQueue(sets, PracticeKind::set, sets.front().name(), sourceIds);
    } else {
        loadPracticeQueue(sets, PracticeKind::list, name, sourceIds, listId);
    }
    // The future is dropped on purpose: true means that the session was installed, not that its
    // sound has begun.
    startSession({.countIn = true});
    co_return true;
}

QFuture<void> PracticeSession::startSession(PlayOptions options) {
    const Links& l = links();
    if (l.context.isDisposed() || l.settings.onboarding.practiceIntroductionSeen ||
        !practiceIntroductionPresenter) {
        return playCurrentSet(options);
    }
    // The tips of the first visit cover the page and ask to be read: the count-in and the
    // music wait until they are closed, rather than play unseen beneath them. Steps run on the
    // state's thread and are dropped with it.
    const int revision = practiceSessionRevision;
    // QPromise can only be moved, so a shared pointer lets both nested continuations hold the same
    // one.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> started = promise->future();
    whenDone(&l.owner, introducePracticeOnEntry(),
             [this, revision, options, promise](std::exception_ptr) {
                 // Tips that could not be shown or recorded hold nothing up.
                 const Links& links = this->links();
                 // If another tune is chosen while the tips are open, the revision goes from, say,
                 // 4 to 5 and this start plays nothing. Its promise still finishes normally, so
                 // whoever awaits it is released without an error.
                 if (links.context.isDisposed() || revision != practiceSessionRevision ||
                     mainMode != MainMode::practice) {
                     promise->finish();
                     return;
                 }
                 whenDone(&links.owner, playCurrentSet(options),
                          [promise](std::exception_ptr error) {
                              // The exception has to be stored before finish, because a finished
                              // promise takes no further result.
                              if (error) promise->setException(error);
                              promise->finish();
                          });
             });
    return started;
}

void PracticeSession::loadPracticeQueue(const std::vector<TradSet>& sets, PracticeKind kind,
                                        const QString& name,
                                        const std::vector<std::optional<QString>>& sourceIds,
                                        const std::optional<QString>& sourceListId) {
    // Keeps the current session, and guarantees the first item that front() needs below.
    if (sets.empty()) return;
    const Links& l = links();
    // Raised before anything is replaced, so starts and switches still waiting under the old
    // session find themselves overtaken.
    newPracticeSessionRevision();
    practiceParkedProgress.reset();
    practiceSwitchKeepsPlaying = false;
    // The mode and the player's flag change before the hook and the store are called, so both find
    // practice already in charge.
    if (mainMode != MainMode::practice) {
        mainMode = MainMode::practice;
        l.player.playerActive = false;
        if (l.playerHooks.syncNowPlaying) l.playerHooks.syncNowPlaying(true);
        l.scene.storeMainMode();
    }
    practiceResumeQuarter.reset();
    practiceResumeProgress.reset();
    std::vector<TradSet> queue;
    std::vector<std::optional<QString>> ids;
    queue.reserve(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        queue.push_back(sets[i].forPractice());
        // Pads short id lists: three sets with one id give that id followed by two empty ones. The
        // ids therefore match the queue in length and can be read by the same index.
        ids.push_back(i < sourceIds.size() ? sourceIds[i] : std::nullopt);
    }
    practiceQueue = std::move(queue);
    practiceSourceIds = std::move(ids);
    practiceSourceListId = sourceListId;
    practiceIndex = 0;
    practiceName = name;
    practiceKind = kind;
    practiceSet = practiceQueue.front();
    practicePositionQuarter = 0.0;
    persistWorkspace();
    l.context.notify();
}

// --- Playing ----------------------------------------------------------------------------------

QFuture<void> PracticeSession::playCurrentSet(PlayOptions options) { return play(options); }

// Settles which set plays and from where, hands it to the port, then prepares the next one. The
// resume points are used up by the start, so a later play does not jump back to them.
concurrency::UiTask<void> PracticeSession::play(PlayOptions options) {
    const std::shared_ptr<const Links> l = links_;
    // Usage counters, which a start from stopped would tell, do not exist on this platform.
    if (options.userInitiated) practiceFullscreenArmed = true;
    ++l->previews.previewGeneration;
    l->previews.abandonPreview();
    practiceParkedProgress.reset();
    if (!l->scene.playbackSceneConfirmer) practicePositionQuarter = 0.0;
    // Moves past empty sets but stops at the last item: with sets 0 and 1 of three empty, the
    // index ends at 2. The loop and the resume points belong to the set left behind, so they are
    // cleared at each step.
    while (practiceSet.entries().empty() &&
           practiceIndex + 1 < static_cast<int>(practiceQueue.size())) {
        ++practiceIndex;
        clearPracticeLoop();
        practiceSet = practiceQueue[static_cast<std::size_t>(practiceIndex)];
        resetPracticePosition();
    }
    // A set with no entries at all passes this test and goes on to the port. Returning here leaves
    // the resume points unused, so a later attempt can still start from them.
    if (!practiceSet.entries().empty() && !hasScoredTune(practiceSet)) {
        l->context.warn(missingScoresWarning.toString());
        l->context.notify();
        co_return;
    }
    // A start given by the caller wins over the stored ones, and a stored quarter wins over a
    // stored progress. With no options, a resume quarter of 12 and a resume progress of 0.4, the
    // take starts at quarter 12 and the progress passed on is 0.0.
    std::optional<double> startQuarter = options.startQuarter;
    if (!startQuarter && !options.startProgress) startQuarter = practiceResumeQuarter;
    std::optional<double> startProgress = options.startProgress;
    if (!startProgress && !startQuarter) startProgress = practiceResumeProgress;
    practiceResumeQuarter.reset();
    practiceResumeProgress.reset();
    int countInBars = 0;
    if (options.countIn) {
        // A start that is not given counts as the beginning. Quarter 0.0005 still gets the
        // count-in; quarter 4 or progress 0.3 does not.
        const bool fromStart = !(startQuarter && std::abs(*startQuarter) >= countInThreshold) &&
                               !(startProgress && *startProgress >= countInThreshold);
        if (fromStart) countInBars = l->settings.practiceCountInBars;
    }
    // Taken after the skipping above, which may have moved the index without raising the revision.
    const int revision = practiceSessionRevision;
    const int index = practiceIndex;
    // The global settings go onto a copy made for the port; practiceSet itself stays without them,
    // so they are not written back into the queue.
    co_await l->playback.playPracticeSet(l->settings.withGlobalPlaybackSettings(practiceSet),
                                         startQuarter, countInBars, startProgress.value_or(0.0));
    const std::size_t next = static_cast<std::size_t>(index) + 1;
    // The wait may have outlived this take. If the user moved from set 1 to set 2 meanwhile, the
    // index no longer matches and nothing is prefetched on behalf of the old start.
    if (!l->context.isDisposed() && !l->previews.previewing && mainMode == MainMode::practice &&
        revision == practiceSessionRevision && index == practiceIndex &&
        l->playback.isPlaying() && next < practiceQueue.size()) {
        l->playback.prefetchPracticeSet(l->settings.withGlobalPlaybackSettings(practiceQueue[next]));
    }
}

void PracticeSession::selectPracticeSet(int index) {
    if (index < 0 || index >= static_cast<int>(practiceQueue.size())) return;
    const Links& l = links();
    // Has to be read before the stop below. The older flag counts as well: on two quick switches
    // during playback, the second may find the port already idle, yet the music should still go
    // on.
    const bool keepsPlaying = practiceSwitchKeepsPlaying || l.playback.isBusy();
    const int revision = newPracticeSessionRevision();
    practiceSwitchKeepsPlaying = keepsPlaying;
    practiceIndex = index;
    practiceSet = practiceQueue[static_cast<std::size_t>(index)];
    resetPracticePosition();
    // The stop is begun here but awaited in finishSetSwitch, so the new selection is persisted and
    // announced without waiting for the port.
    QFuture<void> stopped = l.playback.stop();
    persistWorkspace();
    l.context.notify();
    finishSetSwitch(std::move(stopped), revision, keepsPlaying);
}

concurrency::UiTask<void> PracticeSession::finishSetSwitch(QFuture<void> stopped, int revision,
                                                           bool keepsPlaying) {
    const std::shared_ptr<const Links> l = links_;
    try {
        co_await stopped;
        // Only the latest switch may start playback; an earlier one whose stop completes late
        // finds a newer revision and does nothing.
        if (!l->context.isDisposed() && revision == practiceSessionRevision &&
            mainMode == MainMode::practice && keepsPlaying) {
            co_await playCurrentSet({.userInitiated = false});
        }
    } catch (...) {
        // Nobody awaits a switch: a failed stop or start only ends it.
    }
    // An overtaken switch must leave the flag alone, since the newer switch or session now decides
    // its value.
    if (revision == practiceSessionRevision) practiceSwitchKeepsPlaying = false;
}

void PracticeSession::setBpm(double bpm) {
    const Links& l = links();
    // Halves round away from zero, so 92.5 becomes 93 and 117.4 becomes 117.
    const double rounded = std::round(bpm);
    // A mixed set under the current dance tempo is retimed through the queue adjustments; other
    // sets take the value as the BPM displayed for their first tune.
    practiceSet = practiceSet.usesCurrentDanceTempo() && player::PlayerQueueAdjustments::isMixed(practiceSet)
                      ? player::PlayerQueueAdjustments::withBpm(practiceSet, rounded)
                      : practiceSet.withFirstDisplayBpm(rounded);
    syncPracticeCurrent();
    const playback::PlaybackStatus status = l.playback.status();
    // The status alone does not tell whose take it is: the port also serves previews and the
    // player, and their tempo must not follow the practice set.
    if ((status == playback::PlaybackStatus::playing || status == playback::PlaybackStatus::paused) &&
        !l.previews.previewing && !l.player.playerActive) {
        l.playback.updateLiveTempo(l.settings.withGlobalPlaybackSettings(practiceSet));
    }
    l.context.notify();
}

void PracticeSession::setPracticeLoopSelection(const score::ScoreLoopSelection& selection,
                                               const std::vector<score::ScoreLoopMeasure>& measures) {
    const Links& l = links();
    const playback::PlaybackStatus status = l.playback.status();
    // A stopped or paused practice take accepts a new loop; a running one keeps the loop it has.
    if (l.previews.previewing || l.player.playerActive || status == playback::PlaybackStatus::loading ||
        status == playback::PlaybackStatus::playing || l.playback.isCountingIn()) {
        return;
    }
    practiceLoopSelection = selection;
    // The selection is kept here as measures, while the port receives the range worked out from
    // the measures passed in; clearPracticeLoop has to undo both.
    l.playback.setPracticeLoop(selection.rangeFor(measures));
    l.context.notify();
}

double PracticeSession::playedQuarter() const {
    const PlaybackPort& playback = links().playback;
    // The port's position is rounded to whole milliseconds and converted at the set's own BPM, so
    // the result depends on practiceSet being the set that plays.
    return playback.scoreQuarterForPositionMilliseconds(
        std::llround(playback.positionMilliseconds()), practiceSet.bpm());
}

double PracticeSession::heardQuarter() const {
    const Links& l = links();
    const PlaybackPort& port = l.playback;
    // In these cases the port's position says nothing about the practice score: it belongs to
    // another take, to the count-in or to no running sound.
    if (l.previews.previewing || l.player.playerActive ||
        port.status() != playback::PlaybackStatus::playing || port.isCountingIn()) {
        return practicePositionQuarter;
    }
    // Uses the heard position, where playedQuarter uses the port's plain position.
    return port.scoreQuarterForPositionMilliseconds(std::llround(port.heardPositionMilliseconds()),
                                                    practiceSet.bpm());
}

TradSet PracticeSession::practiceScoreSettings() const {
    return links().settings.withGlobalPlaybackSettings(practiceSet);
}

QFuture<void> PracticeSession::prepareScoreSet(const TradSet& set) {
    return links().playback.prepareScoreSet(links().settings.withGlobalPlaybackSettings(set));
}

// --- Bookkeeping ------------------------------------------------------------------------------

int PracticeSession::newPracticeSessionRevision() {
    // A loop is tied to the measures of the set it was chosen in, so it does not survive into a
    // new session or set.
    clearPracticeLoop();
    return ++practiceSessionRevision;
}

void PracticeSession::clearPracticeLoop() {
    practiceLoopSelection = score::ScoreLoopSelection::empty;
    links().playback.setPracticeLoop(std::nullopt);
}

void PracticeSession::syncPracticeCurrent() {
    // With an empty queue there is no item to write to, and nothing is persisted either.
    if (practiceIndex < 0 || practiceIndex >= static_cast<int>(practiceQueue.size())) return;
    practiceQueue[static_cast<std::size_t>(practiceIndex)] = practiceSet;
    persistWorkspace();
}

// Neither raises the revision, persists nor notifies; endForEditing does these around it. The main
// mode stays as it is, and the emptied queue alone releases the collection locks.
void PracticeSession::clearPracticeWorkspace() {
    clearPracticeLoop();
    practiceQueue.clear();
    practiceSourceIds.clear();
    practiceSourceListId.reset();
    practiceIndex = 0;
    practiceKind = PracticeKind::set;
    practiceName = defaultPracticeName.toString();
    practiceSet = links().settings.newSessionDefaults().copyWith({.entries = std::vector<set_builder::SetEntry>{}});
    resetPracticePosition();
}

void PracticeSession::resetPracticePosition() {
    practicePositionQuarter = 0.0;
    practiceResumeQuarter.reset();
    practiceResumeProgress.reset();
}

QFuture<void> PracticeSession::persistWorkspace() {
    if (!workspaceWriter) return QtFuture::makeReadyFuture();
    return links().context.enqueue(workspaceWriter);
}

QFuture<void> PracticeSession::checkpointWorkspace() {
    // The fallback still goes through the write chain, so without checkpoints set up the write is
    // merely enqueued.
    return workspaceCheckpoints.checkpoint ? workspaceCheckpoints.checkpoint() : persistWorkspace();
}

void PracticeSession::scheduleWorkspaceCheckpoint() {
    if (workspaceCheckpoints.schedule) workspaceCheckpoints.schedule();
}

// --- Locks ------------------------------------------------------------------------------------

bool PracticeSession::isPracticeSetLocked(const QString& id) const {
    // Looks through the whole queue, not just the current item: a queue from sets a and b locks
    // both. An item without a source id never equals the wrapped id, so it locks nothing.
    return mainMode == MainMode::practice && !practiceQueue.empty() &&
           std::find(practiceSourceIds.begin(), practiceSourceIds.end(), std::optional(id)) !=
               practiceSourceIds.end();
}

bool PracticeSession::isPracticeListLocked(const QString& id) const {
    return mainMode == MainMode::practice && !practiceQueue.empty() &&
           practiceKind == PracticeKind::list && practiceSourceListId == id;
}

bool PracticeSession::locksCollection(const std::optional<QString>& setId,
                                      const std::optional<QString>& listId) const {
    return (setId && isPracticeSetLocked(*setId)) || (listId && isPracticeListLocked(*listId));
}

bool PracticeSession::rejectPracticeCollectionChange(const std::optional<QString>& setId,
                                                     const std::optional<QString>& listId) {
    // True tells the caller to abandon its change; false has no side effects.
    if (!locksCollection(setId, listId)) return false;
    links().context.warn(lockedWarning.toString());
    links().context.notify();
    return true;
}

QFuture<bool> PracticeSession::endPracticeForCollectionEditing(
    const std::optional<QString>& setId, const std::optional<QString>& listId) {
    // When nothing is locked the answer is true at once and the running session is not disturbed.
    if (!locksCollection(setId, listId)) return concurrency::readyFuture(true);
    if (links().previews.previewing) return concurrency::readyFuture(false);
    return endForEditing();
}

concurrency::UiTask<bool> PracticeSession::endForEditing() {
    const std::shared_ptr<const Links> l = links_;
    const int revision = newPracticeSessionRevision();
    // The switch that raised this flag can no longer lower it, because its revision has just been
    // outdated.
    practiceSwitchKeepsPlaying = false;
    co_await l->playback.stop();
    // A session loaded or a set selected during the stop has raised the revision. Clearing now
    // would wipe that newer work, so the edit is refused instead.
    if (l->context.isDisposed() || revision != practiceSessionRevision ||
        mainMode != MainMode::practice) {
        co_return false;
    }
    clearPracticeWorkspace();
    // Awaited so that true is answered only after the write of the cleared workspace has
    // completed.
    co_await persistWorkspace();
    l->context.notify();
    co_return true;
}

// --- Queries ----------------------------------------------------------------------------------

bool PracticeSession::hasPracticeSelection() const {
    return mainMode == MainMode::practice && !practiceQueue.empty() &&
           !practiceSet.entries().empty();
}

bool PracticeSession::isPracticeTuneSelected(const library::Tune& tune) const {
    // hasPracticeSelection has to come first: it rules out a set without entries, on which front()
    // would be undefined.
    return hasPracticeSelection() && practiceKind == PracticeKind::single &&
           practiceSet.entries().front().tune().id() == tune.id();
}

bool PracticeSession::isPracticeSetSelected(const QString& id) const {
    // Comparing the first source id is enough for sessions made by practiseSaved from a set id,
    // whose items all carry that same id.
    return hasPracticeSelection() && practiceKind == PracticeKind::set &&
           !practiceSourceIds.empty() && practiceSourceIds.front() == id;
}

bool PracticeSession::isPracticeListSelected(const QString& id) const {
    return hasPracticeSelection() && practiceKind == PracticeKind::list &&
           practiceSourceListId == id;
}

// --- Introduction -----------------------------------------------------------------------------

QFuture<void> PracticeSession::introducePracticeOnEntry() {
    const Links& l = links();
    // startSession tests the same conditions, but other callers come here directly and need a
    // completed future when there is nothing to show.
    if (l.context.isDisposed() || l.settings.onboarding.practiceIntroductionSeen ||
        !practiceIntroductionPresenter) {
        return QtFuture::makeReadyFuture();
    }
    // Each caller joins with a future of its own: a shared one would keep only the last
    // caller's continuation (the page's request would drop the waiting start's).
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    // Taken before the pointer is moved into the list on the next line.
    QFuture<void> joined = waiter->future();
    introduction_->promises.push_back(std::move(waiter));
    if (!introduction_->showing) {
        // The waiter is already in the list and the flag is up before the presentation begins, so
        // one that ends at once still releases this caller.
        introduction_->showing = true;
        presentIntroduction(introduction_);
    }
    return joined;
}

concurrency::UiTask<void> PracticeSession::presentIntroduction(
    std::shared_ptr<IntroductionWaiters> waiters) {
    // After the first wait only what the presentation holds is used: the session may be gone.
    const std::shared_ptr<const Links> l = links_;
    std::exception_ptr failure;
    try {
        // The presenter is a member, so it is called before the first wait. An answer of false
        // records nothing, which leaves the introduction due at the next entry.
        if (co_await practiceIntroductionPresenter()) {
            co_await l->settings.acknowledgeIntroduction(keys::practiceIntroductionSeen,
                                                         keys::practiceIntroductionRevision,
                                                         OnboardingVersions::practiceIntroduction);
            // Set only after the acknowledgement has been recorded; if that throws, the
            // introduction still counts as unseen.
            l->settings.onboarding.practiceIntroductionSeen = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The flag is lowered and the list emptied before any promise finishes. A continuation that
    // asks for the introduction again then starts a new showing, rather than joining one that is
    // over or changing the list during this loop.
    waiters->showing = false;
    for (const std::shared_ptr<QPromise<void>>& waiter : std::exchange(waiters->promises, {})) {
        if (failure) waiter->setException(failure);
        waiter->finish();
    }
}

}  // namespace reelvane::state
