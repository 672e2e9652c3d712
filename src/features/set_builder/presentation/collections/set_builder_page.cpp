/*
 * Shows one of three lists (favourite tunes, sets or playlists) under a row of kind buttons, and
 * rearranges the same widgets when the window turns between portrait and landscape. The
 * application state holds the chosen kind and the saved data; its changed signal runs refresh(),
 * which rebuilds the current kind's rows, picks the list or an empty message and decides which
 * controls show. The page itself keeps the selected id per kind and the learning filter. The views
 * report clicks as row numbers, which are checked against the model and then resolved to a saved
 * item by id or, for favourites, by position in shownFavorites_.
 */
#include "features/set_builder/presentation/collections/set_builder_page.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/app_icon_view.h"
#include "core/widgets/layout/large_screen_layout.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/collections/collection_list_model.h"
#include "features/set_builder/presentation/collections/my_tunes_rows.h"

namespace reelvane::set_builder {

namespace {

constexpr int kCollectionHeaderHeight = 44;
constexpr int kCollectionGap = 7;
// Applies in landscape, where the button shares the header row; in portrait it may take the full
// width.
constexpr int kCreateMaxWidth = 160;
// This order is both the left-to-right order of the kind buttons and the order of the pages in the
// stack.
constexpr std::array<CollectionKind, 3> kCollectionKinds = {CollectionKind::stars, CollectionKind::set,
                                                  CollectionKind::list};

// The enumerator's value is the index into the per-kind arrays (models, views, buttons, stale
// flags), so the values must stay inside those arrays.
std::size_t kindSlot(CollectionKind kind) { return static_cast<std::size_t>(kind); }

QStringView collectionKindLabel(CollectionKind kind) {
    switch (kind) {
        case CollectionKind::stars: return u"我的曲子";
        case CollectionKind::set: return u"组曲";
        case CollectionKind::list: return u"播单";
    }
    return {};
}

/// Takes every item out of `layout` without deleting the widgets.
void takeLayoutItems(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) delete item;
}

}  // namespace

// Builds all widgets first and leaves the placing to applyOrientation(), which touches the header,
// filter, body and create button and so must not run before they exist.
SetBuilderPage::SetBuilderPage(state::AppState& state, std::function<void()> onBrowseLibrary,
                               CollectionPageSheets sheets, QWidget* parent)
    : QWidget(parent),
      state_(state),
      onBrowseLibrary_(std::move(onBrowseLibrary)),
      sheets_(std::move(sheets)) {
    setObjectName(QStringLiteral("collections-page"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    buildHeader();
    buildLearningFilter();

    stack_ = new QStackedWidget;
    for (CollectionKind kind : kCollectionKinds) {
        auto* model = new CollectionListModel(this);
        auto* view = new CollectionListView(kind, stack_);
        view->setCollectionModel(model);
        CollectionListView::Hooks hooks;
        // The hooks hold a guarded pointer rather than a bare this: it turns null when the page is
        // destroyed, and a late callback then does nothing.
        QPointer<SetBuilderPage> self(this);
        hooks.onSelect = [self, kind](int row) {
            if (self == nullptr) return;
            const CollectionListModel* rows = self->listModel(kind);
            // The row number comes from the view, so it is checked against the model as it is now,
            // which may have been refilled since.
            if (row >= 0 && row < rows->rowCount()) self->select(kind, rows->row(row).id);
        };
        hooks.onActivate = [self, kind](int row) {
            if (self != nullptr) self->activateRow(kind, row);
        };
        // The menu depends on the kind alone, so the row number is ignored here; it matters again
        // in onMenuChosen.
        hooks.menuItems = [self, kind](int) {
            if (self == nullptr) return std::vector<widgets::MenuEntry<QString>>{};
            switch (kind) {
                case CollectionKind::stars: return self->starActionItems();
                case CollectionKind::set: return self->setActionItems();
                case CollectionKind::list: return self->listActionItems();
            }
            return std::vector<widgets::MenuEntry<QString>>{};
        };
        hooks.onMenuChosen = [self, kind](int row, const QString& value) {
            if (self != nullptr) self->chooseFromMenu(kind, row, value);
        };
        view->setHooks(std::move(hooks));
        stack_->addWidget(view);
        models_[kindSlot(kind)] = model;
        views_[kindSlot(kind)] = view;
    }
    // The empty message is one more page of the stack, after the three lists. refresh() switches
    // pages by widget pointer, so its position does not matter.
    empty_ = new QLabel(stack_);
    empty_->setObjectName(QStringLiteral("collection-empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(16, 16, 16, 16);
    stack_->addWidget(empty_);
    body_ = new widgets::CollectionFrame(stack_, this);
    body_->setObjectName(QStringLiteral("collection-body"));

    create_ = new QPushButton(this);
    create_->setObjectName(QStringLiteral("collection-create-button"));
    // An action, drawn as one: the selected segment's fill beside the kind switch would read
    // as a fourth, chosen segment.
    theme::AppStyle::setButtonVariant(create_, theme::ButtonVariant::text);
    widgets::setThemedIcon(create_, theme::AppIcon::add, widgets::IconInk::primary, 18);
    // The kind is read at the time of the click, so one button serves both sets and playlists. For
    // favourites it does nothing, and refresh() hides it there.
    connect(create_, &QPushButton::clicked, this, [this] {
        if (kind() == CollectionKind::set) {
            (void)openSet();
        } else if (kind() == CollectionKind::list) {
            (void)openList();
        }
    });

    connect(&state_, &state::AppState::changed, this, [this] { refresh(); });
    landscape_ = false;
    // The column is still empty, so this call does the first layout even though landscape_ already
    // says portrait.
    applyOrientation();
    // Must precede the refresh below: refresh() returns at once while this is false, and the lists
    // would start out unfilled.
    built_ = true;
    refresh();
}

SetBuilderPage::~SetBuilderPage() = default;

// Creates the kind buttons and an empty landscape header. Neither is placed here;
// applyOrientation() puts the buttons straight into the column or into the header row.
void SetBuilderPage::buildHeader() {
    tabs_ = new QWidget(this);
    tabs_->setObjectName(QStringLiteral("collection-tabs"));
    auto* row = new QHBoxLayout(tabs_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(tabs_);
    group->setExclusive(true);
    for (CollectionKind kind : kCollectionKinds) {
        auto* button = new QPushButton(tabs_);
        button->setObjectName(QStringLiteral("collection-tab-") + collectionKindName(kind));
        button->setCheckable(true);
        theme::AppStyle::setButtonVariant(button, theme::ButtonVariant::segmented);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(kCollectionHeaderHeight);
        // The enumerator's value doubles as the button id, and the idClicked handler casts it back
        // to a kind.
        group->addButton(button, static_cast<int>(kind));
        row->addWidget(button, 1);
        tabButtons_[kindSlot(kind)] = button;
    }
    // idClicked reports clicks but not setChecked(), so refresh() can set the checked button
    // without triggering another change of kind.
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { chooseKind(static_cast<CollectionKind>(id)); });

    // A scroll area without visible bars lets the header row be wider than the page without
    // forcing the page to that width.
    landscapeHeader_ = new QScrollArea(this);
    landscapeHeader_->setObjectName(QStringLiteral("collection-landscape-header"));
    landscapeHeader_->setFrameShape(QFrame::NoFrame);
    landscapeHeader_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    landscapeHeader_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    landscapeHeader_->setFixedHeight(kCollectionHeaderHeight);
    landscapeHeader_->setWidgetResizable(true);
    landscapeHeader_->viewport()->setAutoFillBackground(false);
    landscapeRow_ = new QWidget;
    landscapeRow_->setAutoFillBackground(false);
    // The layout is installed before setWidget(), as QScrollArea requires; its contents are added
    // later by applyOrientation().
    landscapeLayout_ = new QHBoxLayout(landscapeRow_);
    landscapeLayout_->setContentsMargins(0, 0, 0, 0);
    landscapeLayout_->setSpacing(0);
    landscapeHeader_->setWidget(landscapeRow_);
}

// Creates a new control on each call and overwrites filterBox_ and filterButton_; a caller
// replacing an old control must keep its pointer and delete it. Passing filter_ keeps the chosen
// level across such a rebuild.
void SetBuilderPage::buildLearningFilter() {
    QPointer<SetBuilderPage> self(this);
    filterBox_ = buildLearningFilterControl(
        [self](std::optional<library::FavoriteLearningLevel> level) {
            if (self != nullptr) self->setLearningFilter(level);
        },
        filter_, &filterButton_, this);
}

// The state stores the kind as a name. One that matches no kind falls back to sets.
CollectionKind SetBuilderPage::kind() const {
    return collectionKindFrom(state_.collections().collectionKind).value_or(CollectionKind::set);
}

// An empty string means that nothing is selected in this kind.
QString SetBuilderPage::selected(CollectionKind kind) const {
    const auto found = selection_.find(kind);
    return found == selection_.end() ? QString() : found->second;
}

// Selection is kept per kind, so switching lists and coming back finds the same row marked.
// Selecting the same id again leaves the model untouched.
void SetBuilderPage::select(CollectionKind kind, const QString& id) {
    if (selected(kind) == id) return;
    selection_[kind] = id;
    refreshSelection(kind);
}

void SetBuilderPage::clearSelection(CollectionKind kind) {
    if (selection_.erase(kind) > 0) refreshSelection(kind);
}

// Changes just the selected flags on a copy of the rows and hands the copy back, without reading
// the saved data again. An empty id clears the mark on every row, including a row whose own id is
// empty.
void SetBuilderPage::refreshSelection(CollectionKind kind) {
    CollectionListModel* model = models_[kindSlot(kind)];
    std::vector<CollectionRow> rows = model->rows();
    const QString id = selected(kind);
    for (CollectionRow& row : rows) row.selected = !id.isEmpty() && row.id == id;
    model->setRows(std::move(rows));
}

void SetBuilderPage::setLearningFilter(std::optional<library::FavoriteLearningLevel> level) {
    CollectionListView* stars = views_[kindSlot(CollectionKind::stars)];
    // Comes before the equality check, so choosing the level already in force still returns the
    // list to its top.
    stars->verticalScrollBar()->setValue(stars->verticalScrollBar()->minimum());
    if (filter_ == level) return;
    filter_ = level;
    refreshLearningFilterControl(filterButton_, filter_);
    stale_[kindSlot(CollectionKind::stars)] = true;
    refresh();
    // The refresh has replaced the rows, so the view is sent to the top once more, now for the new
    // list.
    stars->scrollToTop();
}

// Stores the kind in the state and changes nothing on the page directly; kind() reads it back from
// there on the next refresh. Scrollbar drags end first, so that no list is swapped out in the
// middle of one.
void SetBuilderPage::chooseKind(CollectionKind kind) {
    for (CollectionListView* view : views_) view->endScrollbarDrag();
    state_.collections().setCollectionKind(collectionKindName(kind));
}

QString SetBuilderPage::emptyMessage() const {
    switch (kind()) {
        // The new-item button sits below the list in a narrow window and beside the kinds in a
        // wide one: the message names it rather than where it is.
        case CollectionKind::set: return l10n::tr(u"还没有组曲，点“新建组曲”创建。");
        case CollectionKind::list: return l10n::tr(u"还没有播单，点“新建播单”创建。");
        case CollectionKind::stars: {
            const auto favorites = state_.favorites().favoriteTunes();
            // Tells apart having no favourites at all from having some that the level filter
            // hides. With five favourites and none at the chosen level, the second message
            // appears.
            if (favorites == nullptr || favorites->empty()) {
                return l10n::tr(u"我的曲子中还没有曲目。");
            }
            return l10n::tr(u"当前等级没有曲目。");
        }
    }
    return {};
}

std::vector<library::Tune> SetBuilderPage::shownFavorites() const { return shownFavorites_; }

CollectionListView* SetBuilderPage::listView(CollectionKind kind) const {
    return views_[kindSlot(kind)];
}

CollectionListModel* SetBuilderPage::listModel(CollectionKind kind) const {
    return models_[kindSlot(kind)];
}

QAbstractButton* SetBuilderPage::tabButton(CollectionKind kind) const {
    return tabButtons_[kindSlot(kind)];
}

// Brings the whole page in line with the state. The rows come first, because the choice between
// list and empty message depends on the row count they leave.
void SetBuilderPage::refresh() {
    if (!built_) return;
    // Marks all three kinds, but just the current one is refilled now. Another kind is filled by
    // the refresh that runs once it has become current.
    stale_ = {true, true, true};
    const CollectionKind current = kind();
    refreshKind(current);
    for (CollectionKind each : kCollectionKinds) {
        QPushButton* button = tabButtons_[kindSlot(each)];
        button->setText(l10n::tr(collectionKindLabel(each)));
        // In an exclusive group, setChecked(false) has no effect on the checked button; the
        // previous one is released when the current one receives true.
        button->setChecked(each == current);
    }
    // In English the first label is set smaller, so "My tunes" fits its segment.
    QPushButton* stars = tabButtons_[kindSlot(CollectionKind::stars)];
    if (l10n::AppLocalizations::current().isEnglish()) {
        stars->setFont(theme::AppTheme::of(this).text().labelLarge.withSize(12.5).font());
    } else {
        // Borrowing the neighbour's font also undoes the smaller size after a switch away from
        // English.
        stars->setFont(tabButtons_[kindSlot(CollectionKind::set)]->font());
    }

    CollectionListModel* model = models_[kindSlot(current)];
    if (model->rowCount() == 0) {
        empty_->setText(emptyMessage());
        stack_->setCurrentWidget(empty_);
    } else {
        stack_->setCurrentWidget(views_[kindSlot(current)]);
    }
    // Whether the caller supplied an editor sheet for this kind. Without one there is nothing to
    // open, so the create button stays hidden.
    const bool editor = current == CollectionKind::set ? static_cast<bool>(sheets_.editSet)
                        : current == CollectionKind::list ? static_cast<bool>(sheets_.editList)
                                                          : false;
    create_->setText(current == CollectionKind::set ? l10n::tr(u"新建组曲") : l10n::tr(u"新建播单"));
    create_->setVisible(current != CollectionKind::stars && editor);
    filterBox_->setVisible(current == CollectionKind::stars);
    // Comes after the visibility changes and also renews the button widths, since the labels may
    // now be in another language.
    applyOrientation();
}

// Rebuilds the rows of one kind from the state if they are marked stale, then replaces the model's
// contents in one call.
void SetBuilderPage::refreshKind(CollectionKind kind) {
    if (!stale_[kindSlot(kind)]) return;
    stale_[kindSlot(kind)] = false;
    std::vector<CollectionRow> rows;
    const QString selectedId = selected(kind);
    switch (kind) {
        case CollectionKind::stars: {
            // shownFavorites_ is refilled in step with the rows, so that row i and
            // shownFavorites_[i] are the same tune. activateRow() and chooseFromMenu() rely on
            // this; anything that skips or reorders must do so in both.
            shownFavorites_.clear();
            const auto favorites = state_.favorites().favoriteTunes();
            if (favorites != nullptr) {
                rows.reserve(favorites->size());
                for (const library::Tune& tune : *favorites) {
                    // With no filter set, every favourite passes. With favourites A, B, C and only
                    // A and C at the chosen level, C becomes row 1 in both lists.
                    if (filter_ && state_.favorites().favoriteLearningLevelFor(tune) != *filter_) {
                        continue;
                    }
                    shownFavorites_.push_back(tune);
                    rows.push_back(starRow(tune));
                }
            }
            break;
        }
        case CollectionKind::set: {
            const auto& sets = state_.collections().savedSets;
            rows.reserve(sets.size());
            for (const SavedTradSet& saved : sets) {
                CollectionRow row;
                row.id = saved.id();
                row.key = QStringLiteral("set-row-") + saved.id();
                row.title = saved.set().name();
                row.subtitle = setListSummary(saved.set());
                row.transposedKeys = transposedSetKeys(saved.set());
                // current marks the set chosen for practice and is independent of selected, which
                // marks the row picked in this list.
                row.current = state_.practice().isPracticeSetSelected(saved.id());
                rows.push_back(std::move(row));
            }
            break;
        }
        case CollectionKind::list: {
            const auto& lists = state_.collections().savedLists;
            rows.reserve(lists.size());
            for (const SavedTradList& list : lists) {
                CollectionRow row;
                row.id = list.id();
                row.key = QStringLiteral("list-row-") + list.id();
                row.title = list.name();
                row.subtitle = l10n::AppLocalizations::current().setCount(
                    static_cast<int>(list.setIds().size()));
                row.current = state_.practice().isPracticeListSelected(list.id());
                rows.push_back(std::move(row));
            }
            break;
        }
    }
    // The selection is matched by id rather than by row number, so it follows an item that moves.
    // An id the filter hides stays remembered and is marked again when its row returns.
    for (CollectionRow& row : rows) row.selected = !selectedId.isEmpty() && row.id == selectedId;
    models_[kindSlot(kind)]->setRows(std::move(rows));
}

// Selects the row and then opens its contents. If a set or playlist with that id is no longer in
// the state, the row is selected but nothing opens.
void SetBuilderPage::activateRow(CollectionKind kind, int row) {
    const CollectionListModel* model = models_[kindSlot(kind)];
    if (row < 0 || row >= model->rowCount()) return;
    // Copied before select(), which replaces the model's rows.
    const QString id = model->row(row).id;
    select(kind, id);
    switch (kind) {
        case CollectionKind::stars:
            // Favourites are resolved by position, not id, so the index is checked against this
            // list as well as against the model.
            if (static_cast<std::size_t>(row) < shownFavorites_.size()) {
                (void)showTunePreview(shownFavorites_[static_cast<std::size_t>(row)]);
            }
            break;
        case CollectionKind::set:
            for (const SavedTradSet& saved : state_.collections().savedSets) {
                if (saved.id() == id) {
                    (void)showSetContents(saved);
                    break;
                }
            }
            break;
        case CollectionKind::list:
            for (const SavedTradList& list : state_.collections().savedLists) {
                if (list.id() == id) {
                    (void)showListContents(list);
                    break;
                }
            }
            break;
    }
}

// Resolves the row as activateRow() does, but leaves the selection as it is.
void SetBuilderPage::chooseFromMenu(CollectionKind kind, int row, const QString& value) {
    const CollectionListModel* model = models_[kindSlot(kind)];
    if (row < 0 || row >= model->rowCount()) return;
    const QString id = model->row(row).id;
    switch (kind) {
        case CollectionKind::stars:
            if (static_cast<std::size_t>(row) < shownFavorites_.size()) {
                (void)handleStarAction(shownFavorites_[static_cast<std::size_t>(row)], value);
            }
            break;
        case CollectionKind::set:
            for (const SavedTradSet& saved : state_.collections().savedSets) {
                if (saved.id() == id) {
                    (void)handleSetAction(saved, value);
                    break;
                }
            }
            break;
        case CollectionKind::list:
            for (const SavedTradList& list : state_.collections().savedLists) {
                if (list.id() == id) {
                    (void)handleListAction(list, value);
                    break;
                }
            }
            break;
    }
}

// Runs on every refresh, resize and show. The sizes are set each time; the widgets are moved only
// when the orientation has changed or the column is empty.
void SetBuilderPage::applyOrientation() {
    const QWidget* top = window();
    // A page that is its own top-level window counts as portrait; otherwise the size of the window
    // decides, not that of the page.
    const bool landscape =
        top != nullptr && top != this && widgets::LargeScreenLayout::isPadLandscape(top->size());
    const CollectionKind current = kind();
    // The landscape header's segments are as wide as the widest label plus 2.
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const bool english = l10n::AppLocalizations::current().isEnglish();
    if (landscape) {
        const QFont labelFont = theme.text().labelLarge.font();
        const QFontMetricsF metrics(labelFont);
        // In Chinese the first label has four characters and the others two, so measuring it alone
        // is enough. In English the widest of the three is searched for.
        double widest = metrics.horizontalAdvance(l10n::tr(collectionKindLabel(CollectionKind::stars)));
        if (english) {
            for (CollectionKind each : kCollectionKinds) {
                widest = std::max(widest, metrics.horizontalAdvance(l10n::tr(collectionKindLabel(each))));
            }
        }
        // Rounded up so that no fraction of a glyph is cut off. For example, a widest label of
        // 63.2 gives 64 + 2 = 66, and with a padding of 12 each button is 66 + 24 = 90 wide.
        const int box = static_cast<int>(std::ceil(widest)) + 2;
        const int padding = theme.button(theme::ButtonVariant::segmented).horizontalPadding;
        for (QPushButton* button : tabButtons_) {
            button->setFixedWidth(box + 2 * padding);
            button->setFixedHeight(kCollectionHeaderHeight);
        }
        tabs_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        for (QPushButton* button : tabButtons_) {
            // setFixedWidth() in landscape set both the minimum and the maximum, so both must be
            // released before the buttons can share the full width again.
            button->setMinimumWidth(0);
            button->setMaximumWidth(QWIDGETSIZE_MAX);
            button->setFixedHeight(kCollectionHeaderHeight);
        }
        tabs_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    create_->setMaximumWidth(landscape ? kCreateMaxWidth : QWIDGETSIZE_MAX);
    create_->setMinimumHeight(landscape ? kCollectionHeaderHeight : 0);
    // An empty column means that nothing has been placed yet or that changeEvent() has cleared it;
    // the layout is then done again even in the same orientation.
    if (landscape == landscape_ && column_->count() > 0) {
        return;
    }
    landscape_ = landscape;
    // Both layouts are emptied, since the same widgets move between them. Adding a widget to the
    // other layout also gives it that layout's parent.
    takeLayoutItems(column_);
    takeLayoutItems(landscapeLayout_);
    if (landscape) {
        landscapeLayout_->addWidget(tabs_, 0, Qt::AlignVCenter);
        landscapeLayout_->addSpacing(8);
        // The filter shows for favourites and the create button for the other kinds, so the two
        // take turns in the same place.
        landscapeLayout_->addWidget(filterBox_, 0, Qt::AlignVCenter);
        landscapeLayout_->addWidget(create_, 0, Qt::AlignVCenter);
        landscapeLayout_->addStretch(1);
        landscapeHeader_->show();
        column_->addWidget(landscapeHeader_);
        column_->addSpacing(kCollectionGap);
        // The stretch of 1 gives the list all the height the other parts leave.
        column_->addWidget(body_, 1);
    } else {
        // In portrait the header belongs to no layout, so it must be hidden or it would stay over
        // the page at its last position.
        landscapeHeader_->hide();
        column_->addWidget(tabs_);
        column_->addWidget(filterBox_);
        column_->addSpacing(kCollectionGap);
        column_->addWidget(body_, 1);
        column_->addSpacing(kCollectionGap);
        column_->addWidget(create_);
    }
    setLearningFilterInline(filterBox_, landscape);
    // Repeated from refresh() because a resize or show reaches this code without one.
    filterBox_->setVisible(current == CollectionKind::stars);
}

void SetBuilderPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyOrientation();
}

void SetBuilderPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyOrientation();
}

void SetBuilderPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && built_) {
        // The filter's labels are built with the control: build it again in the new language.
        QWidget* old = filterBox_;
        // Replaces filterBox_ and filterButton_, which is why the old box was saved first.
        buildLearningFilter();
        // Emptying the column makes applyOrientation(), called at the end of refresh(), place
        // everything again with the new filter box.
        takeLayoutItems(column_);
        takeLayoutItems(landscapeLayout_);
        // deleteLater() acts once control is back in the event loop, so the old box is hidden now
        // to keep both from showing at once.
        old->hide();
        old->deleteLater();
        refresh();
    }
    QWidget::changeEvent(event);
}

// A refusal stays for five seconds, other notices for three. Without a notice host the message is
// dropped.
void SetBuilderPage::notify(const QString& text, bool refusal) {
    widgets::NoticeHost* host = widgets::NoticeHost::of(this);
    if (host == nullptr) return;
    widgets::AppSnackBar notice;
    notice.text = text;
    notice.duration = refusal ? widgets::NoticeDuration::fiveSeconds
                              : widgets::NoticeDuration::threeSeconds;
    host->show(std::move(notice));
}

// The notice carries an edit button that runs the given callback, so the user can go straight to
// adding tunes.
void SetBuilderPage::showNothingToPractice(std::function<void()> edit) {
    widgets::NoticeHost* host = widgets::NoticeHost::of(this);
    if (host == nullptr) return;
    widgets::AppSnackBar notice;
    notice.text = l10n::tr(u"请先添加可以播放的曲目。");
    notice.duration = widgets::NoticeDuration::fiveSeconds;
    notice.action = widgets::NoticeAction{l10n::tr(u"编辑"), std::move(edit)};
    host->show(std::move(notice));
}

void SetBuilderPage::showSetLimit() { showSetLimitNotice(this); }

// An empty cause gives the general message; otherwise the cause is turned into text for the
// current language. Both are shown as refusals, for five seconds.
void SetBuilderPage::showShareFailure(const QString& cause) {
    notify(cause.isEmpty() ? l10n::tr(u"无法生成分享文件，请重试。")
                           : l10n::AppLocalizations::current().runtimeMessage(cause),
           true);
}

}  // namespace reelvane::set_builder
