// Moving one set entry's tune to another tonic for that set only: the twelve tonics with the
// interval each means, what the chosen one gives, an audition of the moved tune, and Apply.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/widgets/routes/route_handle.h"
#include "features/library/data/abc/abc_transposition_result.h"
#include "features/library/domain/tune.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace reelvane::state {
class AppState;
}

namespace reelvane::theme {
class TransposedTuneMetadata;
}

namespace reelvane::widgets {
template <class T>
class AppDropdownButton;
}

namespace reelvane::set_builder {

/// What the dialog's route closes with: the set-local tune, or none (Cancel).
struct TranspositionOutcome {
    std::optional<library::Tune> tune;
};

/// The tonics the dialog offers and what each gives, worked out before the dialog shows.
struct TranspositionChoices {
    /// The twelve tonics with their results (none where the move failed), in table order.
    std::vector<std::pair<QString, std::optional<library::AbcTranspositionResult>>> results;
    /// The tonics sorted by shift, largest first; failures last; ties by name.
    std::vector<QString> order;
    /// The tune's tonic now ("D" when its key does not parse).
    QString selected;
    /// The key before any set-local move.
    QString originalKey;
    std::optional<QString> originalTonic;
    /// The tune's offset from its original key.
    int currentSemitones = 0;

    /// Moves `tune` to each of the twelve tonics.
    static TranspositionChoices compute(state::AppState& state, const library::Tune& tune);
    const std::optional<library::AbcTranspositionResult>& resultFor(const QString& tonic) const;
    /// "—" without a result; else shift + current semitones, signed ("+2", "0", "-3").
    QString intervalFor(const QString& tonic) const;
    /// The tonic, followed by " " and "原调" (translated) for the original tonic.
    QString tonicLabel(const QString& tonic) const;
};

/// A MIDI pitch's name: "C4" for 60.
QString pitchName(int midiPitch);

/// The audition's state, shared by the dialog and the flow that awaits its clean-up.
struct TranspositionAudition;

/// What Apply moves the tune with: the tune for the set, or an exception.
using SetTuneTransposer = std::function<library::Tune(const library::Tune&,
                                                      const library::AbcTranspositionResult&)>;

/// The dialog's content. UI thread only.
class EntryTranspositionDialog : public QWidget {
    Q_OBJECT

public:
    EntryTranspositionDialog(state::AppState& state, library::Tune tune,
                             TranspositionChoices choices,
                             std::shared_ptr<TranspositionAudition> audition,
                             widgets::RouteHandle<TranspositionOutcome> handle,
                             QWidget* parent = nullptr);
    ~EntryTranspositionDialog() override;

    const QString& selectedTonic() const { return selected_; }
    const std::optional<library::AbcTranspositionResult>& selectedResult() const {
        return selectedResult_;
    }
    /// Choosing a tonic stops any audition first.
    void choose(const QString& tonic);
    /// Closes with the moved tune. A score the move cannot read takes the chosen tonic's
    /// result away; any other failure shows "移调失败，请重试或选择其他版本。" and leaves the
    /// sheet open.
    void apply();
    /// Replaces the state's `transposeSetTune` as what Apply moves the tune with.
    void setTransposer(SetTuneTransposer transposer) { transposer_ = std::move(transposer); }
    /// The audition button's press: play in its play form, stop in its stop form.
    void toggleAudition();
    /// The audition button shows its stop form.
    bool auditionStopForm() const;
    const TranspositionChoices& choices() const { return choices_; }

    QPushButton* applyButton() const { return apply_; }
    QToolButton* auditionButton() const { return audition_; }
    QLabel* intervalLabel() const { return interval_; }
    QLabel* rangeLabel() const { return range_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* unsupportedLabel() const { return unsupported_; }
    widgets::AppDropdownButton<QString>* tonicDropdown() const { return dropdown_; }

    /// Refreshes what depends on the selection and the audition.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Lays the target row out for the window's shape.
    void applyOrientation();

    state::AppState& state_;
    library::Tune tune_;
    TranspositionChoices choices_;
    std::shared_ptr<TranspositionAudition> audition_state_;
    widgets::RouteHandle<TranspositionOutcome> handle_;
    QString selected_;
    std::optional<library::AbcTranspositionResult> selectedResult_;
    std::uint64_t listener_ = 0;
    SetTuneTransposer transposer_;

    std::optional<bool> landscape_;
    QBoxLayout* targetRow_ = nullptr;
    widgets::AppDropdownButton<QString>* dropdown_ = nullptr;
    QToolButton* audition_ = nullptr;
    QWidget* summaryBox_ = nullptr;
    theme::TransposedTuneMetadata* keySummary_ = nullptr;
    QLabel* interval_ = nullptr;
    QLabel* range_ = nullptr;
    QLabel* unsupported_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* apply_ = nullptr;
};

/// Opens the dialog for `tune` (its twelve moves worked out first) and completes with the
/// set-local tune to put in the entry, or none; a running audition is stopped, and every
/// audition step has run, before it completes.
QFuture<std::optional<library::Tune>> showEntryTranspositionDialog(QWidget* context,
                                                                   state::AppState& state,
                                                                   const library::Tune& tune);

}  // namespace reelvane::set_builder

Q_DECLARE_METATYPE(reelvane::set_builder::TranspositionOutcome)
