/*
 * Builds and runs the sheet that edits a set: a name field, a tempo stepper and a list of entries,
 * with a panel in the list's place while the set is empty. Entry and tempo changes make a new
 * `TradSet` for `setDraft`, which refreshes the automatic name, redraws through `rebuild` and
 * schedules a draft save. `entryKeys_` runs parallel to the draft's entries and must be changed
 * before `setDraft` is called. Menu and closing actions are coroutines that hold a `QPointer` and
 * check, after a wait, that the editor is still alive and shown.
 */
#include "features/set_builder/presentation/editors/set_editor.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/audio/dance_tempo_profiles.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/state_context.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_metadata.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/trailing_menu_touch_target.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/reorder/reorder_lift.h"
#include "core/widgets/reorder/reorder_touch_handle.h"
#include "core/widgets/reorder/reorderable_rows.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "core/widgets/tune_rows/learning_marked_tune_title.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/set_builder/domain/set_name.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/contents/contents_sheet_parts.h"
#include "features/set_builder/presentation/contents/version_row.h"
#include "features/set_builder/presentation/editors/empty_set_panel.h"
#include "features/set_builder/presentation/editors/entry_option_sheets.h"
#include "features/set_builder/presentation/editors/entry_transposition_dialog.h"

namespace reelvane::set_builder {

using library::Tune;

namespace {

constexpr int kEditorInset = 14;
constexpr int kNameRowMaxWidth = 260;
// Checked where tunes would be added: by the Add button's state and by `runBrowseLibrary`. A set
// that already holds more can still be opened, reordered and trimmed here.
constexpr int kMaxEntries = 9;
// `value()` stores this text untranslated, whatever the interface language; the display paths pass
// it through `l10n::tr` when the set has no entries.
const QString kUntitledSet = QStringLiteral("未命名组曲");

// `index` counts from zero and the title from one, so index 0 gives "1. " and the tune's title. A
// moved entry therefore needs its title made again.
QString editorEntryTitle(int index, const Tune& tune) {
    return QString::number(index + 1) + QStringLiteral(". ") +
           l10n::AppLocalizations::current().tuneTitle(tune);
}

QString editorEntryDetails(const TradSet& set, const SetEntry& entry) {
    const Tune& tune = entry.tune();
    // A missing tune gets the request to update the library as its whole text; its key, rhythm and
    // tempo are not looked at.
    if (tune.isMissing()) return l10n::tr(u"需要更新曲库");
    QString details = l10n::AppLocalizations::current().setEntryDetails(
        library::compactTuneKey(tune.key()), entry.numberedBasis(), entry.repeats(),
        library::canonicalTuneRhythm(tune.rhythm()));
    // The BPM is added per tune only in a mixed-tempo set; otherwise the stepper above the list
    // already shows the one tempo.
    if (set.isMixedTempo()) {
        details += QStringLiteral(" · ") + set.bpmLabelFor(tune) + QStringLiteral(" BPM");
    }
    return details;
}

/// The automatic name's text: the tunes' titles joined, or the untitled name without tunes.
QString automaticNameOf(const TradSet& set) {
    if (set.entries().empty()) return l10n::tr(kUntitledSet);
    // `name()` gives the joined titles while the stored name is the untitled one, so the copy is
    // given that name first. This holds even when the set passed in carries a name of its own.
    return set.copyWith({.name = kUntitledSet}).name();
}

void showEditorNotice(QWidget* context, const QString& text) {
    widgets::NoticeHost* host = widgets::NoticeHost::of(context);
    // Without a host above `context` the notice is dropped silently.
    if (host == nullptr) return;
    widgets::AppSnackBar notice;
    notice.text = text;
    notice.duration = widgets::NoticeDuration::fiveSeconds;
    host->show(std::move(notice));
}

// Values made outside the coroutines (GCC 12 mishandles braced lists inside them).
SetEntry entryWithTune(const SetEntry& entry, const Tune& tune) {
    return entry.copyWith({.tune = tune});
}
SetEntry entryWithRepeats(const SetEntry& entry, int repeats) {
    return entry.copyWith({.repeats = repeats});
}
SetEntry entryWithBasis(const SetEntry& entry, const QString& basis) {
    return entry.copyWith({.numberedBasis = basis});
}
SetEditResult browseResult(const TradSet& set) {
    return SetEditResult(set, SetEditChoices{.browseLibrary = true});
}
// Exactly one of the two choices is set: `player` true asks the caller to add the set to the
// player, false to start practice.
SetEditResult randomResult(const TradSet& set, bool player) {
    return SetEditResult(set, SetEditChoices{.startPractice = !player, .addToPlayer = player});
}
void openPracticePage(state::AppState& state) { state.settings().setScorePreferences({.page = 2}); }

}  // namespace

SetEditor::SetEditor(state::AppState& state, TradSet set, std::optional<QString> identifier,
                     std::optional<TradSet> original,
                     widgets::RouteHandle<SetEditorOutcome> handle, QWidget* parent)
    : QWidget(parent),
      state_(state),
      base_(original ? *original : set),
      draft_(set),
      identifier_(std::move(identifier)),
      handle_(std::move(handle)),
      draftSave_(state.context().timers(), kDraftDelay, [this] {
          // Runs when the save falls due, not when it is scheduled, so a burst of edits is written
          // once with the latest value. `base_` and `identifier_` are the same pair that
          // `restoreSetEditorDraft` is asked with below; they stay unchanged while the editor
          // lives, so a saved draft can be matched again.
          return state_.setEditing().saveSetEditorDraft(base_, value(), identifier_);
      }) {
    setObjectName(QStringLiteral("set-editor"));
    if (std::optional<TradSet> stored =
            state_.setEditing().restoreSetEditorDraft(base_, identifier_)) {
        // Said only when the draft brings back edits that the set opened lacks: the editor of a
        // session resumed from the library opens with the session's own draft, which is the
        // stored one, and nothing was lost to restore.
        restored_ = stored->toJson() != draft_.toJson();
        // From here on the restored draft replaces the set passed in. The entry keys, the
        // automatic-name flag and the name text are derived from `draft_`, so they have to come
        // after this.
        draft_ = *stored;
    }
    // Gives each entry a key that stays with it through moves and edits. `nextKey_` only grows, so
    // a key is not used twice in one editor, and a set that holds the same tune twice still has
    // two distinct keys.
    for (std::size_t i = 0; i < draft_.entries().size(); ++i) entryKeys_.push_back(nextKey_++);
    automaticName_ = draft_.hasAutomaticName();
    lastNameText_ = draft_.name().trimmed();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kEditorInset, 0, kEditorInset, kEditorInset);
    column->setSpacing(8);

    auto* headingRow = new QWidget(this);
    headingLayout_ = new QHBoxLayout(headingRow);
    headingLayout_->setContentsMargins(0, 0, 0, 0);
    headingLayout_->setSpacing(8);
    title_ = new QLabel(headingRow);
    title_->setObjectName(QStringLiteral("set-editor-title"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    headingLayout_->addWidget(title_);
    headingLayout_->addStretch(1);
    column->addWidget(new widgets::SheetHeading(headingRow, this));

    nameLine_ = new QHBoxLayout;
    nameLine_->setSpacing(12);
    nameRow_ = new QWidget(this);
    auto* nameRow = new QHBoxLayout(nameRow_);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    nameLabel_ = new QLabel(nameRow_);
    nameRow->addWidget(nameLabel_);
    nameField_ = new QLineEdit(lastNameText_, nameRow_);
    nameField_->setObjectName(QStringLiteral("set-name-field"));
    // The longest name a backup or a share file takes back.
    nameField_->setMaxLength(static_cast<int>(SetName::maxLength));
    nameField_->setClearButtonEnabled(true);
    nameRow->addWidget(nameField_, 1);
    nameLabel_->setBuddy(nameField_);
    nameLine_->addWidget(nameRow_, 1);
    column->addLayout(nameLine_);
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A name cut at the limit never ends inside a surrogate pair.
        if (text.size() == nameField_->maxLength() && text.back().isHighSurrogate()) {
            // `setText` emits `textChanged` again, and that nested call hands the shortened text
            // to `nameChanged`. The return keeps the outer call from recording the longer text
            // after it.
            nameField_->setText(text.chopped(1));
            return;
        }
        nameChanged(text);
    });
    connect(nameField_, &QLineEdit::returnPressed, this, [this] {
        // Enter follows the Save button's state, so it does nothing while the set is empty.
        // `save_` is assigned further down, which is fine because it is read when the key is
        // pressed.
        if (save_->isEnabled()) (void)finish();
    });

    restoredNote_ =
        addRestoredDraftNote(this, column, QStringLiteral("set-editor-restored"), restored_);

    bpmBox_ = new QWidget(this);
    auto* bpmRow = new QHBoxLayout(bpmBox_);
    bpmRow->setContentsMargins(0, 0, 0, 0);
    bpmRow->setSpacing(6);
    bpmLabel_ = new QLabel(QStringLiteral("BPM"), bpmBox_);
    bpmRow->addWidget(bpmLabel_);
    // Default inputs are enough to construct the stepper; `rebuild` at the end of the constructor
    // supplies the real value, range and callback.
    widgets::BpmStepperInputs bpmInputs;
    bpm_ = new widgets::BpmStepper(bpmInputs, &state_.context().timers(), bpmBox_);
    bpm_->setObjectName(QStringLiteral("set-editor-bpm"));
    bpmRow->addWidget(bpm_);

    // Neither this button nor the BPM box is put in a layout here. `applyOrientation` places both,
    // since their position depends on the orientation.
    reorderButton_ = new QPushButton(this);
    reorderButton_->setObjectName(QStringLiteral("set-editor-reorder"));
    theme::AppStyle::setButtonVariant(reorderButton_, theme::ButtonVariant::filled);
    connect(reorderButton_, &QPushButton::clicked, this, [this] { setReordering(!reordering_); });

    controlsLayout_ = new QHBoxLayout;
    controlsLayout_->setSpacing(8);
    column->addLayout(controlsLayout_);

    rowsColumn_ = new QWidget;
    rowsColumn_->setObjectName(QStringLiteral("set-editor-rows"));
    rowsLayout_ = new QVBoxLayout(rowsColumn_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rowsLayout_->setAlignment(Qt::AlignTop);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("set-editor-list"));
    scroll_->setWidget(rowsColumn_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    rowsColumn_->setAutoFillBackground(false);
    frame_ = new widgets::CollectionFrame(scroll_, this);
    column->addWidget(frame_, 1);
    reorderRows_ = new widgets::ReorderableRows(rowsColumn_, &state_.context().timers());
    reorderRows_->onReorder = [this](int from, int to) { reorder(from, to); };
    // Starting a drag selects the row, so the highlight is already on the entry being moved;
    // `reorder` then moves the selection to where it lands.
    reorderRows_->onDragStarted = [this](int index) { select(index); };

    emptyPanel_ = new EmptySetPanel(this);
    column->addWidget(emptyPanel_, 1);

    const EditorFooter footer = addEditorFooter(
        this, column, QStringLiteral("set-editor"), [this] { (void)browseLibrary(); },
        [this] { (void)finish(); });
    add_ = footer.add;
    save_ = footer.save;

    // Rows show state from outside the draft, such as learning marks, and the empty panel shows
    // the available rhythms and the main mode. A state change therefore redraws without scheduling
    // a draft save.
    connect(&state_, &state::AppState::changed, this, [this] { rebuild(); });
    // These calls need the widgets made above, including the footer buttons. `rebuild` comes last
    // because it fills the texts and enabled states that `retranslate` leaves alone.
    applyOrientation();
    retranslate();
    applyAutomaticName();
    rebuild();
    setFocusProxy(nameField_);
}

// The flush belongs here, not later: saving calls `value()`, which may read `nameField_`, and
// child widgets are destroyed by the base class destructor that runs after this body.
SetEditor::~SetEditor() { draftSave_.flush(); }

// Typing does not change `draft_`, so the name is merged in here. While the name is automatic, the
// titles visible in the field are not stored; the untitled name is, which lets the name keep
// following the tunes. A typed "  Evening  " becomes "Evening", and blanks alone become the
// untitled name.
TradSet SetEditor::value() const {
    if (automaticName_) return draft_.copyWith({.name = kUntitledSet});
    const QString typed = nameField_->text().trimmed();
    return draft_.copyWith({.name = typed.isEmpty() ? kUntitledSet : typed});
}

QString SetEditor::nameHint() const {
    if (draft_.entries().empty()) return l10n::tr(kUntitledSet);
    return draft_.copyWith({.name = kUntitledSet}).name();
}

bool SetEditor::shown() const { return routeShown(handle_.route()); }

// Lets a flow that waited find its entry again after moves or removals. With keys 1, 2, 3 and the
// first entry removed, key 3 is found at index 1 instead of 2; key 1 gives none.
std::optional<int> SetEditor::indexOfKey(std::uint64_t key) const {
    const auto at = std::find(entryKeys_.begin(), entryKeys_.end(), key);
    if (at == entryKeys_.end()) return std::nullopt;
    return static_cast<int>(at - entryKeys_.begin());
}

void SetEditor::setRandomRhythm(const QString& rhythm) {
    randomRhythm_ = rhythm;
    rebuild();
}

// --- The name ------------------------------------------------------------------------------

void SetEditor::setNameText(const QString& text) {
    if (nameField_->text() == text) return;
    // Both guards are set before `setText`, whose signal runs `nameChanged` at once. Without them
    // the joined titles would count as typed text and `automaticName_` would turn off. The flag is
    // needed besides `lastNameText_` because the field may cut a long text at its limit, and the
    // signal then carries a different string.
    writingName_ = true;
    lastNameText_ = text;
    nameField_->setText(text);
    nameField_->setCursorPosition(static_cast<int>(text.size()));
    writingName_ = false;
}

void SetEditor::nameChanged(const QString& text) {
    // Ignores text written by `setNameText` and text that was already handled, so what follows is
    // a user's edit.
    if (writingName_ || text == lastNameText_) return;
    lastNameText_ = text;
    const QString trimmed = text.trimmed();
    // Clearing the field, or typing the placeholder name itself, switches back to the automatic
    // name. The field is not refilled at that moment, so the user can go on typing; the titles
    // appear as its hint and are written into it at the next `setDraft` or language change.
    automaticName_ = trimmed.isEmpty() || SetName::isPlaceholder(trimmed);
    nameField_->setPlaceholderText(nameHint());
    draftSave_.schedule();
}

void SetEditor::applyAutomaticName() {
    // A typed name is left alone, however the tunes change.
    if (automaticName_) setNameText(automaticNameOf(draft_));
}

// --- Changes -------------------------------------------------------------------------------

void SetEditor::setDraft(TradSet set) {
    // The common end of moves, removals, entry edits and tempo changes. A caller that changes the
    // number or order of entries must have updated `entryKeys_` already, because `rebuild` reads a
    // key for each entry.
    draft_ = std::move(set);
    applyAutomaticName();
    if (draft_.entries().size() < 2) reordering_ = false;
    rebuild();
    draftSave_.schedule();
}

// `to` is the index after the move: with A, B, C, moving 0 to 2 first leaves B, C and then inserts
// A at 2, giving B, C, A. Equal or out-of-range indices are ignored, so no draft save is scheduled
// for them.
void SetEditor::reorder(int from, int to) {
    const int n = static_cast<int>(draft_.entries().size());
    if (from == to || from < 0 || to < 0 || from >= n || to >= n) return;
    std::vector<SetEntry> entries = draft_.entries();
    const SetEntry moved = entries[static_cast<std::size_t>(from)];
    entries.erase(entries.begin() + from);
    entries.insert(entries.begin() + to, moved);
    // The keys get the same erase and insert as the entries. If the two lists drifted apart, an
    // open sheet would apply its answer to the wrong tune.
    const std::uint64_t key = entryKeys_[static_cast<std::size_t>(from)];
    entryKeys_.erase(entryKeys_.begin() + from);
    entryKeys_.insert(entryKeys_.begin() + to, key);
    selected_ = to;
    selectionShown_ = true;
    setDraft(draft_.copyWith({.entries = std::move(entries)}));
}

void SetEditor::removeEntry(int index) {
    const int n = static_cast<int>(draft_.entries().size());
    if (index < 0 || index >= n) return;
    std::vector<SetEntry> entries = draft_.entries();
    entries.erase(entries.begin() + index);
    entryKeys_.erase(entryKeys_.begin() + index);
    const int left = static_cast<int>(entries.size());
    // The selection stays at the same position, which is now the next entry, or moves back when
    // the last one went: removing index 2 of 3 leaves 2 entries and selects 1. The empty case is
    // separate because `std::clamp` needs an upper bound no smaller than the lower one.
    selected_ = left == 0 ? 0 : std::clamp(index, 0, left - 1);
    setDraft(draft_.copyWith({.entries = std::move(entries)}));
}

// The entry keeps its key, even when its tune is replaced, because the key stands for the place in
// the set and not for the tune.
void SetEditor::changeEntry(int index, const SetEntry& entry) {
    if (index < 0 || index >= static_cast<int>(draft_.entries().size())) return;
    std::vector<SetEntry> entries = draft_.entries();
    entries[static_cast<std::size_t>(index)] = entry;
    setDraft(draft_.copyWith({.entries = std::move(entries)}));
}

void SetEditor::setReordering(bool on) {
    // Turning the mode on needs two entries, turning it off always works. The mode is part of the
    // row signature, so the `rebuild` below swaps the menus for drag handles or back.
    const bool allowed = on && draft_.entries().size() >= 2;
    if (allowed == reordering_) return;
    reordering_ = allowed;
    rebuild();
}

// Updates the highlights on the existing rows and does not rebuild. A menu calls this as it opens,
// and making the rows again would take that menu away.
void SetEditor::select(int index) {
    if (index == selected_ && selectionShown_) return;
    selected_ = index;
    selectionShown_ = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setHighlighted(showsSelected(static_cast<int>(i)));
    }
}

// --- Building ------------------------------------------------------------------------------

QString SetEditor::addText() const {
    const int n = static_cast<int>(draft_.entries().size());
    // English has its own wording and not a translated prefix: three tunes read "Tunes 3/9" here,
    // and the translated text followed by " (3/9)" otherwise.
    if (l10n::AppLocalizations::current().isEnglish()) {
        return QStringLiteral("Tunes %1/%2").arg(n).arg(kMaxEntries);
    }
    return l10n::tr(u"添加曲子") +
           QStringLiteral(" (%1/%2)").arg(n).arg(kMaxEntries);
}

// Covers the texts that do not depend on the draft. The Add and reorder buttons change with the
// entries or the mode, so `rebuild` sets theirs; after a language change both methods must run.
void SetEditor::retranslate() {
    title_->setText(l10n::tr(u"编辑组曲"));
    nameLabel_->setText(l10n::tr(u"组曲名:"));
    retranslateRestoredNote(restoredNote_);
    save_->setText(l10n::tr(u"保存组曲"));
    emptyPanel_->retranslate();
}

// Brings the widgets in line with `draft_` and the app state. It does not schedule a draft save,
// so it may run for reasons other than an edit.
void SetEditor::rebuild() {
    const int n = static_cast<int>(draft_.entries().size());
    // Done before `buildRows`, which uses `selected_` as an index when it gives the focus back.
    selected_ = n == 0 ? 0 : std::clamp(selected_, 0, n - 1);
    if (n < 2) reordering_ = false;
    nameField_->setPlaceholderText(nameHint());

    widgets::BpmStepperInputs inputs;
    const double pulse = draft_.sessionPulseBpm();
    // The stepper works in whole numbers, so a pulse of 112.5 becomes 113, while the label below
    // is made from the unrounded pulse.
    inputs.value = static_cast<int>(std::lround(pulse));
    inputs.min = draft_.minimumDisplayBpm();
    inputs.max = draft_.maximumDisplayBpm();
    inputs.label = audio::DanceTempoProfiles::format(pulse);
    inputs.opensTempoSheet = true;
    // The callbacks are held by other widgets, so they check this pointer; it turns null once the
    // editor is destroyed.
    QPointer<SetEditor> self(this);
    inputs.onChanged = [self](int bpm) {
        if (self == nullptr) return;
        // Reads `draft_` when the tempo changes, so entries edited since the callback was made are
        // kept.
        self->setDraft(self->draft_.withFirstDisplayBpm(bpm));
    };
    bpm_->setInputs(std::move(inputs));

    reorderButton_->setText(reordering_ ? l10n::tr(u"完成编辑") : l10n::tr(u"调整顺序"));
    reorderButton_->setEnabled(n >= 2);
    add_->setText(addText());
    add_->setEnabled(n < kMaxEntries);
    save_->setEnabled(n >= 1);

    // The list and the empty panel both stretch to fill the column, so one of them has to be
    // hidden at any time.
    frame_->setVisible(n > 0);
    emptyPanel_->setVisible(n == 0);
    if (n == 0) {
        EmptySetPanel::Inputs panel;
        panel.rhythms = state_.randomSets().randomSetRhythms();
        // Picks a first rhythm only when none is chosen: Jig if it is on offer, otherwise the
        // first in the list. An earlier choice is kept. With an empty list nothing is chosen, and
        // `startRandomSet` then does nothing.
        if (!randomRhythm_ && !panel.rhythms.isEmpty()) {
            randomRhythm_ = panel.rhythms.contains(QStringLiteral("Jig")) ? QStringLiteral("Jig")
                                                                          : panel.rhythms.first();
        }
        panel.chosen = randomRhythm_;
        panel.playerMode = state_.practice().mainMode == playback::MainMode::player;
        panel.onRhythm = [self](const QString& rhythm) {
            if (self != nullptr) self->setRandomRhythm(rhythm);
        };
        panel.onStart = [self] {
            if (self != nullptr) (void)self->startRandomSet();
        };
        emptyPanel_->setInputs(std::move(panel));
    }
    buildRows();
}

void SetEditor::buildRows() {
    // The rows are made again only when what they show changed, so an open menu stays.
    QString signature = reordering_ ? QStringLiteral("reorder") : QString();
    const auto& shown = draft_.entries();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Tune& tune = shown[i].tune();
        const auto level = state_.favorites().favoriteLearningMarkFor(tune);
        // The second entry, with key 4 and no learning mark, adds "|4/", the tune's id, "/2. "
        // with its title, then its details and "-". Anything new that a row displays belongs in
        // here, or the row would go stale. The key and the numbered title also matter to the
        // callbacks below, which hold plain indices: a move changes the signature and so gives the
        // rows fresh ones.
        signature += QStringLiteral("|%1/").arg(entryKeys_[i]) + tune.id() + QStringLiteral("/") +
                     editorEntryTitle(static_cast<int>(i), tune) + QStringLiteral("/") +
                     editorEntryDetails(draft_, shown[i]) + QStringLiteral("/") +
                     (level ? QString::number(static_cast<int>(*level)) : QStringLiteral("-"));
    }
    if (signature == rowsSignature_ && rows_.size() == shown.size()) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            // The selection is left out of the signature, so it is applied here to the rows that
            // stay.
            rows_[i]->setHighlighted(showsSelected(static_cast<int>(i)));
        }
        return;
    }
    rowsSignature_ = signature;
    // Has to be read before the rows are hidden, since Qt moves the focus away from a widget that
    // gets hidden.
    const bool hadFocus = rowsColumn_->isAncestorOf(QApplication::focusWidget());
    for (TappableRow* row : rows_) {
        // One of these rows, or its menu, may be running the very callback that led here, so
        // deletion waits for the event loop. Hiding at once keeps the old rows from showing beside
        // the new ones until then.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    // Both lists drop their pointers before the old widgets are deleted. The loop below frees the
    // layout's items, not the widgets in them.
    menus_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) delete item;
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const auto& entries = draft_.entries();
    QPointer<SetEditor> self(this);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int index = static_cast<int>(i);
        const SetEntry& entry = entries[i];
        const Tune& tune = entry.tune();
        auto* row = new TappableRow(rowsColumn_);
        row->setObjectName(QStringLiteral("set-editor-entry-%1").arg(index));
        row->setFixedHeight(kRowHeight);
        row->setHighlighted(showsSelected(index));
        row->setDivider(i + 1 < entries.size());
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 6, reordering_ ? 0 : 20, 6);
        layout->setSpacing(4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        widgets::LearningMarkedTuneTitlePainter titlePaint;
        titlePaint.text = editorEntryTitle(index, tune);
        titlePaint.learningLevel = state_.favorites().favoriteLearningMarkFor(tune);
        titlePaint.style =
            theme.text().bodyMedium.withSize(13).withColor(theme.scheme().onSurface);
        titlePaint.maxLines = 1;
        auto* title = new widgets::LearningMarkedTuneTitle(
            titlePaint, QStringLiteral("set-editor-entry-title-%1").arg(index), row);
        // An ignored width hint lets a long title be squeezed to the row's width; otherwise it
        // could push the list wider than its viewport, which has no horizontal scroll bar. The
        // details line does the same.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addLayout(entryTitleLine(title, tune.isMissing(), QStringLiteral("set-editor-entry-missing-%1").arg(index), row));
        auto* details = new theme::TransposedTuneMetadata(row);
        details->setObjectName(QStringLiteral("set-editor-entry-details-%1").arg(index));
        details->setText(editorEntryDetails(draft_, entry));
        // A missing tune's details contain no key, so there is no label to point out.
        if (!tune.isMissing()) details->setLabels({library::compactTuneKey(tune.key())});
        details->setHighlight(tune.sourceVersionId().has_value());
        details->setMaxLines(1);
        details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(details);
        layout->addLayout(texts, 1);

        if (reordering_) {
            auto* handle = new widgets::ReorderTouchHandle(index, row);
            handle->setObjectName(QStringLiteral("set-editor-drag-%1").arg(index));
            layout->addWidget(handle, 0, Qt::AlignVCenter);
        } else {
            widgets::PopupMenuOptions menuOptions;
            menuOptions.child = new widgets::TrailingMenuTouchTarget(kRowHeight);
            menuOptions.padding = QMargins(0, 0, 0, 0);
            menuOptions.onOpened = [self, index] {
                if (self != nullptr) self->select(index);
            };
            auto* menu = new widgets::AppPopupMenuButton<QString>(
                [] {
                    std::vector<widgets::MenuEntry<QString>> items;
                    // `value` is an untranslated identifier: `runEntryAction` compares against it,
                    // and it forms object names such as "set-entry-action-version". A new action
                    // needs an entry here and a branch there.
                    const auto add = [&items](const char16_t* value, QStringView text) {
                        widgets::MenuEntry<QString> item;
                        item.value = QString::fromUtf16(value);
                        item.text = l10n::tr(text);
                        item.height = 48;
                        item.objectName = QStringLiteral("set-entry-action-") + *item.value;
                        items.push_back(std::move(item));
                    };
                    add(u"version", u"更换版本");
                    add(u"repeats", u"重复次数");
                    add(u"numbered", u"简谱定调");
                    add(u"transpose", u"移调");
                    add(u"delete", u"从组曲移除");
                    return items;
                },
                [self, index](const QString& value) {
                    if (self != nullptr) (void)self->handleEntryAction(index, value);
                },
                menuOptions, row);
            menu->setObjectName(QStringLiteral("set-entry-actions-%1").arg(index));
            layout->addWidget(menu, 0, Qt::AlignVCenter);
            // Outside reordering the list has one menu per row in row order, and in reordering it
            // stays empty. `keyPressEvent` relies on this when it looks up a menu by `selected_`.
            menus_.push_back(menu);
        }
        // While reordering, or for a missing tune, a tap selects the row and opens nothing.
        const bool previewable = !reordering_ && !tune.isMissing();
        row->setOnTap([self, index, previewable] {
            if (self == nullptr) return;
            self->select(index);
            if (previewable) self->showPreview(index);
        });
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
    }
    // The rows it knew are about to be deleted, so it has to look again once the new ones are in
    // the layout.
    reorderRows_->rescan();
    // Returns keyboard focus to the list if it was there before, on the selected row. The index is
    // valid because `rebuild` has clamped it.
    if (hadFocus && !rows_.empty()) rows_[static_cast<std::size_t>(selected_)]->setFocus();
}

void SetEditor::applyOrientation() {
    const bool landscape = widgets::isLandscape(this);
    // `landscape_` is empty at first, so the first call always lays the controls out. Later calls
    // stop here unless the orientation changed, which keeps the frequent resize events cheap.
    if (landscape_ == landscape) return;
    landscape_ = landscape;
    // Takes both controls out of wherever the other orientation had put them; removing a widget
    // from a layout that does not hold it has no effect. The loop below also deletes the portrait
    // stretch, which would otherwise pile up with each turn.
    headingLayout_->removeWidget(reorderButton_);
    controlsLayout_->removeWidget(reorderButton_);
    controlsLayout_->removeWidget(bpmBox_);
    nameLine_->removeWidget(bpmBox_);
    while (QLayoutItem* item = controlsLayout_->takeAt(0)) delete item;
    if (landscape) {
        headingLayout_->addWidget(reorderButton_);
        // The cap leaves room for the BPM box, which shares the name's line in landscape.
        nameRow_->setMaximumWidth(kNameRowMaxWidth);
        nameLine_->addWidget(bpmBox_, 0, Qt::AlignRight);
    } else {
        // The name line's stretch stays harmless: the name row takes the width.
        nameRow_->setMaximumWidth(QWIDGETSIZE_MAX);
        controlsLayout_->addWidget(bpmBox_);
        controlsLayout_->addStretch(1);
        controlsLayout_->addWidget(reorderButton_);
    }
    emptyPanel_->setLandscape(landscape);
}

void SetEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Fixed texts first, then the automatic name, then the rest. The name is written under the
        // `setNameText` guard, so a language change is not taken for typing and schedules no draft
        // save.
        retranslate();
        applyAutomaticName();
        rebuild();
    }
}

void SetEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyOrientation();
}

void SetEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyOrientation();
}

void SetEditor::keyPressEvent(QKeyEvent* event) {
    // The size check covers the empty set, which has no menus. `selected_` starts at 0, so the key
    // opens the first entry's menu even before a row is highlighted.
    if (event->key() == Qt::Key_Menu && !reordering_ && selected_ < static_cast<int>(menus_.size())) {
        menus_[static_cast<std::size_t>(selected_)]->openMenu();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Callers that have waited must check `shown()` first, because the route may have been dismissed
// in the meantime.
void SetEditor::closeWith(SetEditResult result) {
    handle_.pop(SetEditorOutcome{std::move(result)});
}

// --- Flows ---------------------------------------------------------------------------------

void SetEditor::showPreview(int index) {
    const auto& entries = draft_.entries();
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    const Tune tune = entries[static_cast<std::size_t>(index)].tune();
    if (tune.isMissing()) return;
    QPointer<SetEditor> self(this);
    library::TunePreviewOptions options;
    // The preview may ask for practice after the editor is gone; it then gets a finished future
    // and nothing is started from here.
    options.onPractice = [self](const Tune& shown) -> QFuture<void> {
        if (self == nullptr) return QtFuture::makeReadyFuture();
        return self->practiseFromPreview(shown);
    };
    (void)library::showTuneScorePreview(this, state_, tune, std::move(options));
}

// `self` and `action` are taken by value so that they live in the coroutine's frame across the
// waits. An index that is out of range, or an action without a branch, ends without a change.
concurrency::UiTask<void> runEntryAction(QPointer<SetEditor> self, int index, QString action) {
    // This reference is used only before the first wait; the draft may be replaced while a sheet
    // is open.
    const auto& entries = self->draft_.entries();
    if (index < 0 || index >= static_cast<int>(entries.size())) co_return;
    const SetEntry entry = entries[static_cast<std::size_t>(index)];
    // The index may mean another entry by the time a sheet answers, so the key is remembered
    // instead.
    const std::uint64_t key = self->keyAt(index);
    state::AppState& state = self->state_;
    if (action == u"delete") {
        self->removeEntry(index);
        co_return;
    }
    if (action == u"version") {
        const std::optional<Tune> tune = co_await pickSetEntryVersion(self, entry, state);
        // No answer means the user cancelled. The alive check must come before `shown()`, which
        // would otherwise be called on a destroyed editor. The other branches follow the same
        // order.
        if (!tune || self == nullptr || !self->shown()) co_return;
        const std::optional<int> now = self->indexOfKey(key);
        if (!now) co_return;
        // The entry is read again from the draft, not taken from the copy made before the wait, so
        // other changes made to it meanwhile survive and just the tune is replaced.
        const SetEntry current = self->draft_.entries()[static_cast<std::size_t>(*now)];
        self->changeEntry(*now, entryWithTune(current, *tune));
        co_return;
    }
    if (action == u"repeats") {
        const std::optional<int> repeats = co_await showEntryRepeatsSheet(self, entry.repeats());
        if (!repeats || self == nullptr || !self->shown()) co_return;
        const std::optional<int> now = self->indexOfKey(key);
        if (!now) co_return;
        const SetEntry current = self->draft_.entries()[static_cast<std::size_t>(*now)];
        self->changeEntry(*now, entryWithRepeats(current, *repeats));
        co_return;
    }
    if (action == u"numbered") {
        const std::optional<QString> basis =
            co_await showNumberedBasisSheet(self, entry.numberedBasis());
        if (!basis || self == nullptr || !self->shown()) co_return;
        const std::optional<int> now = self->indexOfKey(key);
        if (!now) co_return;
        const SetEntry current = self->draft_.entries()[static_cast<std::size_t>(*now)];
        self->changeEntry(*now, entryWithBasis(current, *basis));
        co_return;
    }
    if (action == u"transpose") {
        const std::optional<Tune> tune =
            co_await showEntryTranspositionDialog(self, state, entry.tune());
        if (!tune || self == nullptr || !self->shown()) co_return;
        const std::optional<int> now = self->indexOfKey(key);
        if (!now) co_return;
        const SetEntry current = self->draft_.entries()[static_cast<std::size_t>(*now)];
        // The dialog answers with a whole tune, so a transposition replaces the entry's tune in
        // the same way as a change of version; repeats and numbered basis stay.
        self->changeEntry(*now, entryWithTune(current, *tune));
    }
}

QFuture<void> SetEditor::handleEntryAction(int index, const QString& action) {
    return runEntryAction(QPointer<SetEditor>(this), index, action);
}

concurrency::UiTask<void> runFinish(QPointer<SetEditor> self) {
    // Cancelled before clearing, as a save falling due during the wait would write the draft back
    // after it was removed.
    self->draftSave_.cancel();
    // Taken before the wait, while the editor and its name field certainly exist.
    SetEditResult result(self->value());
    co_await self->state_.setEditing().clearSetEditorDraft();
    if (self == nullptr || !self->shown()) co_return;
    self->closeWith(std::move(result));
}

QFuture<void> SetEditor::finish() { return runFinish(QPointer<SetEditor>(this)); }

concurrency::UiTask<void> runBrowseLibrary(QPointer<SetEditor> self) {
    // Repeats the Add button's limit, because `browseLibrary` is public and can be called without
    // the button.
    if (self->draft_.entries().size() >= static_cast<std::size_t>(kMaxEntries)) co_return;
    self->draftSave_.cancel();
    // One value serves both the editing session and the result, so the two agree even if the field
    // changes during the wait. Unlike `runFinish`, this path does not call `clearSetEditorDraft`;
    // the identifier and base go along with the set.
    const TradSet value = self->value();
    co_await self->state_.setEditing().beginSetEditingInLibrary(value, self->identifier_,
                                                                self->base_);
    if (self == nullptr || !self->shown()) co_return;
    self->closeWith(browseResult(value));
}

QFuture<void> SetEditor::browseLibrary() { return runBrowseLibrary(QPointer<SetEditor>(this)); }

concurrency::UiTask<void> runRandomSet(QPointer<SetEditor> self) {
    if (!self->randomRhythm_) co_return;
    state::AppState& state = self->state_;
    const std::optional<TradSet> set = state.randomSets().createRandomSet(*self->randomRhythm_);
    // Too few tunes leaves the editor open with its draft and any pending save untouched, since
    // those are dropped only after a set was made.
    if (!set) {
        showEditorNotice(self, l10n::tr(u"没有足够的不重复高评分曲目"));
        co_return;
    }
    self->draftSave_.cancel();
    co_await state.setEditing().clearSetEditorDraft();
    if (self == nullptr || !self->shown()) co_return;
    // The mode is read at closing, so a switch made during the wait still counts.
    const bool player = state.practice().mainMode == playback::MainMode::player;
    self->closeWith(randomResult(*set, player));
}

QFuture<void> SetEditor::startRandomSet() { return runRandomSet(QPointer<SetEditor>(this)); }

concurrency::UiTask<void> runPractiseFromPreview(QPointer<SetEditor> self, Tune tune) {
    state::AppState& state = self->state_;
    openPracticePage(state);
    co_await state.practice().practiceTune(tune);
    // If the editor was dismissed while practice started, the draft has not been cleared, and a
    // pending save has not been cancelled, so the edits remain.
    if (self == nullptr || !self->shown()) co_return;
    self->draftSave_.cancel();
    co_await state.setEditing().clearSetEditorDraft();
    if (self == nullptr || !self->shown()) co_return;
    // The result carries the whole edited set, not the tune being practised, and no choices are
    // passed with it.
    self->closeWith(SetEditResult(self->value()));
}

QFuture<void> SetEditor::practiseFromPreview(const Tune& tune) {
    return runPractiseFromPreview(QPointer<SetEditor>(this), tune);
}

// --- Entry points --------------------------------------------------------------------------

QFuture<std::optional<SetEditResult>> showSetEditor(QWidget* context, state::AppState& state,
                                                    TradSet set, std::optional<QString> identifier,
                                                    std::optional<TradSet> original) {
    // The builder refers to this function's parameters and moves out of them, so it has to be
    // called once, before `showSetEditor` returns.
    const std::function<QWidget*(widgets::RouteHandle<SetEditorOutcome>)> builder =
        [&](widgets::RouteHandle<SetEditorOutcome> handle) -> QWidget* {
        return new SetEditor(state, std::move(set), std::move(identifier), std::move(original),
                             std::move(handle));
    };
    return widgets::showEditorSheet<SetEditorOutcome>(context, builder)
        .then([](const std::optional<SetEditorOutcome>& outcome) -> std::optional<SetEditResult> {
            // Two levels of absence become one: no outcome when the sheet was dismissed, or an
            // outcome whose `result` is empty, both give the caller none.
            if (!outcome) return std::nullopt;
            return outcome->result;
        });
}

}  // namespace reelvane::set_builder
