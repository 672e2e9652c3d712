/*
 * Shows the library's tune groups as a scrollable list with a rhythm filter, a search button and a
 * scroll strip, and routes taps and menu choices to the tune actions or the versions sheet. A
 * change in the application state leads to refresh(), which waits for the browse index if needed
 * and then lets refreshLayout() hand the visible groups to the model. Filters and searches are
 * written to the state rather than to the widgets. Searching and locating are coroutines holding a
 * guarded page pointer, and counters let late results recognise that a newer request has replaced
 * them.
 */
#include "features/library/presentation/library_page/library_page.h"

#include <QEvent>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/after_next_frame.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "features/library/presentation/library_page/library_editing_banner.h"
#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_row_delegate.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "features/library/presentation/library_page/library_scroll_index.h"
#include "features/library/presentation/search/library_search_dialog.h"
#include "features/library/presentation/tune_info/tune_info_dialog.h"
#include "features/library/presentation/versions/tune_actions.h"
#include "features/library/presentation/versions/tune_versions_sheet.h"
#include "features/library/presentation/tune_label_texts.h"

namespace reelvane::library {
namespace {

using Self = QPointer<LibraryPage>;

// A fixed colour that does not follow the theme's scheme.
constexpr QRgb kSearchCrimson = 0xFFAD3440;
constexpr int kFilterHeight = 44;
constexpr int kGap = 7;
constexpr int kRowGap = 6;
constexpr int kSearchWidth = 92;
// The least width the dropdown asks for, not the least it can get; that is kRhythmNarrowest.
constexpr int kRhythmMinWidth = 138;
/// The narrowest the rhythm dropdown gets when the count beside it needs the room.
constexpr int kRhythmNarrowest = 96;

const QString& allRhythms() { return state::LibraryVisibleList::allRhythms(); }

/// The magnifying glass of the search button.
void paintSearchGlass(QPainter& painter, const QRectF& box, const QColor& color) {
    const double size = box.width();
    // The line grows with the glass but stays at least 1.6 wide: size 18 gives 1.8 and size 28
    // gives 2.8, while sizes below 16 get 1.6.
    QPen pen(color, std::max(1.6, size / 10.0), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double radius = size * 0.30;
    const QPointF centre(box.left() + size * 0.42, box.top() + size * 0.42);
    painter.drawEllipse(centre, radius, radius);
    // 0.7071 is the sine and cosine of 45 degrees, so the handle starts on the rim. For size 28
    // the radius is 8.4, the centre 11.76 and the reach about 5.94, so the handle runs from about
    // 17.7 to 24.64 on both axes.
    const double reach = radius * 0.7071;
    painter.drawLine(QPointF(centre.x() + reach, centre.y() + reach),
                     QPointF(box.left() + size * 0.88, box.top() + size * 0.88));
}

/// The rhythm dropdown's box: as wide as its longest rhythm when there is room, narrower when the
/// total count beside it needs the room, so a narrow window keeps its width.
class RhythmControl : public QFrame {
public:
    explicit RhythmControl(QWidget* parent) : QFrame(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setMinimumWidth(kRhythmNarrowest);
        setFixedHeight(kFilterHeight);
    }

    // Sets the preferred width and the maximum together: with 220 the box takes 220 when there is
    // room, does not grow past it, and can be squeezed to 96. updateGeometry() makes the layout
    // ask for the new hint.
    void setWanted(int width) {
        wanted_ = std::max(kRhythmNarrowest, width);
        setMaximumWidth(wanted_);
        updateGeometry();
    }

    QSize sizeHint() const override { return {wanted_, kFilterHeight}; }
    QSize minimumSizeHint() const override { return {kRhythmNarrowest, kFilterHeight}; }

private:
    int wanted_ = kRhythmMinWidth;
};

/// "library-search-control": filled crimson while a query is applied, outlined otherwise; in
/// English the icon alone.
class SearchButton : public QPushButton {
public:
    explicit SearchButton(QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("library-search-control"));
        setFixedSize(kSearchWidth, kFilterHeight);
        setCursor(Qt::PointingHandCursor);
    }

    void setActive(bool active) {
        // Refreshes call this each time, so an unchanged state must not cause a repaint.
        if (active == active_) return;
        active_ = active;
        setProperty("active", active);
        update();
    }
    bool active() const { return active_; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixel inset centres the 1 pixel outline on whole pixels and keeps it inside the
        // widget. With a height of 44 the box is 43 high and its radius 21.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = box.height() / 2.0;
        QColor content;
        if (active_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(kSearchCrimson));
            content = Qt::white;
        } else {
            painter.setPen(QPen(QColor::fromRgba(theme.scheme().outline), 1.0));
            painter.setBrush(Qt::NoBrush);
            content = QColor::fromRgba(theme.scheme().primary);
        }
        painter.drawRoundedRect(box, radius, radius);
        if (hasFocus()) {
            painter.setPen(QPen(QColor::fromRgba(theme.scheme().primary), 2.0));
            painter.setBrush(Qt::NoBrush);
            // The ring's radius shrinks by the same 1.5 as its box, so its curve stays parallel to
            // the outer one.
            painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5,
                                    radius - 1.5);
        }
        const bool english = l10n::AppLocalizations::current().isEnglish();
        if (english) {
            const double size = 28;
            paintSearchGlass(painter,
                             QRectF(box.center().x() - size / 2, box.center().y() - size / 2,
                                    size, size),
                             content);
            // The tooltip and accessible name set in refreshLayout() still carry the word that is
            // not painted here.
            return;
        }
        const double size = 18;
        QFont font = theme.text().labelLarge.font();
        const QString label = l10n::tr(u"搜索");
        const double textWidth = QFontMetricsF(font).horizontalAdvance(label);
        const double total = size + 6 + textWidth;
        // Centres glass, gap and text as one block, but starts no further left than 8. With a text
        // width of 30 the block is 54 wide and starts at 46 - 27 = 19; with 80 it would start at
        // -6 and is moved to 8.
        const double left = std::max(8.0, box.center().x() - total / 2);
        paintSearchGlass(painter, QRectF(left, box.center().y() - size / 2, size, size), content);
        painter.setFont(font);
        painter.setPen(content);
        // The width left for the text ends 8 before the right edge, matching the smallest left
        // margin.
        painter.drawText(QRectF(left + size + 6, box.top(), box.right() - 8 - left - size - 6,
                                box.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, label);
    }

private:
    bool active_ = false;
};

// Asks for a query in the dialog while the tune search is being prepared, then applies the answer
// if the page still exists and no later search was started. Parameters are taken by value because
// they must outlive the suspensions.
concurrency::UiTask<void> runSearch(Self self, int generation) {
    state::AppState& state = self->stateRef();
    // Shared between this coroutine and the frame callback, either of which may finish first. It
    // stays empty if the callback has not run or the page was gone by then.
    auto prepared = std::make_shared<std::optional<QFuture<void>>>();
    // Scheduled before the dialog is awaited, so the preparation can run while the user is typing.
    widgets::afterNextFrame(self, [self, prepared] {
        if (self != nullptr) *prepared = self->stateRef().library().search().prepareTuneSearch();
    });
    const std::optional<QString> answer =
        co_await showLibrarySearchDialog(self, state, state.library().list().query());
    // No answer leaves the present query alone. An empty answer is different: it goes on and
    // clears the query.
    if (!answer) co_return;
    const QString text = answer->trimmed();
    // Clearing the query needs no prepared search, so an empty text does not wait.
    if (!text.isEmpty() && prepared->has_value()) co_await **prepared;
    // Either wait may have outlived the page or been overtaken. If search 1 is still waiting when
    // showSearch() starts search 2, the generation is 2 and the answer of search 1 is dropped.
    if (self == nullptr || self->searchGeneration() != generation) co_return;
    state.library().list().setQuery(text);
}

// Finds the tune's group in the unfiltered list, scrolls to it and opens its versions sheet. It
// ends without doing either when the library has no matching version or no visible group holds
// one.
concurrency::UiTask<void> runLocate(Self self, Tune tune, std::function<void()> onReturn) {
    state::AppState& state = self->stateRef();
    state::LibraryVisibleList& list = state.library().list();
    const std::optional<QString> id = tune.sourceTuneId();
    std::vector<Tune> versions;
    Tune target = tune;
    if (id) {
        versions = state.library().versionsForSourceTuneId(*id);
        if (versions.empty()) co_return;
        // Falls back to the first library version with the same source id; the loop replaces it
        // when the library has the very version asked for.
        target = versions.front();
        for (const Tune& version : versions) {
            if (version.id() == tune.id()) target = version;
        }
    }
    // A query or a rhythm filter could hide the group, so both are lifted before the visible
    // groups are read. The tests avoid setting a value that is already in place.
    if (!list.query().isEmpty()) list.setQuery(QString());
    if (list.libraryRhythmFilter() != allRhythms()) list.setLibraryFilters(allRhythms());
    // Keeps hold of this list, so the index and the reference found in it stay valid even if the
    // state moves on to another one.
    const auto groups = list.visibleGroups();
    std::optional<std::size_t> found;
    for (std::size_t at = 0; at < groups->size() && !found; ++at) {
        for (const Tune& version : (*groups)[at].versions()) {
            // With a source id, any version of the same source tune identifies the group; without
            // one, the version's own id must match.
            const bool same = id ? version.sourceTuneId() == id : version.id() == target.id();
            if (same) {
                found = at;
                break;
            }
        }
    }
    if (!found) co_return;
    const std::size_t index = *found;
    // The filters may just have changed, so the list gets a frame to take up its new range before
    // bar->maximum() is used as a limit. The page may be gone or hidden by then.
    widgets::afterNextFrame(self, [self, index] {
        if (self == nullptr || !self->isVisible()) return;
        QScrollBar* bar = self->list()->verticalScrollBar();
        const double offset = static_cast<double>(index) * LibraryRowDelegate::rowExtent();
        // Places the row at the top where possible. If rows were 60 high, row 10 would ask for
        // 600, and with a maximum of 450 the list would stop at its end.
        bar->setValue(std::clamp(static_cast<int>(offset), 0, bar->maximum()));
    });
    const TuneGroup& foundGroup = (*groups)[index];
    // With a source id the sheet gets the versions the library holds for that id, under the
    // target's title and a key made from the id, instead of the group as listed. Without one the
    // listed group is used unchanged.
    const TuneGroup group =
        id ? TuneGroup(target.title(), foundGroup.normalizedTitle(), versions,
                       QStringLiteral("thesession:") + *id)
           : foundGroup;
    co_await self->showVersionsSheet(group, target.id(), std::move(onReturn));
}

}  // namespace

LibraryPage::LibraryPage(state::AppState& state, int resetToken,
                         std::function<void()> onOpenPractice,
                         std::function<void()> onOpenCollections, CollectionSheets sheets,
                         QWidget* parent)
    : home::LibraryTabPage(parent),
      state_(state),
      onOpenCollections_(std::move(onOpenCollections)),
      resetToken_(resetToken) {
    setObjectName(QStringLiteral("library-page"));
    actions_ = new TuneActions(state_, this, std::move(onOpenPractice), std::move(sheets));
    // The widgets must exist before the state is connected and before the first refresh(), since
    // both lead to code that uses them without a null check.
    buildLayout();
    connect(&state_, &state::AppState::changed, this, &LibraryPage::refresh);
    auto* find = new QShortcut(QKeySequence::Find, this);
    // The shortcut reacts only while the focus is in this page or one of its children.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] { (void)showSearch(); });
    refresh();
}

LibraryPage::~LibraryPage() = default;

// Builds a stack of three pages: progress, failure and the real layout. The list area inside the
// layout is a second stack that switches between the rows and the empty message. refresh() and
// refreshLayout() pick what is shown.
void LibraryPage::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    progress_ = new QWidget(stack_);
    auto* progressColumn = new QVBoxLayout(progress_);
    auto* bar = new QProgressBar(progress_);
    bar->setObjectName(QStringLiteral("library-loading"));
    // Equal bounds of 0 make Qt show a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    progressColumn->addStretch(1);
    progressColumn->addWidget(bar, 0, Qt::AlignCenter);
    progressColumn->addStretch(1);
    stack_->addWidget(progress_);

    failure_ = new QLabel(stack_);
    failure_->setObjectName(QStringLiteral("library-load-failed"));
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    stack_->addWidget(failure_);

    layout_ = new QWidget(stack_);
    auto* column = new QVBoxLayout(layout_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    banner_ = new LibraryEditingBanner(
        [this] {
            if (onOpenCollections_) onOpenCollections_();
        },
        layout_);
    column->addWidget(banner_);
    // The gap is a widget rather than layout spacing so that it can be hidden together with the
    // banner.
    bannerGap_ = new QWidget(layout_);
    bannerGap_->setFixedHeight(kGap);
    column->addWidget(bannerGap_);
    column->addWidget(buildFilterRow());
    column->addSpacing(kGap);

    auto* content = new QWidget;
    listStack_ = new QStackedLayout(content);
    listStack_->setContentsMargins(0, 0, 0, 0);
    list_ = new LibraryRowsView(content);
    list_->setObjectName(QStringLiteral("library-scroll-touch-layer"));
    model_ = new LibraryGroupsModel(state_, list_);
    list_->setModel(model_);
    // The delegate fetches the content through this callback, so a viewport update shows new
    // favourites, ratings and practice marks without a model reset.
    list_->setItemDelegate(new LibraryRowDelegate(
        [this](const QModelIndex& index) {
            const LibraryRowContent content = model_->content(index.row());
            LibraryRowPaint paint;
            paint.badge.isFavorite = content.isFavorite;
            paint.badge.rating = content.rating;
            paint.text.title = content.title;
            paint.text.metadata = content.metadata;
            paint.text.isCurrent = content.isCurrent;
            return paint;
        },
        list_));
    LibraryRowsView::Hooks hooks;
    hooks.onTap = [this](int row) { tapRow(row); };
    hooks.badgeToggles = [this](int row) { return model_->group(row).versions().size() == 1; };
    hooks.onToggleFavorite = [this](int row) {
        // badgeToggles answers true just for groups of one version, where front() is the whole
        // group.
        state_.favorites().toggleFavorite(model_->group(row).versions().front());
    };
    hooks.menuItems = [this](int row) { return rowMenuItems(row); };
    hooks.onMenuChosen = [this](int row, const QString& value) { chooseAction(row, value); };
    hooks.menuTooltip = [this](int row) {
        return model_->group(row).versions().size() == 1 ? l10n::tr(u"曲目操作")
                                                         : l10n::tr(u"查看版本");
    };
    list_->setHooks(std::move(hooks));
    listStack_->addWidget(list_);
    empty_ = new QLabel(content);
    empty_->setObjectName(QStringLiteral("library-empty"));
    empty_->setAlignment(Qt::AlignCenter);
    listStack_->addWidget(empty_);
    auto* frame = new widgets::CollectionFrame(content, layout_);
    frame->setObjectName(QStringLiteral("library-list-frame"));
    column->addWidget(frame, 1);
    stack_->addWidget(layout_);

    // The strip gets callbacks instead of values, so count, labels and sort order are those of the
    // moment it asks.
    strip_ = new LibraryScrollStrip(
        list_, {.count = [this] { return model_->rowCount(); },
                .labelFor = [this](int row) { return indexLabelFor(row); },
                .ratingOrder =
                    [this] { return state_.settings().librarySort == state::LibrarySort::rating; },
                .rowExtent = [] { return LibraryRowDelegate::rowExtent(); }});
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Dragging the strip moves the list from outside its own scrolling, so the offset is
        // checked at each step.
        if (strip_->dragging()) clampScrollOffset();
    });
}

// Needs layout_ to exist already, as it becomes the row's parent.
QWidget* LibraryPage::buildFilterRow() {
    auto* row = new QWidget(layout_);
    row->setObjectName(QStringLiteral("library-filter-row"));
    row->setFixedHeight(kFilterHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kRowGap);
    total_ = new QLabel(row);
    total_->setObjectName(QStringLiteral("library-total-count"));
    total_->setContentsMargins(4, 0, 0, 0);
    // The count keeps its whole text; in a narrow window the rhythm dropdown gives way.
    line->addWidget(total_, 1);

    rhythmControl_ = new RhythmControl(row);
    rhythmControl_->setObjectName(QStringLiteral("library-rhythm-control"));
    auto* control = new QHBoxLayout(rhythmControl_);
    control->setContentsMargins(0, 0, 0, 0);
    widgets::DropdownOptions options;
    options.isExpanded = true;
    options.boxed = true;
    options.padding = QMargins(10, 0, 10, 0);
    rhythm_ = new widgets::AppDropdownButton<QString>(
        {}, allRhythms(),
        [this](std::optional<QString> value) {
            // Writes just to the state; the dropdown gets its value back from there in
            // refreshRhythms(). No value counts as all rhythms.
            state_.library().list().setLibraryFilters(value.value_or(allRhythms()));
        },
        options, rhythmControl_);
    rhythm_->setObjectName(QStringLiteral("library-rhythm-dropdown"));
    control->addWidget(rhythm_);
    line->addWidget(rhythmControl_);

    search_ = new SearchButton(row);
    connect(search_, &QPushButton::clicked, this, [this] { (void)showSearch(); });
    line->addWidget(search_);
    return row;
}

// Rebuilds the dropdown's entries when the rhythms or the language differ from those last shown,
// and sets the selection every time.
void LibraryPage::refreshRhythms() {
    const QStringList rhythms = state_.library().list().libraryRhythms();
    // The language of the present entries is kept as a property of the dropdown. It is unset at
    // first, so the first call fills the menu even when the library has no rhythms.
    const bool languageChanged = rhythm_->property("language").toString() !=
                                 l10n::AppLocalizations::current().locale().name();
    if (rhythms != shownRhythms_ || languageChanged) {
        shownRhythms_ = rhythms;
        rhythm_->setProperty("language", l10n::AppLocalizations::current().locale().name());
        std::vector<widgets::MenuEntry<QString>> items;
        widgets::MenuEntry<QString> all;
        all.value = allRhythms();
        all.text = l10n::tr(u"全部");
        items.push_back(all);
        const QFontMetrics metrics(theme::AppTheme::of(this).text().titleMedium.font());
        int widest = metrics.horizontalAdvance(all.text);
        for (const QString& rhythm : rhythms) {
            widgets::MenuEntry<QString> entry;
            entry.value = rhythm;
            entry.text = rhythmLabel(rhythm);
            items.push_back(entry);
            widest = std::max(widest, metrics.horizontalAdvance(entry.text));
        }
        rhythm_->setItems(std::move(items));
        // The box must fit the longest translated entry plus 56: a text of 120 asks for 176, while
        // one of 60 gives 116 and is raised to 138.
        static_cast<RhythmControl*>(rhythmControl_)
            ->setWanted(std::max(kRhythmMinWidth, widest + 56));
    }
    // The filter can change without the dropdown, as when a tune is located, so its value is set
    // again after the entries are in place.
    rhythm_->setValue(state_.library().list().libraryRhythmFilter());
}

// Shows the list at once when a query is applied or the browse index is current. Otherwise it
// starts the index, shows the progress page and comes back here when the index is ready.
void LibraryPage::refresh() {
    // Calls made from within a running refresh return here, which prevents recursion. Every way
    // out below has to clear the flag, or the page would stop refreshing.
    if (refreshing_) return;
    refreshing_ = true;
    state::LibrarySearchState& search = state_.library().search();
    const bool query = !state_.library().list().query().trimmed().isEmpty();
    if (query || search.browseIndexCurrent()) {
        refreshLayout();
        refreshing_ = false;
        return;
    }
    QFuture<void> building = search.prepareLibraryBrowseIndex();
    // The preparation may have finished within the call; checking again avoids showing the
    // progress page for nothing.
    if (search.browseIndexCurrent()) {
        refreshLayout();
        refreshing_ = false;
        return;
    }
    stack_->setCurrentWidget(progress_);
    // Several refreshes can wait for the index at once. If requests 3 and 4 are pending, the
    // continuation of 3 sees 4 in browseRequest_ and does nothing, so one refresh follows instead
    // of two.
    const int request = ++browseRequest_;
    Self self(this);
    // Passing the page as context runs both continuations in its thread, where widgets may be
    // touched.
    building.then(this, [self, request] {
        if (self != nullptr && request == self->browseRequest_) self->refresh();
    }).onFailed(this, [self, request](const std::exception& error) {
        if (self == nullptr || request != self->browseRequest_) return;
        self->failure_->setText(l10n::AppLocalizations::current().libraryLoadFailed(error));
        self->stack_->setCurrentWidget(self->failure_);
    });
    // The flag covers this call and not the wait, so changes made while the index is being built
    // still get through.
    refreshing_ = false;
}

// Brings banner, filter row, list and count in line with the state. refresh() calls it once the
// visible groups can be read without waiting for the index.
void LibraryPage::refreshLayout() {
    stack_->setCurrentWidget(layout_);
    const auto& session = state_.setEditing().activeSetEditingSession;
    banner_->setVisible(session.has_value());
    bannerGap_->setVisible(session.has_value());
    if (session) banner_->setSetName(session->draft().name());
    refreshRhythms();
    static_cast<SearchButton*>(search_)->setActive(state_.library().list().queryActive());
    search_->setToolTip(l10n::tr(u"搜索"));
    search_->setAccessibleName(l10n::tr(u"搜索"));

    // Must be read before setGroups(), because a model reset can lose the scroll position.
    const int offset = list_->verticalScrollBar()->value();
    const bool reset = model_->setGroups(state_.library().list().visibleGroups());
    const int count = model_->rowCount();
    if (reset) {
        list_->verticalScrollBar()->setValue(offset);
    } else {
        // The same vector does not mean the same rows: favourites, ratings or the practice
        // selection may have changed, so the rows are painted again.
        list_->viewport()->update();
    }
    total_->setText(l10n::AppLocalizations::current().totalCount(count));
    empty_->setText(l10n::tr(u"没有匹配的曲谱。"));
    listStack_->setCurrentWidget(count == 0 ? static_cast<QWidget*>(empty_) : list_);
    // A shorter list may leave the old offset past its end. The check waits a frame so that the
    // scroll bar has the range for the new count.
    if (count != lastCount_) {
        lastCount_ = count;
        Self self(this);
        widgets::afterNextFrame(this, [self] {
            if (self != nullptr) self->clampScrollOffset();
        });
    }
}

void LibraryPage::clampScrollOffset() {
    QScrollBar* bar = list_->verticalScrollBar();
    const int clamped = std::clamp(bar->value(), bar->minimum(), bar->maximum());
    // Writing only on a difference matters, since setValue() emits valueChanged, which leads back
    // here while the strip is being dragged.
    if (std::abs(clamped - bar->value()) > 0) bar->setValue(clamped);
}

// The values given here are the ones chooseAction() receives. A group with several versions offers
// just the way to its sheet, because the tune actions need one definite version.
std::vector<widgets::MenuEntry<QString>> LibraryPage::rowMenuItems(int row) const {
    const TuneGroup& group = model_->group(row);
    if (group.versions().size() > 1) {
        widgets::MenuEntry<QString> versions;
        versions.value = QStringLiteral("versions");
        versions.text = l10n::tr(u"查看版本");
        versions.height = 48;
        versions.objectName = QStringLiteral("tune-action-versions");
        return {versions};
    }
    std::vector<widgets::MenuEntry<QString>> items = actions_->tuneActionItems();
    // The entry appears when an opener for tune information is installed and this group has some
    // to show.
    if (tuneInfoOpener() && hasTuneInfo(state_, group)) {
        widgets::MenuEntry<QString> info;
        info.value = QStringLiteral("info");
        info.text = l10n::tr(u"曲目信息");
        info.height = 48;
        info.objectName = QStringLiteral("tune-action-info");
        items.push_back(info);
    }
    return items;
}

void LibraryPage::chooseAction(int row, const QString& value) {
    // A copy, because the action can change the state and with it the model's groups, which would
    // leave a reference dangling.
    const TuneGroup group = model_->group(row);
    // Tested before the version count, since "info" is offered for single versions too and is not
    // a tune action.
    if (value == u"info") {
        (void)actions_->openVersionsFromInfo(group);
    } else if (group.versions().size() == 1) {
        (void)actions_->handleTuneAction(group.versions().front(), value);
    } else {
        (void)showVersionsSheet(group, std::nullopt, {});
    }
}

void LibraryPage::tapRow(int row) {
    // Copied for the same reason as in chooseAction(). One version opens its preview, several open
    // the sheet to choose from.
    const TuneGroup group = model_->group(row);
    if (group.versions().size() == 1) {
        (void)actions_->showPreviewDialog(group.versions().front());
    } else {
        (void)showVersionsSheet(group, std::nullopt, {});
    }
}

// The label follows the sort order: the group's stars when sorted by rating, the initial of its
// title otherwise.
QString LibraryPage::indexLabelFor(int row) const {
    const TuneGroup& group = model_->group(row);
    if (state_.settings().librarySort == state::LibrarySort::rating) {
        return fixedRatingStars(state_.library().ratingForGroup(group));
    }
    return titleInitial(group.title());
}

QFuture<void> LibraryPage::showSearch() {
    // Raising the number makes any search still waiting give up its answer in runSearch().
    const int generation = ++searchGeneration_;
    return runSearch(Self(this), generation);
}

QFuture<void> LibraryPage::showVersionsSheet(const TuneGroup& group,
                                             std::optional<QString> initialVersionId,
                                             std::function<void()> onReturn) {
    return showTuneVersionsSheet(*actions_, group, std::move(initialVersionId),
                                 std::move(onReturn));
}

void LibraryPage::setResetToken(int token) {
    // Any different token, higher or lower, sends the list to the top, and the same token does
    // nothing. Going from 1 to 2 scrolls once, however often 2 is passed again.
    if (token == resetToken_) return;
    resetToken_ = token;
    Self self(this);
    widgets::afterNextFrame(this, [self] {
        if (self != nullptr) self->list_->verticalScrollBar()->setValue(0);
    });
}

void LibraryPage::locateTune(const Tune& tune, std::function<void()> onReturn) {
    (void)locate(tune, std::move(onReturn));
}

QFuture<void> LibraryPage::locate(const Tune& tune, std::function<void()> onReturn) {
    // The coroutine takes its own copy of the tune, so the caller's reference need not last until
    // the sheet closes.
    return runLocate(Self(this), tune, std::move(onReturn));
}

void LibraryPage::changeEvent(QEvent* event) {
    // refresh() also renews the translated rhythm entries, because refreshRhythms() compares the
    // language.
    if (event->type() == QEvent::LanguageChange) refresh();
    home::LibraryTabPage::changeEvent(event);
}

}  // namespace reelvane::library
