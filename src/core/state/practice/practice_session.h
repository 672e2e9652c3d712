// The practice side of playback.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/concurrency/ui_task.h"
#include "core/state/practice/player_hooks.h"
#include "core/state/practice/practice_workspace.h"
#include "core/state/state_enums.h"
#include "features/score/domain/score_loop_selection.h"
#include "features/set_builder/domain/trad_set.h"

class QObject;

namespace reelvane::library {
class Tune;
}

namespace reelvane::player {
class PlayerState;
}

namespace reelvane::state {

class StateContext;
class PlaybackPort;
class SettingsState;
class SavedCollections;
class PreviewState;
class PlaybackScene;
class PlaybackRelay;

/// Which scene owns playback, the practice session (a queue of sets made from a tune, a saved
/// set or a saved list), where its current set resumes, its loop and focus view, the practice
/// introduction, the writer of the practice workspace and the stored workspace waiting to be
/// applied. UI thread only.
class PracticeSession {
public:
    PracticeSession();
    ~PracticeSession();
    PracticeSession(const PracticeSession&) = delete;
    PracticeSession& operator=(const PracticeSession&) = delete;

    /// The set a fresh state practises: "周五练习" without entries, whistle and guitar.
    static set_builder::TradSet initialPracticeSet();
    /// Added when the current set is to play but none of its tunes has its score.
    static constexpr QStringView missingScoresWarning =
        u"当前组曲的原始曲谱不可用；引用已保留，请恢复 ABC 文件。";
    /// Added when a collection edit touches a set or list the running practice uses.
    static constexpr QStringView lockedWarning = u"当前练习中的组曲或播单不能修改或删除。";
    /// The title of a session that has none of its own.
    static constexpr QStringView defaultPracticeName = u"本次练习";

    MainMode mainMode = MainMode::practice;

    // The session.
    /// The sets of the session, each a practice copy.
    std::vector<set_builder::TradSet> practiceQueue;
    /// Beside each queue item: the saved set it came from; none for a set made on the fly.
    std::vector<std::optional<QString>> practiceSourceIds;
    /// The saved list being practised.
    std::optional<QString> practiceSourceListId;
    int practiceIndex = 0;
    QString practiceName = defaultPracticeName.toString();
    PracticeKind practiceKind = PracticeKind::set;
    /// The current set: the queue item at `practiceIndex`, a tempo change written back at once.
    set_builder::TradSet practiceSet = initialPracticeSet();
    /// The last known position in the current set, in score quarters.
    double practicePositionQuarter = 0.0;
    /// Where the next play of the current set starts: a score quarter, else a progress (both
    /// ends excluded).
    std::optional<double> practiceResumeQuarter;
    std::optional<double> practiceResumeProgress;
    /// The take's progress when the scene switched away from practice; shown while nothing
    /// plays.
    std::optional<double> practiceParkedProgress;
    /// Raised by every new session, set switch and forced end; work begun under an older value
    /// is dropped.
    int practiceSessionRevision = 0;
    /// The practice loop's first and last measure; empty means no loop.
    score::ScoreLoopSelection practiceLoopSelection;
    /// A set switch is under way and playback continues after it.
    bool practiceSwitchKeepsPlaying = false;
    /// The desktop focus view may show.
    bool practiceFullscreenArmed = false;

    // The practice introduction (whether it was seen is an onboarding setting).
    /// Shows the introduction; true when the user acknowledged it. Set and cleared by the home
    /// shell; none while no shell exists.
    std::function<QFuture<bool>()> practiceIntroductionPresenter;

    /// The practice workspace record read at start-up; applied once the library is loaded.
    std::shared_ptr<const nlohmann::ordered_json> pendingWorkspace;
    /// Writes the practice workspace at the end of the full write; none writes nothing.
    std::function<QFuture<void>()> workspaceWriter;
    /// The workspace's timed checkpoints, set by the workspace part: `checkpoint` cancels a
    /// pending one and writes at once, `schedule` starts one unless one is pending. Without
    /// them a checkpoint writes at once and none is scheduled.
    struct WorkspaceCheckpoints {
        std::function<QFuture<void>()> checkpoint;
        std::function<void()> schedule;
    };
    WorkspaceCheckpoints workspaceCheckpoints;
    /// The session on disk: its writer, checkpoint and start-up restore.
    PracticeWorkspace workspace;

    // --- Operations -------------------------------------------------------------------------
    // They need the links the façade attaches; a part without them only holds values.

    struct Links {
        /// The owner of the operations' continuations (the application state).
        QObject& owner;
        StateContext& context;
        PlaybackPort& playback;
        SettingsState& settings;
        const SavedCollections& collections;
        PreviewState& previews;
        player::PlayerState& player;
        PlaybackScene& scene;
        PlayerHooks playerHooks;
    };

    void attach(Links links);
    /// The controller's one listener; it copies the controller's state back into the session
    /// and the player.
    PlaybackRelay& relay() { return *relay_; }
    const PlaybackRelay& relay() const { return *relay_; }

    // Starting a session.
    /// Practises the tune as a set of its own (twice through) from the start, with count-in;
    /// nothing when a registered confirmer refuses the switch to practice.
    QFuture<void> practiceTune(const library::Tune& tune);
    /// Practises a saved set; false when it is missing, has no tune with its score, or the
    /// switch to practice was refused. The take starts without being awaited.
    QFuture<bool> practiceSavedSet(const QString& id);
    /// Practises the saved sets of a list that still exist and can play, in order; false
    /// likewise.
    QFuture<bool> practiceSavedList(const QString& id);
    /// Installs a new session of practice copies (nothing for no sets), switching the main
    /// mode to practice without stopping the controller. `sourceIds` stand beside the sets
    /// position by position (missing ones are none).
    void loadPracticeQueue(const std::vector<set_builder::TradSet>& sets, PracticeKind kind,
                           const QString& name,
                           const std::vector<std::optional<QString>>& sourceIds = {},
                           const std::optional<QString>& sourceListId = std::nullopt);

    struct PlayOptions {
        bool countIn = false;
        std::optional<double> startProgress = std::nullopt;
        std::optional<double> startQuarter = std::nullopt;
        bool userInitiated = true;
    };
    /// Plays the current set (skipping empty sets ahead), from the given start, else where it
    /// resumes; a count-in only from the very start. Then prefetches the next queue item.
    QFuture<void> playCurrentSet(PlayOptions options);
    QFuture<void> playCurrentSet() { return playCurrentSet(PlayOptions{}); }
    /// Switches the current set; playback goes on in it (without count-in) when the
    /// controller was busy or a switch that keeps playing was under way. Outside indexes are
    /// ignored.
    void selectPracticeSet(int index);
    /// Retimes the current set to the whole BPM nearest `bpm` and writes it back; a playing or
    /// paused practice take follows live.
    void setBpm(double bpm);
    /// Sets the loop over the measures of the shown score; ignored during a preview, while
    /// the player owns playback or while the controller loads, plays or counts in.
    void setPracticeLoopSelection(const score::ScoreLoopSelection& selection,
                                  const std::vector<score::ScoreLoopMeasure>& measures);
    /// The score quarter of the current set at the controller's position.
    double playedQuarter() const;
    /// The score quarter being heard at this moment while the practice take plays (worked out
    /// afresh at each call, for a score that follows the sound frame by frame); otherwise the
    /// practice position.
    double heardQuarter() const;
    /// The current set with the global playback settings laid over it.
    set_builder::TradSet practiceScoreSettings() const;
    /// Prepares the score data of `set` with the global settings applied.
    QFuture<void> prepareScoreSet(const set_builder::TradSet& set);

    // Session bookkeeping.
    /// Clears the loop and raises the session revision; answers the new revision.
    int newPracticeSessionRevision();
    /// The empty loop, in the controller too.
    void clearPracticeLoop();
    /// Writes `practiceSet` back into the queue at the index and persists.
    void syncPracticeCurrent();
    /// The cleared session: empty queue, kind set, the default name, a new session's defaults
    /// without entries, position 0.
    void clearPracticeWorkspace();
    /// Position 0, nowhere to resume.
    void resetPracticePosition();

    // The practice workspace's writes.
    /// Enqueues the workspace write on the write chain; completes once it ran.
    QFuture<void> persistWorkspace();
    QFuture<void> checkpointWorkspace();
    void scheduleWorkspaceCheckpoint();

    // Locks on collections.
    /// The main mode is practice, the queue is not empty and a queue item came from the set.
    bool isPracticeSetLocked(const QString& id) const;
    /// As above, for a session of kind list made from the list.
    bool isPracticeListLocked(const QString& id) const;
    /// Whether the given set or list is locked (no warning).
    bool locksCollection(const std::optional<QString>& setId,
                         const std::optional<QString>& listId) const;
    /// True, after adding `lockedWarning` and notifying, when the set or list is locked.
    bool rejectPracticeCollectionChange(const std::optional<QString>& setId,
                                        const std::optional<QString>& listId);
    /// Ends the session that locks the set or list (true when none does): false during a
    /// preview or when something overtook the stop.
    QFuture<bool> endPracticeForCollectionEditing(
        const std::optional<QString>& setId, const std::optional<QString>& listId);

    // What the session is.
    bool hasPracticeSelection() const;
    bool isPracticeTuneSelected(const library::Tune& tune) const;
    bool isPracticeSetSelected(const QString& id) const;
    bool isPracticeListSelected(const QString& id) const;

    /// Shows the practice introduction once (joining one that shows) until it is
    /// acknowledged; nothing once seen, disposed or without a presenter.
    QFuture<void> introducePracticeOnEntry();

private:
    const Links& links() const;
    concurrency::UiTask<void> practiseTune(library::Tune tune);
    concurrency::UiTask<bool> practiseSaved(std::optional<QString> setId,
                                            std::optional<QString> listId);
    concurrency::UiTask<void> play(PlayOptions options);
    /// Plays a new session's first set, once the first visit's tips (when they are due) have
    /// been read.
    QFuture<void> startSession(PlayOptions options);
    concurrency::UiTask<void> finishSetSwitch(QFuture<void> stopped, int revision,
                                              bool keepsPlaying);
    concurrency::UiTask<bool> endForEditing();
    struct IntroductionWaiters {
        bool showing = false;
        std::vector<std::shared_ptr<QPromise<void>>> promises;
    };
    concurrency::UiTask<void> presentIntroduction(std::shared_ptr<IntroductionWaiters> waiters);

    std::shared_ptr<const Links> links_;
    std::unique_ptr<PlaybackRelay> relay_;
    /// Whether the introduction shows now, and the futures handed to those who wait for it:
    /// one each, since a future runs one continuation only. Shared with the showing
    /// presentation, which may end after the session has gone.
    std::shared_ptr<IntroductionWaiters> introduction_ = std::make_shared<IntroductionWaiters>();
};

}  // namespace reelvane::state
