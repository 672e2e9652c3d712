/*
 * Builds the sheet that shows a saved play list, and runs the actions started from it and from the
 * set sheets stacked on top of it. The sheet keeps its own copy of the list; a state change sends
 * it through refresh, which looks the sets up by id and rebuilds the rows when their text differs.
 * Tapping a row opens that set's sheet through the page and hands over a callback that dismisses
 * this one. The actions are coroutines that hold the page and the sheets through QPointer, since
 * either can be destroyed during a wait. List and set actions close sheets after the player or
 * practice call returns, while the tune action closes them first.
 */
#include "features/set_builder/presentation/collections/list_contents_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/routes/adaptive_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "core/widgets/tune_rows/tune_row_extents.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/collections/collection_actions.h"
#include "features/set_builder/presentation/collections/collection_rows.h"
#include "features/set_builder/presentation/collections/set_builder_page.h"
#include "features/set_builder/presentation/contents/contents_sheet_parts.h"
#include "features/set_builder/presentation/contents/version_row.h"

namespace reelvane::set_builder {

using playback::MainMode;

namespace {

constexpr int kListSheetInset = 14;

/// One line of styled text, cut with "…" when it does not fit.
class ListSummaryLine : public QWidget {
public:
    // The text is painted rather than held by a label, so the accessible name has to be set by
    // hand from the unstyled text.
    ListSummaryLine(theme::StyledText text, QFont font, QColor color, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color) {
        // Ignored makes the layout disregard the hinted width, so a long summary is cut to the
        // row's width instead of widening the sheet.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAccessibleName(theme::plainText(text_));
    }
    // Rounds up so that no fraction of a pixel is lost: a font 16 px high gives 16 × 1.15 = 18.4,
    // hence 19.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font_);
        return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(theme::plainText(text_)))),
                     static_cast<int>(std::ceil(metrics.height() * 1.15)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        theme::drawStyledText(painter, QRectF(rect()), text_, font_, color_, 1);
    }

private:
    theme::StyledText text_;
    QFont font_;
    QColor color_;
};

// Searches the saved sets in order and returns a copy of the match, so the result stays usable
// when the collection changes later. An id without a set gives nullopt, which refresh shows as a
// removed set.
std::optional<SavedTradSet> findListedSet(state::AppState& state, const QString& id) {
    for (const SavedTradSet& saved : state.collections().savedSets) {
        if (saved.id() == id) return saved;
    }
    return std::nullopt;
}

}  // namespace

// Walks up from the widget itself and stops at the nearest route, so a sheet lying beneath it
// stays open. A route that has already left its stack is not finished a second time, and a null
// widget ends the loop at once.
void closeEnclosingRoute(QWidget* widget) {
    for (QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (auto* route = qobject_cast<widgets::Route*>(at)) {
            if (route->stack() != nullptr) route->finish();
            return;
        }
    }
}

ListContentsSheet::ListContentsSheet(SetBuilderPage* page, SavedTradList list,
                                     widgets::RouteHandle<bool> handle, QWidget* parent)
    : QWidget(parent), page_(page), list_(std::move(list)), handle_(std::move(handle)) {
    setObjectName(QStringLiteral("list-contents-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kListSheetInset, 0, kListSheetInset, kListSheetInset);
    column->setSpacing(0);

    // The title above its two buttons, so that both fit a narrow window.
    auto* headingRow = new QWidget(this);
    auto* headingColumn = new QVBoxLayout(headingRow);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(8);
    headingColumn->addWidget(contentsSheetTitle(
        l10n::tr(u"播单内容"), QStringLiteral("list-contents-title"), headingRow));
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    practice_ = new QPushButton(l10n::tr(u"开始练习"), headingRow);
    practice_->setObjectName(QStringLiteral("list-contents-practice"));
    theme::AppStyle::setButtonVariant(practice_, theme::ButtonVariant::filled);
    heading->addWidget(practice_);
    player_ = new QPushButton(l10n::tr(u"加入播放器"), headingRow);
    player_->setObjectName(QStringLiteral("list-contents-add-to-player"));
    theme::AppStyle::setButtonVariant(player_, theme::ButtonVariant::filled);
    heading->addWidget(player_);
    heading->addStretch(1);
    headingColumn->addLayout(heading);
    // Passing this as the context object ends the connection together with the sheet. The returned
    // future is dropped because the coroutine closes the sheet or shows the notice itself.
    connect(practice_, &QPushButton::clicked, this,
            [this] { (void)runListAction(MainMode::practice); });
    connect(player_, &QPushButton::clicked, this,
            [this] { (void)runListAction(MainMode::player); });
    column->addWidget(new widgets::SheetHeading(headingRow, this));
    column->addSpacing(3);

    name_ = contentsSheetName(QStringLiteral("list-contents-name"), 2, this);
    column->addWidget(name_);
    column->addSpacing(7);

    empty_ = new QLabel(l10n::tr(u"这个播单还没有组曲"), this);
    empty_->setObjectName(QStringLiteral("list-contents-empty"));
    empty_->setAlignment(Qt::AlignCenter);
    // The empty text takes the spare height and so sits centred in the sheet; refresh shows either
    // this label or the list frame, never both.
    column->addWidget(empty_, 1);

    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(body_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    frame_ = contentsListFrame(body_, QStringLiteral("list-contents-scroll"), this);
    column->addWidget(frame_);
    column->addStretch(0);

    if (page_ != nullptr) {
        // The state can outlive the sheet, so the context object is what keeps a later change from
        // calling into a destroyed widget.
        connect(&page_->state(), &state::AppState::changed, this, [this] { refresh(); });
    }
    // Comes last because refresh writes to name_, empty_, frame_ and rowsLayout_, which must all
    // exist by then.
    refresh();
}

// The actions ask this after a wait, because the sheet object may still exist when its route is
// already gone.
bool ListContentsSheet::shown() const { return routeShown(handle_.route()); }

// Sets the name and the visibility on each call, then compares a signature of the rows' texts and
// rebuilds the rows only on a difference. This keeps unrelated state changes from replacing
// widgets the user may be scrolling or pressing.
void ListContentsSheet::refresh() {
    if (page_ == nullptr) return;
    state::AppState& state = page_->state();
    name_->setText(list_.name());
    const QStringList& ids = list_.setIds();
    empty_->setVisible(ids.isEmpty());
    frame_->setVisible(!ids.isEmpty());

    // Runs parallel to ids: a missing set keeps its place as nullopt, so the numbering of the rows
    // still follows the play list.
    std::vector<std::optional<SavedTradSet>> sets;
    QString signature;
    for (const QString& id : ids) {
        sets.push_back(findListedSet(state, id));
        // Two ids "a" and "b", of which "b" no longer exists, give "|a/name/summary|b/-". Renaming
        // a set, changing its summary, or removing or restoring it therefore changes the
        // signature.
        signature += QStringLiteral("|") + id + QStringLiteral("/") +
                     (sets.back() ? sets.back()->set().name() + QStringLiteral("/") +
                                        setListSummary(sets.back()->set())
                                  : QStringLiteral("-"));
    }
    // An empty list stops here on the first call already, since its signature is empty like the
    // initial one and there are no rows. The visibility must therefore be set above this point.
    if (signature == signature_ && rows_.size() == static_cast<std::size_t>(ids.size())) return;
    signature_ = signature;

    // deleteLater leaves the destruction to the event loop, so a row is not destroyed while one of
    // its own handlers may still be running. The vectors are emptied at once to keep no pointer to
    // a dying row. The loop on the layout frees the layout items, including the stretch of the
    // last build, but not the widgets.
    for (TappableRow* row : rows_) row->deleteLater();
    rows_.clear();
    titles_.clear();
    subtitles_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) delete item;
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const int minimum = static_cast<int>(std::ceil(widgets::libraryRowExtentFor()));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const std::optional<SavedTradSet>& set = sets[static_cast<std::size_t>(i)];
        // A removed set is named by its position instead of its id, so a missing third set becomes
        // "list-content-set-2".
        const QString suffix = set ? ids[i] : QString::number(i);
        auto* row = new TappableRow(body_);
        row->setObjectName(QStringLiteral("list-content-set-") + suffix);
        row->setMinimumHeight(minimum);
        // The last row has no divider: with three sets, i = 2 gives 3 < 3, which is false.
        row->setDivider(i + 1 < ids.size());
        auto* texts = new QVBoxLayout(row);
        texts->setContentsMargins(16, 8, 16, 8);
        texts->setSpacing(5);
        const QString titleText = QString::number(i + 1) + QStringLiteral(". ") +
                                  (set ? set->set().name() : l10n::tr(u"组曲已移除"));
        auto* title = new QLabel(titleText, row);
        title->setObjectName(QStringLiteral("list-content-set-name-") + suffix);
        title->setWordWrap(true);
        title->setTextFormat(Qt::PlainText);
        QFont titleFont = theme.text().bodyMedium.withSize(13).font();
        title->setFont(titleFont);
        // Caps the wrapped title at four lines plus 2 px; a line spacing of 17 gives 70 px.
        title->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * 4 + 2);
        texts->addWidget(title);
        QString subtitle;
        theme::StyledText styled;
        if (set) {
            // The summary is kept twice: plain for rowSubtitle, and styled together with the keys
            // of the transposed copies for painting.
            subtitle = setListSummary(set->set());
            styled = theme::TransposedTuneStyle::metadataText(
                true, transposedSetKeys(set->set()), subtitle, theme.brightness());
        } else {
            // A removed set reads as a set of zero tunes, in a single run without a colour of its
            // own.
            subtitle = l10n::AppLocalizations::current().tuneCount(0);
            styled = theme::StyledText{theme::StyledRun{subtitle, std::nullopt}};
        }
        auto* details = new ListSummaryLine(styled, theme.text().bodySmall.font(),
                                            QColor::fromRgba(theme.scheme().onSurfaceVariant), row);
        details->setObjectName(QStringLiteral("list-content-set-metadata-") + suffix);
        texts->addWidget(details);
        if (set) {
            QPointer<ListContentsSheet> self(this);
            // Copied because set refers into the local vector sets, which is gone when refresh
            // returns, long before a tap. The callback passed on with it dismisses this sheet once
            // an action in the set's sheet calls for it, and does nothing if this sheet has closed
            // meanwhile.
            const SavedTradSet shown = *set;
            row->setOnTap([self, shown] {
                if (self == nullptr || self->page_ == nullptr) return;
                (void)self->page_->showSetContents(shown, [self] {
                    if (self != nullptr && self->shown()) self->handle_.dismiss();
                });
            });
        }
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
        titles_.push_back(titleText);
        subtitles_.push_back(subtitle);
    }
    // Takes the height the rows leave over, so that a short list stays at the top instead of being
    // spread out.
    rowsLayout_->addStretch(1);
    updateGeometry();
}

// The row must be an index of rows(), from 0 to its size minus 1; the vectors are filled in step
// by refresh.
QString ListContentsSheet::rowTitle(int row) const { return titles_[static_cast<std::size_t>(row)]; }

QString ListContentsSheet::rowSubtitle(int row) const {
    return subtitles_[static_cast<std::size_t>(row)];
}

// Raises the layout's own height to a minimum derived from the window: a window 800 px high gives
// 0.72 × 800 − 48 = 528. The inner max keeps a very low window from giving a negative height.
// Without an enclosing window there is nothing to measure, and the layout's hint stands.
QSize ListContentsSheet::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    const QWidget* top = window();
    if (top == nullptr || top == this) return hint;
    const int available = top->height();
    const int low = static_cast<int>(std::lround(0.72 * available)) - 48;
    hint.setHeight(std::max(hint.height(), std::max(0, low)));
    return hint;
}

namespace {

// The parameters are taken by value because the coroutine goes on after its caller has returned.
// The page must exist at the call, since its state is read before the first wait.
concurrency::UiTask<void> runSheetListAction(QPointer<ListContentsSheet> sheet,
                                             QPointer<SetBuilderPage> page, SavedTradList list,
                                             MainMode mode) {
    state::AppState& state = page->state();
    const bool granted = co_await state.scene().requestPlaybackScene(mode);
    // The user may have closed the sheet while the scene request was pending; the action is then
    // dropped, even when the scene was granted.
    if (!granted || sheet == nullptr || !sheet->shown() || page == nullptr) co_return;
    if (mode == MainMode::player) {
        co_await state.player().addSavedListToPlayer(list.id());
        if (sheet != nullptr && sheet->shown()) closeEnclosingRoute(sheet);
        co_return;
    }
    // From here the mode is practice, as the player branch has returned. A refusal of this request
    // leaves the sheet open and starts nothing.
    const bool again = co_await state.scene().requestPlaybackScene(MainMode::practice);
    if (!again) co_return;
    const bool ok = co_await state.practice().practiceSavedList(list.id());
    if (page == nullptr) co_return;
    // On success the sheet is closed before the practice page is shown. On failure it stays open,
    // and the notice receives a callback that opens the play list if the page still exists.
    if (ok) {
        if (sheet != nullptr && sheet->shown()) closeEnclosingRoute(sheet);
        showPracticePage(state);
    } else {
        QPointer<SetBuilderPage> target = page;
        page->showNothingToPractice([target, list] {
            if (target != nullptr) (void)target->openList(list);
        });
    }
}

concurrency::UiTask<void> runListContents(QPointer<SetBuilderPage> page, SavedTradList list) {
    widgets::AdaptiveSheetOptions options;
    options.backgroundColor = QColor::fromRgba(theme::AppTheme::of(page).scheme().surface);
    options.useSafeArea = true;
    // Portrait uses the same 0.72 as ListContentsSheet::sizeHint, so change both together;
    // landscape takes the full height.
    options.heightFractionRule = [](bool landscape) { return landscape ? 1.0 : 0.72; };
    const std::function<QWidget*(widgets::RouteHandle<bool>)> builder =
        [page, list](widgets::RouteHandle<bool> handle) -> QWidget* {
        return new ListContentsSheet(page, list, std::move(handle));
    };
    // The sheet's bool result is not used; the wait makes the returned future finish when the
    // sheet does.
    co_await widgets::showAdaptiveBottomSheet<bool>(page, builder, options);
}

/// Practises the set from its contents sheet; closes the sheet (and the one beneath) when it
/// started.
concurrency::UiTask<void> runPracticeSetFromContents(QPointer<SetBuilderPage> page,
                                                     QPointer<QWidget> sheet, SavedTradSet set,
                                                     std::function<void()> closeParent) {
    state::AppState& state = page->state();
    const bool granted = co_await state.scene().requestPlaybackScene(MainMode::practice);
    if (!granted) co_return;
    const bool ok = co_await state.practice().practiceSavedSet(set.id());
    if (page == nullptr) co_return;
    if (ok) {
        // The set's sheet lies on top, so it goes first and the sheet beneath follows through
        // closeParent. That callback is empty when no sheet has to be closed beneath.
        if (sheet != nullptr) closeEnclosingRoute(sheet);
        if (closeParent) closeParent();
        showPracticePage(state);
    } else {
        QPointer<SetBuilderPage> target = page;
        page->showNothingToPractice([target, set] {
            if (target != nullptr) (void)target->openSet(set);
        });
    }
}

// Makes no scene request of its own: showSetContents picks this path when the main mode is already
// the player. Both sheets close after the set has been added.
concurrency::UiTask<void> runAddSetFromContents(QPointer<SetBuilderPage> page,
                                                QPointer<QWidget> sheet, SavedTradSet set,
                                                std::function<void()> closeParent) {
    state::AppState& state = page->state();
    co_await state.player().addSavedSetToPlayer(set.id());
    if (sheet != nullptr) closeEnclosingRoute(sheet);
    if (closeParent) closeParent();
}

// Closes both sheets before practice starts, so the practice page is not covered. The tune is held
// by value and so survives the sheet it was tapped in.
concurrency::UiTask<void> runTuneFromContents(QPointer<SetBuilderPage> page,
                                              QPointer<QWidget> sheet, library::Tune tune,
                                              std::function<void()> closeParent) {
    if (sheet != nullptr) closeEnclosingRoute(sheet);
    if (closeParent) closeParent();
    if (page == nullptr) co_return;
    state::AppState& state = page->state();
    showPracticePage(state);
    co_await state.practice().practiceTune(tune);
}

}  // namespace

QFuture<void> ListContentsSheet::runListAction(MainMode mode) {
    if (page_ == nullptr) return QtFuture::makeReadyFuture();
    return runSheetListAction(QPointer<ListContentsSheet>(this), page_, list_, mode);
}

QFuture<void> SetBuilderPage::showListContents(const SavedTradList& list) {
    return runListContents(QPointer<SetBuilderPage>(this), list);
}

// Builds the two actions the set's sheet calls with itself as an argument. They capture the page
// weakly and answer with a finished future once it is gone, so the sheet can wait on the result in
// either case.
QFuture<void> SetBuilderPage::showSetContents(const SavedTradSet& set,
                                              std::function<void()> closeParentBeforePractice) {
    QPointer<SetBuilderPage> self(this);
    TunePracticeAction tunePractice = [self, closeParentBeforePractice](
                                          QWidget* sheet, const library::Tune& tune) {
        if (self == nullptr) return QtFuture::makeReadyFuture();
        return QFuture<void>(runTuneFromContents(self, QPointer<QWidget>(sheet), tune,
                                                 closeParentBeforePractice));
    };
    SetAction setAction = [self, closeParentBeforePractice](QWidget* sheet,
                                                            const SavedTradSet& shown) {
        if (self == nullptr) return QtFuture::makeReadyFuture();
        // The mode is read at the tap and not when the sheet opens, so a switch of mode in between
        // is honoured.
        if (self->state().practice().mainMode == MainMode::player) {
            return QFuture<void>(runAddSetFromContents(self, QPointer<QWidget>(sheet), shown,
                                                       closeParentBeforePractice));
        }
        return QFuture<void>(runPracticeSetFromContents(self, QPointer<QWidget>(sheet), shown,
                                                        closeParentBeforePractice));
    };
    return showSetContentsSheet(this, set, std::move(tunePractice), std::move(setAction), state_);
}

}  // namespace reelvane::set_builder
