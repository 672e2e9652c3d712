/*
 * Lets the user choose one set, or tick several when the options allow it, and confirms before
 * passing anything on. Rows are rebuilt from the app state together with chosen_, ticked_ and
 * multiple_, so methods that change those fields call rebuild afterwards. In single mode,
 * activating a row starts runChooseSet; in multiple mode it only flips a tick, and the heading
 * button later starts runConfirmMultiple. Results leave through the onPicked callback, or, for a
 * single choice without one, through the route handle. Both coroutines check that the picker still
 * exists and is shown after each wait.
 */
#include "features/set_builder/presentation/pickers/set_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/pickers/picker_rows.h"

namespace reelvane::set_builder {

namespace {

constexpr int kPickerInset = 14;

QPushButton* headingButton(const QString& key, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    theme::AppStyle::setButtonVariant(button, theme::ButtonVariant::text);
    return button;
}

}  // namespace

SetPicker::SetPicker(state::AppState& state, SetPickerOptions options,
                     widgets::RouteHandle<QString> handle, QWidget* parent)
    : QWidget(parent), state_(state), options_(std::move(options)), handle_(std::move(handle)) {
    setObjectName(QStringLiteral("set-picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPickerInset, 0, kPickerInset, kPickerInset);
    column->setSpacing(8);

    auto* headingRow = new QWidget(this);
    auto* row = new QHBoxLayout(headingRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pickerTitle(l10n::tr(u"选择组曲"), QStringLiteral("set-picker-title"), headingRow),
                   1);
    // The two buttons are created together or not at all, so rebuild tests only multipleButton_
    // before it uses both.
    if (options_.allowMultiple) {
        multipleButton_ = headingButton(QStringLiteral("set-picker-multiple-action"), headingRow);
        connect(multipleButton_, &QPushButton::clicked, this, [this] { (void)toggleMultipleMode(); });
        row->addWidget(multipleButton_);
        multipleCancel_ = headingButton(QStringLiteral("set-picker-multiple-cancel"), headingRow);
        multipleCancel_->setText(l10n::tr(u"取消"));
        connect(multipleCancel_, &QPushButton::clicked, this, [this] { cancelMultipleMode(); });
        row->addWidget(multipleCancel_);
    }
    column->addWidget(new widgets::SheetHeading(headingRow, this));

    model_ = new PickerRowsModel(this);
    list_ = new PickerListView;
    list_->setObjectName(QStringLiteral("set-picker-list"));
    list_->setModel(model_);
    list_->onActivate = [this](int r) { activate(r); };
    list_->onToggle = [this](int r) { toggleRow(r); };
    column->addWidget(new widgets::CollectionFrame(list_, this), 1);

    // The heading buttons and the model have to be in place by now, because rebuild updates both.
    connect(&state_, &state::AppState::changed, this, [this] { rebuild(); });
    rebuild();
}

bool SetPicker::shown() const { return routeShown(handle_.route()); }

// Puts the set being edited first, or else the new-set row if offered, and then the saved sets. No
// row is disabled for being practised; runChooseSet deals with that by asking.
void SetPicker::rebuild() {
    std::vector<PickerRow> rows;
    const l10n::AppLocalizations text = l10n::AppLocalizations::current();
    auto tickedHas = [this](const QString& id) {
        return std::find(ticked_.begin(), ticked_.end(), id) != ticked_.end();
    };
    // Gives a row its look for the current mode. In multiple mode the highlight follows the tick;
    // otherwise it follows chosen_.
    auto mark = [&](PickerRow& row) {
        row.checkable = multiple_;
        row.checked = multiple_ && tickedHas(row.id);
        row.highlighted = multiple_ ? row.checked : chosen_ == row.id;
        row.checkKey = QStringLiteral("set-picker-checkbox-") + row.id;
    };
    const auto& session = state_.setEditing().activeSetEditingSession;
    std::optional<QString> sessionId;
    if (session) {
        sessionId = session->identifier();
        PickerRow row;
        // The row carries the marker and not the session's own identifier, so a choice of it means
        // the draft and not the saved set.
        row.id = kEditingSetChoice.toString();
        row.key = QStringLiteral("active-editing-set-choice");
        row.title = session->draft().name();
        row.subtitle = text.tuneCount(static_cast<int>(session->draft().entries().size()));
        // Cleared in multiple mode, where the delegate draws a check box in that place.
        row.trailing = multiple_ ? QString() : l10n::tr(u"当前编辑中");
        row.separated = true;
        mark(row);
        rows.push_back(std::move(row));
    } else if (options_.offerNew) {
        PickerRow row;
        row.id = kNewChoice.toString();
        row.key = QStringLiteral("new-set-choice");
        row.title = l10n::tr(u"新建组曲");
        row.adds = true;
        row.subtitle = l10n::tr(u"使用这些曲子创建一组");
        // This row skips mark, so it has no check box in multiple mode, which matches toggleRow
        // ignoring it.
        row.highlighted = chosen_ == row.id;
        rows.push_back(std::move(row));
    }
    for (const SavedTradSet& saved : state_.collections().savedSets) {
        // The edited set already stands in the first row. If the session's identifier is s7, the
        // saved set s7 is left out so that it does not appear twice.
        if (sessionId && *sessionId == saved.id()) continue;
        PickerRow row;
        row.id = saved.id();
        row.key = QStringLiteral("set-choice-") + saved.id();
        row.title = saved.set().name();
        row.subtitle = text.tuneCount(static_cast<int>(saved.set().entries().size()));
        mark(row);
        rows.push_back(std::move(row));
    }
    model_->setRows(std::move(rows));
    if (multipleButton_ != nullptr) {
        multipleButton_->setText(multiple_ ? l10n::tr(u"确定") : l10n::tr(u"多选"));
        // In multiple mode this button confirms, so it is disabled while there are no ticks.
        // Outside that mode it only switches the mode on and stays enabled.
        multipleButton_->setEnabled(!multiple_ || !ticked_.empty());
        multipleCancel_->setVisible(multiple_);
    }
}

void SetPicker::activate(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const PickerRow& picked = model_->row(row);
    if (multiple_) {
        toggleRow(row);
        return;
    }
    (void)choose(picked.id, picked.id == kNewChoice ? l10n::tr(u"新建组曲") : picked.title);
}

// Space comes here directly and Return or a click through activate, so outside multiple mode Space
// does nothing.
void SetPicker::toggleRow(int row) {
    if (!multiple_ || row < 0 || row >= model_->rowCount()) return;
    // A copy, because toggling rebuilds the model and replaces the row that holds the string.
    const QString id = model_->row(row).id;
    if (id == kNewChoice) return;
    toggleMultipleChoice(id, std::find(ticked_.begin(), ticked_.end(), id) == ticked_.end());
}

// Asking for the state an identifier already has changes nothing. With maxChoices 3 and three
// ticks, a fourth is refused silently, while removing one still works. ticked_ keeps the order of
// ticking, which is also the order in which onPicked receives the sets.
void SetPicker::toggleMultipleChoice(const QString& id, bool on) {
    const auto at = std::find(ticked_.begin(), ticked_.end(), id);
    if (on) {
        if (at != ticked_.end()) return;
        if (options_.maxChoices && static_cast<int>(ticked_.size()) >= *options_.maxChoices) return;
        ticked_.push_back(id);
    } else {
        if (at == ticked_.end()) return;
        ticked_.erase(at);
    }
    rebuild();
}

void SetPicker::cancelMultipleMode() {
    multiple_ = false;
    ticked_.clear();
    chosen_.reset();
    rebuild();
}

// Finds out which stored set the choice means and whether practice locks it, asks the matching
// question, ends the practice if need be and then delivers the identifier. id and label are
// copies, as the caller's strings may belong to model rows that rebuild replaces.
concurrency::UiTask<void> runChooseSet(QPointer<SetPicker> self, QString id, QString label) {
    state::AppState& state = self->state_;
    const auto& session = state.setEditing().activeSetEditingSession;
    // Stays empty for a new set, and for the editing marker when no session is active; in both
    // cases there is nothing to be locked.
    std::optional<QString> target;
    if (id == kEditingSetChoice) {
        if (session) target = session->identifier();
    } else if (id != kNewChoice) {
        target = id;
    }
    // The lock matters only in the form that offers a new set, where tunes are added to the chosen
    // set. In the other form the set itself goes into a play list and its tunes stay as they are.
    const bool locked =
        self->options_.offerNew && target && state.practice().isPracticeSetLocked(*target);
    if (locked) {
        std::optional<std::size_t> count;
        // The session's draft is counted for the marker, since its number of tunes can differ from
        // the saved version.
        if (id == kEditingSetChoice) {
            if (session) count = session->draft().entries().size();
        } else {
            for (const SavedTradSet& saved : state.collections().savedSets) {
                if (saved.id() == *target) count = saved.set().entries().size();
            }
        }
        // Checked before the question, so that practice is not stopped for a set that cannot take
        // another tune. A set at exactly maxSetTunes is full, and one that can no longer be found
        // is treated the same way.
        if (!count || static_cast<int>(*count) >= state::SavedCollections::maxSetTunes) {
            showSetLimitNotice(self);
            co_return;
        }
    }
    self->chosen_ = id;
    self->rebuild();
    CollectionQuestion question;
    question.title = l10n::tr(u"确认");
    const l10n::AppLocalizations& texts = l10n::AppLocalizations::current();
    // The list form adds the set itself to the play list being edited, not tunes to the set.
    question.message = locked ? l10n::tr(u"该组曲正在练习。是否停止练习并加入曲目？")
                       : self->options_.offerNew ? texts.confirmAddTunesToSet(label)
                                                 : texts.confirmAddSetToThisPlaylist(label);
    question.confirm = locked ? l10n::tr(u"停止练习并加入") : l10n::tr(u"确认");
    question.confirmKey = QStringLiteral("confirm-set-choice");
    const bool yes = co_await askCollectionQuestion(self, question);
    if (!yes || self == nullptr || !self->shown()) co_return;
    if (locked) {
        // A running preview is stopped before the practice is ended. Each wait gives the sheet
        // time to close, so the picker is checked again before the next step, and a practice that
        // did not end stops the whole choice.
        if (state.previews().previewing) co_await state.previews().stopPreview();
        if (self == nullptr || !self->shown()) co_return;
        const bool ended = co_await state.practice().endPracticeForCollectionEditing(target,
                                                                                     std::nullopt);
        if (!ended || self == nullptr || !self->shown()) co_return;
    }
    // Without a callback the identifier is the result of the route. With one, the picker does not
    // close itself; it clears the mark so that another set can be chosen.
    if (!self->options_.onPicked) {
        self->handle_.pop(id);
        co_return;
    }
    self->options_.onPicked(id);
    self->chosen_.reset();
    self->rebuild();
}

QFuture<void> SetPicker::choose(const QString& id, const QString& label) {
    return runChooseSet(QPointer<SetPicker>(this), id, label);
}

// Confirms all ticks with one question. A no keeps the ticks and the mode, so the user can go on
// from there.
concurrency::UiTask<void> runConfirmMultiple(QPointer<SetPicker> self) {
    CollectionQuestion question;
    question.title = l10n::tr(u"确认");
    question.message = l10n::AppLocalizations::current().confirmImportSetCount(
        static_cast<int>(self->ticked_.size()));
    question.confirm = l10n::tr(u"确认");
    question.confirmKey = QStringLiteral("confirm-multiple-set-choice");
    const bool yes = co_await askCollectionQuestion(self, question);
    if (!yes || self == nullptr || !self->shown()) co_return;
    // Local copies keep the loop valid even if a callback destroys the picker. For the same reason
    // self is tested once more before the route is dismissed.
    const std::vector<QString> ticked = self->ticked_;
    const auto onPicked = self->options_.onPicked;
    if (onPicked) {
        for (const QString& id : ticked) onPicked(id);
    }
    if (self != nullptr) self->handle_.dismiss();
}

// The first press enters multiple mode and drops any single choice. The next one asks for
// confirmation if something is ticked and otherwise does nothing. The paths that ask nothing
// return a finished future, so callers can wait on either.
QFuture<void> SetPicker::toggleMultipleMode() {
    if (!options_.allowMultiple) return QtFuture::makeReadyFuture();
    if (!multiple_) {
        multiple_ = true;
        chosen_.reset();
        rebuild();
        return QtFuture::makeReadyFuture();
    }
    if (ticked_.empty()) return QtFuture::makeReadyFuture();
    return runConfirmMultiple(QPointer<SetPicker>(this));
}

void SetPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A model reset leaves no current row, so the first one is taken again at the next show;
    // otherwise the current row is kept. The focus lets Return and Space work at once.
    if (!list_->currentIndex().isValid() && model_->rowCount() > 0) {
        list_->setCurrentIndex(model_->index(0));
    }
    list_->setFocus();
}

QFuture<std::optional<QString>> showSetPicker(QWidget* context, state::AppState& state,
                                              SetPickerOptions options) {
    return widgets::showEditorSheet<QString>(
        context, std::function<QWidget*(widgets::RouteHandle<QString>)>(
                     [&state, &options](widgets::RouteHandle<QString> handle) -> QWidget* {
                         return new SetPicker(state, std::move(options), std::move(handle));
                     }));
}

QFuture<std::optional<QString>> pickSet(QWidget* context, state::AppState& state) {
    return showSetPicker(context, state, SetPickerOptions{});
}

}  // namespace reelvane::set_builder
