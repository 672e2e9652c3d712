/*
 * Builds the sheet that offers music to add to the player, and the row widget it is made of.
 * `showAddToPlayerSheet` copies the saved sets and lists and the favourites count, then hands a
 * builder to the adaptive sheet; the builder stacks two favourites rows, a divider and one row per
 * set and per list. A click or menu choice goes through the shared `choose` helper, which reaches
 * the app state by a guarded pointer. `AddSourceRow` paints itself, and its height and its
 * painting rely on the same text measurements, so the two must change together.
 */
#include "features/player/presentation/add_to_player_sheet.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/theme/app_style.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/routes/adaptive_sheet.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/set_name.h"

namespace reelvane::player {

namespace {

// Shared by `textRect`, `resizeEvent` and `paintEvent`, so that the text, the icon and the menu
// button keep clear of each other.
constexpr int kLeft = 16;
constexpr int kIconBox = 40;
constexpr int kMenuWidth = 48;
constexpr int kPadding = 10;

QFont titleFont(const QWidget* widget) {
    return theme::AppTheme::of(widget).text().bodyLarge.font();
}
QFont subtitleFont(const QWidget* widget) {
    return theme::AppTheme::of(widget).text().bodySmall.font();
}

// Lays the text out only to count its lines, stopping at `maxLines`. Returns at least 1, so an
// empty title still takes up one line's height.
int wrappedLines(const QString& text, const QFont& font, double width, int maxLines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

void paintSourceIcon(QPainter& painter, const QRectF& box, AddSourceRow::Icon icon,
                     const QColor& color) {
    if (!theme::AppIcons::registered()) return;
    const QRectF r(box.center().x() - 11, box.center().y() - 11, 22, 22);
    using theme::AppIcon;
    const AppIcon shown = icon == AddSourceRow::Icon::heart     ? AppIcon::heart
                          : icon == AddSourceRow::Icon::shuffle ? AppIcon::shuffle
                          : icon == AddSourceRow::Icon::set     ? AppIcon::sets
                                                                : AppIcon::playList;
    theme::AppIcons::paint(painter, r, shown, color);
}

}  // namespace

AddSourceRow::AddSourceRow(Icon icon, const QString& title, const QString& subtitle,
                           QWidget* parent)
    : QAbstractButton(parent), icon_(icon), subtitle_(subtitle) {
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Makes the layout ask `heightForWidth`, so a row grows when a narrow sheet wraps its title
    // onto a second line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AddSourceRow::addMenu(const QString& identifier,
                           std::function<void(bool playNow)> onChosen) {
    widgets::PopupMenuOptions options;
    options.tooltip = l10n::tr(u"更多");
    auto* menu = new widgets::AppPopupMenuButton<bool>(
        [identifier] {
            widgets::MenuEntry<bool> append;
            append.value = false;
            append.text = l10n::tr(u"加入队尾");
            append.objectName = identifier + QStringLiteral("-append");
            widgets::MenuEntry<bool> playNow;
            playNow.value = true;
            playNow.text = l10n::tr(u"立即播放");
            playNow.objectName = identifier + QStringLiteral("-play-now");
            return std::vector<widgets::MenuEntry<bool>>{append, playNow};
        },
        std::move(onChosen), options, this);
    menu->setObjectName(identifier + QStringLiteral("-menu"));
    menu_ = menu;
    menu_->setFocusPolicy(Qt::TabFocus);
    // The row may already have its size, in which case no resize event would follow to place the
    // new button. The null event makes the handler skip the base class and only set the menu's
    // geometry, so `menu_` must be assigned first.
    resizeEvent(nullptr);
}

// Gives only the left edge and width of the text; the height stays 0 and painting works out its
// own vertical position. At width 360 the text runs from 68 to 344, or to 308 once a menu takes
// its 48 pixels and a margin of 4.
QRectF AddSourceRow::textRect(int width) const {
    const double left = kLeft + kIconBox + 12;
    const double right = width - (menu_ != nullptr ? kMenuWidth + 4 : kLeft);
    return QRectF(left, kPadding, std::max(1.0, right - left), 0);
}

// Counts at most two title lines and one subtitle line, as `paintEvent` draws them. With line
// heights of 20 and 16, a two-line title with a subtitle needs 56 + 20 = 76 pixels; a one-line
// title comes to 36 + 20 = 56, the minimum.
int AddSourceRow::heightForWidth(int width) const {
    const QRectF text = textRect(width);
    const QFont title = titleFont(this);
    const QFont subtitle = subtitleFont(this);
    const double height =
        wrappedLines(this->text(), title, text.width(), 2) * QFontMetricsF(title).height() +
        (subtitle_.isEmpty() ? 0.0 : QFontMetricsF(subtitle).height());
    return std::max(56, static_cast<int>(std::ceil(height)) + 2 * kPadding);
}

QSize AddSourceRow::sizeHint() const { return {360, heightForWidth(360)}; }

void AddSourceRow::resizeEvent(QResizeEvent* event) {
    if (event != nullptr) QAbstractButton::resizeEvent(event);
    if (menu_ != nullptr) menu_->setGeometry(width() - kMenuWidth - 4, 0, kMenuWidth, height());
}

void AddSourceRow::keyPressEvent(QKeyEvent* event) {
    // Return and Enter click the row at once, without waiting for the key to be released.
    // Accepting the event keeps the key from travelling on to the parent widgets.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled()) click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AddSourceRow::paintEvent(QPaintEvent*) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const auto& scheme = theme.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double alpha = isEnabled() ? 1.0 : 0.38;
    // A press wins over hovering, hence the stronger tint of 0.10 against 0.06; a disabled row
    // shows neither.
    if (isEnabled() && (isDown() || underMouse())) {
        QColor hover = QColor::fromRgba(scheme.onSurface);
        hover.setAlphaF(isDown() ? 0.10 : 0.06);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(path, hover);
    }
    if (hasFocus()) theme::AppStyle::paintFocusRing(painter, QRectF(rect()), 12, this);
    QColor iconColor = QColor::fromRgba(scheme.primary);
    iconColor.setAlphaF(alpha);
    paintSourceIcon(painter, QRectF(kLeft, 0, kIconBox, height()), icon_, iconColor);
    const QRectF area = textRect(width());
    const QFont title = titleFont(this);
    const QFont subtitle = subtitleFont(this);
    const int titleLines = wrappedLines(text(), title, area.width(), 2);
    const double titleHeight = titleLines * QFontMetricsF(title).height();
    const double total = titleHeight + (subtitle_.isEmpty() ? 0 : QFontMetricsF(subtitle).height());
    // Centres title and subtitle as one block: a row 76 pixels high with 56 pixels of text starts
    // at 10, and a row held at the 56-pixel minimum with a single 20-pixel title starts at 18.
    double y = (height() - total) / 2.0;
    QColor textColor = QColor::fromRgba(scheme.onSurface);
    textColor.setAlphaF(alpha);
    painter.setFont(title);
    painter.setPen(textColor);
    QTextLayout layout(text(), title);
    QTextOption option;
    // Must match the wrap mode in `wrappedLines`; otherwise the lines drawn could differ from the
    // count behind the row's height.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF metrics(title);
    for (int line = 0; line < 2; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) break;
        textLine.setLineWidth(area.width());
        QString shown = text().mid(textLine.textStart(), textLine.textLength());
        // When text remains after the second line, the ellipsis has to come from eliding
        // everything from that line's start: the wrapped part alone already fits and would be
        // drawn without one.
        if (line == 1 && textLine.textStart() + textLine.textLength() < text().size())
            shown = metrics.elidedText(text().mid(textLine.textStart()), Qt::ElideRight,
                                       area.width());
        // The point passed to `drawText` lies on the baseline, so the ascent is added to the
        // line's top. Trimming drops the space left at a wrap.
        painter.drawText(QPointF(area.left(), y + metrics.ascent()), shown.trimmed());
        y += metrics.height();
    }
    layout.endLayout();
    if (!subtitle_.isEmpty()) {
        QColor quiet = QColor::fromRgba(scheme.onSurfaceVariant);
        quiet.setAlphaF(alpha);
        painter.setFont(subtitle);
        painter.setPen(quiet);
        // The subtitle is never wrapped, in keeping with the single line `heightForWidth` reserves
        // for it.
        painter.drawText(QPointF(area.left(), y + QFontMetricsF(subtitle).ascent()),
                         QFontMetricsF(subtitle).elidedText(subtitle_, Qt::ElideRight,
                                                            area.width()));
    }
}

QFuture<void> showAddToPlayerSheet(QWidget* context, state::AppState& state) {
    // Read once, when the sheet opens.
    const int favourites = static_cast<int>(state.favorites().favoriteTunes()->size());
    // Copies, so the rows stay as they were at opening even if the saved collections change
    // meanwhile.
    const std::vector<set_builder::SavedTradSet> sets = state.collections().savedSets;
    const std::vector<set_builder::SavedTradList> lists = state.collections().savedLists;
    // Turns null if the app state is destroyed while the sheet is open; a choice then only closes
    // the sheet.
    QPointer<state::AppState> owner(&state);

    const std::function<QWidget*(widgets::RouteHandle<int>)> builder =
        [favourites, sets, lists, owner](widgets::RouteHandle<int> handle) -> QWidget* {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("add-to-player-sheet"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("add-to-player-list"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(12, 0, 12, 16);
        column->setSpacing(0);
        const theme::AppTheme& theme = theme::AppTheme::current();
        auto* title = new QLabel(l10n::tr(u"添加到播放器"), body);
        title->setObjectName(QStringLiteral("add-to-player-title"));
        theme::TextStyle titleStyle = theme.text().titleLarge;
        titleStyle.weight = 700;
        title->setFont(titleStyle.font());
        title->setContentsMargins(kLeft, 4, kLeft, 12);
        column->addWidget(title);

        const l10n::AppLocalizations loc = l10n::AppLocalizations::current();
        // Each choice closes the sheet first, then hands the addition to the state.
        auto choose = [handle, owner](std::function<void(state::AppState&)> add) {
            handle.dismiss();
            if (!owner.isNull()) add(*owner);
        };
        auto* all = new AddSourceRow(AddSourceRow::Icon::heart, l10n::tr(u"全部加入我的曲子"),
                                     loc.tuneCount(favourites), body);
        all->setObjectName(QStringLiteral("add-favorites-to-player"));
        all->setEnabled(favourites > 0);
        QObject::connect(all, &QAbstractButton::clicked, all, [choose] {
            choose([](state::AppState& s) { s.player().addFavoritesToPlayer(); });
        });
        column->addWidget(all);
        auto* shuffled = new AddSourceRow(AddSourceRow::Icon::shuffle,
                                          l10n::tr(u"随机加入我的曲子"), QString(), body);
        shuffled->setObjectName(QStringLiteral("add-shuffled-favorites-to-player"));
        shuffled->setEnabled(favourites > 0);
        QObject::connect(shuffled, &QAbstractButton::clicked, shuffled, [choose] {
            choose([](state::AppState& s) { s.player().addFavoritesToPlayer(true); });
        });
        column->addWidget(shuffled);
        auto* divider = new QFrame(body);
        divider->setObjectName(QStringLiteral("add-to-player-divider"));
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(17);
        column->addWidget(divider);

        for (const set_builder::SavedTradSet& saved : sets) {
            std::vector<QString> titles;
            for (const auto& entry : saved.set().entries()) titles.push_back(l10n::AppLocalizations::current().tuneTitle(entry.tune()));
            // Copied for the handlers, which run after this loop has ended. They pass only the id,
            // so the player is not handed the snapshot taken at opening.
            const QString id = saved.id();
            auto* row = new AddSourceRow(
                AddSourceRow::Icon::set,
                set_builder::SetName::resolve(saved.set().storedName(), titles),
                loc.tuneCount(static_cast<int>(saved.set().entries().size())), body);
            row->setObjectName(QStringLiteral("add-set-to-player-") + id);
            QObject::connect(row, &QAbstractButton::clicked, row, [choose, id] {
                choose([id](state::AppState& s) { s.player().addSavedSetToPlayer(id); });
            });
            // Unlike a plain click, which leaves `playNow` out of the call, the menu states it
            // either way.
            row->addMenu(QStringLiteral("add-set-to-player-") + id, [choose, id](bool playNow) {
                choose([id, playNow](state::AppState& s) {
                    s.player().addSavedSetToPlayer(id, {.playNow = playNow});
                });
            });
            column->addWidget(row);
        }
        for (const set_builder::SavedTradList& list : lists) {
            const QString id = list.id();
            auto* row = new AddSourceRow(AddSourceRow::Icon::list, list.name(),
                                         loc.setCount(static_cast<int>(list.setIds().size())),
                                         body);
            row->setObjectName(QStringLiteral("add-list-to-player-") + id);
            QObject::connect(row, &QAbstractButton::clicked, row, [choose, id] {
                choose([id](state::AppState& s) { s.player().addSavedListToPlayer(id); });
            });
            row->addMenu(QStringLiteral("add-list-to-player-") + id, [choose, id](bool playNow) {
                choose([id, playNow](state::AppState& s) {
                    s.player().addSavedListToPlayer(id, playNow);
                });
            });
            column->addWidget(row);
        }
        // Takes up spare height when the rows don't fill the sheet, which keeps them together at
        // the top.
        column->addStretch(1);
        // Called once the layout is in place, as `QScrollArea` expects of its widget; the scroll
        // area also takes ownership of the body.
        scroll->setWidget(body);
        return scroll;
    };
    widgets::AdaptiveSheetOptions options;
    // Landscape gets the whole height, portrait 0.72 of it: 576 of 800 pixels.
    options.heightFractionRule = [](bool landscape) { return landscape ? 1.0 : 0.72; };
    options.useSafeArea = true;
    // The sheet's optional result is dropped, since a choice acts through `choose`; the returned
    // future only signals completion.
    return widgets::showAdaptiveBottomSheet<int>(context, builder, options)
        .then([](const std::optional<int>&) {});
}

}  // namespace reelvane::player
