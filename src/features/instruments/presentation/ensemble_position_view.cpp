/*
 * Shows the instruments of a set as glyphs in five stereo columns and lets the user move them by
 * drag or by menu. The view keeps a copy of the set and derives from it the list of programs in
 * each column, from which the glyphs are built and placed. Drag and menu both end in `dropOn`,
 * which checks the target and reports the new pan through the callback. Nothing moves at that
 * point: the glyph changes column once the owner passes the changed set to `setSet`. That call can
 * come while a drag is still running, so glyphs are discarded with delayed deletion.
 */
#include "features/instruments/presentation/ensemble_position_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/accompaniment/ensemble_orchestrator.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_menu_surface.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/instruments/presentation/instrument_glyph_painter.h"

namespace reelvane::instruments {

using set_builder::TradSet;

namespace {

// `pan` is the name stored in a mix, `label` the source text to be translated, and `midiPan` the
// position used to find the nearest column for other pan values.
struct Column {
    const char16_t* pan;
    QStringView label;
    int midiPan;
};

// Ordered from left to right; the index is the column number used by cells, drops and menu rows.
// The pan names and the degrees shown differ on purpose of the table: "left50" is labelled 40°.
constexpr std::array<Column, EnsemblePositionView::kColumns> kColumnTable{{
    {u"left50", l10n::trNoop(u"左 40°"), 36},
    {u"left25", l10n::trNoop(u"左 20°"), 50},
    {u"center", l10n::trNoop(u"中间"), 64},
    {u"right25", l10n::trNoop(u"右 20°"), 78},
    {u"right50", l10n::trNoop(u"右 40°"), 92},
}};

// The piano is fixed in the centre column: `columnFor` puts it there, and neither `accepts` nor
// `draggable` lets it move.
constexpr int kPiano = set_builder::programs::piano;
constexpr int kVerticalSpace = 8;
constexpr int kMenuRowHeight = 44;

// Only one glyph is dragged at a time.
bool gDragInProgress = false;

QFont styledFont(const theme::TextStyle& style) { return style.font(); }

void styleSmallLabel(QLabel* label) {
    const theme::TextStyle style = theme::AppTheme::of(label).text().labelSmall;
    label->setFont(styledFont(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     QColor::fromRgba(theme::AppTheme::of(label).scheme().onSurfaceVariant));
    label->setPalette(palette);
}

// Reads the program that `startDrag` wrote as decimal text. Absence is an empty optional because
// -1 is itself a valid program; foreign data or text that is not a number gives none.
std::optional<int> programOf(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasFormat(EnsemblePositionView::kMimeType.toString()))
        return std::nullopt;
    bool ok = false;
    const int program =
        QString::fromUtf8(mime->data(EnsemblePositionView::kMimeType.toString())).toInt(&ok);
    if (!ok) return std::nullopt;
    return program;
}

}  // namespace

/// One column of the grid: a rounded cell, tinted while it holds an instrument, that takes
/// dropped glyphs.
class EnsembleColumnCell : public QWidget {
public:
    // `view` is not owned; it is an ancestor of the cell, through the grid.
    EnsembleColumnCell(EnsemblePositionView* view, int column, QWidget* parent)
        : QWidget(parent), view_(view), column_(column) {
        setObjectName(QStringLiteral("ensemble-column-%1").arg(column));
        setAcceptDrops(true);
    }
    void setOccupied(bool occupied) {
        if (occupied_ == occupied) return;
        occupied_ = occupied;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!occupied_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = QColor::fromRgba(theme::AppTheme::of(this).scheme().primary);
        tint.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    // Qt sends the later move and drop events only to a widget that accepted the enter event.
    void dragEnterEvent(QDragEnterEvent* event) override {
        const std::optional<int> program = programOf(event->mimeData());
        if (program && view_->accepts(*program, column_)) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    // Checked again on each move, since the set may change while the drag is under way.
    void dragMoveEvent(QDragMoveEvent* event) override {
        const std::optional<int> program = programOf(event->mimeData());
        if (program && view_->accepts(*program, column_)) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    // `dropOn` runs the owner's callback, which may rebuild the glyphs before the drag's `exec`
    // has returned.
    void dropEvent(QDropEvent* event) override {
        const std::optional<int> program = programOf(event->mimeData());
        if (program && view_->dropOn(*program, column_)) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }

private:
    EnsemblePositionView* view_;
    int column_;
    bool occupied_ = false;
};

namespace {

/// The four dividers over the grid; it lets every press and drop through.
class DividerOverlay : public QWidget {
public:
    explicit DividerOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("ensemble-column-dividers"));
        // The overlay lies above the cells and their glyphs and would otherwise take the presses
        // meant for them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        EnsembleColumnDividerPainter(
            QColor::fromRgba(theme::AppTheme::of(this).scheme().outlineVariant))
            .paint(painter, QRectF(rect()));
    }
};

}  // namespace

// Leaves half a row spare until the grid is full: 0 or 1 instrument gives 1.5 rows, 2 gives 2.5,
// and 5 or 6 give 5, because the sixth shares the fifth row.
double ensembleRowCount(int count) { return std::clamp(count + 0.5, 1.5, 5.0); }

EnsemblePositionView::EnsemblePositionView(TradSet set, PanChanged onPanChanged, QWidget* parent)
    : QWidget(parent), set_(std::move(set)), onPanChanged_(std::move(onPanChanged)) {
    setObjectName(QStringLiteral("ensemble-position-view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kVerticalSpace, 0, kVerticalSpace);
    column->setSpacing(4);

    auto* labels = new QHBoxLayout();
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(0);
    for (int c = 0; c < kColumns; ++c) {
        labels_[c] = new QLabel(this);
        labels_[c]->setAlignment(Qt::AlignCenter);
        // A label keeps to its column: a long one ("오른쪽 40°") wraps rather than run into its
        // neighbour's.
        labels_[c]->setWordWrap(true);
        // The label's own text width is ignored, so the equal stretch factors alone set the widths
        // and each label stays above its cell.
        labels_[c]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        labels_[c]->setObjectName(QStringLiteral("ensemble-column-label-%1").arg(c));
        labels->addWidget(labels_[c], 1);
    }
    column->addLayout(labels);

    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("ensemble-position-grid"));
    auto* cells = new QHBoxLayout(grid_);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    for (int c = 0; c < kColumns; ++c) {
        cells_[c] = new EnsembleColumnCell(this, c, grid_);
        cells->addWidget(cells_[c], 1);
    }
    // Not part of the cell layout; `placeGlyphs` stretches it over the whole grid.
    dividers_ = new DividerOverlay(grid_);
    column->addWidget(grid_);

    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("ensemble-position-hint"));
    hint_->setAlignment(Qt::AlignCenter);
    column->addWidget(hint_);

    for (QLabel* label : labels_) styleSmallLabel(label);
    styleSmallLabel(hint_);
    applyTexts();
    // Must come last, as it uses the cells, the grid and the dividers. The glyphs it creates set
    // their own names.
    rebuild();
}

EnsemblePositionView::~EnsemblePositionView() = default;

// `at` throws std::out_of_range for a column outside 0 to 4.
QString EnsemblePositionView::panName(int column) {
    return QString::fromUtf16(kColumnTable.at(static_cast<std::size_t>(column)).pan);
}

QStringView EnsemblePositionView::columnLabel(int column) {
    return kColumnTable.at(static_cast<std::size_t>(column)).label;
}

// Returns the source text; callers translate it with `l10n::tr`.
QStringView EnsemblePositionView::instrumentName(int program) {
    switch (program) {
        case 0: return l10n::trNoop(u"钢琴");
        case 21: return l10n::trNoop(u"按钮手风琴");
        case 24: return l10n::trNoop(u"吉他");
        case 110: return l10n::trNoop(u"小提琴");
        case -1: return l10n::trNoop(u"爱尔兰鼓");
        default: return l10n::trNoop(u"哨笛");
    }
}

// Finds the column in three steps: the piano is always in the centre, a pan name from the table
// gives its own column, and any other value goes to the column nearest its MIDI pan.
int EnsemblePositionView::columnFor(const TradSet& set, int program) {
    if (program == kPiano) return 2;
    QString pan = set.mixFor(program).pan();
    // These names have no column of their own and count as the outermost one on their side.
    if (pan == u"left45" || pan == u"left") pan = QStringLiteral("left50");
    if (pan == u"right45" || pan == u"right") pan = QStringLiteral("right50");
    for (int c = 0; c < kColumns; ++c) {
        if (pan == QStringView(kColumnTable[static_cast<std::size_t>(c)].pan)) return c;
    }
    // A MIDI pan of 57 lies 7 from both 50 and 64, so it lands in column 1, the left one of the
    // two.
    const int midi = accompaniment::EnsembleOrchestrator::panFor(set, program);
    int best = 0;
    for (int c = 1; c < kColumns; ++c) {
        // Strictly nearer only: a tie keeps the column to the left.
        if (std::abs(kColumnTable[static_cast<std::size_t>(c)].midiPan - midi) <
            std::abs(kColumnTable[static_cast<std::size_t>(best)].midiPan - midi))
            best = c;
    }
    return best;
}

// The order here decides the rows within a column: piano, then lead, then accompaniment, each
// program once. Lead 110 with accompaniment 24, 0, 110 gives 0, 110, 24.
std::vector<int> EnsemblePositionView::shownPrograms(const TradSet& set) {
    std::vector<int> shown;
    auto add = [&shown](int program) {
        if (std::find(shown.begin(), shown.end(), program) == shown.end())
            shown.push_back(program);
    };
    const std::vector<int>& accompaniment = set.accompanimentPrograms();
    if (std::find(accompaniment.begin(), accompaniment.end(), kPiano) != accompaniment.end())
        add(kPiano);
    if (set.leadInstrumentProgram() != set_builder::programs::noLead)
        add(set.leadInstrumentProgram());
    for (int program : accompaniment) add(program);
    return shown;
}

// A program's own column stays acceptable even when full, as returning there adds nothing to it.
// The range check must precede the indexing.
bool EnsemblePositionView::accepts(int program, int column) const {
    if (program == kPiano || column < 0 || column >= kColumns) return false;
    return columnFor(program) == column ||
           static_cast<int>(columns_[static_cast<std::size_t>(column)].size()) < kColumnCapacity;
}

// Returns whether the move was allowed, not whether the set changed. A drop on the program's own
// column is reported too, so one stored as "left45" becomes "left50".
bool EnsemblePositionView::dropOn(int program, int column) {
    if (!accepts(program, column)) return false;
    if (onPanChanged_) onPanChanged_(program, panName(column));
    return true;
}

void EnsemblePositionView::setSet(const TradSet& set) {
    // Replaced before the comparison, so the stored set is current even when no rebuild follows.
    set_ = set;
    std::array<std::vector<int>, kColumns> next;
    for (int program : shownPrograms(set_))
        next[static_cast<std::size_t>(columnFor(program))].push_back(program);
    // With the same programs in the same rows the existing glyphs stay, which keeps keyboard focus
    // and a running drag on them.
    if (next == columns_ && !glyphs_.empty()) return;
    rebuild();
}

// One size serves all columns. Once a column exceeds its capacity, the size is limited so that ten
// glyphs, two side by side in each of five columns, fit across the window: a width of 360 allows
// (360 - 28) / 10 = 33 at most. It never falls below 1.
int EnsemblePositionView::glyphSize() const {
    std::size_t fullest = 0;
    for (const auto& column : columns_) fullest = std::max(fullest, column.size());
    if (fullest <= static_cast<std::size_t>(kColumnCapacity)) return kGlyphSize;
    const int screen = window() != nullptr ? window()->width() : width();
    return std::max(1, std::min(kGlyphSize, (screen - 28) / 10));
}

// Null when the program has no glyph, as for a seventh instrument in one column.
EnsembleGlyph* EnsemblePositionView::glyph(int program) const {
    for (EnsembleGlyph* glyph : glyphs_) {
        if (glyph->program() == program) return glyph;
    }
    return nullptr;
}

// Recomputes the columns from `set_` and replaces all glyphs; old ones are not reused.
void EnsemblePositionView::rebuild() {
    for (auto& column : columns_) column.clear();
    for (int program : shownPrograms(set_))
        columns_[static_cast<std::size_t>(columnFor(program))].push_back(program);
    for (EnsembleGlyph* glyph : glyphs_) {
        // Out of sight at once: a glyph may be the one whose drag is still ending.
        glyph->hide();
        // Deleting at once could destroy a glyph whose `startDrag` is still on the call stack.
        glyph->deleteLater();
    }
    // Emptied now, so that `glyph` cannot return one that is waiting for deletion under the same
    // program.
    glyphs_.clear();
    std::size_t fullest = 0;
    for (int c = 0; c < kColumns; ++c) {
        const auto& programs = columns_[static_cast<std::size_t>(c)];
        fullest = std::max(fullest, programs.size());
        cells_[static_cast<std::size_t>(c)]->setOccupied(!programs.empty());
        for (std::size_t k = 0; k < programs.size() && k < 6; ++k) {
            auto* glyph = new EnsembleGlyph(this, programs[k], cells_[static_cast<std::size_t>(c)]);
            // A child added to a parent that is already visible stays hidden until it is shown.
            glyph->show();
            glyphs_.push_back(glyph);
        }
    }
    grid_->setFixedHeight(static_cast<int>(
        std::lround(ensembleRowCount(static_cast<int>(fullest)) * kRowHeight)));
    placeGlyphs();
}

void EnsemblePositionView::placeGlyphs() {
    const int side = glyphSize();
    for (int c = 0; c < kColumns; ++c) {
        EnsembleColumnCell* cell = cells_[static_cast<std::size_t>(c)];
        const auto& programs = columns_[static_cast<std::size_t>(c)];
        for (std::size_t k = 0; k < programs.size() && k < 6; ++k) {
            EnsembleGlyph* g = glyph(programs[k]);
            if (g == nullptr) continue;
            // Indexes 4 and 5 both map to row 4, the last one.
            const int row = static_cast<int>(std::min<std::size_t>(k, 4));
            // The fifth row holds the fifth and sixth instrument side by side.
            const bool shared = row == 4 && programs.size() > 5;
            int x = (cell->width() - side) / 2;
            // The fifth glyph ends at the cell's middle and the sixth starts there: in a cell 72
            // wide with a side of 33 they stand at 3 and 36.
            if (shared) x = k == 4 ? cell->width() / 2 - side : cell->width() / 2;
            const int y = row * kRowHeight + (kRowHeight - side) / 2;
            g->setGeometry(x, y, side, side);
        }
    }
    // No layout manages the overlay, so it has to follow the grid's size here.
    dividers_->setGeometry(grid_->rect());
    dividers_->raise();
}

void EnsemblePositionView::applyTexts() {
    for (int c = 0; c < kColumns; ++c)
        labels_[static_cast<std::size_t>(c)]->setText(l10n::tr(columnLabel(c)));
    hint_->setText(l10n::tr(u"长按拖动位置"));
    // The list is still empty when the constructor calls this; after a language change it renames
    // the glyphs in place.
    for (EnsembleGlyph* glyph : glyphs_) glyph->refreshAccessibleName();
}

void EnsemblePositionView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) applyTexts();
}

void EnsemblePositionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cells take their widths from the layout; lay the glyphs out once they have them.
    QTimer::singleShot(0, this, [this] { placeGlyphs(); });
    // Also placed right away with the widths known so far, so the glyphs do not wait for the next
    // pass of the event loop.
    placeGlyphs();
}

// --- EnsembleGlyph -------------------------------------------------------------------------

EnsembleGlyph::EnsembleGlyph(EnsemblePositionView* view, int program, QWidget* parent)
    : QWidget(parent), view_(view), program_(program), longPress_(new QTimer(this)) {
    setObjectName(QStringLiteral("ensemble-icon-%1").arg(program));
    // Focus by Tab or click is what lets the keyboard open the position menu.
    setFocusPolicy(Qt::StrongFocus);
    longPress_->setSingleShot(true);
    longPress_->setInterval(500);
    // A press held for half a second starts the drag without any movement.
    connect(longPress_, &QTimer::timeout, this, [this] {
        if (pressed_) startDrag();
    });
    if (draggable()) setCursor(Qt::OpenHandCursor);
    refreshAccessibleName();
}

bool EnsembleGlyph::draggable() const { return program_ != kPiano; }

// Speaks the instrument and its column. It reads the view's current set, so the set must be up to
// date before a glyph is made.
void EnsembleGlyph::refreshAccessibleName() {
    const QString name = l10n::tr(EnsemblePositionView::instrumentName(program_)) +
                         QStringLiteral(" · ") +
                         l10n::tr(EnsemblePositionView::columnLabel(view_->columnFor(program_)));
    setAccessibleName(name);
    setToolTip(name);
}

QColor EnsembleGlyph::color() const {
    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    return QColor::fromRgba(program_ == kPiano ? scheme.onSurfaceVariant : scheme.primary);
}

void EnsembleGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (dragging_) painter.setOpacity(0.2);
    InstrumentGlyphPainter(program_, color()).paint(painter, QRectF(rect()));
    if (hasFocus()) {
        // The opacity may still be lowered from a running drag; the focus ring is drawn at full
        // strength.
        painter.setOpacity(1.0);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen width of 1.5, which keeps the whole stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
}

// Starts waiting for a drag, which begins on whichever comes first: the long press or enough
// movement. Other buttons and the piano go to the base class, which ignores the press so that the
// parent can have it.
void EnsembleGlyph::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !draggable()) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    pressedAt_ = event->position().toPoint();
    longPress_->start();
}

void EnsembleGlyph::mouseMoveEvent(QMouseEvent* event) {
    // `startDrag` clears `pressed_`, so further moves of the same press do not start another drag.
    if (pressed_ && (event->position().toPoint() - pressedAt_).manhattanLength() >=
                        QApplication::startDragDistance()) {
        startDrag();
    }
}

void EnsembleGlyph::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    // Released before either threshold, the press must not turn into a drag later.
    longPress_->stop();
    QWidget::mouseReleaseEvent(event);
}

void EnsembleGlyph::contextMenuEvent(QContextMenuEvent* event) {
    if (openPositionMenu()) {
        event->accept();
    } else {
        // Ignored when no menu opened, so that a parent may handle the request.
        event->ignore();
    }
}

void EnsembleGlyph::keyPressEvent(QKeyEvent* event) {
    // Return opens the same menu as the context-menu key, so the keyboard can move a glyph.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (openPositionMenu()) return;
    }
    QWidget::keyPressEvent(event);
}

// Offers the five columns as a menu, the alternative to dragging. Returns false when the glyph
// cannot move or no route stack is found, and the callers then pass the event on.
bool EnsembleGlyph::openPositionMenu() {
    if (!draggable()) return false;
    widgets::RouteStack* stack = widgets::RouteStack::of(this);
    if (stack == nullptr) return false;
    const theme::TextStyle style = theme::AppTheme::of(this).text().labelLarge;
    std::vector<widgets::MenuRow> rows;
    double widest = 0;
    const int current = view_->columnFor(program_);
    for (int c = 0; c < EnsemblePositionView::kColumns; ++c) {
        widgets::MenuRow row;
        row.text = l10n::tr(EnsemblePositionView::columnLabel(c));
        // Full columns are shown but disabled; the current column remains enabled.
        row.enabled = view_->accepts(program_, c);
        row.height = kMenuRowHeight;
        row.padding = QMargins(20, 8, 20, 8);
        row.objectName = QStringLiteral("ensemble-position-%1").arg(c);
        row.style = style;
        widest = std::max(widest, widgets::AppMenuSurface::textWidth(row.text, style));
        rows.push_back(std::move(row));
    }
    // The glyph's rectangle in the coordinates of the stack's window, where the menu is anchored.
    const QRect anchor(mapTo(stack->window(), QPoint(0, 0)), size());
    // The 40 added to the widest text is the left and right row padding of 20 each; rounding up
    // keeps the text from being cut.
    auto* route = new widgets::MenuRoute(std::move(rows), anchor,
                                         static_cast<int>(std::ceil(widest + 40)), current,
                                         widgets::AppMenuSurface::color(this));
    // The choice arrives later, when the view may be gone and this glyph replaced. The callback
    // therefore holds a guarded view pointer and a copy of the program, not the glyph.
    QPointer<EnsemblePositionView> view(view_);
    const int program = program_;
    stack->push(route).then([view, program](const QVariant& chosen) {
        // An invalid value means that no row was chosen.
        if (view == nullptr || !chosen.isValid()) return;
        // The row index is the column number. `dropOn` checks again, since the column may have
        // filled up while the menu was open.
        view->dropOn(program, chosen.toInt());
    });
    return true;
}

// Runs the whole drag and returns only when it has ended.
void EnsembleGlyph::startDrag() {
    // Press state is cleared first, because the drag takes over the mouse and the usual release
    // event may not arrive here.
    pressed_ = false;
    longPress_->stop();
    if (!draggable() || gDragInProgress) return;
    gDragInProgress = true;
    auto* mime = new QMimeData();
    mime->setData(EnsemblePositionView::kMimeType.toString(), QByteArray::number(program_));
    // Sized in device pixels: a glyph of side 48 at ratio 2 needs 96. With the ratio set on the
    // pixmap, painting still uses the widget's own coordinates.
    QPixmap image(size() * devicePixelRatioF());
    image.setDevicePixelRatio(devicePixelRatioF());
    // A new pixmap has undefined content until it is filled.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished before the pixmap is handed
        // to the drag.
        QPainter painter(&image);
        InstrumentGlyphPainter(program_, color()).paint(painter, QRectF(rect()));
    }
    // Tells after the drag whether this glyph still exists, since a drop can lead to its
    // replacement.
    QPointer<EnsembleGlyph> self(this);
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(mime);
    drag->setPixmap(image);
    // Keeps the point that was pressed under the pointer.
    drag->setHotSpot(pressedAt_);
    dragging_ = true;
    update();
    // Events are processed while this runs, including the drop and the changes it causes; no
    // member may be touched afterwards without checking `self`.
    drag->exec(Qt::MoveAction);
    // Reset even when the glyph is gone, or no later drag could start.
    gDragInProgress = false;
    if (self != nullptr) {
        self->dragging_ = false;
        self->update();
    }
}

}  // namespace reelvane::instruments
