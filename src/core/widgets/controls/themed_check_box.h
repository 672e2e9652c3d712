// A check box without a text of its own, a 24-pixel target whose square is drawn as every check
// box of the program is (`AppStyle::paintCheckBox`).
#pragma once

#include <QCheckBox>
#include <QEvent>
#include <QPainter>

#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"

namespace reelvane::widgets {

class ThemedCheckBox : public QCheckBox {
public:
    static constexpr int kSide = theme::AppStyle::kCheckBoxSide;
    static constexpr int kTarget = 24;

    /// A box without its own text: its title stands beside it (and names it for assistive
    /// technology through the accessible name).
    explicit ThemedCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) {
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override { return {kTarget, kTarget}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& point) const override { return rect().contains(point); }

    void changeEvent(QEvent* event) override {
        QCheckBox::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) update();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF box((width() - kSide) / 2.0, (height() - kSide) / 2.0, kSide, kSide);
        theme::AppStyle::paintCheckBox(&painter, box, checkState(), isEnabled(), hasFocus(),
                                       theme::AppTheme::of(this).scheme());
    }
};

}  // namespace reelvane::widgets
