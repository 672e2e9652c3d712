/*
 * Paints and lays out one tab as a checkable button whose checked state is the selection: the
 * setter writes it, while the bar's rectangle and the painting read it. The label is a child
 * widget that the tab positions itself, on each resize and whenever the label asks for a new
 * layout.
 */
#include "core/widgets/landscape_navigation_tab.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"

namespace reelvane::widgets {

LandscapeNavigationTab::LandscapeNavigationTab(QWidget* parent) : QAbstractButton(parent) {
    // QAbstractButton ignores setChecked() on a button that is not checkable, so the selection
    // depends on this.
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LandscapeNavigationTab::setSelected(bool selected) {
    if (selected == isChecked()) return;
    setChecked(selected);
    update();
}

void LandscapeNavigationTab::setLabel(QWidget* label) {
    if (label_ == label) return;
    // The old label is deleted at once. The QPointer makes this harmless when that label was
    // already destroyed elsewhere.
    delete label_.data();
    label_ = label;
    if (label_ == nullptr) return;
    label_->setParent(this);
    // Presses and hovering over the label go to the tab beneath, so the whole cell reacts.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->show();
    placeLabel();
    updateGeometry();
}

QRect LandscapeNavigationTab::barRect() const {
    if (!isChecked()) return {};
    // In a tab of 100 × 60 the bar starts at x 98 and y 19.
    return QRect(width() - barWidth, (height() - barHeight) / 2, barWidth, barHeight);
}

QSize LandscapeNavigationTab::sizeHint() const {
    const QSize label = label_ ? label_->sizeHint() : QSize();
    return {label.width() + labelInset, std::max(label.height(), barHeight)};
}

QSize LandscapeNavigationTab::minimumSizeHint() const { return {0, 0}; }

void LandscapeNavigationTab::placeLabel() {
    if (!label_) return;
    const QSize hint = label_->sizeHint();
    // A tab 100 wide leaves the label at most 88. A label that wants 50 gets it and starts at 100
    // - 12 - 50 = 38.
    const int w = std::min(hint.width(), std::max(0, width() - labelInset));
    const int h = std::min(hint.height(), height());
    label_->setGeometry(width() - labelInset - w, (height() - h) / 2, w, h);
}

void LandscapeNavigationTab::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeLabel();
}

bool LandscapeNavigationTab::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Clicks on the press itself; returning true keeps the key from the base class.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            click();
            return true;
        }
    }
    switch (event->type()) {
    // Qt posts this to the parent when a visible child's size hint changes.
    case QEvent::LayoutRequest: placeLabel(); break;
    case QEvent::PaletteChange:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave: update(); break;
    default: break;
    }
    return QAbstractButton::event(event);
}

void LandscapeNavigationTab::paintEvent(QPaintEvent*) {
    const theme::AppTheme& look = theme::AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tap response: a faint wash of the label colour over the whole tab.
    const int wash = isDown() ? 0x1F : underMouse() ? 0x0F : 0;
    if (hasFocus()) theme::AppStyle::paintFocusRing(painter, QRectF(rect()), cornerRadius, this);
    if (wash != 0) {
        QColor tint = QColor::fromRgba(look.scheme().onSurface);
        tint.setAlpha(wash);
        QPainterPath area;
        area.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(area, tint);
    }
    if (isChecked()) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(barRect()), barRadius, barRadius);
        painter.fillPath(bar, QColor::fromRgba(look.scheme().primary));
    }
}

}  // namespace reelvane::widgets
