// The practice side of playback.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/state/state_enums.h"
#include "features/score/domain/score_loop_selection.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

/// Which scene owns playback, the practice session (a queue of sets made from a tune, a saved
/// set or a saved list), where its current set resumes, its loop and focus view, the practice
/// introduction, the writer of the practice workspace and the stored workspace waiting to be
/// applied. UI thread only.
class PracticeSession {
public:
    /// The set a fresh state practises: "周五练习" without entries, whistle and guitar.
    static set_builder::TradSet initialPracticeSet();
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
};

}  // namespace reelvane::state
