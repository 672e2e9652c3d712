// One choice of a menu laid out as a column of rows inside a sheet (the music export formats,
// the score's loop actions), and the keys of such a column.
#pragma once

#include <QAbstractButton>

class QFrame;
class QKeyEvent;

namespace reelvane::widgets {

/// A row button as wide as its column: its label in the theme's large body text at 16 from the
/// sides, elided at the end, centred in a row at least `rowHeight` tall (and 12 above and below
/// the text). Under the pointer the row takes a 6 % on-surface overlay, focused 10 %, pressed
/// 12 %; a disabled row draws no overlay and its label at 38 %. Return and Enter click it when
/// it is enabled; Up and Down are left to the column (`moveMenuRowFocus`).
class MenuRowButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSide = 16;
    /// The right-hand room of a choice row, where its check shows.
    static constexpr int kChoiceMarkWidth = 56;

    explicit MenuRowButton(const QString& text, QWidget* parent = nullptr);

    /// The least height of the row; 56 unless set.
    void setRowHeight(int height);
    int rowHeight() const { return rowHeight_; }
    /// The label's size and weight in place of the large body text's; 0 keeps the theme's.
    void setLabelSize(double size, int weight);
    /// Makes the row one choice of several: its label ends 56 from the right, where the value
    /// in force (`marked`) shows a check, label and check in the primary colour.
    void setChoiceMark(bool marked);
    bool isChoice() const { return choice_; }
    bool marked() const { return marked_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    int rowHeight_ = 56;
    double labelSize_ = 0;
    int labelWeight_ = 0;
    bool choice_ = false;
    bool marked_ = false;
};

/// The 1-px line between two rows, in the theme's outline variant colour.
QFrame* menuRowDivider(QWidget* parent, const QString& objectName);

/// Up and Down on a column of rows: the focus moves to the next or previous enabled row among
/// `column`'s direct children, round from the last to the first and back; from outside the
/// rows Down takes the first and Up the last. True when the key was one of the two (and is
/// accepted); other keys are left alone.
bool moveMenuRowFocus(QWidget* column, QKeyEvent* event);

}  // namespace reelvane::widgets
