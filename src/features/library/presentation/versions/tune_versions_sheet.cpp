/*
 * Shows the versions of one tune group in a bottom sheet and runs actions on the version picked.
 * The rows stay fixed while the sheet is open; favourites, ratings and the practice selection live
 * in AppState and are read at each paint, so refresh only has to ask for a repaint. The sheet ends
 * through its route handle, and the value it pops tells runVersionsSheet whether to call the
 * caller's onReturn. Callbacks that may run after the sheet has closed hold it in a QPointer.
 */
#include "features/library/presentation/versions/tune_versions_sheet.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/after_next_frame.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "core/widgets/routes/adaptive_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/tune_rows/tune_info_button.h"
#include "features/library/presentation/library_page/library_row_delegate.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "features/library/presentation/tune_info/tune_info_dialog.h"
#include "features/library/presentation/versions/tune_actions.h"
#include "features/library/presentation/tune_label_texts.h"

namespace reelvane::library {

/// The versions of one group as rows.
class VersionRowsModel : public QAbstractListModel {
public:
    VersionRowsModel(std::vector<Tune> versions, QObject* parent)
        : QAbstractListModel(parent), versions_(std::move(versions)) {}

    // There is no range check: `row` must lie between 0 and rowCount() − 1. The reference points
    // into the model, so copy the tune if it must outlast the sheet.
    const Tune& version(int row) const { return versions_[static_cast<std::size_t>(row)]; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A valid parent means a row, and rows have no children in this flat list.
        return parent.isValid() ? 0 : static_cast<int>(versions_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) return version(index.row()).title();
        if (role == Qt::AccessibleTextRole || role == Qt::UserRole) {
            return QStringLiteral("version-row-") + version(index.row()).id();
        }
        return {};
    }
    // The stored tunes have not changed. The signal covers all rows to make the view paint them
    // again, which picks up the new favourite, rating and selection state.
    void touch() { emit dataChanged(index(0), index(rowCount() - 1)); }

private:
    std::vector<Tune> versions_;
};

namespace {

constexpr int kInset = 14;

QString versionMetadata(const Tune& tune) {
    return rhythmLabel(tune.rhythm()) + QStringLiteral("·") + tune.meter() + QStringLiteral("·") +
           compactTuneKey(tune.key()) + QStringLiteral("·") + sourceLabel(tune.source());
}

// `actions` must be alive on entry, since it is used before the first wait. `group` and
// `initialVersionId` are held by value in the coroutine frame, which is what lets the sheet's
// builder capture them by reference while the coroutine waits for the sheet to close.
concurrency::UiTask<void> runVersionsSheet(QPointer<TuneActions> actions, TuneGroup group,
                                           std::optional<QString> initialVersionId,
                                           std::function<void()> onReturn) {
    state::AppState& state = actions->state();
    // The count is noted before the sheet opens and compared after it closes. A difference means
    // that the library has asked for tunes again in the meantime, and onReturn is then skipped.
    const int requests = state.library().list().libraryTuneRequestCount();
    widgets::AdaptiveSheetOptions options;
    options.backgroundColor = QColor::fromRgba(theme::AppTheme::current().scheme().surface);
    options.heightFraction = widgets::sheetHeightFactor(actions->page(), 0.82);
    const bool withReturn = static_cast<bool>(onReturn);
    TuneActions& owner = *actions;
    const std::optional<bool> result = co_await widgets::showAdaptiveBottomSheet<bool>(
        actions->page(),
        std::function<QWidget*(widgets::RouteHandle<bool>)>(
            [&owner, &group, &initialVersionId, withReturn](widgets::RouteHandle<bool> handle) {
                return new TuneVersionsSheet(owner, group, initialVersionId, withReturn,
                                             std::move(handle));
            }),
        options);
    // The preview is stopped ahead of the checks below, so it ends whichever way the sheet closed,
    // even if the page is gone.
    if (state.previews().previewing) co_await state.previews().stopPreview();
    // Only a popped false, sent when practice starts from the preview, suppresses the return. An
    // empty optional does not compare equal to false, so a sheet closed without an answer goes on
    // to onReturn just as the back button's true does.
    if (result == false || actions == nullptr || actions->page() == nullptr) co_return;
    if (state.library().list().libraryTuneRequestCount() != requests) co_return;
    if (onReturn) onReturn();
}

}  // namespace

TuneVersionsSheet::TuneVersionsSheet(TuneActions& actions, TuneGroup group,
                                     std::optional<QString> initialVersionId, bool withReturn,
                                     widgets::RouteHandle<bool> handle, QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      group_(std::move(group)),
      selected_(std::move(initialVersionId)),
      handle_(std::move(handle)) {
    setObjectName(QStringLiteral("tune-versions-sheet"));
    state::AppState& state = actions_.state();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, 0, kInset, kInset);
    column->setSpacing(0);

    auto* headingRow = new QWidget(this);
    auto* row = new QHBoxLayout(headingRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(l10n::tr(u"曲目版本"), headingRow);
    title->setObjectName(QStringLiteral("version-sheet-title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    row->addWidget(title, 1);
    if (withReturn) {
        auto* back = new QPushButton(QStringLiteral("\u2190 ") + l10n::tr(u"返回"), headingRow);
        back->setObjectName(QStringLiteral("version-source-back"));
        back->setFlat(true);
        connect(back, &QPushButton::clicked, this, [this] { handle_.pop(true); });
        row->addWidget(back);
    }
    // The button needs both a registered opener and a group that has information to show;
    // otherwise it is left out rather than disabled.
    if (tuneInfoOpener() && hasTuneInfo(state, group_)) {
        QPointer<TuneVersionsSheet> self(this);
        row->addWidget(widgets::tuneInfoButton(QStringLiteral("version-sheet-aliases"), [self] {
            if (self) (void)self->actions_.openVersionsFromInfo(self->group_);
        }));
    }
    auto* heading = new widgets::SheetHeading(headingRow, this);
    heading->setObjectName(QStringLiteral("version-sheet-heading"));
    column->addWidget(heading);
    column->addSpacing(3);
    auto* groupTitle = new QLabel(group_.title(), this);
    groupTitle->setObjectName(QStringLiteral("version-sheet-group-title"));
    groupTitle->setWordWrap(true);
    QFont groupFont = groupTitle->font();
    groupFont.setPointSizeF(14);
    groupTitle->setFont(groupFont);
    // The height is capped at two lines plus 2 pixels, so a long wrapped title cannot squeeze the
    // list: a line spacing of 18 gives 38.
    groupTitle->setMaximumHeight(QFontMetrics(groupFont).lineSpacing() * 2 + 2);
    column->addWidget(groupTitle);
    column->addSpacing(7);

    model_ = new VersionRowsModel(group_.versions(), this);
    list_ = new LibraryRowsView(this);
    list_->setObjectName(QStringLiteral("version-rows-") + group_.tieBreakKey());
    list_->setModel(model_);
    // The lambda may capture `this` because the delegate belongs to the list, which is a child of
    // the sheet. It caches nothing, so each paint shows the state of that moment.
    list_->setItemDelegate(new LibraryRowDelegate(
        [this](const QModelIndex& index) {
            state::AppState& shown = actions_.state();
            const Tune& tune = model_->version(index.row());
            LibraryRowPaint paint;
            paint.badge.isFavorite = shown.favorites().isFavoriteTune(tune);
            paint.badge.rating = shown.library().ratingFor(tune);
            // Versions are numbered from 1, so row 0 shows as 1. The title is joined on after arg
            // has run, so a percent sign followed by a digit in a title is not taken for a
            // placeholder.
            paint.text.title = l10n::tr(u"版本") + QStringLiteral(" %1 · ").arg(index.row() + 1) +
                               tune.title();
            paint.text.isCurrent = shown.practice().isPracticeTuneSelected(tune);
            paint.text.metadata = versionMetadata(tune);
            // With no selection, or an identifier that is not in the group, no row is highlighted.
            paint.highlighted = selected_ && *selected_ == tune.id();
            return paint;
        },
        list_));
    LibraryRowsView::Hooks hooks;
    hooks.badgeToggles = [](int) { return true; };
    // Toggling a favourite changes AppState but not the model, so the repaint has to be asked for
    // here.
    hooks.onToggleFavorite = [this](int row) {
        actions_.state().favorites().toggleFavorite(model_->version(row));
        refresh();
    };
    hooks.menuItems = [this](int) { return actions_.tuneActionItems(); };
    hooks.menuTooltip = [](int) { return l10n::tr(u"曲目操作"); };
    // Opening the menu selects its row, so the highlight shows which version the actions will
    // apply to.
    hooks.onMenuOpened = [this](int row) { selectRow(row); };
    hooks.onMenuChosen = [this](int row, const QString& value) { chosen(row, value); };
    // The callback handed to the preview runs just before practice starts from it. It closes this
    // sheet with false, which keeps runVersionsSheet from calling onReturn and leading the user
    // back while practice opens.
    hooks.onTap = [this](int row) {
        selectRow(row);
        QPointer<TuneVersionsSheet> self(this);
        (void)actions_.showPreviewDialog(model_->version(row), [self] {
            if (self) self->handle_.pop(false);
        });
    };
    list_->setHooks(std::move(hooks));
    column->addWidget(new widgets::CollectionFrame(list_, this), 1);
}

// The selection is kept as a version identifier, not a row number, so it compares directly with
// the initial version passed to the constructor.
void TuneVersionsSheet::selectRow(int row) {
    selected_ = model_->version(row).id();
    refresh();
}

void TuneVersionsSheet::refresh() { model_->touch(); }

void TuneVersionsSheet::chosen(int row, const QString& value) {
    // A copy, not a reference into the model, because the action can outlast the sheet that owns
    // the model.
    const Tune tune = model_->version(row);
    // Practice leaves the library page, so the sheet is dismissed first instead of waiting for the
    // action to finish as the other entries do.
    if (value == u"practice") {
        handle_.dismiss();
        (void)actions_.startPractice(tune);
        return;
    }
    QPointer<TuneVersionsSheet> self(this);
    // The follow-up waits for the action to complete: adding to a set then closes the sheet, while
    // the others keep it open and repaint, so that a changed rating appears at once.
    actions_.handleTuneAction(tune, value).then(this, [self, value] {
        if (self == nullptr) return;
        if (value == u"add") {
            self->handle_.dismiss();
        } else {
            self->refresh();
        }
    });
}

// Scrolls the initially selected version to the middle, on the first show only, so that a later
// show keeps the user's scroll position. No match leaves k at −1, and row 0 is already at the top,
// so neither needs scrolling.
void TuneVersionsSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_) return;
    centred_ = true;
    int k = -1;
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (selected_ && model_->version(row).id() == *selected_) k = row;
    }
    if (k <= 0) return;
    QPointer<TuneVersionsSheet> self(this);
    // The viewport height and the scroll range are only meaningful once the sheet has been laid
    // out, hence the wait for a frame.
    widgets::afterNextFrame(this, [self, k] {
        if (self == nullptr) return;
        QScrollBar* bar = self->list_->verticalScrollBar();
        const double extent = LibraryRowDelegate::rowExtent();
        // The middle of row k minus half the viewport. With an extent of 60, a viewport of 300 and
        // k = 5, this gives 5.5 × 60 − 150 = 180; k = 1 gives −60, which is clamped to 0, and rows
        // near the end stop at the bar's maximum.
        const double offset = (k + 0.5) * extent - self->list_->viewport()->height() / 2.0;
        bar->setValue(std::clamp(static_cast<int>(std::lround(offset)), 0, bar->maximum()));
    });
}

// `group` is copied into the coroutine, so the caller's group need not outlive the call. Leaving
// onReturn empty also removes the back button from the heading.
QFuture<void> showTuneVersionsSheet(TuneActions& actions, const TuneGroup& group,
                                    std::optional<QString> initialVersionId,
                                    std::function<void()> onReturn) {
    return runVersionsSheet(QPointer<TuneActions>(&actions), group, std::move(initialVersionId),
                            std::move(onReturn));
}

}  // namespace reelvane::library
