#include "features/player/presentation/player_repeats_sheet.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/option_sheet.h"
#include "features/player/presentation/player_queue_dialogs.h"
#include "features/player/presentation/player_tempo_sheet.h"

namespace reelvane::player {

PlayerRepeatChoice::PlayerRepeatChoice(int count, bool checkedMark, QWidget* parent)
    : QAbstractButton(parent), count_(count), marked_(checkedMark) {
    setObjectName(QStringLiteral("player-repeat-choice-%1").arg(count));
    setText(l10n::AppLocalizations::current().performanceRepeats(count));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PlayerRepeatChoice::sizeHint() const { return {240, kHeight}; }

void PlayerRepeatChoice::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PlayerRepeatChoice::paintEvent(QPaintEvent*) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const auto& scheme = theme.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (isDown() || hasFocus() || underMouse()) {
        QColor hover = QColor::fromRgba(scheme.onSurface);
        hover.setAlphaF(hasFocus() ? 0.10 : 0.06);
        painter.fillRect(rect(), hover);
    }
    theme::TextStyle style = theme.text().bodyLarge;
    painter.setFont(style.font());
    painter.setPen(QColor::fromRgba(marked_ ? scheme.primary : scheme.onSurface));
    const QRect textRect = rect().adjusted(16, 0, -56, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (marked_) {
        QPen pen(QColor::fromRgba(scheme.primary));
        pen.setWidthF(2.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const QPointF c(width() - 28.0, height() / 2.0);
        painter.drawPolyline(QList<QPointF>{c + QPointF(-7, 0), c + QPointF(-2, 5),
                                            c + QPointF(8, -6)});
    }
}

std::optional<int> playerRepeatsInForce(const PlayerQueueBlock& block,
                                        std::optional<int> entryIndex) {
    const auto& entries = block.set().entries();
    if (entryIndex) {
        if (*entryIndex < 0 || *entryIndex >= static_cast<int>(entries.size())) return std::nullopt;
        return entries[static_cast<std::size_t>(*entryIndex)].repeats();
    }
    if (entries.empty()) return std::nullopt;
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
    const std::function<QWidget*(widgets::RouteHandle<int>)> builder =
        [inForce, subject](widgets::RouteHandle<int> handle) {
            auto* body = new QWidget;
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
            title->setMaximumHeight(2 * title->fontMetrics().lineSpacing() + 10);
            column->addWidget(title);
            for (int n = 1; n <= 5; ++n) {
                if (n > 1) {
                    auto* line = new QFrame(body);
                    line->setFrameShape(QFrame::HLine);
                    line->setFixedHeight(1);
                    column->addWidget(line);
                }
                auto* choice = new PlayerRepeatChoice(n, inForce == n, body);
                QObject::connect(choice, &QAbstractButton::clicked, body,
                                 [handle, n] { handle.pop(n); });
                column->addWidget(choice);
            }
            body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
            return body;
        };
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("player-repeats-sheet");
    QPointer<QWidget> page(context);
    QPointer<state::AppState> owner(&state);
    const QString id = block.id();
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
                          if (!confirmed || page.isNull() || owner.isNull()) return;
                          owner->player().setPlayerSetRepeats(id, count);
                      });
              })
        .unwrap();
}

}  // namespace reelvane::player
