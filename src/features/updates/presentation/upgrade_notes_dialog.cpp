/*
 * Builds the release notes dialog as a tree of Qt widgets and pushes it as a route. The content is
 * one column: the range line, then either a single fallback sentence or the note lines, turned
 * into labels by small helpers. Control runs from the stack lookup through the content and its
 * scroll area to the route, and the push's future becomes the caller's. Colours and fonts are read
 * from the theme while the widgets are built.
 */
#include "features/updates/presentation/upgrade_notes_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/content_scroll_area.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/updates/domain/release_notes.h"

namespace reelvane::updates {

namespace {

/// Between the notes and the scroll bar beside them.
constexpr int kBarGap = 8;

// Text flagged as localized is looked up in the current localizations; other text is shown as it
// stands.
QString shown(const QString& text, bool localized) {
    return localized ? l10n::AppLocalizations::current().text(text) : text;
}

QLabel* textLabel(const QString& text, const theme::TextStyle& style, const QString& name) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    // Without this Qt guesses the format, and a note that looks like markup would be rendered
    // instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(style.color));
    label->setPalette(palette);
    return label;
}

// `context` supplies the theme and nothing else; the rule has no parent until a layout takes it.
QFrame* divider(QWidget* context) {
    auto* rule = new QFrame;
    rule->setObjectName(QStringLiteral("upgrade-notes-divider"));
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme::AppTheme::of(context).dividerColor()));
    rule->setPalette(palette);
    return rule;
}

QWidget* notesContent(QWidget* context, const AppRelease& from, const AppRelease& to) {
    const theme::AppTheme& appTheme = theme::AppTheme::of(context);
    const theme::TextStyle body = appTheme.text().bodyMedium.withColor(appTheme.scheme().onSurface);
    theme::TextStyle bold = body;
    bold.weight = 700;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("upgrade-notes-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, kBarGap, 0);
    column->setSpacing(8);
    column->addWidget(textLabel(from.label() + QStringLiteral(" → ") + to.label(), body,
                                QStringLiteral("upgrade-notes-range")));

    const std::vector<NoteLine> lines = notesBetween(from, to);
    // With no lines the loop below does nothing, so this sentence is then the whole body under the
    // range line.
    if (lines.empty()) {
        column->addWidget(textLabel(l10n::tr(u"应用已升级到新版本。"), body,
                                    QStringLiteral("upgrade-notes-empty")));
    }
    for (const NoteLine& line : lines) {
        // One line can yield a divider, a heading and a message: the label opens a section and the
        // same line's message follows it.
        if (!line.label.isEmpty()) {
            column->addSpacing(4);
            column->addWidget(divider(context));
            column->addSpacing(4);
            column->addWidget(textLabel(shown(line.label, line.localized), bold,
                                        QStringLiteral("upgrade-notes-heading")));
        }
        QLabel* message = textLabel(shown(line.message, line.localized), body,
                                    QStringLiteral("upgrade-notes-message"));
        if (!line.number) {
            column->addWidget(message);
            continue;
        }
        // The row has no parent yet; its labels become children of the content when `addLayout`
        // hands the row to the column.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        QLabel* number = textLabel(QString::number(*line.number) + QLatin1Char('.'), body,
                                   QStringLiteral("upgrade-notes-number"));
        // Right alignment without wrapping makes "9." and "12." end at the same edge.
        number->setWordWrap(false);
        number->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Room for a two-digit number, so the messages of one section line up.
        number->setMinimumWidth(QFontMetrics(number->font()).horizontalAdvance(QStringLiteral("00.")));
        row->addWidget(number, 0, Qt::AlignTop);
        // Stretch 1 against 0 gives the message the width the number leaves, and top alignment
        // keeps the number beside the first line of a wrapped message.
        row->addWidget(message, 1, Qt::AlignTop);
        column->addLayout(row);
    }
    // Takes up spare height, so short notes stay packed at the top.
    column->addStretch(1);
    return content;
}

}  // namespace

QFuture<void> showUpgradeNotes(QWidget* context, const AppRelease& from, const AppRelease& to) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    // Checked before any widget is made, so the throw leaves no unowned widget behind.
    if (stack == nullptr) throw StateError("No route stack encloses the release notes");
    auto* area = new widgets::ContentScrollArea(notesContent(context, from, to));
    area->setObjectName(QStringLiteral("upgrade-notes-scroll"));
    auto* route = new widgets::DialogRoute(l10n::tr(u"本次更新"), area);
    route->setObjectName(QStringLiteral("upgrade-notes"));
    route->addAction(l10n::tr(u"确定"), theme::ButtonVariant::filled, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("upgrade-notes-ok"));
    // The route's result carries nothing the caller needs, so it is dropped and only the moment of
    // closing is passed on.
    return stack->push(route).then([](const QVariant&) {});
}

}  // namespace reelvane::updates
