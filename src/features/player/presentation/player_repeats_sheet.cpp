/*
 * Builds the sheet that offers repeat counts and carries the chosen one to the player state. The
 * count in force and the subject are worked out before the sheet opens, so the rows are drawn from
 * that moment's block. A choice travels back through the sheet's future: with an entry index it
 * goes straight to the player, without one it passes a confirmation first. The block is found
 * again by its id when the answer arrives.
 */
#include "features/player/presentation/player_repeats_sheet.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/menu_row_button.h"
#include "core/widgets/routes/option_sheet.h"
#include "features/player/presentation/player_queue_dialogs.h"
#include "features/player/presentation/player_tempo_sheet.h"

namespace reelvane::player {

namespace {

/// The sheet's body: Up and Down move between its choices.
class PlayerRepeatsColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A key that moveMenuRowFocus does not take goes on to the base class, which leaves it to
        // the parents.
        if (!widgets::moveMenuRowFocus(this, event)) QWidget::keyPressEvent(event);
    }
};

}  // namespace

std::optional<int> playerRepeatsInForce(const PlayerQueueBlock& block,
                                        std::optional<int> entryIndex) {
    const auto& entries = block.set().entries();
    // With an index the answer is that entry's own count. An index outside the set gives none, so
    // no row is marked.
    if (entryIndex) {
        if (*entryIndex < 0 || *entryIndex >= static_cast<int>(entries.size())) return std::nullopt;
        return entries[static_cast<std::size_t>(*entryIndex)].repeats();
    }
    if (entries.empty()) return std::nullopt;
    // The first entry is the yardstick: counts 2, 2, 2 answer 2, while 2, 3, 2 stop at the second
    // entry and answer none.
    const int first = entries.front().repeats();
    for (const auto& entry : entries) {
        if (entry.repeats() != first) return std::nullopt;
    }
    return first;
}

QFuture<void> showPlayerRepeatsSheet(QWidget* context, state::AppState& state,
                                     const PlayerQueueBlock& block,
                                     std::optional<int> entryIndex) {
    const std::optional<int> inForce = playerRepeatsInForce(block, entryIndex);
    const QString subject = playerSheetSubject(block, entryIndex);
    // The builder holds copies of the count and the subject, so it needs neither the block nor the
    // state when it runs.
    const std::function<QWidget*(widgets::RouteHandle<int>)> builder =
        [inForce, subject](widgets::RouteHandle<int> handle) {
            auto* body = new PlayerRepeatsColumn;
            body->setObjectName(QStringLiteral("player-repeats-sheet-body"));
            const theme::AppTheme& theme = theme::AppTheme::current();
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(8, 8, 8, 16);
            column->setSpacing(0);
            auto* title = new QLabel(subject, body);
            title->setObjectName(QStringLiteral("player-repeats-subject"));
            title->setWordWrap(true);
            title->setFont(theme.text().titleMedium.font());
            title->setContentsMargins(16, 0, 16, 8);
            // Room for two lines: the 10 extra pixels take in the label's bottom margin of 8.
            title->setMaximumHeight(2 * title->fontMetrics().lineSpacing() + 10);
            column->addWidget(title);
            const l10n::AppLocalizations text = l10n::AppLocalizations::current();
            for (int n = 1; n <= 5; ++n) {
                if (n > 1) {
                    column->addWidget(widgets::menuRowDivider(
                        body, QStringLiteral("player-repeats-divider")));
                }
                auto* choice = new widgets::MenuRowButton(text.performanceRepeats(n), body);
                choice->setObjectName(QStringLiteral("player-repeat-choice-%1").arg(n));
                choice->setRowHeight(kPlayerRepeatChoiceHeight);
                // An empty optional equals no number, so a set with differing counts shows five
                // unmarked rows.
                choice->setChoiceMark(inForce == n);
                QObject::connect(choice, &QAbstractButton::clicked, body,
                                 [handle, n] { handle.pop(n); });
                column->addWidget(choice);
            }
            body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
            return body;
        };
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("player-repeats-sheet");
    // The answer comes long after this call returns. The page and the state are therefore watched
    // through QPointer, and the block, a reference of the caller's, is reduced to its id.
    QPointer<QWidget> page(context);
    QPointer<state::AppState> owner(&state);
    const QString id = block.id();
    // The continuation itself returns a future, and unwrap() flattens the two. The caller's future
    // thus finishes after the player call or the confirmation, not as soon as the sheet closes.
    return widgets::showOptionSheet<int>(context, l10n::tr(u"重复次数"), builder, options)
        .then(context,
              [page, owner, id, entryIndex](const std::optional<int>& choice) -> QFuture<void> {
                  if (!choice || page.isNull() || owner.isNull())
                      return QtFuture::makeReadyFuture();
                  const int count = *choice;
                  if (entryIndex) {
                      return owner->player().setPlayerTuneRepeats(id, *entryIndex, count);
                  }
                  return confirmSetRepeats(page, count).then(
                      page, [page, owner, id, count](bool confirmed) {
                          // The page and the state are checked a second time, since either can go
                          // while the confirmation is open.
                          if (!confirmed || page.isNull() || owner.isNull()) return;
                          owner->player().setPlayerSetRepeats(id, count);
                      });
              })
        .unwrap();
}

}  // namespace reelvane::player
