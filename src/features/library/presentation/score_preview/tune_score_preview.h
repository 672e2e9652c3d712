// The score preview of a tune version or a catalogue set: the preview sheet with its score
// following the sound, and the one action that leads on.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::library {

class Tune;

/// What the opener of a tune preview offers besides listening.
struct TunePreviewOptions {
    /// The fraction of the available height the sheet takes; none: the sheet's own rule.
    std::optional<double> heightFraction = std::nullopt;
    /// Adds the tune to the set being edited.
    std::function<QFuture<void>(const Tune& tune)> onAddToSet = nullptr;
    /// Starts practising the tune.
    std::function<QFuture<void>(const Tune& tune)> onPractice = nullptr;
    /// Makes the previewed version the new version of a set entry.
    std::function<QFuture<void>()> onReplaceVersion = nullptr;
    /// Practice that played or was paused before the preview resumes after it.
    bool restorePracticeAfterPreview = false;
};

/// Shows the preview of `tune` over `context`'s window (a running preview is stopped first;
/// nothing shows when `context` has gone by then). Completes once the sheet has closed, its
/// route has left the screen and the preview has cleaned up; fails with the chosen action's
/// error.
QFuture<void> showTuneScorePreview(QWidget* context, state::AppState& state, const Tune& tune,
                                   TunePreviewOptions options = {});

/// Shows the preview of a catalogue set (`set` holds the catalogue set's tunes) with
/// `addAction` as its one action ("加入组曲列表"); completes as `showTuneScorePreview` does.
QFuture<void> showSetScorePreview(QWidget* context, state::AppState& state,
                                  const set_builder::TradSet& set,
                                  std::optional<QString> catalogSetId,
                                  std::function<QFuture<void>()> addAction);

}  // namespace reelvane::library
