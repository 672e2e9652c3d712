/*
 * Shows the imported tunes in a list served by one floating menu button, and starts import,
 * preview, editing and deletion from there. The tunes come from the app state, whose change signal
 * triggers a rebuild that refills the model and, if the list differs, places the button anew.
 * Hovering, scrolling and moving the current row all move that button, and its row number says
 * which tune a menu will act on. Import and deletion answer through futures whose continuations
 * first check that the page still exists. Both hold a busy flag while they work, a deletion from
 * the moment it is confirmed.
 */
#include "features/imports/presentation/imported_scores_page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <utility>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/widgets/controls/app_icon_view.h"
#include "core/state/app_state.h"
#include "core/state/imports/imported_tunes.h"
#include "core/state/library/library_state.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "core/widgets/settings/settings_typography.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "core/widgets/tune_rows/tune_two_line_text.h"
#include "features/imports/presentation/abc_import_editor.h"
#include "features/imports/presentation/imported_abc_editor.h"
#include "features/imports/presentation/imported_scores_model.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::imports {
namespace {

using widgets::dialogBodyText;
using widgets::scrollableDialogContent;

constexpr int kRowHeight = 64;
constexpr int kMenuWidth = 48;
constexpr int kRowPadding = 16;
// The values of the two menu entries: the entry builder sets them and the choice handler compares
// against them.
const char* const kEdit = "edit";
const char* const kDelete = "delete";

/// Paints a row: the numbered title over the details, the three dots of its menu at the end
/// (the page's one menu button stands over the row it serves), and a thin rule below every row
/// but the last.
class ImportedScoreDelegate : public QStyledItemDelegate {
public:
    /// `coveredRow` answers the row the menu button stands on, whose dots it draws itself.
    ImportedScoreDelegate(std::function<int()> coveredRow, QObject* parent)
        : QStyledItemDelegate(parent), coveredRow_(std::move(coveredRow)) {}

    // The square of the menu button, centred vertically near the row's right end. Painting, button
    // placement and the hit test in `eventFilter` all use it, so the dots, the button and the
    // clickable area coincide. For a row 300 wide and 64 high at the origin, `right()` is 299, so
    // the square starts at x = 299 - 48 - 4 = 247 and y = (64 - 48) / 2 = 8.
    static QRect menuRect(const QRect& row) {
        return {row.right() - kMenuWidth - 4, row.top() + (row.height() - kMenuWidth) / 2,
                kMenuWidth, kMenuWidth};
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {240, kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
        painter->save();
        const QRect row = option.rect;
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = QColor::fromRgba(theme.scheme().onSurface);
            hover.setAlphaF(0.05F);
            painter->fillRect(row, hover);
        }
        if (option.state & QStyle::State_HasFocus) {
            theme::AppStyle::paintFocusRing(*painter, QRectF(row), 6, option.widget);
        }
        widgets::TuneTwoLineTextPainter text;
        text.title = index.data(ImportedScoresModel::numberedTitleRole).toString();
        text.metadata = index.data(ImportedScoresModel::detailsRole).toString();
        // The text stops short of the menu square: in a row 300 wide it starts at 16 and is 300 -
        // 16 - 48 - 8 = 228 wide, ending at 244, before the square at 247.
        const QRectF textRect(row.left() + kRowPadding, row.top(),
                              row.width() - kRowPadding - kMenuWidth - 8, row.height());
        text.paint(*painter, textRect, theme);
        // The real button paints its own dots on the row it covers; painting them here as well
        // would draw them twice.
        if (coveredRow_() != index.row()) {
            QColor dots = QColor::fromRgba(theme.scheme().onSurfaceVariant);
            if (!(option.state & QStyle::State_Enabled)) dots.setAlphaF(0.38F);
            const QRect menu = menuRect(row);
            theme::AppIcons::paint(*painter, QRectF(menu).adjusted(12, 12, -12, -12),
                                   theme::AppIcon::more, dots);
        }
        // `bottom()` is the row's last pixel line, y = 63 for a row 64 high at 0, so the rule
        // stays inside the row and the next row does not paint over it.
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->fillRect(QRectF(row.left() + kRowPadding, row.bottom(),
                                     row.width() - kRowPadding, 1),
                              QColor::fromRgba(theme.dividerColor()));
        }
        painter->restore();
    }

private:
    // Asked at each paint instead of stored, because the button moves between paints.
    std::function<int()> coveredRow_;
};

widgets::PopupMenuOptions menuOptions() {
    widgets::PopupMenuOptions options;
    options.tooltip = l10n::tr(u"更多");
    return options;
}

}  // namespace

ImportedScoresPage::ImportedScoresPage(state::AppState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("imported-scores-page"));
    widgets::settingsListTypography(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(0);
    column->addWidget(settings::settingsPageHeading(l10n::tr(u"曲谱导入管理")));

    importRow_ = new widgets::SettingsListTile(l10n::tr(u"导入 ABC 谱"), {},
                                               widgets::rowIcon(theme::AppIcon::add),
                                               widgets::rowChevron(), [this] { startImport(); });
    importRow_->setObjectName(QStringLiteral("imported-scores-import"));
    column->addWidget(importRow_);
    column->addWidget(settings::thinDivider());

    auto* section = new QLabel(l10n::tr(u"已导入列表"));
    section->setObjectName(QStringLiteral("imported-scores-section"));
    section->setFont(widgets::settingsItemStyle(this).font());
    column->addSpacing(12);
    column->addWidget(section);
    column->addSpacing(10);

    model_ = new ImportedScoresModel(this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("imported-scores-list"));
    list_->setModel(model_);
    // The callback runs at paint time, and `menu_` is null until the button is created further
    // down, hence the null test. The answer -1 matches no row, so each row then paints its own
    // dots.
    list_->setItemDelegate(new ImportedScoreDelegate(
        [this] { return menu_ != nullptr && menu_->isVisible() ? menuRow_ : -1; }, list_));
    // All rows share one size hint, so the view can measure one row instead of the whole list.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    // A permanent scroll bar keeps the width left for the rows the same whether or not the list
    // overflows.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without selection the view still keeps a current index, which the keyboard handling and the
    // placement of the button rely on.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The `entered` signal below needs mouse tracking; without it, hovering with no button pressed
    // would not move the menu button.
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    // Two filters, because key presses arrive at the list while mouse, leave and resize events
    // arrive at its viewport.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    // A release on the dots is consumed in `eventFilter` before the view sees it, so it opens the
    // menu and does not also reach this preview.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!busy_) preview(index.row());
    });
    connect(list_, &QListView::entered, this,
            [this](const QModelIndex& index) { placeMenu(index.row()); });
    // After a scroll the button is set again from its row's new rectangle and hidden once that has
    // left the viewport. With no row (-1) it simply stays hidden.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { placeMenu(menuRow_); });

    menu_ = new widgets::AppPopupMenuButton<QString>(
        [this] {
            // The menu serves the tune of the row it opens on, wherever the button moves later.
            const std::optional<library::Tune> tune = model_->tuneAt(menuRow_);
            // Keeps the id and not the row number, since a rebuild while the menu is open can
            // renumber the rows: a menu opened on row 3 still finds its tune if that has moved to
            // row 2.
            menuTuneId_ = tune ? std::optional(tune->id()) : std::nullopt;
            widgets::MenuEntry<QString> edit;
            edit.value = QString::fromLatin1(kEdit);
            edit.text = l10n::tr(u"编辑");
            edit.height = 48;
            edit.objectName = QStringLiteral("imported-score-edit");
            widgets::MenuEntry<QString> remove;
            remove.value = QString::fromLatin1(kDelete);
            remove.text = l10n::tr(u"删除");
            remove.height = 48;
            remove.objectName = QStringLiteral("imported-score-delete");
            return std::vector<widgets::MenuEntry<QString>>{edit, remove};
        },
        [this](const QString& chosen) {
            // Takes the id and clears it in one step, so a choice cannot act on the tune of an
            // earlier menu. The id is then turned back into the tune's present row.
            const std::optional<QString> id = std::exchange(menuTuneId_, std::nullopt);
            const int row = id ? rowOf(*id) : -1;
            if (row < 0) return;  // the tune is gone meanwhile
            if (chosen == QLatin1String(kEdit)) edit(row);
            if (chosen == QLatin1String(kDelete)) remove(row);
        },
        menuOptions(), list_->viewport());
    menu_->setFixedSize(kMenuWidth, kMenuWidth);
    menu_->hide();
    // Arrow keys carry the button along with the current row. An invalid index, as after a model
    // reset, is ignored here; `rebuild` deals with that case itself.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) placeMenu(current.row());
            });

    // The frame has to be the first page of the stack: `rebuild` reaches it as `widget(0)`.
    auto* frame = new widgets::CollectionFrame(list_);
    empty_ = new QLabel(l10n::tr(u"尚未导入曲目"));
    empty_->setObjectName(QStringLiteral("imported-scores-empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(theme::AppTheme::of(this).text().bodyMedium.font());
    body_ = new QStackedWidget;
    body_->addWidget(frame);
    body_->addWidget(empty_);
    column->addWidget(body_, 1);

    setTabOrder(importRow_, list_);
    connect(&state_, &state::AppState::changed, this, [this] { rebuild(); });
    // Last in the constructor, because it uses the model, the list, the button and both pages of
    // the stack.
    rebuild();
}

ImportedScoresPage::~ImportedScoresPage() = default;

// Defined here because the header only declares the button's class, and converting to `QWidget*`
// needs its full type.
QWidget* ImportedScoresPage::menuButton() const { return menu_; }

// Brings the page in line with the app state after each change signal. An unchanged list leaves
// the current row and the button alone, so unrelated changes do not disturb someone moving through
// the list.
void ImportedScoresPage::rebuild() {
    const bool changed = model_->setTunes(state_.library().importedTunes());
    body_->setCurrentWidget(model_->rowCount() > 0 ? body_->widget(0) : empty_);
    if (changed) {
        // The old row number may now mean another tune, so it is dropped before anything reads it.
        // Making row 0 current then fires `currentChanged`, which puts the button back on that row
        // through `placeMenu`.
        menuRow_ = -1;
        menu_->hide();
        if (model_->rowCount() > 0) list_->setCurrentIndex(model_->index(0));
    }
}

// Searches from the top and compares ids. An id that has left the list gives -1, which the menu's
// choice handler takes as nothing to do.
int ImportedScoresPage::rowOf(const QString& tuneId) const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (const std::optional<library::Tune> tune = model_->tuneAt(row);
            tune && tune->id() == tuneId)
            return row;
    }
    return -1;
}

// Moves the one menu button onto `row` and records that row in `menuRow_`, the number the entry
// builder reads when a menu opens. A row outside the list, -1 included, hides the button.
void ImportedScoresPage::placeMenu(int row) {
    // An open menu keeps its button over the row it was opened from.
    if (menu_->menu() != nullptr) return;
    const std::optional<library::Tune> tune = model_->tuneAt(row);
    if (!tune) {
        menuRow_ = -1;
        menu_->hide();
        return;
    }
    const int previous = menuRow_;
    menuRow_ = row;
    // The object name follows the tune, so the same widget is found under a different name after
    // each move.
    menu_->setObjectName(QStringLiteral("imported-score-menu-") + tune->id());
    // `visualRect` is in viewport coordinates, which fit because the button is a child of the
    // viewport.
    const QRect rect = ImportedScoreDelegate::menuRect(list_->visualRect(model_->index(row)));
    menu_->setGeometry(rect);
    // A row scrolled partly out of view keeps its button, clipped at the edge, as long as some of
    // the square still shows.
    menu_->setVisible(list_->viewport()->rect().intersects(rect));
    // Two rows change their look when the button moves: the one it left must paint its dots again,
    // and the new one must stop painting them.
    if (previous != row) list_->viewport()->update();
}

// The list itself stays enabled, so it can still be scrolled while work runs. For that reason the
// click, key and menu handlers test `busy_` themselves.
void ImportedScoresPage::setBusy(bool busy) {
    busy_ = busy;
    importRow_->setEnabled(!busy);
    menu_->setEnabled(!busy);
    list_->viewport()->update();
}

// Without a notice host around the page the text is dropped silently.
void ImportedScoresPage::notify(const QString& text) {
    if (widgets::NoticeHost* host = widgets::NoticeHost::of(this)) {
        host->show(widgets::AppSnackBar{.text = text,
                                        .duration = widgets::NoticeDuration::threeSeconds,
                                        .action = std::nullopt,
                                        .key = {}});
    }
}

void ImportedScoresPage::warnBackupLimit(const QString& added) {
    if (widgets::NoticeHost* host = widgets::NoticeHost::of(this)) {
        // One notice carries both the success line and the warning, and it stays until dismissed,
        // unlike the three seconds of an ordinary outcome.
        host->show(widgets::AppSnackBar{
            .text = added + u'\n' +
                    l10n::tr(u"导入的曲谱已超过备份能容纳的 16 MB：在删除一些导入的曲谱之前，无法导出备份。"),
            .duration = widgets::NoticeDuration::untilDismissed,
            .action = std::nullopt,
            .key = {}});
    }
}

// Busy from before the sheet opens until it has answered. If the sheet cannot be opened, the error
// is logged and the flag lowered at once, since no continuation will come to do it.
void ImportedScoresPage::startImport() {
    if (busy_) return;
    setBusy(true);
    QPointer<ImportedScoresPage> self(this);
    QFuture<std::optional<AbcImportResult>> result;
    try {
        state::AppState& state = state_;
        // The builder captures only the app state, not the page, and hands the editor the route
        // handle through which the result comes back.
        result = widgets::showSettingsSheet<AbcImportResult>(
            this, std::function<QWidget*(widgets::RouteHandle<AbcImportResult>)>(
                      [&state](widgets::RouteHandle<AbcImportResult> handle) -> QWidget* {
                          return new AbcImportEditor(state, std::move(handle));
                      }));
    } catch (const std::exception& error) {
        qWarning("ReelVane ABC import failed: %s", error.what());
        setBusy(false);
        return;
    }
    // With the page as context the continuation runs on the page's thread. The flag is lowered
    // before the result is looked at, so a sheet closed without importing frees the page as well.
    result.then(this, [self](const std::optional<AbcImportResult>& imported) {
        if (!self) return;
        self->setBusy(false);
        if (!imported) return;
        // An import under a title the library already had is announced as a new version of that
        // tune, any other as a new tune.
        const QString added = imported->existingTitle ? l10n::tr(u"已作为同名曲目的新版本加入曲库")
                                                      : l10n::tr(u"已加入曲库");
        if (imported->backupOverLimit) {
            // Said now, not first when a backup is refused.
            self->warnBackupLimit(added);
            return;
        }
        self->notify(added);
    });
}

// Does not test the busy flag itself; the click and Enter handlers do so before calling. An error
// while opening is logged and leaves the page as it was.
void ImportedScoresPage::preview(int row) {
    const std::optional<library::Tune> tune = model_->tuneAt(row);
    if (!tune) return;
    library::TunePreviewOptions options;
    options.heightFraction = 0.84;
    options.restorePracticeAfterPreview = true;
    try {
        library::showTuneScorePreview(this, state_, *tune, options);
    } catch (const std::exception& error) {
        qWarning("ReelVane imported score preview failed: %s", error.what());
    }
}

// Reached from the row menu, whose button is disabled while busy. The sheet's answer is not used:
// an edited tune shows up in the list through the app state's change signal.
void ImportedScoresPage::edit(int row) {
    const std::optional<library::Tune> tune = model_->tuneAt(row);
    if (!tune) return;
    widgets::EditorSheetOptions options;
    options.enableDrag = false;
    options.showDragHandle = false;
    // A press outside is offered to the editor, which keeps unsaved text.
    options.isDismissible = false;
    state::AppState& state = state_;
    const library::Tune edited = *tune;
    try {
        widgets::showEditorSheet<bool>(
            this,
            std::function<QWidget*(widgets::RouteHandle<bool>)>(
                [&state, &edited](widgets::RouteHandle<bool> handle) -> QWidget* {
                    return new ImportedAbcEditor(state, edited, std::move(handle));
                }),
            options);
    } catch (const std::exception& error) {
        qWarning("ReelVane imported score editor failed: %s", error.what());
    }
}

// Asks first, then deletes. The page becomes busy only after the confirmation, and the tune is
// held by value throughout, so a rebuild in between cannot switch the deletion to another row's
// tune.
void ImportedScoresPage::remove(int row) {
    if (busy_) return;
    const std::optional<library::Tune> found = model_->tuneAt(row);
    if (!found) return;
    const library::Tune tune = *found;
    // Decided before asking: a use that appears while the dialog is open refuses the deletion.
    const bool inUse = state_.importedTunes().importedTuneIsReferenced(tune);
    QPointer<ImportedScoresPage> self(this);
    QFuture<QVariant> answer;
    try {
        // Throws when no route stack encloses the page; that is caught and logged here, and
        // nothing has been deleted or marked busy by then.
        answer = showDeleteDialog(this, tune.title(), inUse);
    } catch (const std::exception& error) {
        qWarning("ReelVane imported score deletion failed: %s", error.what());
        return;
    }
    answer.then(this, [self, tune, inUse](const QVariant& confirmed) {
        // Cancelling finishes the dialog without a value, so an invalid answer counts as no, just
        // like false.
        if (!self || !confirmed.isValid() || !confirmed.toBool()) return;
        self->setBusy(true);
        self->state_.importedTunes()
            .deleteImportedTune(tune, inUse)
            .then(self.data(), [self, tune](QFuture<bool> done) {
                if (!self) return;
                self->setBusy(false);
                bool deleted = false;
                try {
                    // `result()` rethrows what the deletion threw. That is logged and then handled
                    // like a plain refusal, with `deleted` still false.
                    deleted = done.result();
                } catch (const std::exception& error) {
                    qWarning("ReelVane imported score deletion failed: %s", error.what());
                }
                if (deleted) return;
                // Asked afresh instead of reusing `inUse`, since a use may have appeared while the
                // dialog was open. It decides between the advice to remove the references first
                // and the advice to try again.
                const bool usedNow = self->state_.importedTunes().importedTuneIsReferenced(tune);
                showMessage(self,
                            usedNow ? l10n::tr(u"此曲目仍被组曲、练习、播放器或编辑草稿使用，请先移除引用后再删除。")
                                    : l10n::tr(u"删除失败，请重试。"));
            });
    });
}

// The order matters: scrolling brings the row into view, as `placeMenu` hides the button for a row
// outside the viewport, and placing sets `menuRow_`, from which the opening menu takes its tune.
bool ImportedScoresPage::openMenu(int row) {
    if (busy_ || !model_->tuneAt(row)) return false;
    list_->scrollTo(model_->index(row));
    placeMenu(row);
    return menu_->openMenu();
}

QFuture<QVariant> ImportedScoresPage::showDeleteDialog(QWidget* context, const QString& title,
                                                       bool inUse) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the imported scores page");
    QString text = l10n::AppLocalizations::current().confirmDeleteImportedTune(title);
    // For a tune in use the question gains a second paragraph that spells out what else the
    // deletion removes.
    if (inUse) {
        text += QStringLiteral("\n\n") +
                l10n::tr(u"此曲谱正在使用。删除会移除相关引用，清理因此变空的组曲或播单，并结束受影响的练习或草稿。");
    }
    auto* route = new widgets::DialogRoute(
        l10n::tr(u"删除导入曲目"),
        scrollableDialogContent(
            dialogBodyText(text, QStringLiteral("imported-score-delete-text"), context)));
    route->setObjectName(QStringLiteral("imported-score-delete-dialog"));
    // The two buttons differ in their answer: cancel finishes without a value, confirm with true.
    route->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("cancel-imported-score-delete"));
    QPushButton* confirm = route->addAction(l10n::tr(u"删除"), theme::ButtonVariant::filled,
                                            [route] { route->finish(true); });
    confirm->setObjectName(QStringLiteral("confirm-imported-score-delete"));
    widgets::setDestructiveAction(confirm, context);
    return stack->push(route);
}

// Shown by `remove` after a failed deletion. The answer carries no choice, so the caller ignores
// the future. Needs an enclosing route stack, like the delete question.
QFuture<QVariant> ImportedScoresPage::showMessage(QWidget* context, const QString& text) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the imported scores page");
    auto* route = new widgets::DialogRoute(
        l10n::tr(u"无法删除导入曲目"),
        dialogBodyText(text, QStringLiteral("imported-score-message-text"), context));
    route->setObjectName(QStringLiteral("imported-score-message"));
    route
        ->addAction(l10n::tr(u"确认"), theme::ButtonVariant::filled,
                    [route] { route->finish(true); })
        ->setObjectName(QStringLiteral("imported-score-message-ok"));
    return stack->push(route);
}

// Handles what the view's own signals do not cover: the keys for preview and menu, clicks on
// painted dots, and events that leave the button in the wrong place. Returning true keeps an event
// from the view; the rest goes on to the base class.
bool ImportedScoresPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int row = list_->currentIndex().row();
        // Consumed even while busy, so the view does not act on the key in its own way. With no
        // current row, `row()` is -1 and the key passes through.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && row >= 0) {
            if (!busy_) preview(row);
            return true;
        }
        if (key->key() == Qt::Key_Menu && row >= 0) {
            openMenu(row);
            return true;
        }
    }
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // The dots of a row the button does not stand on open that row's menu.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = list_->indexAt(at);
        if (index.isValid() &&
            ImportedScoreDelegate::menuRect(list_->visualRect(index)).contains(at)) {
            // While busy the click is swallowed without opening a menu; passed on, it would reach
            // the view as an ordinary row click.
            if (!busy_) openMenu(index.row());
            return true;
        }
    }
    if (watched == list_->viewport() && event->type() == QEvent::Leave) {
        // When the pointer leaves, the button returns from the hovered row to the current one.
        // Without a current row this is -1, which hides it.
        const int current = list_->currentIndex().row();
        placeMenu(current);
    }
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        // The menu square is measured from the row's right edge, which moves with the width of the
        // viewport.
        placeMenu(menuRow_);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace reelvane::imports
