/*
 * Finds an icon's colour in the theme and shows the icon either in a widget that paints it or on a
 * button as a QIcon. The widget looks its colour up at each paint, so a repaint is enough after a
 * theme change. A button holds a finished icon, so setThemedIcon records icon and ink as dynamic
 * properties, and an event filter owned by the button builds the QIcon again from them. Neither
 * shows an icon while AppIcons is not registered.
 */
#include "core/widgets/controls/app_icon_view.h"

#include "core/theme/app_theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>

namespace reelvane::widgets {
namespace {

// Both properties hold enum values as ints. A button without a valid icon property is taken as
// having no themed icon.
const char* const kIconProperty = "reelvaneThemedIcon";
const char* const kInkProperty = "reelvaneThemedIconInk";

QRgb inkRgb(const theme::ColorScheme& scheme, IconInk ink) {
    switch (ink) {
        case IconInk::onSurfaceVariant: return scheme.onSurfaceVariant;
        case IconInk::onSurface: return scheme.onSurface;
        case IconInk::primary: return scheme.primary;
        case IconInk::onPrimary: return scheme.onPrimary;
        case IconInk::error: return scheme.error;
    }
    // Reached when the value is none of the enumerators, which the cast from a stored int in
    // applyThemedIcon does not rule out.
    return scheme.onSurface;
}

void applyThemedIcon(QAbstractButton* button) {
    const QVariant icon = button->property(kIconProperty);
    if (!icon.isValid()) return;
    if (!theme::AppIcons::registered()) {
        // The properties stay in place, so a later theme event can still give the button its icon.
        button->setIcon(QIcon());
        return;
    }
    const theme::AppTheme& theme = theme::AppTheme::of(button);
    const auto ink = static_cast<IconInk>(button->property(kInkProperty).toInt());
    button->setIcon(theme::AppIcons::icon(static_cast<theme::AppIcon>(icon.toInt()),
                                          iconColor(theme, ink, true),
                                          iconColor(theme, ink, false)));
}

/// Gives its button the icon again when the theme changes.
class ThemedIconKeeper : public QObject {
public:
    // The button is the parent, so the keeper goes when the button does. Its object name is how
    // setThemedIcon finds it again.
    explicit ThemedIconKeeper(QAbstractButton* button) : QObject(button) {
        setObjectName(QStringLiteral("themed-icon-keeper"));
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            // The cast holds because the constructor installs this filter on its button alone.
            applyThemedIcon(static_cast<QAbstractButton*>(watched));
        }
        // The event is not consumed, so the button still handles the change itself.
        return false;
    }
};

}  // namespace

QColor iconColor(const theme::AppTheme& theme, IconInk ink, bool enabled) {
    const theme::ColorScheme& scheme = theme.scheme();
    // The ink plays no part when disabled: every icon fades to the same colour.
    if (!enabled) {
        QColor faded = QColor::fromRgba(scheme.onSurface);
        faded.setAlphaF(0.38f);
        return faded;
    }
    return QColor::fromRgba(inkRgb(scheme, ink));
}

AppIconView::AppIconView(theme::AppIcon icon, int size, IconInk ink, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), ink_(ink) {
    // Mouse events go to the widget beneath, so a row stays clickable where its icon lies.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("icon-") + theme::AppIcons::name(icon));
}

void AppIconView::setIcon(theme::AppIcon icon) {
    if (icon_ == icon) return;
    icon_ = icon;
    update();
}

void AppIconView::setInk(IconInk ink) {
    if (ink_ == ink) return;
    ink_ = ink;
    update();
}

void AppIconView::paintEvent(QPaintEvent*) {
    if (!theme::AppIcons::registered()) return;
    QPainter painter(this);
    // An icon of 20 in a cell 28 wide starts at x = 4.
    const QRectF square((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
    theme::AppIcons::paint(painter, square, icon_,
                           iconColor(theme::AppTheme::of(this), ink_, isEnabled()));
}

void AppIconView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The enabled state matters as well, since paintEvent picks the colour by it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) update();
}

AppIconView* rowIcon(theme::AppIcon icon) {
    // Created without a parent, so the caller has to put it into a layout or otherwise own it.
    auto* view = new AppIconView(icon, 20);
    view->setFixedWidth(28);
    view->setObjectName(QStringLiteral("row-icon-") + theme::AppIcons::name(icon));
    return view;
}

AppIconView* rowChevron() {
    auto* view = new AppIconView(theme::AppIcon::chevronRight, 18);
    view->setFixedWidth(24);
    view->setObjectName(QStringLiteral("row-chevron"));
    return view;
}

void setThemedIcon(QAbstractButton* button, theme::AppIcon icon, IconInk ink, int size) {
    // Stored before applyThemedIcon runs, as it reads both values back from the button.
    button->setProperty(kIconProperty, static_cast<int>(icon));
    button->setProperty(kInkProperty, static_cast<int>(ink));
    button->setIconSize(QSize(size, size));
    // One keeper per button is enough, since it reads the current properties; a second would build
    // the icon twice for each event.
    if (button->findChild<QObject*>(QStringLiteral("themed-icon-keeper"),
                                    Qt::FindDirectChildrenOnly) == nullptr) {
        new ThemedIconKeeper(button);
    }
    applyThemedIcon(button);
}

std::optional<theme::AppIcon> themedIcon(const QAbstractButton* button) {
    const QVariant icon = button->property(kIconProperty);
    if (!icon.isValid()) return std::nullopt;
    return static_cast<theme::AppIcon>(icon.toInt());
}

}  // namespace reelvane::widgets
