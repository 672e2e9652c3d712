// An input field with its label in a column beside it, as the forms show them.
#pragma once

#include <QString>
#include <QWidget>

namespace reelvane::widgets {

class SideLabeledField : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxLabelWidth = 168;

    /// `field` is reparented; it reads `label` as its accessible name.
    SideLabeledField(const QString& label, QWidget* field, double labelWidthFraction,
                     QWidget* parent = nullptr);

    /// clamp(width × fraction, 0, 168).
    static int labelColumnWidthFor(int width, double fraction);
    /// The column the label takes at the current width: the fraction's, or, when that would
    /// break a short label, the label's own width up to half the row.
    int labelColumnWidth() const;
    QWidget* field() const { return field_; }
    QWidget* labelColumn() const { return label_; }
    QString label() const { return text_; }
    /// Shows `label` in the column and gives it to the field as its accessible name (a live
    /// change of language).
    void setLabel(const QString& label);
    /// The column the label needs on one line, with its gap to the field.
    int naturalColumnWidth() const;
    /// Rows stacked in one form share their column: each is at least `width` wide (still at
    /// most half the row), so the fields start on one line.
    void setMinimumColumnWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    /// Tall enough for the field and for the whole label at that width.
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    int columnWidthFor(int width) const;

    QString text_;
    double fraction_;
    int minimumColumn_ = 0;
    QWidget* label_ = nullptr;
    QWidget* field_ = nullptr;
};

}  // namespace reelvane::widgets
