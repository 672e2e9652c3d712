/*
 * Lets the user pick a new tonic for one tune of a set, listen to the result and apply it.
 * TranspositionChoices::compute tries the twelve tonics up front, so the dialog just looks results
 * up as the choice changes. Playback goes through a TranspositionAudition shared by the dialog,
 * the queued steps and the surrounding coroutine, and it outlives the widget. Its serial chain
 * keeps starts and stops in order, and its generation counter marks overtaken ones as stale. When
 * the sheet closes, runTranspositionDialog stops the audition and drains the chain before it
 * delivers the tune.
 */
#include "features/set_builder/presentation/editors/entry_transposition_dialog.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "core/concurrency/generation_counter.h"
#include "core/concurrency/serial_task_queue.h"
#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/playback/playback_status.h"
#include "core/state/app_state.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_metadata.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/routes/option_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "features/library/data/abc/abc_transposition.h"
#include "features/library/data/user_abc_import.h"

namespace reelvane::set_builder {

using library::AbcTransposition;
using library::AbcTranspositionResult;
using library::Tune;

// State of the sheet's audition, held by shared_ptr because queued steps and coroutines may still
// need it after the dialog has been destroyed.
struct TranspositionAudition {
    explicit TranspositionAudition(state::AppState& s)
        : state(&s), chain(concurrency::SerialTaskQueue::Outcome{}) {}

    state::AppState* state;
    // Cleared when the sheet has closed; a start still waiting in the chain then plays nothing.
    bool open = true;
    // Set when this sheet has started a preview, so that stop leaves alone a preview it did not
    // start.
    bool previewing = false;
    // Covers the time from the press until the queued start has finished; the button already
    // offers stop during it.
    bool starting = false;
    std::optional<QString> error;
    concurrency::GenerationCounter generation;
    concurrency::SerialTaskQueue chain;
    /// The dialog's refresh while it exists.
    std::function<void()> onChange;

    void notify() {
        if (onChange) onChange();
    }
    /// Makes every audition under way stale and stops a running one, in chain order.
    QFuture<void> stop(const std::shared_ptr<TranspositionAudition>& self) {
        // Invalidated at once rather than inside the queued step, so that starts already waiting
        // in the chain see a stale token and skip themselves before the stop gets its turn.
        generation.invalidate();
        return chain.enqueue([self]() -> QFuture<void> {
            // Tested when the step runs, not when it is queued: a start ahead of it in the chain
            // may have set previewing in the meantime.
            if (self->previewing && self->state->previews().previewing) {
                return self->state->previews().stopPreview().then([self] {
                    self->previewing = false;
                    self->notify();
                });
            }
            self->previewing = false;
            self->notify();
            return QtFuture::makeReadyFuture();
        });
    }
};

namespace {

// Stands in for the shift of a tonic without a result. The order runs from high to low, so such
// tonics come after those with a shift above -128.
constexpr int kNoResultShift = -128;

}  // namespace

// --- The choices ---------------------------------------------------------------------------

TranspositionChoices TranspositionChoices::compute(state::AppState& state, const Tune& tune) {
    // Gathers what the dialog shows before it opens. The lookups guarded below have fallbacks, so
    // one key that can't be parsed doesn't keep the sheet from opening; an exception from reading
    // the source itself still leaves this function.
    TranspositionChoices choices;
    const QString source = library::UserAbcImport::sourceForSetTransposition(tune);
    for (const QString& tonic : AbcTransposition::twelveTonics()) {
        std::optional<AbcTranspositionResult> result;
        try {
            // A tonic the source can't be moved to keeps its entry with an empty result, so it can
            // still be chosen and then shows the unsupported notice.
            result = AbcTransposition::transpose(source, tonic);
        } catch (const FormatException&) {
            result.reset();
        }
        choices.results.emplace_back(tonic, std::move(result));
    }
    try {
        choices.selected = AbcTransposition::tonicForKey(tune.key());
    } catch (const FormatException&) {
        choices.selected = QStringLiteral("D");
    }
    try {
        // This handler is wider than its neighbours: a failed lookup of the original key, whatever
        // standard exception it raises, falls back to the tune's present key.
        choices.originalKey = state.collections().originalKeyForTransposition(tune);
    } catch (const std::exception&) {
        choices.originalKey = tune.key();
    }
    try {
        choices.originalTonic = AbcTransposition::tonicForKey(choices.originalKey);
    } catch (const FormatException&) {
        // Without an original tonic, tonicLabel marks no entry as the original key.
        choices.originalTonic.reset();
    }
    // The shift the tune already carries. Results are measured from the tune as it is now, so
    // adding this value gives the distance from the original.
    choices.currentSemitones = tune.semitones().value_or(0);
    for (const auto& [tonic, result] : choices.results) choices.order.push_back(tonic);
    const auto shiftOf = [&choices](const QString& tonic) {
        const auto& result = choices.resultFor(tonic);
        return result ? result->semitones() : kNoResultShift;
    };
    // Sorts by falling shift, then by name: shifts of -2, 3, none and 0 come out as 3, 0, -2,
    // none. The name decides between equal shifts, which keeps the order the same from run to run.
    std::sort(choices.order.begin(), choices.order.end(),
              [&shiftOf](const QString& a, const QString& b) {
                  const int sa = shiftOf(a);
                  const int sb = shiftOf(b);
                  if (sa != sb) return sa > sb;
                  return a < b;
              });
    return choices;
}

const std::optional<AbcTranspositionResult>& TranspositionChoices::resultFor(
    const QString& tonic) const {
    // The function returns a reference, so the "not found" answer needs an object that outlives
    // the call. Other answers refer into `results` and hold only while that list is unchanged.
    static const std::optional<AbcTranspositionResult> none;
    for (const auto& [name, result] : results) {
        if (name == tonic) return result;
    }
    return none;
}

QString TranspositionChoices::intervalFor(const QString& tonic) const {
    const auto& result = resultFor(tonic);
    if (!result) return QStringLiteral("—");
    // Counts from the original key: for a tune already at +2, a result of 3 reads "+5" and one of
    // -2 reads "0". Negative numbers bring their own sign.
    const int d = result->semitones() + currentSemitones;
    return d > 0 ? QStringLiteral("+") + QString::number(d) : QString::number(d);
}

QString TranspositionChoices::tonicLabel(const QString& tonic) const {
    if (originalTonic && *originalTonic == tonic) {
        return tonic + QStringLiteral(" ") + l10n::tr(u"原调");
    }
    return tonic;
}

QString pitchName(int midiPitch) {
    static const char* const names[] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                        "F#", "G",  "Ab", "A",  "Bb", "B"};
    // The second modulo keeps the index in 0 to 11 for negative input too. Pitch 60 gives class 0
    // and octave 60 / 12 - 1 = 4, so "C4"; 61 gives class 1 and (61 - 1) / 12 - 1 = 4, so "C#4".
    const int pitchClass = ((midiPitch % 12) + 12) % 12;
    const int octave = (midiPitch - pitchClass) / 12 - 1;
    return QString::fromLatin1(names[pitchClass]) + QString::number(octave);
}

// --- The dialog ----------------------------------------------------------------------------

namespace {

/// A drop-down item: the tonic label and, at its end, the interval.
QWidget* tonicItem(const QString& label, const QString& interval, const QString& key) {
    auto* item = new QWidget;
    item->setObjectName(key);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* name = new QLabel(label, item);
    // Ignored lets the name take whatever width is left, which pushes the interval to the end; the
    // minimum width on the next line keeps the text from being cut.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setMinimumWidth(name->fontMetrics().horizontalAdvance(label));
    row->addWidget(name, 1);
    auto* shift = new QLabel(interval, item);
    shift->setObjectName(key + QStringLiteral("-interval"));
    shift->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(shift);
    return item;
}

}  // namespace

// Builds the widgets once and leaves everything that depends on the choice to refresh. selected_
// and selectedResult_ are read from the choices_ member, since the parameter has been moved from;
// members are initialised in declaration order, so choices_ has to be declared ahead of both.
EntryTranspositionDialog::EntryTranspositionDialog(
    state::AppState& state, Tune tune, TranspositionChoices choices,
    std::shared_ptr<TranspositionAudition> audition,
    widgets::RouteHandle<TranspositionOutcome> handle, QWidget* parent)
    : QWidget(parent),
      state_(state),
      tune_(std::move(tune)),
      choices_(std::move(choices)),
      audition_state_(std::move(audition)),
      handle_(std::move(handle)),
      selected_(choices_.selected),
      selectedResult_(choices_.resultFor(selected_)) {
    setObjectName(QStringLiteral("set-transpose-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(10);

    auto* title = new QLabel(l10n::AppLocalizations::current().tuneTitle(tune_), this);
    title->setObjectName(QStringLiteral("set-transpose-tune"));
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    // The label beside the tonic and the audition in landscape; above them in portrait, where
    // the three side by side would not fit a narrow sheet.
    targetRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
    targetRow_->setSpacing(10);
    auto* label = new QLabel(l10n::tr(u"目标主音"), this);
    label->setObjectName(QStringLiteral("set-transpose-target-label"));
    targetRow_->addWidget(label);
    auto* pickRow = new QHBoxLayout;
    pickRow->setSpacing(10);
    std::vector<widgets::MenuEntry<QString>> items;
    widgets::DropdownOptions options;
    for (const QString& tonic : choices_.order) {
        widgets::MenuEntry<QString> item;
        item.value = tonic;
        item.text = choices_.tonicLabel(tonic);
        item.objectName = QStringLiteral("set-transpose-choice-") + tonic;
        const QString itemLabel = item.text;
        const QString interval = choices_.intervalFor(tonic);
        const QString key = item.objectName;
        // The strings are captured by value because the item widget is made later, when this
        // loop's locals are gone.
        item.widget = [itemLabel, interval, key] { return tonicItem(itemLabel, interval, key); };
        items.push_back(std::move(item));
        // Pushed once per item, so the labels stay in step with the entries; they leave out the
        // interval that the open list shows.
        options.selectedItemLabels.push_back(choices_.tonicLabel(tonic));
    }
    options.boxed = true;
    dropdown_ = new widgets::AppDropdownButton<QString>(
        std::move(items), selected_,
        [this](std::optional<QString> tonic) {
            if (tonic) choose(*tonic);
        },
        options, this);
    dropdown_->setObjectName(QStringLiteral("set-transpose-target"));
    dropdown_->setMinimumWidth(2 * label->sizeHint().width());
    pickRow->addWidget(dropdown_, 1);
    audition_ = new QToolButton(this);
    audition_->setObjectName(QStringLiteral("set-transpose-preview"));
    audition_->setFixedWidth(48);
    audition_->setIconSize(QSize(30, 30));
    audition_->setAutoRaise(true);
    connect(audition_, &QToolButton::clicked, this, [this] { toggleAudition(); });
    pickRow->addWidget(audition_);
    targetRow_->addLayout(pickRow);
    targetRow_->addStretch(1);
    column->addLayout(targetRow_);

    summaryBox_ = new QWidget(this);
    auto* summary = new QVBoxLayout(summaryBox_);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(4);
    keySummary_ = new theme::TransposedTuneMetadata(summaryBox_);
    keySummary_->setObjectName(QStringLiteral("set-transpose-key-summary"));
    keySummary_->setTextStyle(theme::AppTheme::current().text().bodyMedium);
    summary->addWidget(keySummary_);
    interval_ = new QLabel(summaryBox_);
    interval_->setObjectName(QStringLiteral("set-transpose-interval"));
    summary->addWidget(interval_);
    range_ = new QLabel(summaryBox_);
    range_->setObjectName(QStringLiteral("set-transpose-range"));
    summary->addWidget(range_);
    column->addWidget(summaryBox_);
    unsupported_ = new QLabel(l10n::tr(u"此曲谱暂不支持安全移调，请选择其他版本。"), this);
    unsupported_->setObjectName(QStringLiteral("set-transpose-unsupported"));
    unsupported_->setWordWrap(true);
    column->addWidget(unsupported_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("set-transpose-error"));
    error_->setWordWrap(true);
    // Shows the message literally, so characters that look like markup are not interpreted.
    error_->setTextFormat(Qt::PlainText);
    // The line keeps its room while empty, so an error that appears never moves the buttons
    // below it under the pointer.
    error_->setMinimumHeight(2 * error_->fontMetrics().lineSpacing());
    error_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(error_);
    auto* note = new QLabel(l10n::tr(u"仅对set有效，不改变曲库"), this);
    note->setObjectName(QStringLiteral("set-transpose-note"));
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    note->setWordWrap(true);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(l10n::tr(u"取消"), this);
    cancel->setObjectName(QStringLiteral("set-transpose-cancel"));
    theme::AppStyle::setButtonVariant(cancel, theme::ButtonVariant::text);
    // Pops an outcome without a tune, which the flow turns into the same empty answer as a
    // dismissed sheet.
    connect(cancel, &QPushButton::clicked, this,
            [this] { handle_.pop(TranspositionOutcome{}); });
    buttons->addWidget(cancel);
    apply_ = new QPushButton(l10n::tr(u"应用移调"), this);
    apply_->setObjectName(QStringLiteral("set-transpose-apply"));
    theme::AppStyle::setButtonVariant(apply_, theme::ButtonVariant::filled);
    connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
    buttons->addWidget(apply_);
    column->addLayout(buttons);

    // Both callbacks are held by objects that can outlive the dialog; the QPointer becomes null on
    // destruction and turns a late call into a no-op.
    QPointer<EntryTranspositionDialog> self(this);
    audition_state_->onChange = [self] {
        if (self != nullptr) self->refresh();
    };
    // Playback can start, pause or end without a click here, and the stop or play form of the
    // button depends on its status.
    listener_ = state_.playback().addListener([self] {
        if (self != nullptr) self->refresh();
    });
    setFocusProxy(dropdown_);
    refresh();
}

void EntryTranspositionDialog::applyOrientation() {
    const bool landscape = widgets::isLandscape(this);
    // Most resizes keep the orientation, and the row is then left untouched.
    if (landscape_ == landscape) return;
    landscape_ = landscape;
    targetRow_->setDirection(landscape ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    targetRow_->setSpacing(landscape ? 10 : 4);
}

void EntryTranspositionDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyOrientation();
}

void EntryTranspositionDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyOrientation();
}

// Takes back both callbacks. An empty onChange also tells a running audition that nobody is left
// to show its result. Stopping the sound is left to runTranspositionDialog, which still holds the
// shared state.
EntryTranspositionDialog::~EntryTranspositionDialog() {
    state_.playback().removeListener(listener_);
    audition_state_->onChange = nullptr;
}

// Decides both the button's look and what a press does, so the two can't disagree. Besides a
// pending start, it takes a preview begun by this sheet, still in force in the app and either
// playing or paused; once playback has ended, the button offers play again.
bool EntryTranspositionDialog::auditionStopForm() const {
    const TranspositionAudition& a = *audition_state_;
    if (a.starting) return true;
    const auto status = state_.playback().status();
    return a.previewing && state_.previews().previewing &&
           (status == playback::PlaybackStatus::playing ||
            status == playback::PlaybackStatus::paused);
}

// Derives the whole display from the selected result, the shared audition state and the playback
// status. It starts nothing and may be called at any time after construction.
void EntryTranspositionDialog::refresh() {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const auto& scheme = theme.scheme();
    const bool has = selectedResult_.has_value();
    summaryBox_->setVisible(has);
    unsupported_->setVisible(!has);
    if (has) {
        const QString from = library::compactTuneKey(choices_.originalKey);
        const QString to = library::compactTuneKey(selectedResult_->keyLabel());
        keySummary_->setText(from + QStringLiteral(" → ") + to);
        keySummary_->setLabels({from, to});
        keySummary_->setHighlight(tune_.sourceVersionId().has_value());
        // Total distance from the original key: a tune at +2 with a result of -2 gives 0 and reads
        // as the original key, while a result of -5 gives -3.
        const int a = selectedResult_->semitones() + choices_.currentSemitones;
        if (a == 0) {
            interval_->setText(l10n::tr(u"原调"));
        } else {
            // The direction is told by the word, so the number is shown without its sign: -3
            // becomes the lowering text with 3.
            interval_->setText((a > 0 ? l10n::tr(u"移调升高") : l10n::tr(u"移调降低")) +
                               QStringLiteral(" ") + QString::number(std::abs(a)) +
                               QStringLiteral(" ") + l10n::tr(u"半音"));
        }
        range_->setText(l10n::tr(u"移调后音域:") +
                        pitchName(selectedResult_->lowestPitch()) + QStringLiteral("–") +
                        pitchName(selectedResult_->highestPitch()));
    }
    const std::optional<QString>& error = audition_state_->error;
    error_->setText(error.value_or(QString()));
    if (error) {
        QPalette palette = error_->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(scheme.error));
        error_->setPalette(palette);
    }
    // Tests the shift from the tune's present key, not the total above. Returning a tune at +2 to
    // its original key is a shift of -2, so it can be applied although the interval line reads as
    // the original.
    apply_->setEnabled(has && selectedResult_->semitones() != 0);
    const bool stopForm = auditionStopForm();
    audition_->setEnabled(has);
    const QColor iconColor =
        QColor::fromRgba(has ? scheme.primary : scheme.onSurfaceVariant);
    if (theme::AppIcons::registered()) {
        audition_->setIcon(theme::AppIcons::icon(
            stopForm ? theme::AppIcon::stop : theme::AppIcon::play, iconColor));
    }
    audition_->setToolTip(stopForm ? l10n::tr(u"停止") : l10n::tr(u"试听"));
    audition_->setProperty("stopForm", stopForm);
}

// Switches to another tonic. The audition of the old one is stopped first, which also makes a
// start still in progress stale, so its late result can't be taken for the new choice.
void EntryTranspositionDialog::choose(const QString& tonic) {
    (void)audition_state_->stop(audition_state_);
    // A stale run no longer touches this flag, so it has to be cleared here or the button would
    // stay in its stop form.
    audition_state_->starting = false;
    audition_state_->error.reset();
    selected_ = tonic;
    selectedResult_ = choices_.resultFor(tonic);
    dropdown_->setValue(tonic);
    refresh();
}

void EntryTranspositionDialog::apply() {
    // Repeats the condition that enables the button, because the result is dereferenced below and
    // a zero shift would change nothing.
    if (!selectedResult_ || selectedResult_->semitones() == 0) return;
    std::optional<Tune> moved;
    try {
        // A transposer_, when set, takes the place of the collection's own transposition.
        moved = transposer_ ? transposer_(tune_, *selectedResult_)
                            : state_.collections().transposeSetTune(tune_, *selectedResult_);
    } catch (const FormatException&) {
        // Dropping the result makes refresh show the unsupported notice and disable both buttons
        // that need a result. The sheet stays open for another choice. Handlers are tried in
        // order, so this one has to stay ahead of the general one.
        selectedResult_.reset();
        refresh();
        return;
    } catch (const std::exception&) {
        // The sheet's error line, which the next choice or audition clears.
        audition_state_->error = l10n::tr(u"移调失败，请重试或选择其他版本。");
        refresh();
        return;
    }
    handle_.pop(TranspositionOutcome{std::move(moved)});
}

namespace {

// Queues one start and reports how it went. The parameters are taken by value because the
// coroutine goes on after its caller has returned, possibly after the dialog is gone.
concurrency::UiTask<void> runAudition(std::shared_ptr<TranspositionAudition> audition,
                                      concurrency::GenerationCounter::Generation token,
                                      Tune tune, AbcTranspositionResult result) {
    try {
        concurrency::SerialTaskQueue::Task step = [audition, token, tune, result]() {
            // Checked when the step gets its turn: the sheet may have closed, or another choice or
            // press may have overtaken it while it waited. It then finishes at once without
            // playing.
            if (!audition->open || !audition->generation.isCurrent(token)) {
                return QtFuture::makeReadyFuture();
            }
            const Tune moved = audition->state->collections().transposeSetTune(tune, result);
            // Set before the preview begins, so that a stop queued behind this step finds
            // something to stop.
            audition->previewing = true;
            return audition->state->previews().previewTune(moved);
        };
        co_await audition->chain.enqueueFallible(std::move(step));
        // Checked again because the wait may have been long. A run that has been overtaken must
        // not clear the starting flag or the error of its successor.
        if (audition->open && audition->onChange && audition->generation.isCurrent(token)) {
            audition->starting = false;
            // The player's message is its source text: shown in the user's language.
            const std::optional<QString> message = audition->state->playback().errorMessage();
            // Assigned in both cases, so a start without a player message also removes an older
            // error.
            audition->error =
                message ? std::optional<QString>(
                              l10n::AppLocalizations::current().runtimeMessage(*message))
                        : std::nullopt;
            audition->notify();
        }
    } catch (const std::exception& error) {
        // The same test as on success: the failure of an overtaken run is dropped silently.
        if (audition->open && audition->onChange && audition->generation.isCurrent(token)) {
            audition->starting = false;
            audition->error = l10n::AppLocalizations::current().scoreUnavailable(error);
            audition->notify();
        }
    }
}

}  // namespace

void EntryTranspositionDialog::toggleAudition() {
    TranspositionAudition& a = *audition_state_;
    if (auditionStopForm()) {
        // The stop makes the pending run stale, and a stale run leaves this flag alone, so it is
        // cleared here.
        a.starting = false;
        (void)a.stop(audition_state_);
        refresh();
        return;
    }
    if (!selectedResult_) return;
    // Takes a fresh token, which makes an earlier run stale; the new run compares it before
    // playing and before reporting.
    const auto token = a.generation.next();
    // Set ahead of the refresh so that the button changes at once and a second press stops the
    // start instead of queuing another.
    a.starting = true;
    a.error.reset();
    refresh();
    (void)runAudition(audition_state_, token, tune_, *selectedResult_);
}

// --- The flow ------------------------------------------------------------------------------

namespace {

// Runs the sheet from computing the choices to the final clean-up. The tune is copied into the
// coroutine, but `state` is a reference and must outlive the returned task.
concurrency::UiTask<std::optional<Tune>> runTranspositionDialog(QPointer<QWidget> context,
                                                               state::AppState& state,
                                                               Tune tune) {
    TranspositionChoices choices = TranspositionChoices::compute(state, tune);
    auto audition = std::make_shared<TranspositionAudition>(state);
    // Captures tune and choices by reference. They live in this coroutine's frame, which persists
    // while the sheet is awaited below.
    const std::function<QWidget*(widgets::RouteHandle<TranspositionOutcome>)> builder =
        [&state, &tune, &choices, audition](widgets::RouteHandle<TranspositionOutcome> handle) {
            return new EntryTranspositionDialog(state, tune, choices, audition, std::move(handle));
        };
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("set-transpose-sheet");
    std::optional<TranspositionOutcome> outcome;
    // C++ forbids co_await inside a catch handler, so the exception is kept here and thrown again
    // once the audition has been shut down.
    std::exception_ptr failure;
    try {
        outcome = co_await widgets::showOptionSheet<TranspositionOutcome>(
            context, l10n::tr(u"移调"), builder, options);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the stop is queued, so that a start still waiting in the chain skips itself.
    audition->open = false;
    co_await audition->stop(audition);
    // Waits for whatever else the chain still holds, so that no step is left running when the
    // caller gets its answer.
    co_await audition->chain.tail();
    if (failure) std::rethrow_exception(failure);
    // No outcome means the sheet was dismissed; an outcome with an empty tune comes from the
    // cancel button. Both reach the caller as no tune.
    if (!outcome) co_return std::nullopt;
    co_return outcome->tune;
}

}  // namespace

// Wraps the context in a QPointer, which turns null if the widget is destroyed, and passes the
// tune by value, so the caller's reference need not last until the future finishes.
QFuture<std::optional<Tune>> showEntryTranspositionDialog(QWidget* context,
                                                          state::AppState& state,
                                                          const Tune& tune) {
    return runTranspositionDialog(QPointer<QWidget>(context), state, tune);
}

}  // namespace reelvane::set_builder
