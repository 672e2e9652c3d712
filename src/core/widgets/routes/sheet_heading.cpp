/*
 * Keeps a sheet's heading clear of the close button over its corner, and paints that button. A
 * marker object hangs on the sheet's content through a dynamic property, and widgets inside find
 * it by walking up their parents. A heading looks up its window and marker when it is shown; from
 * then on a window resize or a change of the marker's flag leads to refresh, which works out the
 * whole layout anew.
 */
#include "core/widgets/routes/sheet_heading.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariant>

namespace reelvane::widgets {
namespace {

const char* const kInsetProperty = "reelvaneSheetCloseInset";

}  // namespace

// Measures the top-level window, not the widget. A square window, such as 800 × 800, counts as
// portrait, and so does a null widget.
bool isLandscape(const QWidget* widget) {
    if (widget == nullptr) return false;
    const QWidget* window = widget->window();
    return window->width() > window->height();
}

double sheetHeightFactor(const QWidget* context, double portraitFactor) {
    return isLandscape(context) ? 1.0 : portraitFactor;
}

SheetCloseInset* SheetCloseInset::attach(QWidget* content) {
    // find may return the marker of an outer sheet, so its parent is compared: nested content gets
    // a marker of its own, which then hides the outer one from the widgets inside.
    if (SheetCloseInset* existing = find(content);
        existing != nullptr && existing->parent() == content) {
        return existing;
    }
    auto* inset = new SheetCloseInset(content);
    content->setProperty(kInsetProperty, QVariant::fromValue<QObject*>(inset));
    return inset;
}

SheetCloseInset* SheetCloseInset::find(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(kInsetProperty);
        if (value.isValid()) return qobject_cast<SheetCloseInset*>(value.value<QObject*>());
    }
    return nullptr;
}

bool SheetCloseInset::of(const QWidget* widget) {
    const SheetCloseInset* inset = find(widget);
    return inset != nullptr && inset->closeButton();
}

void SheetCloseInset::setCloseButton(bool shown) {
    // Headings lay themselves out on each signal, so setting the same value again stays silent.
    if (closeButton_ == shown) return;
    closeButton_ = shown;
    emit changed(shown);
}

SheetCloseButton::SheetCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(extent, extent);
    setToolTip(l10n::tr(u"关闭"));
    setAccessibleName(l10n::tr(u"关闭"));
    setCursor(Qt::PointingHandCursor);
    // The route's Tab cycle takes only widgets with Tab focus, which this policy includes.
    setFocusPolicy(Qt::StrongFocus);
}

void SheetCloseButton::paintEvent(QPaintEvent*) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    QColor onSurface = QColor::fromRgba(theme.scheme().onSurface);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor side = onSurface;
    side.setAlphaF(0.65f);
    // Half the 1.2 pen on each side, so the stroke's outer edge meets the 48 box instead of being
    // cut off.
    const QRectF circle = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    if (isDown() || underMouse()) {
        QColor overlay = onSurface;
        overlay.setAlphaF(isDown() ? 0.12f : 0.08f);
        painter.setBrush(overlay);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    painter.setPen(QPen(side, 1.2));
    painter.drawEllipse(circle);
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(theme.scheme().primary), 2.0));
        painter.setBrush(Qt::NoBrush);
        // The ring is 42.8 across and its 2.0 pen reaches 44.8, just inside the side's inner edge
        // at 45.6.
        painter.drawEllipse(circle.adjusted(2, 2, -2, -2));
    }
    const QRectF icon((width() - iconSize) / 2.0, (height() - iconSize) / 2.0, iconSize, iconSize);
    if (theme::AppIcons::registered()) {
        theme::AppIcons::paint(painter, icon, theme::AppIcon::close, onSurface);
    }
}

// `child` must not be null; the heading becomes its parent and so deletes it.
SheetHeading::SheetHeading(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    child_->setParent(this);
    layout_->addWidget(child_);
}

void SheetHeading::setBottomGap(int gap) {
    bottomGap_ = gap;
    refresh();
}

void SheetHeading::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* window = this->window();
    // The heading may have been moved to another window since it was last shown, so the filter
    // moves along.
    if (watchedWindow_ != window) {
        if (watchedWindow_ != nullptr) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window;
        window->installEventFilter(this);
    }
    SheetCloseInset* inset = SheetCloseInset::find(this);
    // Connecting again to the same marker at each show would run refresh several times per change.
    if (watchedInset_ != inset) {
        if (watchedInset_ != nullptr) disconnect(watchedInset_, nullptr, this, nullptr);
        watchedInset_ = inset;
        if (inset != nullptr)
            connect(inset, &SheetCloseInset::changed, this, &SheetHeading::refresh);
    }
    refresh();
}

bool SheetHeading::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) refresh();
    return QWidget::eventFilter(watched, event);
}

void SheetHeading::refresh() {
    const bool landscape = isLandscape(this);
    const int right = landscape && SheetCloseInset::of(this) ? closeReserve : 0;
    layout_->setContentsMargins(0, 0, right, bottomGap_);
    // Centred vertically, still across the whole row: a row whose end holds buttons (a title
    // close button, the set's actions) keeps them at its end rather than beside the title.
    layout_->setAlignment(child_, landscape ? Qt::AlignVCenter : Qt::Alignment());
    // The gap is part of the heading's own height, so it is added to keep the row at 48: a gap of
    // 8 gives 56 in landscape. In portrait the minimum is lifted.
    setMinimumHeight(landscape ? landscapeMinHeight + bottomGap_ : 0);
}

SettingsHeading::SettingsHeading(QWidget* child, QWidget* parent) : SheetHeading(child, parent) {
    // The refresh this runs may come before the heading is in its sheet; showEvent repeats it
    // there.
    setBottomGap(8);
}

}  // namespace reelvane::widgets
