// Previews: a tune or a set played for a moment on the one playback controller, which is
// then given back to the scene that had it.
#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

#include "core/concurrency/ui_task.h"
#include "core/playback/playback_status.h"
#include "core/state/practice/player_hooks.h"

class QObject;

namespace reelvane::library {
class Tune;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::player {
class PlayerState;
}

namespace reelvane::state {

class StateContext;
class PlaybackPort;
class SettingsState;
class PracticeSession;

/// Whether a preview plays or is starting, the generation that stops overtaken preview steps,
/// and where practice and the player stood when the first preview of a run began. UI thread
/// only.
class PreviewState {
public:
    bool previewing = false;
    /// The preview's take is being prepared; the relay does not end it yet.
    bool previewStarting = false;
    /// Raised by every preview start and stop, every practice play, a player start, a settings
    /// reset and disposal; a preview step that finds it changed gives up.
    int previewGeneration = 0;

    // What to give back, saved by the first preview of an uninterrupted run.
    /// The player owned playback when the preview began.
    bool playerBeforePreview = false;
    /// The player's cursor then.
    std::optional<QString> previewPlayerItemId;
    std::optional<QString> previewPlayerEntryId;
    /// The player's progress then, held as the player holds positions.
    double previewPlayerProgress = 0.0;
    playback::PlaybackStatus previewPlayerStatus = playback::PlaybackStatus::idle;
    /// The practice position in score quarters then.
    double previewPracticeQuarter = 0.0;
    /// The controller's progress then, shown again for practice afterwards.
    double previewPracticeProgress = 0.0;
    /// Resume the practice take afterwards when it was playing or paused.
    bool restorePracticeAfterPreview = false;
    playback::PlaybackStatus previewPracticeStatus = playback::PlaybackStatus::idle;

    struct Links {
        /// The owner of the operations' continuations (the application state).
        QObject& owner;
        StateContext& context;
        PlaybackPort& playback;
        const SettingsState& settings;
        PracticeSession& practice;
        player::PlayerState& player;
        PlayerHooks playerHooks;
    };

    void attach(Links links) { links_ = std::make_shared<const Links>(std::move(links)); }

    struct TuneOptions {
        bool restorePracticeAfterPreview = false;
        double startProgress = 0.0;
        /// Wins over the progress when given.
        std::optional<double> startQuarter = std::nullopt;
    };
    struct SetOptions {
        bool includeEnding = true;
        bool restorePracticeAfterPreview = false;
        double startProgress = 0.0;
        std::optional<double> startQuarter = std::nullopt;
        /// Lays the global playback settings over the set; without them the set plays as it
        /// is, with whole-tune chords and the three timing switches on.
        bool useGlobalAccompaniment = true;
    };

    /// The set a tune preview plays: a new session's defaults for the tune's rhythm, named
    /// after the tune, with the tune as its one entry played once. A score shown beside the
    /// preview is built from the same set.
    set_builder::TradSet previewSetFor(const library::Tune& tune) const;
    /// Previews the tune as `previewSetFor` gives it.
    QFuture<void> previewTune(const library::Tune& tune, TuneOptions options);
    QFuture<void> previewTune(const library::Tune& tune) { return previewTune(tune, {}); }
    /// Previews the set. Completes once its take started; a failed start gives playback back
    /// and fails, unless a newer preview, a practice play or disposal overtook it (then it
    /// completes quietly).
    QFuture<void> previewSet(const set_builder::TradSet& set, SetOptions options);
    QFuture<void> previewSet(const set_builder::TradSet& set) { return previewSet(set, {}); }
    /// Overtakes every preview step under way; a running preview is stopped and playback
    /// given back.
    QFuture<void> stopPreview();
    /// Ends a running preview and gives playback back to the player or practice, as saved;
    /// nothing when no preview runs.
    void restoreAfterPreview();
    /// Plays the practice set again from `quarter` (from the start when it is not above 0),
    /// without count-in, paused when asked.
    QFuture<void> resumePracticeAfterPreview(bool paused, double quarter);
    /// Forgets what a preview would give back to the player and to practice, so that its end
    /// resumes neither.
    void clearRestorations();
    /// Ends the run of previews without giving anything back (a practice play or a settings
    /// reset took playback over).
    void abandonPreview();

    /// Where practice stands for the record of the practice session while a preview holds
    /// playback: the quarter and the controller's progress saved when the run began, which
    /// practice gets back when it ends.
    struct PracticeReturn {
        double quarter = 0.0;
        double progress = 0.0;
    };
    /// None when no preview run saved them, or when the player gets playback back (practice
    /// then keeps its own position, and the saved progress is the player's).
    std::optional<PracticeReturn> practiceReturn() const;

private:
    const Links& links() const;
    bool overtaken(int generation) const;
    /// Saves where the player and practice stand.
    void saveOwners(bool restorePractice);
    void restorePlayer();
    void restorePractice();
    concurrency::UiTask<void> playPreview(set_builder::TradSet set, SetOptions options);
    concurrency::UiTask<void> endPreview();

    std::shared_ptr<const Links> links_;
    /// Expires with the part: a preview step resumed after the state is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    /// The owners were saved by the run of previews under way.
    bool ownersSaved_ = false;
};

}  // namespace reelvane::state
