/*
 * Paints and measures the rows of a collection list and turns mouse and keyboard input into calls
 * of the optional hooks. The delegate reads row values straight from the model; paint and sizeHint
 * share the same helpers and constants, which keeps a wrapped set title inside its row. The view
 * has a single menu button, moved onto the row whose menu opens, and menuRow_ tells its callbacks
 * which row is meant. A mouse press notes the row and the part hit, and the release acts only if
 * both still match. The model has to be given through setCollectionModel before rows can respond.
 */
#include "features/set_builder/presentation/collections/collection_rows.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/tune_rows/tune_leading_badge.h"
#include "core/widgets/tune_rows/tune_row_extents.h"
#include "core/widgets/tune_rows/tune_two_line_text.h"
#include "features/library/domain/tune.h"
#include "features/set_builder/presentation/collections/collection_list_model.h"

namespace reelvane::set_builder {

namespace {

constexpr int kRowIconSize = 24;
constexpr int kRowTextGap = 6;
constexpr int kRowStarInset = 3;
constexpr int kRowPadding = 10;
constexpr int kRowSummaryGap = 4;
constexpr int kRowTitleLines = 4;

// First-seen order is kept, so the joined rhythms and keys follow the order of the tunes in the
// set. The comparison is case-sensitive, and empty values are dropped so that no stray slash
// appears.
void appendDistinctText(QStringList& list, const QString& value) {
    if (!value.isEmpty() && !list.contains(value)) list.append(value);
}

// Bold widens the text, so measuring and painting must both pass the same `current`, or the
// wrapped line count can differ between them.
QFont rowTitleFont(const theme::AppTheme& theme, bool current) {
    QFont font = theme.text().bodyMedium.withSize(13).font();
    if (current) font.setBold(true);
    return font;
}

/// The room before the title of the playing item: its play mark and a gap.
int rowMarkWidth(const QFont& title, bool current) {
    return current ? static_cast<int>(std::ceil(widgets::currentPlayMarkSize(title) +
                                                widgets::kCurrentMarkGap))
                   : 0;
}

/// The title's height when wrapped into `width`, at most four lines.
int rowTitleHeight(const QFont& font, const QString& text, int width) {
    const QFontMetrics metrics(font);
    // The height of 100000 leaves the wrapping unbounded, and a width of at least 1 keeps the box
    // valid in a very narrow list.
    const QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000),
                                           Qt::TextWordWrap | Qt::AlignLeft, text);
    // The box height is turned into whole lines: 50 px at a spacing of 17 px is 2.94, so 3 lines
    // and 51 px. An empty title still gets one line, and seven lines are cut to four, 68 px.
    const int lines = std::clamp(
        static_cast<int>(std::lround(static_cast<double>(box.height()) / metrics.lineSpacing())), 1,
        kRowTitleLines);
    return lines * metrics.lineSpacing();
}

QFont rowSummaryFont(const theme::AppTheme& theme) { return theme.text().bodySmall.font(); }

int rowSummaryHeight(const theme::AppTheme& theme) {
    // Adds 15 percent to the font height and rounds up: 14 px becomes 16.1, so 17.
    return static_cast<int>(std::ceil(QFontMetricsF(rowSummaryFont(theme)).height() * 1.15));
}

}  // namespace

QString collectionKindName(CollectionKind kind) {
    switch (kind) {
        case CollectionKind::stars: return QStringLiteral("stars");
        case CollectionKind::set: return QStringLiteral("set");
        case CollectionKind::list: return QStringLiteral("list");
    }
    return {};
}

// Inverse of collectionKindName, so the two string lists must change together. The match is exact;
// anything else, the empty string included, gives nullopt.
std::optional<CollectionKind> collectionKindFrom(const QString& name) {
    if (name == u"stars") return CollectionKind::stars;
    if (name == u"set") return CollectionKind::set;
    if (name == u"list") return CollectionKind::list;
    return std::nullopt;
}

// Joins the tune count, rhythms, keys and tempo. Three tunes whose rhythms come out as reel, jig,
// reel and keys as D, G, D give the count of 3, then reel/jig, then D/G, then the tempo. An empty
// set leaves just the count and the tempo.
QString setListSummary(const TradSet& set) {
    QStringList rhythms;
    QStringList keys;
    for (const SetEntry& entry : set.entries()) {
        appendDistinctText(rhythms, library::canonicalTuneRhythm(entry.tune().rhythm()));
        appendDistinctText(keys, library::compactTuneKey(entry.tune().key()));
    }
    QStringList parts{
        l10n::AppLocalizations::current().tuneCount(static_cast<int>(set.entries().size()))};
    if (!rhythms.isEmpty()) parts.append(rhythms.join(QLatin1Char('/')));
    if (!keys.isEmpty()) parts.append(keys.join(QLatin1Char('/')));
    parts.append(set.displayBpmLabel() + QStringLiteral(" BPM"));
    return parts.join(QStringLiteral("·"));
}

QStringList transposedSetKeys(const TradSet& set) {
    QStringList keys;
    for (const SetEntry& entry : set.entries()) {
        // Only a tune with a source version identifier counts as transposed. Its key is compacted
        // exactly as in setListSummary, so it can be found again in the text of the second line.
        if (entry.tune().sourceVersionId()) {
            appendDistinctText(keys, library::compactTuneKey(entry.tune().key()));
        }
    }
    return keys;
}

CollectionRowDelegate::CollectionRowDelegate(CollectionKind kind, std::function<int()> rowWidth,
                                             QObject* parent)
    : QStyledItemDelegate(parent), kind_(kind), rowWidth_(std::move(rowWidth)) {}

// QRect::right() is the last pixel inside, hence the + 1: a row from 0 with width 300 has right()
// 299, and the area starts at 300 - kMenuHitWidth. Hit testing and the placing of the menu button
// both use this rectangle, so they agree.
QRect CollectionRowDelegate::menuRect(const QRect& rect) {
    return QRect(rect.right() + 1 - kMenuHitWidth, rect.top(), kMenuHitWidth, rect.height());
}

void CollectionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The view must hold a CollectionListModel directly; with a proxy model in between the cast
    // gives null and nothing is painted.
    const auto* model = qobject_cast<const CollectionListModel*>(index.model());
    if (model == nullptr) return;
    const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
    const theme::ColorScheme& scheme = theme.scheme();
    const CollectionRow& row = model->row(index.row());
    const QRect rect = option.rect;
    // The steps below change pen, brush and render hints, and the painter is shared with the other
    // rows, so its state is restored at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A fill means selected; the keyboard's place is an outline.
    if (row.selected) {
        // A container colour of 0 is fully transparent and would leave the selection invisible, so
        // the primary colour takes its place.
        const QRgb selection = scheme.primaryContainer != 0 ? scheme.primaryContainer : scheme.primary;
        painter->fillRect(rect, QColor::fromRgba(selection));
    } else if (option.state & QStyle::State_MouseOver) {
        QColor hover = QColor::fromRgba(scheme.onSurface);
        hover.setAlphaF(0.04);
        painter->fillRect(rect, hover);
    }
    if (option.state & QStyle::State_HasFocus) {
        QPen pen(QColor::fromRgba(scheme.primary));
        pen.setWidthF(1.5);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The inset of 1 px keeps the outer half of the 1.5 px pen, 0.75 px, within the row.
        painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 6, 6);
    }
    if (kind_ == CollectionKind::stars) {
        paintStar(*painter, option, index);
    } else {
        paintCollection(*painter, option, index);
    }
    // The "more" icon sits 20 px left of its 48 px slot at the row's end.
    const QRect slot(rect.right() + 1 - kMenuShift - kMenuSlot, rect.top(), kMenuSlot,
                     rect.height());
    const QRectF icon(slot.center().x() - kRowIconSize / 2.0 + 0.5,
                      slot.center().y() - kRowIconSize / 2.0 + 0.5, kRowIconSize, kRowIconSize);
    theme::AppIcons::paint(*painter, icon, theme::AppIcon::more,
                           QColor::fromRgba(scheme.onSurfaceVariant));
    // The last row gets no separator. The half pixel centres the 1 px line on the row's bottom
    // pixels, which keeps it sharp under antialiasing.
    if (index.row() + 1 < model->rowCount()) {
        painter->setPen(QPen(QColor::fromRgba(scheme.outlineVariant), 1));
        painter->drawLine(QPointF(rect.left(), rect.bottom() + 0.5),
                          QPointF(rect.right() + 1, rect.bottom() + 0.5));
    }
    painter->restore();
}

void CollectionRowDelegate::paintStar(QPainter& painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    // paint has already checked the model's type before it calls this, so a static cast is enough
    // here and in paintCollection.
    const auto* model = static_cast<const CollectionListModel*>(index.model());
    const CollectionRow& row = model->row(index.row());
    const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
    const QRect rect = option.rect;
    widgets::TuneLeadingBadgePainter badge;
    badge.isFavorite = true;
    badge.rating = row.rating;
    const int badgeWidth = static_cast<int>(std::ceil(widgets::TuneLeadingBadgePainter::kWidth));
    const QRect badgeRect(rect.left() + kRowStarInset, rect.top(), badgeWidth, rect.height());
    badge.paint(painter, badgeRect, theme);
    widgets::TuneTwoLineTextPainter text;
    text.isCurrent = row.current;
    text.title = row.title;
    text.metadata = row.subtitle;
    text.learningLevel = row.level;
    text.transposedKeys = row.transposedKeys;
    // Exclusive right edge of the text, where the menu slot begins. In a row too narrow for badge
    // and slot the text width falls to 0 instead of going negative.
    const int right = rect.right() + 1 - kMenuShift - kMenuSlot;
    const QRectF textRect(badgeRect.right() + 1 + kRowTextGap, rect.top(),
                          std::max(0, right - badgeRect.right() - 1 - kRowTextGap), rect.height());
    text.paint(painter, textRect, theme);
}

void CollectionRowDelegate::paintCollection(QPainter& painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    const auto* model = static_cast<const CollectionListModel*>(index.model());
    const CollectionRow& row = model->row(index.row());
    const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
    const theme::ColorScheme& scheme = theme.scheme();
    const QRect rect = option.rect;
    // The text width that follows from this edge equals textWidth in sizeHint when the row is as
    // wide as the hint. Change both together, or a title may wrap into more lines than its row has
    // room for.
    const int right = rect.right() + 1 - kMenuShift - kMenuSlot - 4;
    const int width = std::max(1, right - rect.left() - kInset);
    const QFont title = rowTitleFont(theme, row.current);
    const QColor ink = QColor::fromRgba(row.selected ? scheme.onPrimaryContainer : scheme.onSurface);
    const bool set = kind_ == CollectionKind::set;
    const int mark = rowMarkWidth(title, row.current);
    // A set's title may wrap and is measured without the room of the play mark; a play list's
    // title keeps to one line, which its fixed row height relies on.
    const int titleBox = set ? rowTitleHeight(title, row.title, std::max(1, width - mark))
                             : QFontMetrics(title).lineSpacing();
    const int summaryBox = rowSummaryHeight(theme);
    const int block = titleBox + kRowSummaryGap + summaryBox;
    // Title and summary are centred as one block. A block of 60 px in a row of 76 px starts 8 px
    // down; one taller than the row starts at the row's top edge, not above it.
    const int top = rect.top() + std::max(0, (rect.height() - block) / 2);
    // The mark is one line high, so beside a wrapped title it stands next to the first line.
    if (mark > 0) {
        widgets::paintCurrentPlayMark(
            painter, QRectF(rect.left() + kInset, top, mark, QFontMetrics(title).lineSpacing()),
            title, theme);
    }
    const theme::StyledText titleText{theme::StyledRun{row.title, std::nullopt}};
    theme::drawStyledText(painter,
                          QRectF(rect.left() + kInset + mark, top, std::max(1, width - mark), titleBox),
                          titleText, title, ink, set ? kRowTitleLines : 1);
    // Highlighting is asked for only in sets that have transposed keys.
    const theme::StyledText summary = theme::TransposedTuneStyle::metadataText(
        set && !row.transposedKeys.isEmpty(), row.transposedKeys, row.subtitle, theme.brightness());
    theme::drawStyledText(painter,
                          QRectF(rect.left() + kInset, top + titleBox + kRowSummaryGap, width,
                                 summaryBox),
                          summary, rowSummaryFont(theme), QColor::fromRgba(scheme.onSurfaceVariant), 1);
}

QSize CollectionRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    // The width is asked for at each call, so hints follow the list as it is resized; the option's
    // rectangle serves when no callback was given.
    const int width = rowWidth_ ? rowWidth_() : option.rect.width();
    // Favourites and play lists have heights that don't depend on their content, which the view
    // needs for its uniform item sizes.
    if (kind_ == CollectionKind::stars) {
        return QSize(width, static_cast<int>(std::ceil(widgets::libraryRowExtentFor())));
    }
    if (kind_ == CollectionKind::list) return QSize(width, kListRowHeight);
    const auto* model = qobject_cast<const CollectionListModel*>(index.model());
    if (model == nullptr || !index.isValid()) return QSize(width, kSetRowMinHeight);
    const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
    const CollectionRow& row = model->row(index.row());
    const int textWidth = std::max(1, width - kMenuShift - kMenuSlot - 4 - kInset);
    const QFont title = rowTitleFont(theme, row.current);
    // Mirrors the block laid out in paintCollection plus the padding above and below. A two-line
    // title at 17 px spacing with a 17 px summary gives 20 + 34 + 4 + 17 = 75 px, raised to
    // kSetRowMinHeight if that is larger.
    const int height = 2 * kRowPadding +
                       rowTitleHeight(title, row.title,
                                      std::max(1, textWidth - rowMarkWidth(title, row.current))) +
                       kRowSummaryGap + rowSummaryHeight(theme);
    return QSize(width, std::max(kSetRowMinHeight, height));
}

CollectionListView::CollectionListView(CollectionKind kind, QWidget* parent)
    : QListView(parent), kind_(kind) {
    setObjectName(QStringLiteral("collection-list-") + collectionKindName(kind));
    // With uniform sizes the view measures one row and uses that height throughout. Set rows
    // differ with their wrapped titles, so they are measured one by one.
    setUniformItemSizes(kind != CollectionKind::set);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setFixedWidth(kScrollBarWidth);
    verticalScrollBar()->setObjectName(QStringLiteral("collection-scrollbar-") +
                                       collectionKindName(kind));
    delegate_ = new CollectionRowDelegate(kind, [this] { return viewport()->width(); }, this);
    setItemDelegate(delegate_);

    widgets::PopupMenuOptions options;
    options.tooltip = kind == CollectionKind::stars ? l10n::tr(u"我的曲子操作")
                      : kind == CollectionKind::set ? l10n::tr(u"组曲操作")
                                                    : l10n::tr(u"播单操作");
    // Both callbacks read menuRow_ when they run, so one button serves the whole list. An empty
    // item list is the answer while no valid row is set.
    menuButton_ = new widgets::AppPopupMenuButton<QString>(
        [this]() -> std::vector<widgets::MenuEntry<QString>> {
            if (!hooks_.menuItems || menuRow_ < 0 || model_ == nullptr ||
                menuRow_ >= model_->rowCount()) {
                return {};
            }
            return hooks_.menuItems(menuRow_);
        },
        [this](const QString& value) {
            // The model may have been given fewer rows while the menu was open, so the row is
            // checked against the count again before the hook is called.
            const int row = menuRow_;
            if (hooks_.onMenuChosen && model_ != nullptr && row >= 0 && row < model_->rowCount())
                hooks_.onMenuChosen(row, value);
        },
        options, viewport());
    menuButton_->setObjectName(QStringLiteral("collection-row-menu-") + collectionKindName(kind));
    // The keyboard focus stays with the list, so the arrow keys keep working on its rows.
    menuButton_->setFocusPolicy(Qt::NoFocus);
    menuButton_->hide();
}

CollectionListView::~CollectionListView() = default;

// Use this instead of setModel: the row checks and menus work on model_, which setModel alone
// would leave null. The view doesn't take ownership, so the caller keeps the model alive.
void CollectionListView::setCollectionModel(CollectionListModel* model) {
    model_ = model;
    setModel(model);
}

bool CollectionListView::overflows() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->maximum() > bar->minimum();
}

// The rectangle is in viewport coordinates and lies outside the viewport for a row that is
// scrolled away, which is why openRowMenu scrolls first.
QRect CollectionListView::menuRectOf(int row) const {
    if (model_ == nullptr || row < 0 || row >= model_->rowCount()) return {};
    return CollectionRowDelegate::menuRect(visualRect(model_->index(row)));
}

bool CollectionListView::openRowMenu(int row) {
    if (model_ == nullptr || row < 0 || row >= model_->rowCount()) return false;
    const QModelIndex index = model_->index(row);
    // Scrolling comes before the geometry is taken, since it moves the row.
    scrollTo(index);
    setCurrentIndex(index);
    // Called by hand because currentChanged reports a selection only during key navigation.
    if (hooks_.onSelect) hooks_.onSelect(row);
    // Must be set before openMenu, as the button's callbacks look up their row here.
    menuRow_ = row;
    menuButton_->setGeometry(menuRectOf(row));
    return menuButton_->openMenu();
}

// Maps a height within the widget onto the scroll range: y 150 of 600 is 0.25, so a range of 0 to
// 900 gives 225. Positions above or below the widget stop at the ends, and a height of zero or
// less is ignored.
void CollectionListView::dragScrollbarTo(double y, double height) {
    if (!(height > 0)) return;
    QScrollBar* bar = verticalScrollBar();
    const double fraction = std::clamp(y / height, 0.0, 1.0);
    const double target = bar->minimum() + (bar->maximum() - bar->minimum()) * fraction;
    bar->setValue(std::clamp(static_cast<int>(std::lround(target)), bar->minimum(), bar->maximum()));
}

bool CollectionListView::inStrip(const QPoint& viewportPoint) const {
    // Mouse positions arrive in viewport coordinates, while the strip is measured from the right
    // edge of the whole widget.
    const int x = viewportPoint.x() + viewport()->x();
    return x >= width() - kStripWidth;
}

CollectionListView::Part CollectionListView::partAt(const QPoint& point, int* row) const {
    const QModelIndex index = indexAt(point);
    *row = index.isValid() ? index.row() : -1;
    if (!index.isValid()) return Part::none;
    if (CollectionRowDelegate::menuRect(visualRect(index)).contains(point)) return Part::menu;
    return Part::row;
}

// The base class is not called, so focus, selection and activation by mouse come from these
// handlers alone. The strip is tested before the rows because the menu area of a row lies at the
// same right edge; without that order a scroll drag could open a menu.
void CollectionListView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton && overflows() && inStrip(point)) {
        stripDrag_ = true;
        pressedPart_ = Part::none;
        pressedRow_ = -1;
        // Adding the viewport's offset puts y in the same coordinates as height().
        dragScrollbarTo(point.y() + viewport()->y(), height());
        return;
    }
    int row = -1;
    const Part part = partAt(point, &row);
    if (event->button() == Qt::RightButton) {
        pressedPart_ = Part::none;
        if (row >= 0) openRowMenu(row);
        return;
    }
    // Buttons other than the left one arm nothing, so their release has no effect.
    pressedPart_ = event->button() == Qt::LeftButton ? part : Part::none;
    pressedRow_ = row;
}

void CollectionListView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (stripDrag_) dragScrollbarTo(event->position().y() + viewport()->y(), height());
}

void CollectionListView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The release that ends a scroll drag must not count as a click on the row beneath it.
    if (stripDrag_) {
        stripDrag_ = false;
        return;
    }
    int row = -1;
    const Part part = event->button() == Qt::LeftButton
                          ? partAt(event->position().toPoint(), &row)
                          : Part::none;
    // The press is copied and cleared before anything else happens, so no release leaves an old
    // press armed, whether or not it leads to an action.
    const Part pressed = pressedPart_;
    const int pressedRow = pressedRow_;
    pressedPart_ = Part::none;
    pressedRow_ = -1;
    // A press on the text of row 3 released on its menu area, or on row 4, does nothing; the user
    // can call off a click by moving away.
    if (part == Part::none || part != pressed || row != pressedRow) return;
    if (part == Part::menu) {
        openRowMenu(row);
        return;
    }
    // Selection is reported before activation, in the same order as for the Enter key.
    setCurrentIndex(model_->index(row));
    if (hooks_.onSelect) hooks_.onSelect(row);
    if (hooks_.onActivate) hooks_.onActivate(row);
}

// Swallowed because the first click has already activated the row. This event replaces the second
// press, so the second release finds nothing armed, and a double click activates once.
void CollectionListView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CollectionListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Without a current row the key is still consumed and no hook runs.
        if (current.isValid()) {
            if (hooks_.onSelect) hooks_.onSelect(current.row());
            if (hooks_.onActivate) hooks_.onActivate(current.row());
        }
        event->accept();
        return;
    }
    if (menuKey) {
        if (current.isValid()) openRowMenu(current.row());
        event->accept();
        return;
    }
    // A row the keys move to is selected; one the view makes current by itself (as it takes
    // the focus, or after a reset) is not.
    const bool wasNavigating = navigating_;
    navigating_ = true;
    // With no current row yet, Down starts at the first row and Up at the last: in a list of five,
    // Up goes to row 4.
    if (model_ != nullptr && !current.isValid() && model_->rowCount() > 0 &&
        (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        setCurrentIndex(model_->index(event->key() == Qt::Key_Down ? 0 : model_->rowCount() - 1));
        event->accept();
    } else {
        QListView::keyPressEvent(event);
    }
    navigating_ = wasNavigating;
}

void CollectionListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Outside key navigation the hook stays silent here, since mouse clicks and openRowMenu call
    // onSelect themselves and would otherwise report the row twice.
    if (navigating_ && current.isValid() && hooks_.onSelect) hooks_.onSelect(current.row());
}

void CollectionListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Only a new width can change how set titles wrap, and so the row heights; a change of height
    // alone needs no new layout. The other kinds have heights that don't depend on the width.
    if (viewport()->width() != lastWidth_) {
        lastWidth_ = viewport()->width();
        if (kind_ == CollectionKind::set) scheduleDelayedItemsLayout();
    }
}

}  // namespace reelvane::set_builder
