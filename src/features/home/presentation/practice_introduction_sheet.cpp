#include "features/home/presentation/practice_introduction_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/option_sheet.h"
#include "features/home/presentation/first_run_tutorial_text.h"

namespace reelvane::home {
namespace {

enum class TipIcon { verticalSwipe, touch, repeat, speedometer };

constexpr int kIconSize = 24;

/// The tip's icon, drawn in the primary colour.
class TipIconView : public QWidget {
public:
    TipIconView(TipIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setFixedSize(kIconSize, kIconSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = QColor::fromRgba(theme::AppTheme::of(this).scheme().primary);
        QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        switch (icon_) {
            case TipIcon::verticalSwipe:
                painter.drawLine(QPointF(12, 4), QPointF(12, 20));
                painter.drawPolyline(QPolygonF({{8, 8}, {12, 4}, {16, 8}}));
                painter.drawPolyline(QPolygonF({{8, 16}, {12, 20}, {16, 16}}));
                break;
            case TipIcon::touch: {
                painter.drawEllipse(QPointF(12, 7), 4, 4);
                QPainterPath finger;
                finger.moveTo(10, 9);
                finger.lineTo(10, 18);
                finger.quadTo(10, 21, 13, 21);
                finger.lineTo(16, 21);
                finger.quadTo(19, 21, 19, 18);
                finger.lineTo(19, 14);
                finger.quadTo(19, 12, 14, 12);
                finger.lineTo(14, 9);
                painter.drawPath(finger);
                break;
            }
            case TipIcon::repeat:
                painter.drawPolyline(QPolygonF({{4, 12}, {4, 8}, {18, 8}}));
                painter.drawPolyline(QPolygonF({{15, 5}, {18, 8}, {15, 11}}));
                painter.drawPolyline(QPolygonF({{20, 12}, {20, 16}, {6, 16}}));
                painter.drawPolyline(QPolygonF({{9, 13}, {6, 16}, {9, 19}}));
                break;
            case TipIcon::speedometer: {
                painter.drawArc(QRectF(3, 5, 18, 18), 0, 180 * 16);
                painter.drawLine(QPointF(3, 14), QPointF(21, 14));
                painter.drawLine(QPointF(12, 14), QPointF(17, 8.5));
                painter.setBrush(colour);
                painter.drawEllipse(QPointF(12, 14), 1.5, 1.5);
                break;
            }
        }
    }

private:
    TipIcon icon_;
};

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window,
                     QColor::fromRgba(theme::AppTheme::of(parent).divider().color));
    line->setPalette(palette);
    return line;
}

QWidget* tipsBody(const QLocale& locale, const widgets::RouteHandle<bool>& handle) {
    const theme::AppTheme& look = theme::AppTheme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("practice-introduction-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    const std::pair<TipIcon, const char16_t*> tips[] = {
        {TipIcon::verticalSwipe, u"practiceTip0"},
        {TipIcon::touch, u"practiceTip1"},
        {TipIcon::repeat, u"practiceTip2"},
        {TipIcon::speedometer, u"practiceTip3"},
    };
    bool first = true;
    for (const auto& [icon, key] : tips) {
        if (!first) column->addWidget(divider(body));
        first = false;
        auto* row = new QWidget(body);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 12, 0, 12);
        line->setSpacing(14);
        line->addWidget(new TipIconView(icon, row), 0, Qt::AlignTop);
        auto* text = new QLabel(firstRunTutorialText(locale, key), row);
        text->setObjectName(QStringLiteral("practice-introduction-") + QString::fromUtf16(key));
        text->setWordWrap(true);
        text->setFont(look.text().bodyLarge.withSize(16).font());
        line->addWidget(text, 1);
        column->addWidget(row);
    }
    column->addSpacing(12);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(firstRunTutorialText(locale, u"understood"), body);
    close->setObjectName(QStringLiteral("practice-introduction-close"));
    theme::AppStyle::setButtonVariant(close, theme::ButtonVariant::filled);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, body, [handle] { handle.pop(true); });
    actions->addWidget(close);
    column->addLayout(actions);
    return body;
}

}  // namespace

QFuture<void> showPracticeIntroductionSheet(QWidget* context) {
    const QLocale locale = l10n::AppLocalizations::current().locale();
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("practice-introduction");
    const std::function<QWidget*(widgets::RouteHandle<bool>)> builder =
        [locale](widgets::RouteHandle<bool> handle) { return tipsBody(locale, handle); };
    return widgets::showOptionSheet<bool>(context, firstRunTutorialText(locale, u"practiceTitle"),
                                          builder, options)
        .then([](const std::optional<bool>&) {});
}

}  // namespace reelvane::home
