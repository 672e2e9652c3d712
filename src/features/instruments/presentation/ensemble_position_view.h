// The stage plan at the top of the instruments page: five stereo columns from far left to far
// right, each enabled instrument drawn in the column of its pan and moved by dragging it (or
// through its context menu) to another column.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "features/set_builder/domain/trad_set.h"

class QLabel;
class QTimer;

namespace reelvane::instruments {

/// The number of 42-pixel rows the grid shows for a column of `count` instruments:
/// clamp(count + 0.5, 1.5, 5).
double ensembleRowCount(int count);

class EnsembleGlyph;
class EnsembleColumnCell;

/// Shows a set (the page's draft) and reports a drop as a program and the pan name of the
/// column it was dropped on. The piano stands in the centre and is never moved.
class EnsemblePositionView : public QWidget {
    Q_OBJECT

public:
    using PanChanged = std::function<void(int program, const QString& pan)>;

    static constexpr int kColumns = 5;
    static constexpr int kRowHeight = 42;
    static constexpr int kGlyphSize = 34;
    /// A column takes no sixth instrument by a drop.
    static constexpr int kColumnCapacity = 5;
    /// The MIME type a dragged glyph carries its program in.
    static constexpr QStringView kMimeType = u"application/x-reelvane-ensemble-program";

    EnsemblePositionView(set_builder::TradSet set, PanChanged onPanChanged,
                         QWidget* parent = nullptr);
    ~EnsemblePositionView() override;

    /// Shows `set`; the glyphs are laid out again only when a column's content changed.
    void setSet(const set_builder::TradSet& set);
    const set_builder::TradSet& set() const { return set_; }

    /// The column (0 far left … 4 far right) in which `program` of `set` stands.
    static int columnFor(const set_builder::TradSet& set, int program);
    int columnFor(int program) const { return columnFor(set_, program); }
    /// The programs shown: the piano when it accompanies, the lead unless there is none, then
    /// the accompaniment in its order; each once.
    static std::vector<int> shownPrograms(const set_builder::TradSet& set);
    /// The shown programs of each column, in shown order.
    const std::array<std::vector<int>, kColumns>& columns() const { return columns_; }

    /// The pan name written by a drop on `column`.
    static QString panName(int column);
    /// The untranslated label of `column`.
    static QStringView columnLabel(int column);
    /// The untranslated accessibility name of a program.
    static QStringView instrumentName(int program);

    /// Whether `program` may be dropped on `column`.
    bool accepts(int program, int column) const;
    /// Drops `program` on `column`: reports the column's pan when accepted; answers whether.
    bool dropOn(int program, int column);

    /// The side of a glyph now.
    int glyphSize() const;
    QWidget* grid() const { return grid_; }
    EnsembleGlyph* glyph(int program) const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applyTexts();
    void placeGlyphs();

    set_builder::TradSet set_;
    PanChanged onPanChanged_;
    std::array<std::vector<int>, kColumns> columns_;
    std::array<QLabel*, kColumns> labels_{};
    std::array<EnsembleColumnCell*, kColumns> cells_{};
    QWidget* grid_ = nullptr;
    QWidget* dividers_ = nullptr;
    QLabel* hint_ = nullptr;
    std::vector<EnsembleGlyph*> glyphs_;
};

/// One instrument of the plan. Every glyph but the piano's can be dragged (after a press of
/// 500 ms, or by pressing and moving) and moved through its context menu, which lists the five
/// columns with those that would refuse it disabled.
class EnsembleGlyph : public QWidget {
    Q_OBJECT

public:
    EnsembleGlyph(EnsemblePositionView* view, int program, QWidget* parent);
    int program() const { return program_; }
    bool draggable() const;
    /// Opens the column menu on the window's route stack; answers whether it opened.
    bool openPositionMenu();
    /// Drawn faintly while the glyph is being dragged.
    bool dragging() const { return dragging_; }
    void refreshAccessibleName();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startDrag();
    QColor color() const;

    EnsemblePositionView* view_;
    int program_;
    QTimer* longPress_;
    QPoint pressedAt_;
    bool pressed_ = false;
    bool dragging_ = false;
};

}  // namespace reelvane::instruments
