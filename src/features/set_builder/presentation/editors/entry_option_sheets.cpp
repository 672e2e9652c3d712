/*
 * Offers two choice sheets, one for a repeat count and one for a numbered-notation basis, and
 * delivers the pick through a future. Each show function hands showOptionSheet a builder that
 * pairs values with labels and calls the shared choiceColumn template to make the rows. A click
 * pops the route handle with the row's value. The builders capture their settings by value, so
 * they don't depend on the caller's arguments staying alive.
 */
#include "features/set_builder/presentation/editors/entry_option_sheets.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "core/l10n/app_localizations.h"
#include "core/widgets/menus/menu_row_button.h"
#include "core/widgets/routes/option_sheet.h"

namespace reelvane::set_builder {

const QStringList& numberedBasisChoices() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order here is the order of the rows, and C# and Db are separate entries because
    // the check mark compares spelling, not pitch.
    static const QStringList choices = {
        QStringLiteral("auto"), QStringLiteral("C"),  QStringLiteral("C#"), QStringLiteral("Db"),
        QStringLiteral("D"),    QStringLiteral("Eb"), QStringLiteral("E"),  QStringLiteral("F"),
        QStringLiteral("F#"),   QStringLiteral("Gb"), QStringLiteral("G"),  QStringLiteral("Ab"),
        QStringLiteral("A"),    QStringLiteral("Bb"), QStringLiteral("B"),  QStringLiteral("Cb")};
    return choices;
}

namespace {

/// The column of an entry sheet's choices: Up and Down move between them.
class EntryChoiceColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A key that moveMenuRowFocus doesn't take goes on to QWidget, whose default handling ignores
    // it so that a parent can act on it.
    void keyPressEvent(QKeyEvent* event) override {
        if (!widgets::moveMenuRowFocus(this, event)) QWidget::keyPressEvent(event);
    }
};

/// A column of choices separated by dividers; a choice closes the sheet with its value.
template <class T>
QWidget* choiceColumn(const QString& key, const std::vector<std::pair<T, QString>>& choices,
                      const std::function<bool(const T&)>& marked, const QString& choiceKey,
                      const std::function<QString(const T&)>& keyOf,
                      widgets::RouteHandle<T> handle) {
    auto* body = new EntryChoiceColumn;
    body->setObjectName(key + QStringLiteral("-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(8, 4, 8, 16);
    column->setSpacing(0);
    QWidget* focus = nullptr;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) {
            column->addWidget(widgets::menuRowDivider(body, key + QStringLiteral("-divider")));
        }
        // Copied because the click handler outlives `choices`, which is gone once the builder has
        // returned.
        const T value = choices[i].first;
        auto* choice = new widgets::MenuRowButton(choices[i].second, body);
        choice->setRowHeight(kEntryChoiceHeight);
        choice->setChoiceMark(marked(value));
        choice->setObjectName(choiceKey + keyOf(value));
        QObject::connect(choice, &QAbstractButton::clicked, body,
                         [handle, value] { handle.pop(value); });
        column->addWidget(choice);
        // Focus starts on the first row and moves to a marked one: with the mark on 3 of 1 to 5,
        // row 1 is taken first and row 3 replaces it. With no mark the first row keeps it.
        if (focus == nullptr || choice->marked()) focus = choice;
    }
    if (focus != nullptr) body->setFocusProxy(focus);
    body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return body;
}

}  // namespace

QFuture<std::optional<int>> showEntryRepeatsSheet(QWidget* context, int repeats) {
    // Keeps one row marked for counts out of range: 0 marks 1 and 9 marks 5.
    const int inForce = std::clamp(repeats, 1, 5);
    const std::function<QWidget*(widgets::RouteHandle<int>)> builder =
        [inForce](widgets::RouteHandle<int> handle) {
            std::vector<std::pair<int, QString>> choices;
            const l10n::AppLocalizations text = l10n::AppLocalizations::current();
            for (int n = 1; n <= 5; ++n) choices.emplace_back(n, text.repeats(n));
            return choiceColumn<int>(
                QStringLiteral("set-entry-repeats-sheet"), choices,
                [inForce](const int& n) { return n == inForce; },
                QStringLiteral("set-entry-repeat-choice-"),
                [](const int& n) { return QString::number(n); }, handle);
        };
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("set-entry-repeats-sheet");
    options.showLandscapeClose = false;
    return widgets::showOptionSheet<int>(context, l10n::tr(u"重复次数"), builder, options);
}

QFuture<std::optional<QString>> showNumberedBasisSheet(QWidget* context, const QString& basis) {
    const std::function<QWidget*(widgets::RouteHandle<QString>)> builder =
        [basis](widgets::RouteHandle<QString> handle) {
            std::vector<std::pair<QString, QString>> choices;
            for (const QString& value : numberedBasisChoices()) {
                // The label turns Eb into "1=Eb", while the value the sheet returns stays the bare
                // "Eb".
                choices.emplace_back(value, value == u"auto" ? l10n::tr(u"自动判断")
                                                             : QStringLiteral("1=") + value);
            }
            // A basis outside the list marks no row, and focus then falls on "auto".
            return choiceColumn<QString>(
                QStringLiteral("set-entry-numbered-basis-sheet"), choices,
                [basis](const QString& value) { return value == basis; },
                QStringLiteral("set-entry-basis-"), [](const QString& value) { return value; },
                handle);
        };
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("set-entry-numbered-basis-sheet");
    options.showScrollbar = true;
    return widgets::showOptionSheet<QString>(context, l10n::tr(u"简谱定调"), builder, options);
}

}  // namespace reelvane::set_builder
