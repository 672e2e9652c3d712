/*
 * Runs the editing of a play list as a column of rows over two parallel lists, the set ids and one
 * key per row. Adding, moving and removing change both lists, then rebuild() brings the selection,
 * the buttons and the rows into line and a delayed draft save is scheduled. Changes of the app
 * state or the language end in rebuild() as well. Save and practice run as coroutines that hold
 * the editor through a QPointer and test it after a wait before using it again, since it can close
 * meanwhile. Save clears the draft before it closes; practice writes the draft first and closes
 * without a result.
 */
#include "features/set_builder/presentation/editors/list_editor.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "core/audio/dance_tempo_profiles.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/state_context.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/trailing_menu_touch_target.h"
#include "core/widgets/reorder/reorder_lift.h"
#include "core/widgets/reorder/reorder_touch_handle.h"
#include "core/widgets/reorder/reorderable_rows.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "features/player/services/player_state.h"
#include "features/set_builder/domain/set_name.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/contents/version_row.h"

namespace reelvane::set_builder {

namespace {

constexpr int kListInset = 14;

// With three rows this gives "Sets 3/20" in English and "添加组曲 (3/20)" otherwise, the words
// translated and the count put in brackets.
QString addSetsText(int n) {
    if (l10n::AppLocalizations::current().isEnglish()) {
        return QStringLiteral("Sets %1/%2").arg(n).arg(ListEditor::kMaxSets);
    }
    return l10n::tr(u"添加组曲") +
           QStringLiteral(" (%1/%2)").arg(n).arg(ListEditor::kMaxSets);
}

/// The route that holds `widget`, or null.
widgets::Route* enclosingRoute(QWidget* widget) {
    // The walk starts at the widget itself, so a widget that is a route finds itself; a null
    // widget skips the loop and gives null.
    for (QObject* at = widget; at != nullptr; at = at->parent()) {
        if (auto* route = qobject_cast<widgets::Route*>(at)) return route;
    }
    return nullptr;
}

// Takes the state and not the editor, because it is called after the editor has been closed.
void askForPracticePage(state::AppState& state) { state.settings().setScorePreferences({.page = 2}); }

/// One line of text, cut with "…" where it does not fit.
class ListElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum width of 0 lets the layout make the label narrower than its text; only the height
    // still comes from QLabel.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Cuts the text at paint time, so the cut follows the current width while text() keeps the
    // full string. QLabel's own painting would clip without the "…".
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

QLabel* listRowLabel(const QString& text, const QString& key, const QFont& font, QWidget* parent) {
    auto* label = new ListElidedLabel(parent);
    label->setObjectName(key);
    label->setFont(font);
    // Ignored makes the layout disregard the text's preferred width, so a long title takes the
    // space the row has and does not widen it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setText(text);
    return label;
}

}  // namespace

ListEditor::ListEditor(state::AppState& state, std::optional<SavedTradList> list,
                       widgets::RouteHandle<ListEditorOutcome> handle, QWidget* parent)
    : QWidget(parent),
      state_(state),
      list_(std::move(list)),
      handle_(std::move(handle)),
      draftSave_(state.context().timers(), kDraftDelay, [this] {
          // Reads the name and the ids when the save runs, not when it was scheduled, so a delayed
          // save writes the latest edits.
          return state_.setEditing().saveListEditorDraft(list_, nameField_->text(), ids_);
      }) {
    setObjectName(QStringLiteral("list-editor"));
    QString name;
    // A stored draft wins over the list that was passed in, for the name and the ids together.
    // With neither, the editor starts with an empty name and no rows.
    if (auto draft = state_.setEditing().restoreListEditorDraft(list_)) {
        restored_ = true;
        name = draft->name;
        ids_ = draft->ids;
    } else if (list_) {
        name = list_->name();
        ids_ = list_->setIds();
    }
    // itemKeys_ stays parallel to ids_: each change to one is made at the same index in the other.
    // The keys tell rows apart even where the same set id occurs twice, and nextKey_ only grows,
    // so a removed row's key does not come back.
    for (qsizetype i = 0; i < ids_.size(); ++i) itemKeys_.push_back(nextKey_++);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kListInset, 0, kListInset, kListInset);
    column->setSpacing(8);
    auto* headingRow = new QWidget(this);
    auto* heading = new QHBoxLayout(headingRow);
    heading->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(headingRow);
    title_->setObjectName(QStringLiteral("list-editor-title"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    heading->addWidget(title_);
    heading->addStretch(1);
    reorderButton_ = new QPushButton(headingRow);
    reorderButton_->setObjectName(QStringLiteral("list-editor-reorder"));
    theme::AppStyle::setButtonVariant(reorderButton_, theme::ButtonVariant::filled);
    connect(reorderButton_, &QPushButton::clicked, this, [this] { setReordering(!reordering_); });
    heading->addWidget(reorderButton_);
    column->addWidget(new widgets::SheetHeading(headingRow, this));

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameLabel_ = new QLabel(this);
    nameRow->addWidget(nameLabel_);
    nameField_ = new QLineEdit(name, this);
    nameField_->setObjectName(QStringLiteral("list-name-field"));
    // The longest name a backup or a share file takes back.
    nameField_->setMaxLength(static_cast<int>(SetName::maxLength));
    nameField_->setClearButtonEnabled(true);
    nameLabel_->setBuddy(nameField_);
    nameRow->addWidget(nameField_, 1);
    column->addLayout(nameRow);
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A name cut at the limit never ends inside a surrogate pair.
        if (text.size() == nameField_->maxLength() && text.back().isHighSurrogate()) {
            // setText emits textChanged again with one code unit less, and that nested call
            // schedules the draft. This outer call therefore returns without scheduling.
            nameField_->setText(text.chopped(1));
            return;
        }
        draftSave_.schedule();
    });
    connect(nameField_, &QLineEdit::returnPressed, this, [this] {
        // Return follows the save button's enabled state, so the key cannot save a list that the
        // button refuses.
        if (save_->isEnabled()) (void)finish();
    });

    restoredNote_ =
        addRestoredDraftNote(this, column, QStringLiteral("list-editor-restored"), restored_);

    rowsColumn_ = new QWidget;
    rowsColumn_->setObjectName(QStringLiteral("list-editor-rows"));
    rowsColumn_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rowsColumn_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rowsLayout_->setAlignment(Qt::AlignTop);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("list-editor-list"));
    scroll->setWidget(rowsColumn_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(new widgets::CollectionFrame(scroll, this), 1);
    reorderRows_ = new widgets::ReorderableRows(rowsColumn_, &state_.context().timers());
    reorderRows_->onReorder = [this](int from, int to) { reorder(from, to); };
    // The dragged row is selected as the drag starts; once it is dropped elsewhere, reorder()
    // moves the selection to its new index.
    reorderRows_->onDragStarted = [this](int index) { select(index); };

    const EditorFooter footer = addEditorFooter(
        this, column, QStringLiteral("list-editor"), [this] { (void)addSets(); },
        [this] { (void)finish(); });
    // retranslate() and rebuild() below write to these two buttons, so they must be set before
    // either runs.
    add_ = footer.add;
    save_ = footer.save;

    // A set can be renamed, changed or deleted while the editor is open. rebuild() looks every id
    // up again, and leaves the rows alone when their text comes out the same.
    connect(&state_, &state::AppState::changed, this, [this] { rebuild(); });
    retranslate();
    applyUntitledName();
    rebuild();
    setFocusProxy(nameField_);
}

// The flush has to happen in this body: the save callback reads nameField_ and ids_, and both
// still exist here. The members go after the body, and the child widgets later still, in the
// QWidget base destructor.
ListEditor::~ListEditor() { draftSave_.flush(); }

bool ListEditor::shown() const { return routeShown(handle_.route()); }

// Returns a copy found by linear search, or none when the id is no longer among the saved sets.
// Such an id keeps its row, shown as removed, until the user removes it or saves.
std::optional<SavedTradSet> ListEditor::savedSet(const QString& id) const {
    for (const SavedTradSet& saved : state_.collections().savedSets) {
        if (saved.id() == id) return saved;
    }
    return std::nullopt;
}

// Puts the default name, in the current language, in place of an empty name or one that counts as
// untitled. A name the user chose stays. The comparison with the current text avoids a needless
// setText, which would pass through textChanged and schedule a draft save.
void ListEditor::applyUntitledName() {
    const QString untitled = l10n::tr(SavedTradList::unnamedName);
    const QString trimmed = nameField_->text().trimmed();
    if ((trimmed.isEmpty() || l10n::AppLocalizations::isUntitledListName(trimmed)) &&
        nameField_->text() != untitled) {
        nameField_->setText(untitled);
    }
}

// `to` is the row's index in the finished order. Moving 0 to 2 turns ids A B C D into B C A D, and
// keys 1 2 3 4 into 2 3 1 4.
void ListEditor::reorder(int from, int to) {
    const int n = static_cast<int>(ids_.size());
    if (from == to || from < 0 || to < 0 || from >= n || to >= n) return;
    ids_.move(from, to);
    const std::uint64_t key = itemKeys_[static_cast<std::size_t>(from)];
    itemKeys_.erase(itemKeys_.begin() + from);
    // After the erase the vector is one shorter, so `to` needs no correction for the gap, and a
    // move to the last place inserts exactly at the end.
    itemKeys_.insert(itemKeys_.begin() + to, key);
    selected_ = to;
    selectionShown_ = true;
    rebuild();
    draftSave_.schedule();
}

void ListEditor::remove(int index) {
    if (index < 0 || index >= ids_.size()) return;
    ids_.removeAt(index);
    itemKeys_.erase(itemKeys_.begin() + index);
    const int left = static_cast<int>(ids_.size());
    if (left < 2) reordering_ = false;
    // The selection goes to the row that moved up into the gap, or to the new last row. Removing
    // index 2 of three rows leaves two, and clamp(2, 0, 1) selects 1. An empty list uses 0, since
    // clamp needs an upper bound not below the lower.
    selected_ = left == 0 ? 0 : std::clamp(index, 0, left - 1);
    rebuild();
    draftSave_.schedule();
}

void ListEditor::append(const QString& id) {
    // The limit is checked here as well as in addSets(), because one opened picker can call this
    // several times. Duplicates are not refused: the same id may fill several rows.
    if (ids_.size() >= kMaxSets) return;
    ids_.append(id);
    itemKeys_.push_back(nextKey_++);
    selected_ = static_cast<int>(ids_.size()) - 1;
    selectionShown_ = true;
    rebuild();
    draftSave_.schedule();
}

void ListEditor::setReordering(bool on) {
    // Asking for reordering with fewer than two rows counts as asking for it to be off, so the
    // call then either ends the mode or changes nothing.
    const bool allowed = on && ids_.size() >= 2;
    if (allowed == reordering_) return;
    reordering_ = allowed;
    rebuild();
}

// Only updates highlights and does not rebuild, so it can be called while a menu opens or a drag
// begins without replacing the row in use. The index is stored unchecked; callers pass the index
// of an existing row.
void ListEditor::select(int index) {
    selected_ = index;
    selectionShown_ = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setHighlighted(showsSelected(static_cast<int>(i)));
    }
}

void ListEditor::retranslate() {
    title_->setText(l10n::tr(u"编辑播单"));
    nameLabel_->setText(l10n::tr(u"播单名:"));
    nameField_->setPlaceholderText(l10n::tr(SavedTradList::unnamedName));
    retranslateRestoredNote(restoredNote_);
    save_->setText(l10n::tr(u"保存播单"));
}

// Brings all that is shown into line with ids_, the selection and the mode. Callers change those
// first and then call this. It does not schedule a draft save, so callers that changed the content
// do that themselves.
void ListEditor::rebuild() {
    const int n = static_cast<int>(ids_.size());
    // The clamp keeps selected_ a valid row index for the focus step at the end and for the menu
    // key; with no rows it is 0.
    selected_ = n == 0 ? 0 : std::clamp(selected_, 0, n - 1);
    if (n < 2) reordering_ = false;
    reorderButton_->setText(reordering_ ? l10n::tr(u"完成编辑") : l10n::tr(u"调整顺序"));
    reorderButton_->setEnabled(n >= 2);
    add_->setText(addSetsText(n));
    add_->setEnabled(n < kMaxSets);
    save_->setEnabled(n >= 1 && n <= kMaxSets);

    // The rows are made again only when what they show changed, so an open menu stays.
    const l10n::AppLocalizations text = l10n::AppLocalizations::current();
    std::vector<std::optional<SavedTradSet>> sets;
    QStringList titles, subtitles;
    // The signature joins the mode with each row's key, title and details. The key matters when
    // two neighbouring rows hold the same set: after a swap the titles still read "1. X" and "2.
    // X", and only the keys show that the order changed.
    QString signature = reordering_ ? QStringLiteral("reorder") : QString();
    for (int i = 0; i < n; ++i) {
        std::optional<SavedTradSet> saved = savedSet(ids_[i]);
        titles.append(QString::number(i + 1) + QStringLiteral(". ") +
                      (saved ? saved->set().name() : l10n::tr(u"组曲已移除")));
        subtitles.append(
            saved ? text.tuneCount(static_cast<int>(saved->set().entries().size())) +
                        QStringLiteral(" · ") +
                        audio::DanceTempoProfiles::format(saved->set().sessionPulseBpm()) +
                        QStringLiteral(" BPM")
                  : text.tuneCount(0));
        signature += QStringLiteral("|%1/").arg(itemKeys_[static_cast<std::size_t>(i)]) +
                     titles.back() + QStringLiteral("/") + subtitles.back();
        sets.push_back(std::move(saved));
    }
    // The highlight is not part of the signature, so it is refreshed here even when the rows stay.
    // A list that starts empty also leaves by this path, as its signature is empty and there are
    // no rows to make.
    if (signature == rowsSignature_ && rows_.size() == static_cast<std::size_t>(n)) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            rows_[i]->setHighlighted(showsSelected(static_cast<int>(i)));
        }
        return;
    }
    rowsSignature_ = signature;
    // Must be read before the old rows are hidden, because hiding a focused widget takes the focus
    // away from it.
    const bool hadFocus = rowsColumn_->isAncestorOf(QApplication::focusWidget());
    for (TappableRow* row : rows_) {
        // This can run inside a callback of one of these rows, such as the removal chosen in its
        // menu, so deletion waits for the event loop. Hiding the row keeps it from being drawn
        // until then.
        row->hide();
        row->deleteLater();
    }
    // The pointers are dropped now because the rows will soon be deleted. The layout items freed
    // next are only wrappers; the row widgets belong to rowsColumn_ and are removed by
    // deleteLater.
    rows_.clear();
    menus_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) delete item;
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    QFont titleFont = theme.text().bodyMedium.withSize(13).font();
    QFont detailsFont = theme.text().bodySmall.font();
    // The callbacks below belong to child widgets and may run late, so they hold the editor weakly
    // and test it first.
    QPointer<ListEditor> self(this);
    for (int i = 0; i < n; ++i) {
        const std::optional<SavedTradSet>& saved = sets[static_cast<std::size_t>(i)];
        auto* row = new TappableRow(rowsColumn_);
        row->setObjectName(QStringLiteral("list-editor-entry-%1").arg(i));
        row->setFixedHeight(kRowHeight);
        row->setHighlighted(showsSelected(i));
        row->setDivider(i + 1 < n);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 6, reordering_ ? 0 : 20, 6);
        layout->setSpacing(4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString& title = titles[i];
        auto* titleLabel =
            listRowLabel(title, QStringLiteral("list-editor-entry-title-%1").arg(i), titleFont, row);
        titleLabel->setToolTip(title);
        texts->addWidget(titleLabel);
        auto* detailsLabel = listRowLabel(subtitles[i], QStringLiteral("list-editor-entry-details-%1").arg(i),
                                      detailsFont, row);
        QPalette palette = detailsLabel->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme().onSurfaceVariant));
        detailsLabel->setPalette(palette);
        texts->addWidget(detailsLabel);
        layout->addLayout(texts, 1);
        if (reordering_) {
            auto* handle = new widgets::ReorderTouchHandle(i, row);
            handle->setObjectName(QStringLiteral("list-editor-drag-%1").arg(i));
            layout->addWidget(handle, 0, Qt::AlignVCenter);
        } else {
            widgets::PopupMenuOptions options;
            options.child = new widgets::TrailingMenuTouchTarget(kRowHeight);
            options.padding = QMargins(0, 0, 0, 0);
            // Opening a menu selects its row through select(), which leaves the rows in place, so
            // the menu being opened survives.
            options.onOpened = [self, i] {
                if (self != nullptr) self->select(i);
            };
            auto* menu = new widgets::AppPopupMenuButton<QString>(
                [] {
                    widgets::MenuEntry<QString> item;
                    item.value = QStringLiteral("delete");
                    item.text = l10n::tr(u"从播单移除");
                    item.objectName = QStringLiteral("list-entry-action-delete");
                    return std::vector<widgets::MenuEntry<QString>>{item};
                },
                [self, i](const QString& value) {
                    // The captured index stays correct because each change of order or count
                    // alters the signature and produces new rows with new callbacks.
                    if (self != nullptr && value == u"delete") self->remove(i);
                },
                options, row);
            menu->setObjectName(QStringLiteral("list-entry-actions-%1").arg(i));
            layout->addWidget(menu, 0, Qt::AlignVCenter);
            menus_.push_back(menu);
        }
        // A row opens its contents only outside reordering and only while its set exists;
        // otherwise a tap just selects it.
        const bool opens = !reordering_ && saved.has_value();
        row->setOnTap([self, i, opens] {
            if (self == nullptr) return;
            self->select(i);
            if (opens) (void)self->showSetContents(i);
        });
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
    }
    reorderRows_->rescan();
    // Remaking the rows loses the keyboard focus if it was inside them, so it goes to the selected
    // row. Focus elsewhere, for example in the name field, is left alone.
    if (hadFocus && !rows_.empty()) rows_[static_cast<std::size_t>(selected_)]->setFocus();
}

void ListEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // retranslate() covers the fixed labels only. The row texts and the captions of the add
        // and reorder buttons are made in rebuild(), so both calls are needed.
        retranslate();
        applyUntitledName();
        rebuild();
    }
}

void ListEditor::keyPressEvent(QKeyEvent* event) {
    // menus_ has one entry per row outside reordering and is empty within it. The size test also
    // covers an empty list, where selected_ is 0 but there is no menu.
    if (event->key() == Qt::Key_Menu && !reordering_ &&
        selected_ < static_cast<int>(menus_.size())) {
        menus_[static_cast<std::size_t>(selected_)]->openMenu();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ListEditor::closeWith(std::optional<ListEditResult> result) {
    handle_.pop(ListEditorOutcome{std::move(result)});
}

// --- Flows ---------------------------------------------------------------------------------

concurrency::UiTask<void> runListFinish(QPointer<ListEditor> self) {
    // Drops ids whose set no longer exists and keeps the order and the duplicates of the rest.
    // Three rows with one set deleted save as two. If nothing is left, the editor stays open and
    // the draft is untouched.
    QStringList kept;
    for (const QString& id : self->ids_) {
        if (self->savedSet(id)) kept.append(id);
    }
    if (kept.isEmpty() || kept.size() > ListEditor::kMaxSets) co_return;
    // Cancelled before the draft is cleared; a save still pending could otherwise write the draft
    // back afterwards.
    self->draftSave_.cancel();
    // The name is taken before the wait, because the field may be gone once the coroutine resumes.
    QString name = self->nameField_->text().trimmed();
    if (name.isEmpty()) name = l10n::tr(SavedTradList::unnamedName);
    co_await self->state_.setEditing().clearListEditorDraft();
    if (self == nullptr || !self->shown()) co_return;
    self->closeWith(ListEditResult(name, kept));
}

QFuture<void> ListEditor::finish() { return runListFinish(QPointer<ListEditor>(this)); }

QFuture<void> ListEditor::addSets() {
    const int n = static_cast<int>(ids_.size());
    if (n >= kMaxSets) return QtFuture::makeReadyFuture();
    SetPickerOptions options;
    options.offerNew = false;
    options.allowMultiple = true;
    // With 17 rows the picker may offer 3 more choices.
    options.maxChoices = kMaxSets - n;
    QPointer<ListEditor> self(this);
    options.onPicked = [self](const QString& id) {
        if (self != nullptr && self->shown()) self->append(id);
    };
    // The picker's own result is dropped, since the chosen sets have already arrived one by one
    // through onPicked.
    return showSetPicker(this, state_, std::move(options)).then([](const std::optional<QString>&) {});
}

concurrency::UiTask<void> runCloseForPractice(QPointer<ListEditor> self, QPointer<QWidget> sheet) {
    if (self == nullptr || !self->shown()) co_return;
    if (sheet != nullptr) {
        // The contents sheet goes first, as it was opened from the editor. The shown test avoids
        // finishing a route that is already closing or closed.
        if (widgets::Route* route = enclosingRoute(sheet)) {
            if (routeShown(route)) route->finish();
        }
    }
    // The editor closes without a result, so the draft is the only place the edits survive. It is
    // written completely before the route closes.
    co_await self->draftSave_.writeNow();
    if (self == nullptr || !self->shown()) co_return;
    // Taken out before closing, so that the last step does not reach the state through an editor
    // that may be gone.
    state::AppState& state = self->state_;
    self->closeWith(std::nullopt);
    askForPracticePage(state);
}

QFuture<void> ListEditor::closeForPractice(QWidget* sheet) {
    return runCloseForPractice(QPointer<ListEditor>(this), QPointer<QWidget>(sheet));
}

namespace {

// A sheet that was destroyed counts as not shown, while a living sheet outside a route counts as
// shown.
bool sheetShown(const QPointer<QWidget>& sheet) {
    if (sheet == nullptr) return false;
    widgets::Route* route = enclosingRoute(sheet);
    return route == nullptr || routeShown(route);
}

// The tune is taken by value because the coroutine can outlast the reference its caller was given.
// If the user closes the sheet while practice is starting, the editor is left open.
concurrency::UiTask<void> runPractiseTune(QPointer<ListEditor> editor, QPointer<QWidget> sheet,
                                          state::AppState& state, library::Tune tune) {
    co_await state.practice().practiceTune(tune);
    if (editor == nullptr || !sheetShown(sheet)) co_return;
    co_await editor->closeForPractice(sheet);
}

concurrency::UiTask<void> runPractiseSet(QPointer<ListEditor> editor, QPointer<QWidget> sheet,
                                         state::AppState& state, QString setId) {
    // In player mode the set is added to the player and the editor then closes. In other modes
    // practice may report that it did not start, and then both the sheet and the editor stay.
    if (state.practice().mainMode == playback::MainMode::player) {
        co_await state.player().addSavedSetToPlayer(setId);
        if (editor == nullptr || !sheetShown(sheet)) co_return;
        co_await editor->closeForPractice(sheet);
        co_return;
    }
    const bool started = co_await state.practice().practiceSavedSet(setId);
    if (!started || editor == nullptr || !sheetShown(sheet)) co_return;
    co_await editor->closeForPractice(sheet);
}

}  // namespace

QFuture<void> ListEditor::showSetContents(int index) {
    if (index < 0 || index >= ids_.size()) return QtFuture::makeReadyFuture();
    // The set is looked up at the time of the call, so a row whose set has since been deleted
    // opens nothing.
    const std::optional<SavedTradSet> saved = savedSet(ids_[index]);
    if (!saved) return QtFuture::makeReadyFuture();
    QPointer<ListEditor> self(this);
    // Captured apart from `self`, so the actions can pass on the state without going through an
    // editor that may have closed.
    state::AppState* state = &state_;
    TunePracticeAction tunePractice = [self, state](QWidget* sheet,
                                                    const library::Tune& tune) -> QFuture<void> {
        return runPractiseTune(self, QPointer<QWidget>(sheet), *state, tune);
    };
    SetAction setAction = [self, state](QWidget* sheet, const SavedTradSet& set) -> QFuture<void> {
        return runPractiseSet(self, QPointer<QWidget>(sheet), *state, set.id());
    };
    return showSetContentsSheet(this, *saved, std::move(tunePractice), std::move(setAction),
                                state_);
}

// --- Entry point ---------------------------------------------------------------------------

QFuture<std::optional<ListEditResult>> showListEditor(QWidget* context, state::AppState& state,
                                                      std::optional<SavedTradList> list) {
    // The builder refers to this function's own parameters and moves `list` out, so it serves for
    // one call, made before the function returns.
    const std::function<QWidget*(widgets::RouteHandle<ListEditorOutcome>)> builder =
        [&](widgets::RouteHandle<ListEditorOutcome> handle) -> QWidget* {
        return new ListEditor(state, std::move(list), std::move(handle));
    };
    return widgets::showEditorSheet<ListEditorOutcome>(context, builder)
        .then([](const std::optional<ListEditorOutcome>& outcome)
                  -> std::optional<ListEditResult> {
            // No outcome means the route closed without one; an outcome with an empty result comes
            // from closing for practice. The caller gets none in both cases.
            if (!outcome) return std::nullopt;
            return outcome->result;
        });
}

}  // namespace reelvane::set_builder
