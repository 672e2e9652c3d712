/*
 * Builds one row for a new play list and one for each saved list, and turns the chosen row into
 * the route's result. The app state is the source: its changed signal and each choice run rebuild,
 * which hands a new set of rows to the model. A click or Return in the list view reaches activate,
 * which filters out rows that cannot be taken and passes the rest to choose. The coroutine behind
 * choose marks the row, waits for the answer and pops the route with the identifier on yes.
 */
#include "features/set_builder/presentation/pickers/list_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/pickers/picker_rows.h"

namespace reelvane::set_builder {

namespace {
constexpr int kListInset = 14;
}

ListPicker::ListPicker(state::AppState& state, widgets::RouteHandle<QString> handle,
                       QWidget* parent)
    : QWidget(parent), state_(state), handle_(std::move(handle)) {
    setObjectName(QStringLiteral("list-picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kListInset, 0, kListInset, kListInset);
    column->setSpacing(8);
    column->addWidget(new widgets::SheetHeading(
        pickerTitle(l10n::tr(u"选择播单"), QStringLiteral("list-picker-title"), this), this));

    model_ = new PickerRowsModel(this);
    list_ = new PickerListView;
    list_->setObjectName(QStringLiteral("list-picker-list"));
    list_->setModel(model_);
    list_->onActivate = [this](int r) { activate(r); };
    column->addWidget(new widgets::CollectionFrame(list_, this), 1);

    // The model must exist before the first rebuild, which writes into it. Passing this as the
    // context ends the connection together with the picker.
    connect(&state_, &state::AppState::changed, this, [this] { rebuild(); });
    rebuild();
}

// A list holding exactly maxListSets sets already counts as full. An identifier that matches no
// saved list gives false.
bool ListPicker::isFull(const QString& id) const {
    for (const SavedTradList& list : state_.collections().savedLists) {
        if (list.id() == id) return list.setIds().size() >= state::SavedCollections::maxListSets;
    }
    return false;
}

void ListPicker::rebuild() {
    std::vector<PickerRow> rows;
    PickerRow add;
    add.id = kNewChoice.toString();
    add.key = QStringLiteral("new-list-choice");
    add.title = l10n::tr(u"新建播单");
    add.adds = true;
    add.subtitle = l10n::tr(u"用这个组曲创建播单");
    // chosen_ is empty until a choice starts, and an empty optional equals no identifier, so at
    // first no row is highlighted.
    add.highlighted = chosen_ == add.id;
    rows.push_back(std::move(add));
    const l10n::AppLocalizations text = l10n::AppLocalizations::current();
    for (const SavedTradList& list : state_.collections().savedLists) {
        PickerRow row;
        row.id = list.id();
        row.key = QStringLiteral("list-choice-") + list.id();
        row.title = list.name();
        row.subtitle = text.setCount(static_cast<int>(list.setIds().size()));
        // Only the practice lock disables a row. A full list stays enabled, so that activating it
        // can reach the notice in activate.
        row.enabled = !state_.practice().isPracticeListLocked(list.id());
        row.highlighted = chosen_ == row.id;
        rows.push_back(std::move(row));
    }
    model_->setRows(std::move(rows));
}

void ListPicker::activate(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const PickerRow& picked = model_->row(row);
    // The new-list row is handled first because it has no saved list behind it to be locked or
    // full.
    if (picked.id == kNewChoice) {
        (void)choose(picked.id, l10n::tr(u"新建播单"));
        return;
    }
    // The view reports clicks and Return without looking at item flags, so disabled rows have to
    // be stopped here.
    if (!picked.enabled) return;
    if (isFull(picked.id)) {
        // A full list looks like any other: say why it takes no more sets.
        if (widgets::NoticeHost* host = widgets::NoticeHost::of(this)) {
            host->show(widgets::AppSnackBar{.text = l10n::tr(u"一个播单最多20个组曲"),
                                            .duration = widgets::NoticeDuration::fiveSeconds,
                                            .action = std::nullopt,
                                            .key = {}});
        }
        return;
    }
    (void)choose(picked.id, picked.title);
}

// The parameters are copies because the coroutine outlives its caller and because rebuild replaces
// the model rows that the caller's strings may belong to. The picker must exist at the start;
// after the wait the QPointer tells whether it still does.
concurrency::UiTask<void> runChooseList(QPointer<ListPicker> self, QString id, QString name) {
    if (id != kNewChoice && self->state_.practice().isPracticeListLocked(id)) co_return;
    // Set before the question so that the row is highlighted behind it. A no leaves chosen_ as it
    // is, so the row stays marked.
    self->chosen_ = id;
    self->rebuild();
    CollectionQuestion question;
    question.title = l10n::tr(u"确认");
    question.message = l10n::AppLocalizations::current().confirmAddSetToPlaylist(name);
    question.confirm = l10n::tr(u"确认");
    question.confirmKey = QStringLiteral("confirm-list-choice");
    const bool yes = co_await askCollectionQuestion(self, question);
    // The sheet may have been destroyed or its route may have gone while the question was open.
    // The null test has to come before handle_ is read.
    if (!yes || self == nullptr || !routeShown(self->handle_.route())) co_return;
    self->handle_.pop(id);
}

QFuture<void> ListPicker::choose(const QString& id, const QString& name) {
    return runChooseList(QPointer<ListPicker>(this), id, name);
}

void ListPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Picks the first row only when none is current, so showing the picker again keeps the user's
    // place. With the focus on the list, Return works without a click first.
    if (!list_->currentIndex().isValid() && model_->rowCount() > 0) {
        list_->setCurrentIndex(model_->index(0));
    }
    list_->setFocus();
}

QFuture<std::optional<QString>> pickList(QWidget* context, state::AppState& state) {
    return widgets::showEditorSheet<QString>(
        context, std::function<QWidget*(widgets::RouteHandle<QString>)>(
                     [&state](widgets::RouteHandle<QString> handle) -> QWidget* {
                         return new ListPicker(state, std::move(handle));
                     }));
}

}  // namespace reelvane::set_builder
