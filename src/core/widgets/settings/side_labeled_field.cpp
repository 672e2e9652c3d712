/*
 * Lays out a form row by hand, without a QLayout: a painted label column on the left and the field
 * in what remains. columnWidthFor() settles the split; heightForWidth() uses it to tell the parent
 * layout how tall the wrapped label gets, and place() uses it, through labelColumnWidth(), to set
 * the geometry. The label is measured with the same style that paints it.
 */
#include "core/widgets/settings/side_labeled_field.h"

#include "core/theme/app_theme.h"
#include "core/widgets/settings/settings_typography.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace reelvane::widgets {

namespace {

constexpr int kLabelTop = 11;
constexpr int kLabelRight = 8;

/// The label, painted: the field carries its text for assistive technology, so the column
/// itself presents nothing.
class SideLabel : public QWidget {
public:
    SideLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setText(const QString& text) {
        text_ = text;
        update();
    }

    /// The width the label needs on one line, with its gap to the field.
    int naturalWidth() const {
        const QFontMetrics metrics(settingsItemStyle(this).font());
        // An advance of 60 gives 60 + 8 + 1 = 69. Painting takes the 8 off again and leaves 61,
        // one pixel more than the advance, so the text stays on one line.
        return metrics.horizontalAdvance(text_) + kLabelRight + 1;
    }

    int heightFor(int width) const {
        const QFontMetrics metrics(settingsItemStyle(this).font());
        // Wraps at the width paintEvent() draws in. The 10000 is just ample height for measuring,
        // and the lower bound of 1 keeps the rectangle valid in a column of 8 or less.
        return kLabelTop +
               metrics.boundingRect(QRect(0, 0, std::max(1, width - kLabelRight), 10000),
                                    Qt::TextWordWrap, text_)
                   .height();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::TextStyle style = settingsItemStyle(this);
        QPainter painter(this);
        painter.setFont(style.font());
        painter.setPen(QColor::fromRgba(style.color));
        painter.drawText(QRect(0, kLabelTop, width() - kLabelRight, height() - kLabelTop),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
    }

private:
    QString text_;
};

}  // namespace

SideLabeledField::SideLabeledField(const QString& label, QWidget* field,
                                   double labelWidthFraction, QWidget* parent)
    : QWidget(parent), text_(label), fraction_(labelWidthFraction), field_(field) {
    setObjectName(QStringLiteral("side-labeled-field"));
    // SideLabel is private to this source, so the member is a plain QWidget*. The static_casts
    // below rely on label_ being set here and nowhere else.
    label_ = new SideLabel(label, this);
    label_->setObjectName(QStringLiteral("side-labeled-field-label"));
    if (field_ != nullptr) {
        field_->setParent(this);
        field_->setAccessibleName(label);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int SideLabeledField::labelColumnWidthFor(int width, double fraction) {
    return std::clamp(int(std::floor(width * fraction)), 0, kMaxLabelWidth);
}

int SideLabeledField::labelColumnWidth() const { return columnWidthFor(width()); }

int SideLabeledField::columnWidthFor(int width) const {
    const int column = labelColumnWidthFor(width, fraction_);
    // A short label that the fraction would break is given its own width, taken from the
    // field, up to half the row; a longer one wraps and the row grows to show it whole. The
    // form's widest label sets the width of every row's column.
    const int natural = std::max(naturalColumnWidth(), minimumColumn_);
    // In a row of 400 with a fraction of 0.25 the column is 100. A natural width of 90 keeps 100,
    // 150 is granted in full, and 300 stops at 200, where a label that long wraps. The result may
    // exceed kMaxLabelWidth, which limits the fraction's share but not this one.
    if (natural <= column) return column;
    return std::max(column, std::min(natural, width / 2));
}

// Layouts ask this before they rely on heightForWidth().
bool SideLabeledField::hasHeightForWidth() const { return true; }

int SideLabeledField::heightForWidth(int width) const {
    const int field = field_ != nullptr ? std::max(field_->sizeHint().height(),
                                                   field_->minimumHeight())
                                        : 0;
    return std::max(field, static_cast<SideLabel*>(label_)->heightFor(columnWidthFor(width)));
}

QSize SideLabeledField::sizeHint() const {
    const QSize field = field_ != nullptr ? field_->sizeHint() : QSize();
    const int labelWidth = kMaxLabelWidth;
    return {labelWidth + field.width(),
            std::max(field.height(), static_cast<SideLabel*>(label_)->heightFor(labelWidth))};
}

QSize SideLabeledField::minimumSizeHint() const {
    const QSize field = field_ != nullptr ? field_->minimumSizeHint() : QSize();
    return {field.width(), field.height()};
}

int SideLabeledField::naturalColumnWidth() const {
    return static_cast<SideLabel*>(label_)->naturalWidth();
}

void SideLabeledField::setMinimumColumnWidth(int width) {
    if (width == minimumColumn_) return;
    minimumColumn_ = width;
    updateGeometry();
    // updateGeometry() only notifies the parent layout. If the row then keeps its size no
    // resizeEvent() follows, so the column is moved here.
    place();
}

void SideLabeledField::setLabel(const QString& label) {
    if (label == text_) return;
    text_ = label;
    static_cast<SideLabel*>(label_)->setText(label);
    if (field_ != nullptr) field_->setAccessibleName(label);
    updateGeometry();
}

void SideLabeledField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void SideLabeledField::place() {
    const int column = labelColumnWidth();
    label_->setGeometry(0, 0, column, height());
    if (field_ != nullptr) {
        // Top-aligned: the field keeps its own height.
        const int fieldHeight = std::min(height(), std::max(field_->sizeHint().height(),
                                                            field_->minimumHeight()));
        field_->setGeometry(column, 0, width() - column, fieldHeight);
    }
}

}  // namespace reelvane::widgets
