// The practice score's gestures: a double click plays on from a measure, a long press (or the
// context menu) opens the loop menu, which sets, moves or clears the practice loop.
#pragma once

#include "features/score/domain/score_loop_selection.h"

#include <QFuture>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <memory>
#include <optional>

namespace reelvane::score {
class ScoreDocument;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::practice {

class CurrentScorePage;

/// Owned by the practice page, which hands it the measures of its score view's gestures. It
/// keeps nothing between gestures: each operation captures what it needs, tests that the page
/// still exists after every wait, and sets the page's pending position through the page.
/// UI thread only.
class PracticeScoreGestures {
public:
    PracticeScoreGestures(CurrentScorePage& page, state::AppState& state);

    /// A double click on the measure starting at `quarter`: a paused or playing take moves
    /// there (a paused one resumes), anything else starts practice there; at the start of the
    /// score with count-in bars set, a new take starts with its count-in. The page shows the
    /// measure meanwhile. Fails with the failure of the playback request.
    QFuture<void> seekAndContinue(std::shared_ptr<const score::ScoreDocument> document,
                                  double quarter);
    /// A long press on the measure starting at `quarter`: the loop menu of that measure, and
    /// the chosen action applied to the selection it was opened with while the practice
    /// session is still the same. Nothing while `loopMenuAllowed` is false.
    QFuture<void> showLoopMenu(std::shared_ptr<const score::ScoreDocument> document,
                               double quarter);
    /// The page's context menu at `globalPos`: "播放" (the double click) and "选段循环" (the
    /// loop menu, enabled while `loopMenuAllowed`), for the measure at `quarter`, else for the
    /// measure that holds the page's shown position. Nothing without a document.
    void showContextMenu(std::shared_ptr<const score::ScoreDocument> document,
                         std::optional<double> quarter, QPoint globalPos);

    /// Neither a preview nor the player owns playback, and the controller is not loading,
    /// playing or counting in.
    bool loopMenuAllowed() const;

    /// "score-loop-" and the action's name: "score-loop-resetStart".
    static QString actionKey(score::ScoreLoopAction action);
    /// The source text of an action's label; resetStart reads "重设头部" while the selection
    /// is complete.
    static QStringView actionLabel(score::ScoreLoopAction action,
                                   const score::ScoreLoopSelection& selection);

private:
    QPointer<CurrentScorePage> page_;
    state::AppState& state_;
};

/// The loop menu's content: one row per action (1 px dividers between), then the note. Up and
/// Down move between the enabled rows, Return or Space choose one.
class LoopMenuBody : public QWidget {
    Q_OBJECT

public:
    LoopMenuBody(const score::ScoreLoopSelection& selection, int measure,
                 std::function<void(score::ScoreLoopAction)> choose, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

}  // namespace reelvane::practice
