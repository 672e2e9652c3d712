/*
 * Builds the practice tips as one column of widgets and shows it in an option sheet. The public
 * function fixes the locale and hands the sheet a builder; the sheet gives that builder a route
 * handle, and the button in the finished body closes the sheet through it. The sheet's result is
 * thrown away, so callers learn only that it has closed.
 */
#include "features/home/presentation/practice_introduction_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/widgets/controls/app_icon_view.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/option_sheet.h"
#include "features/home/presentation/first_run_tutorial_text.h"

namespace reelvane::home {
namespace {

constexpr int kIconSize = 24;

// A plain QWidget paints no background of its own, so the line shows only because auto-fill is on
// and the palette's Window colour is the divider's.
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
    // Each key is used twice: to look up the text and to end the label's object name, so
    // u"practiceTip2" also gives "practice-introduction-practiceTip2". Renaming a key renames the
    // widget.
    const std::pair<theme::AppIcon, const char16_t*> tips[] = {
        {theme::AppIcon::swipeVertical, u"practiceTip0"},
        {theme::AppIcon::touch, u"practiceTip1"},
        {theme::AppIcon::repeat, u"practiceTip2"},
        {theme::AppIcon::tempo, u"practiceTip3"},
    };
    // Puts a divider before each tip but the first, so four tips get three dividers and none at
    // the top or bottom.
    bool first = true;
    for (const auto& [icon, key] : tips) {
        if (!first) column->addWidget(divider(body));
        first = false;
        auto* row = new QWidget(body);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 12, 0, 12);
        line->setSpacing(14);
        // Aligned to the top so that the icon stays beside the first line when the text wraps; the
        // text has the stretch and takes the remaining width.
        line->addWidget(new widgets::AppIconView(icon, kIconSize, widgets::IconInk::primary, row), 0,
                        Qt::AlignTop);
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
    // The handle is captured by value because the reference points at the builder's parameter,
    // which is gone by the time of a click. With `body` as context the connection ends when the
    // body is destroyed.
    QObject::connect(close, &QPushButton::clicked, body, [handle] { handle.pop(true); });
    actions->addWidget(close);
    column->addLayout(actions);
    return body;
}

}  // namespace

QFuture<void> showPracticeIntroductionSheet(QWidget* context) {
    // Read once and used for the title and the body alike, so both are in the same language; an
    // open sheet keeps its texts if the language changes.
    const QLocale locale = l10n::AppLocalizations::current().locale();
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("practice-introduction");
    // Holds its own copy of the locale, so it does not depend on this function's locals when the
    // sheet calls it.
    const std::function<QWidget*(widgets::RouteHandle<bool>)> builder =
        [locale](widgets::RouteHandle<bool> handle) { return tipsBody(locale, handle); };
    // The continuation turns the optional bool into void, so the button's `true` and a dismissal
    // without a value look the same to the caller.
    return widgets::showOptionSheet<bool>(context, firstRunTutorialText(locale, u"practiceTitle"),
                                          builder, options)
        .then([](const std::optional<bool>&) {});
}

}  // namespace reelvane::home
