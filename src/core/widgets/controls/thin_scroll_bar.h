// The thin scroll bar of lists and sheets: its thumb alone, without the platform's arrows or
// track.
#pragma once

#include <QColor>
#include <QEvent>
#include <QObject>
#include <QScrollBar>
#include <QString>

#include "core/theme/app_theme.h"

namespace reelvane::widgets {

/// The bar drawn as its thumb alone (round ends, the on-surface-variant colour at 55 %),
/// without arrows or track; nothing while the whole content fits.
inline void styleThinScrollBar(QScrollBar* bar) {
    QColor thumb = QColor::fromRgba(theme::AppTheme::of(bar).scheme().onSurfaceVariant);
    thumb.setAlphaF(bar->maximum() > bar->minimum() ? 0.55f : 0.0f);
    const QString sheet =
        QStringLiteral("QScrollBar:vertical { background: transparent; margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 2px; "
                       "min-height: 28px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical "
                       "{ height: 0px; border: none; background: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical "
                       "{ background: none; }")
            .arg(thumb.name(QColor::HexArgb));
    // Setting a sheet announces a change of palette: only a new sheet is set, so this ends.
    if (bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
}

namespace detail {

/// Restyles its bar when the theme changes.
class ThinScrollBarKeeper : public QObject {
public:
    explicit ThinScrollBarKeeper(QScrollBar* bar) : QObject(bar) {
        setObjectName(QStringLiteral("thin-scroll-bar-keeper"));
        bar->installEventFilter(this);
        QObject::connect(bar, &QScrollBar::rangeChanged, this, [bar] { styleThinScrollBar(bar); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            styleThinScrollBar(static_cast<QScrollBar*>(watched));
        }
        return false;
    }
};

}  // namespace detail

/// Gives `bar` the thin style, `width` pixels wide, and keeps it while its range and the theme
/// change. Calling it again for the same bar only sets the width.
inline void useThinScrollBar(QScrollBar* bar, int width) {
    bar->setFixedWidth(width);
    styleThinScrollBar(bar);
    if (bar->findChild<QObject*>(QStringLiteral("thin-scroll-bar-keeper"),
                                 Qt::FindDirectChildrenOnly) == nullptr) {
        new detail::ThinScrollBarKeeper(bar);
    }
}

}  // namespace reelvane::widgets
