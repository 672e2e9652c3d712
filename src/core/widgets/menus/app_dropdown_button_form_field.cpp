/*
 * Frames a dropdown as a form field: a column of label, dropdown and error line. The outline is no
 * widget of its own; `paintEvent` draws it on the frame, behind the dropdown, around the rectangle
 * that `boxRect` derives from the dropdown's geometry. The setters keep the stored decoration and
 * the two labels in step, and the event filter repaints the outline when the dropdown gains or
 * loses focus.
 */
#include "core/widgets/menus/app_dropdown_button_form_field.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace reelvane::widgets {

DropdownFieldFrame::DropdownFieldFrame(DropdownButtonBase* dropdown, FieldDecoration decoration,
                                       QWidget* parent)
    : QWidget(parent), dropdown_(dropdown) {
    setFocusPolicy(Qt::NoFocus);
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    auto* layout = new QVBoxLayout(this);
    const int padding = theme.input().padding;
    layout->setSpacing(4);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("dropdown-field-label"));
    label_->setFont(theme.text().bodySmall.font());
    layout->addWidget(label_);
    auto* box = new QVBoxLayout;
    // `boxRect` adds these same margins back, so the two must change together. With a padding of
    // 12, a dropdown at x 12 and 200 wide gets a box from x 0 that is 218 wide.
    box->setContentsMargins(padding, 2, padding / 2, 2);
    dropdown_->setParent(this);
    box->addWidget(dropdown_);
    layout->addLayout(box);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("dropdown-field-error"));
    error_->setFont(theme.text().bodySmall.font());
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme().error));
    error_->setPalette(palette);
    layout->addWidget(error_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The focus events go to the dropdown, not to the frame; without the filter the outline would
    // keep its old look.
    dropdown_->installEventFilter(this);
    setDecoration(std::move(decoration));
}

void DropdownFieldFrame::setDecoration(FieldDecoration decoration) {
    decoration_ = std::move(decoration);
    label_->setText(decoration_.label);
    // A hidden label takes no room in the layout, so an empty one leaves no gap.
    label_->setVisible(!decoration_.label.isEmpty());
    setErrorText(decoration_.error);
}

void DropdownFieldFrame::setErrorText(const QString& error) {
    decoration_.error = error;
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    update();
}

QRect DropdownFieldFrame::boxRect() const {
    return dropdown_->geometry().adjusted(-theme::AppTheme::of(this).input().padding, -2,
                                          theme::AppTheme::of(this).input().padding / 2, 2);
}

void DropdownFieldFrame::paintEvent(QPaintEvent*) {
    const theme::InputTheme& input = theme::AppTheme::of(this).input();
    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = dropdown_->hasFocus();
    QRgb side = focused ? input.focusedBorder : input.border;
    // An error overrides the focus colour, while the width still follows the focus.
    if (!decoration_.error.isEmpty()) side = scheme.error;
    const double width = focused ? input.focusedBorderWidth : input.borderWidth;
    painter.setBrush(QColor::fromRgba(input.fill));
    painter.setPen(QPen(QColor::fromRgba(side), width));
    // The pen is centred on its path, so a 2 px side is inset by 1 to stay inside the box.
    const double half = width / 2;
    painter.drawRoundedRect(QRectF(boxRect()).adjusted(half, half, -half, -half), input.radius,
                            input.radius);
}

bool DropdownFieldFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dropdown_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace reelvane::widgets
