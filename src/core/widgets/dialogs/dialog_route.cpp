/*
 * Lays a card over a painted scrim and keeps it centred by hand, since no layout of the route
 * holds it. `placeCard` is the one place that sets the card's geometry; it runs again when the
 * window, the actions, the width limits or the card's own layout change. Buttons run the callbacks
 * they were given, Return is routed in `keyPressEvent`, and an allowed scrim press finishes
 * without a value. On leaving, `exiting` fades the scrim and reports back when the fade ends. The
 * free functions at the end prepare content and buttons for such dialogs.
 */
#include "core/widgets/dialogs/dialog_route.h"

#include "core/theme/app_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace reelvane::widgets {
namespace {

constexpr double kScrimOpacity = 0.54;
constexpr int kMinWidth = 280;
constexpr int kWindowMargin = 40;
constexpr int kExitMs = 150;

}  // namespace

DialogRoute::DialogRoute(const QString& title, QWidget* content, QWidget* parent) : Route(parent) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    card_ = new DialogCard(this);
    card_->setObjectName(QStringLiteral("dialog-card"));
    // The filter catches the card's layout requests, which would otherwise reach no layout able to
    // resize the card.
    card_->installEventFilter(this);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);

    // Titles and bodies often carry a name from a file or a site: shown as text.
    title_ = new QLabel(card_);
    title_->setTextFormat(Qt::PlainText);
    title_->setText(title);
    title_->setObjectName(QStringLiteral("dialog-title"));
    title_->setWordWrap(true);
    theme::TextStyle titleStyle = theme.dialog().titleStyle.withSize(17);
    titleStyle.weight = 700;
    title_->setFont(titleStyle.font());
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme().onSurface));
    title_->setPalette(palette);
    column->addWidget(title_);

    if (content != nullptr) {
        content->setParent(card_);
        column->addWidget(content);
    }
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    actions_->addStretch(1);
    column->addLayout(actions_);
    connect(this, &Route::barrierPressed, this, [this] {
        // Presses that arrive while the route is not active are dropped, so a dialog already on
        // its way out is not finished again.
        if (barrierDismissible_ && isActive()) finish();
    });
}

QPushButton* DialogRoute::addAction(const QString& text, theme::ButtonVariant variant,
                                    std::function<void()> pressed) {
    auto* button = new QPushButton(text, card_);
    theme::AppStyle::setButtonVariant(button, variant);
    // An auto-default button would answer Return by itself; that choice belongs to
    // `keyPressEvent`.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [pressed = std::move(pressed)] { pressed(); });
    actions_->addWidget(button);
    // A later filled button replaces an earlier one as the target of Return.
    if (variant == theme::ButtonVariant::filled) filled_ = button;
    placeCard();
    return button;
}

void DialogRoute::setMaxCardWidth(int width) {
    // Held at 280 or more, so that the lower bound of the clamp in `placeCard` cannot exceed the
    // upper one.
    maxCardWidth_ = std::max(kMinWidth, width);
    placeCard();
}

void DialogRoute::setPreferredCardWidth(int width) {
    preferredCardWidth_ = std::max(0, width);
    placeCard();
}

void DialogRoute::placeCard() {
    // A window 800 wide leaves 720, and a card preferring 400 gets 400, starting at x = 200. A
    // window 300 wide leaves 220, which then becomes both bounds, so the card goes below its usual
    // minimum rather than into the margins.
    const int available = std::max(1, width() - 2 * kWindowMargin);
    QLayout* layout = card_->layout();
    // Buttons that do not fit side by side stand one above the other, the confirming one on
    // top, each with its whole label. The card asks for the width the buttons need side by
    // side, not for its present (perhaps stacked) size, so a window that grows lays them back
    // in a row.
    int needed = 0;
    int shown = 0;
    for (int i = 0; i < actions_->count(); ++i) {
        const QWidget* button = actions_->itemAt(i)->widget();
        // The leading stretch is an item without a widget, and hidden buttons take no room.
        if (button == nullptr || button->isHidden()) continue;
        needed += button->sizeHint().width();
        ++shown;
    }
    // Two buttons of 90 with the gap of 8 need 188; the side margins of 24 raise the card's wish
    // to 236. The `max` keeps a dialog without buttons from counting a negative gap.
    needed += std::max(0, shown - 1) * actions_->spacing();
    const QMargins margins = layout->contentsMargins();
    const int preferred = std::max({card_->sizeHint().width(),
                                    needed + margins.left() + margins.right(),
                                    preferredCardWidth_});
    const int cardWidth =
        std::clamp(preferred, std::min(kMinWidth, available), std::min(maxCardWidth_, available));
    // A card 220 wide has 172 inside its margins, too little for 188, so those buttons stack;
    // `BottomToTop` puts the last one added uppermost.
    const QBoxLayout::Direction direction =
        needed > cardWidth - margins.left() - margins.right() ? QBoxLayout::BottomToTop
                                                              : QBoxLayout::LeftToRight;
    // The direction must be settled before the height is measured, because stacked buttons make
    // the card taller.
    if (actions_->direction() != direction) actions_->setDirection(direction);
    // Wrapping labels need more height on a narrower card, so the height is asked for at the width
    // just chosen.
    const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(cardWidth)
                                                   : layout->totalSizeHint().height();
    const int cardHeight = std::min(wanted, std::max(1, height() - 2 * kWindowMargin));
    card_->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth,
                       cardHeight);
}

// The card is placed before focus moves. `initialFocus_` is a QPointer, so a widget deleted in the
// meantime is simply skipped.
void DialogRoute::entered() {
    placeCard();
    if (initialFocus_ != nullptr) initialFocus_->setFocus(Qt::OtherFocusReason);
}

void DialogRoute::exiting(std::function<void()> done) {
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(kExitMs);
    // The card does not fade: it disappears once the falling value reaches 0.5, when the scrim's
    // opacity is 0.27, and the scrim alone fades on to nothing.
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scrim_ = value.toDouble();
        card_->setVisible(scrim_ > 0.5);
        update();
    });
    connect(fade, &QVariantAnimation::finished, this, [done = std::move(done)] { done(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void DialogRoute::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad carries `KeypadModifier`, so it counts as plain too; Return with
    // Ctrl or Shift goes to the base class.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        event->accept();
        // The event is already accepted here, so Return on an inactive route is swallowed instead
        // of travelling on to a parent.
        if (!isActive()) return;
        // Return presses the button that has the focus, so it never confirms while the focus
        // ring sits on Cancel; anywhere else in the card it runs the filled action.
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // A focused check box is checkable and so falls through to the filled action. A disabled
        // focused button ends the matter without running anything.
        if (focused != nullptr && !focused->isCheckable() && card_->isAncestorOf(focused)) {
            if (focused->isEnabled()) focused->click();
            return;
        }
        if (filled_ != nullptr && filled_->isEnabled()) filled_->click();
        return;
    }
    Route::keyPressEvent(event);
}

void DialogRoute::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(kScrimOpacity * scrim_)));
}

void DialogRoute::resizeEvent(QResizeEvent* event) {
    Route::resizeEvent(event);
    placeCard();
}

bool DialogRoute::eventFilter(QObject* watched, QEvent* event) {
    // Content that changes its size hint, such as a longer text, posts this request to the card;
    // the event is still passed on.
    if (watched == card_ && event->type() == QEvent::LayoutRequest) placeCard();
    return Route::eventFilter(watched, event);
}

void DialogCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme::AppTheme::of(this).dialog().background));
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
}

void setDestructiveAction(QPushButton* action, QWidget* context) {
    const theme::ColorScheme& scheme = theme::AppTheme::of(context).scheme();
    theme::AppStyle::setButtonBackground(action, QColor::fromRgba(scheme.error));
    theme::AppStyle::setButtonForeground(action, QColor::fromRgba(scheme.onError));
}

QLabel* dialogBodyText(const QString& text, const QString& objectName, QWidget* context) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // The label has no parent yet, so the theme has to come from `context`.
    label->setFont(theme::AppTheme::of(context).text().bodyMedium.font());
    return label;
}

QScrollArea* scrollableDialogContent(QWidget* content) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which lets its text wrap, as there is no sideways
    // scrolling.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    // This has to follow `setWidget`, which turns the content's background filling on.
    content->setAutoFillBackground(false);
    return area;
}

}  // namespace reelvane::widgets
