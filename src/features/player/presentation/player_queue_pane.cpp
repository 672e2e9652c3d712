/*
 * Builds and runs the player page's queue section: a header with a summary line and a menu, and a
 * framed list that shows either the rows or a text for the empty queue. Every change signalled by
 * the application state leads to refresh(), which updates the model first and then the header, the
 * expansion and the scroll position from it. User actions come in through the view's hooks and go
 * to the player. The list scrolls to the active block once for each new position, and only while
 * the page is shown.
 */
#include "features/player/presentation/player_queue_pane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/app_icon_view.h"
#include "core/widgets/after_next_frame.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "features/library/domain/tune.h"
#include "features/player/presentation/add_to_player_sheet.h"
#include "features/player/presentation/player_item_menu.h"
#include "features/player/presentation/player_queue_dialogs.h"
#include "features/player/presentation/player_queue_model.h"
#include "features/player/presentation/player_queue_texts.h"
#include "features/player/presentation/player_queue_view.h"

namespace reelvane::player {

namespace {

constexpr int kHeaderHeight = 38;

enum QueueMenuItem { addTunes = 1, editQueue, clearQueue };

/// The summary line: one line in the small body style, cut with an ellipsis.
class QueueSummaryLine : public QWidget {
public:
    explicit QueueSummaryLine(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("player-queue-summary"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // An unchanged text returns early, so the frequent refreshes cause no needless repaint. The
    // text is also published as a property and as the accessible name, because the widget paints
    // it itself and has no label to carry it.
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        setProperty("text", text);
        setAccessibleName(text);
        update();
    }
    QSize sizeHint() const override {
        return {120, QFontMetrics(theme::AppTheme::of(this).text().bodySmall.font()).height()};
    }
    // The minimum width of 0 lets the layout squeeze the line below its preferred 120 pixels; the
    // painting then shortens the text.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        QPainter painter(this);
        const QFont font = theme.text().bodySmall.font();
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(theme.scheme().onSurfaceVariant));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
};

/// The queue's frame: radius 10, an outline in the outline-variant colour at 80 %, filled with
/// the lowest surface container (the surface without one).
class QueueFrame : public QWidget {
public:
    explicit QueueFrame(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("player-queue-list"));
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& scheme = theme::AppTheme::of(this).scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QColor outline = QColor::fromRgba(scheme.outlineVariant);
        outline.setAlphaF(outline.alphaF() * 0.8);
        // A colour value of 0 means the scheme defines no such container colour.
        const QRgb fill =
            scheme.surfaceContainerLowest != 0 ? scheme.surfaceContainerLowest : scheme.surface;
        QPainterPath path;
        // Half a pixel of inset puts the 1 pixel outline on pixel centres, so it stays sharp and
        // inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(path, QColor::fromRgba(fill));
        painter.setPen(QPen(outline, 1.0));
        painter.drawPath(path);
    }
};

}  // namespace

PlayerQueuePane::PlayerQueuePane(state::AppState& state,
                                 std::function<void(const library::Tune& tune)> onLocateTune,
                                 QWidget* parent)
    : QObject(parent),
      state_(state),
      onLocateTune_(std::move(onLocateTune)),
      header_(new QWidget(parent)),
      list_(new QueueFrame(parent)) {
    // Header and list are built before the first refresh(), which uses the buttons, the model and
    // the view without null checks.
    header_->setObjectName(QStringLiteral("player-queue-header"));
    buildHeader();
    buildList();
    connect(&state_, &state::AppState::changed, this, [this] { refresh(); });
    header_->installEventFilter(this);
    refresh();
}

bool PlayerQueuePane::eventFilter(QObject* watched, QEvent* event) {
    // The texts are set in code, so a language change has to run refresh() again; the header
    // serves as the widget that receives the event.
    if (watched == header_ && event->type() == QEvent::LanguageChange) refresh();
    return QObject::eventFilter(watched, event);
}

PlayerQueuePane::~PlayerQueuePane() = default;

QWidget* PlayerQueuePane::header() const { return header_; }

QWidget* PlayerQueuePane::list() const { return list_; }

void PlayerQueuePane::buildHeader() {
    header_->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(4);
    auto* summary = new QueueSummaryLine(header_);
    summary_ = summary;
    row->addWidget(summary, 1);

    finish_ = new QPushButton(header_);
    finish_->setObjectName(QStringLiteral("finish-queue-editing"));
    theme::AppStyle::setButtonVariant(finish_, theme::ButtonVariant::text);
    finish_->setMinimumSize(72, kHeaderHeight);
    finish_->setFocusPolicy(Qt::StrongFocus);
    // The menu starts editing and this button ends it; refresh() shows only one of the two at a
    // time.
    connect(finish_, &QPushButton::clicked, this, [this] { setEditing(false); });
    row->addWidget(finish_);

    widgets::PopupMenuOptions options;
    options.tooltip = l10n::tr(u"更多");
    options.padding = QMargins(7, 7, 7, 7);
    auto* more = new widgets::AppPopupMenuButton<int>(
        [this] {
            // Read whenever the entries are requested, so they follow the queue of that moment:
            // with no blocks, only adding tunes is enabled.
            const bool hasBlocks = !state_.player().playerQueue->empty();
            auto entry = [](QueueMenuItem value, const QString& text, bool enabled,
                            const QString& name) {
                widgets::MenuEntry<int> item;
                item.value = value;
                item.text = text;
                item.enabled = enabled;
                item.height = 48;
                item.objectName = name;
                return item;
            };
            return std::vector<widgets::MenuEntry<int>>{
                entry(addTunes, l10n::tr(u"添加曲目"), true, QStringLiteral("player-add-tunes")),
                entry(editQueue, l10n::tr(u"编辑队列"), hasBlocks,
                      QStringLiteral("player-edit-queue")),
                entry(clearQueue, l10n::tr(u"清空队列"), hasBlocks,
                      QStringLiteral("player-clear-queue"))};
        },
        [this](int value) {
            switch (value) {
                case addTunes:
                    showAddToPlayerSheet(header_, state_);
                    break;
                case editQueue:
                    setEditing(true);
                    break;
                case clearQueue:
                    confirmClearPlayerQueue(header_, state_);
                    break;
                default:
                    break;
            }
        },
        options, header_);
    more->setObjectName(QStringLiteral("player-more-menu"));
    more->setFixedSize(kHeaderHeight, kHeaderHeight);
    more_ = more;
    row->addWidget(more);
}

void PlayerQueuePane::buildList() {
    stack_ = new QStackedLayout(list_);
    // The margins keep the rows off the outline that the frame paints at its edge.
    stack_->setContentsMargins(1, 4, 1, 4);
    empty_ = new QLabel(list_);
    empty_->setObjectName(QStringLiteral("player-queue-empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    stack_->addWidget(empty_);
    view_ = new PlayerQueueView(nullptr, list_);
    view_->setObjectName(QStringLiteral("player-queue-view"));
    // The status callback asks the playback anew on each call, so the model sees the status of the
    // moment it refreshes.
    model_ = new PlayerQueueModel(
        state_.player(), [this] { return state_.playback().status(); }, this);
    view_->setQueueModel(model_);
    stack_->addWidget(view_);
    // Rows keep their expansion across a reset: the wanted state is applied again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { syncExpanded(); });

    PlayerQueueView::Hooks hooks;
    hooks.onActivate = [this](const QModelIndex& index) { activate(index); };
    hooks.menuItems = [this](const QModelIndex& index) -> std::vector<widgets::MenuEntry<int>> {
        const PlayerQueueBlock* block = model_->blockAt(index);
        if (block == nullptr) return {};
        // The entry tells the menu what it is about: a tune row passes its own index, a block that
        // is no set passes 0 for its only tune, and the header row of a set passes none.
        std::optional<int> entry;
        if (index.parent().isValid()) {
            entry = index.row();
        } else if (!block->isSet()) {
            entry = 0;
        }
        // The menu object is kept until the next menu is opened, because the choice arrives in a
        // separate hook and must reach the same object that made the entries.
        openMenu_ = std::make_shared<PlayerItemMenu>(state_, *block, entry);
        view_->menuButton()->setObjectName(openMenu_->identifier());
        return openMenu_->entries();
    };
    hooks.onMenuChosen = [this](const QModelIndex&, int value) {
        // The local copy keeps the menu alive during choose(), even if openMenu_ is replaced
        // meanwhile.
        const std::shared_ptr<PlayerItemMenu> menu = openMenu_;
        if (menu) menu->choose(value, list_, onLocateTune_);
    };
    hooks.onMove = [this](int from, int to) {
        // A move reported outside edit mode is ignored.
        if (editing_) state_.player().movePlayerBlock(from, to);
    };
    hooks.onDragging = [this](bool dragging) { model_->setDragging(dragging); };
    view_->setHooks(std::move(hooks));
}

// The view is switched before refresh(), which then exchanges the header's buttons. Setting the
// same mode again does nothing.
void PlayerQueuePane::setEditing(bool editing) {
    if (editing_ == editing) return;
    editing_ = editing;
    view_->setEditing(editing);
    refresh();
}

void PlayerQueuePane::refresh() {
    const PlayerState& player = state_.player();
    const l10n::AppLocalizations loc = l10n::AppLocalizations::current();
    // The locale is set first; if it differs, the model resets while still holding its previous
    // list, and the reset handler works on that same list.
    model_->setLocalizations(loc);
    model_->refresh();
    // Taken after the model's refresh, so the summary and the choice of page rest on the list the
    // rows are now built from.
    const auto& queue = *model_->queue();
    static_cast<QueueSummaryLine*>(summary_)->setText(
        queueSummary(queue, player.playerBlockIndex, player.playerTuneIndex, loc));
    const QColor error = QColor::fromRgba(theme::AppTheme::of(header_).scheme().error);
    finish_->setText(l10n::tr(u"完成编辑"));
    theme::AppStyle::setButtonForeground(finish_, error);
    // The icon is attached once; later refreshes find it and leave it in place.
    if (!widgets::themedIcon(finish_)) widgets::setThemedIcon(finish_, theme::AppIcon::check, widgets::IconInk::error, 19);
    finish_->setVisible(editing_);
    more_->setVisible(!editing_);
    empty_->setText(l10n::tr(u"播放队列为空"));
    stack_->setCurrentWidget(queue.empty() ? static_cast<QWidget*>(empty_) : view_);
    // Needed even without a model reset, since a mere change of position can open or close a set.
    // It comes before the scrolling, which depends on where the rows end up.
    syncExpanded();
    keepActiveBlockAtTop();
}

// Applies the wanted expansion to every set: open when the user opened it or when it is the
// current block of an active player. If set 2 is playing and was not opened by hand, it closes
// once block 3 becomes current. Wishes are kept by block id, so they survive moves and resets.
void PlayerQueuePane::syncExpanded() {
    const PlayerState& player = state_.player();
    const auto& queue = *model_->queue();
    const int current = player.playerBlockIndex;
    for (int i = 0; i < static_cast<int>(queue.size()); ++i) {
        const PlayerQueueBlock& block = queue[static_cast<std::size_t>(i)];
        if (!block.isSet()) continue;
        const bool wanted = expandedBlockIds_.count(block.id()) > 0 ||
                            (i == current && player.playerActive);
        const QModelIndex index = model_->blockIndex(i);
        // Only rows whose state differs are touched, so repeated calls leave the view alone.
        if (view_->isExpanded(index) != wanted) view_->setExpanded(index, wanted);
    }
}

// Flips the user's wish for a set and lets syncExpanded() carry it out. The set being played stays
// open whatever the wish says; the wish shows its effect when playback moves on.
void PlayerQueuePane::toggleExpanded(int block) {
    const auto& queue = *model_->queue();
    if (block < 0 || block >= static_cast<int>(queue.size())) return;
    const PlayerQueueBlock& target = queue[static_cast<std::size_t>(block)];
    const QString id = target.id();
    const bool expand = expandedBlockIds_.count(id) == 0;
    if (expand) {
        expandedBlockIds_.insert(id);
    } else {
        expandedBlockIds_.erase(id);
    }
    syncExpanded();
    if (!expand || target.set().entries().empty()) return;
    // Waits a frame so that the view can lay out the opened rows before one is scrolled to. Only
    // the id is carried over, because the queue may have changed by then.
    widgets::afterNextFrame(this, [this, id] {
        const auto& now = *model_->queue();
        for (int i = 0; i < static_cast<int>(now.size()); ++i) {
            if (now[static_cast<std::size_t>(i)].id() != id) continue;
            const QModelIndex row = model_->blockIndex(i);
            const int tunes = model_->rowCount(row);
            // The set may have been closed or emptied in the meantime. With 4 tunes, index 3 is
            // brought into view.
            if (tunes > 0 && view_->isExpanded(row))
                view_->animateIntoView(model_->index(tunes - 1, 0, row));
            return;
        }
    });
}

// Schedules a scroll to the active block when the position is new. The state reports many changes
// that leave the position as it is, and without the remembered token each of them would pull the
// list away from where the user has scrolled.
void PlayerQueuePane::keepActiveBlockAtTop() {
    const PlayerState& player = state_.player();
    const auto& queue = *model_->queue();
    if (!player.playerActive || queue.empty()) {
        // Forgetting the token makes the next start scroll again, even at the same block and tune.
        pinnedToken_.reset();
        return;
    }
    if (!pageShown_) return;  // revealed when the page is shown again
    // The index is limited to the queue, so 5 in a queue of 3 blocks becomes 2. The check for an
    // empty queue above is required, as the upper bound would otherwise be -1.
    const int current = std::clamp(player.playerBlockIndex, 0, static_cast<int>(queue.size()) - 1);
    const QString id = queue[static_cast<std::size_t>(current)].id();
    // Block "a" at tune 2 gives "a:2"; a step to tune 3 gives "a:3" and causes another scroll.
    const QString token = id + u':' + QString::number(player.playerTuneIndex);
    if (pinnedToken_ == token) return;
    pinnedToken_ = token;
    // Each request gets a higher number, so when 4 and 5 are both waiting, only 5 still scrolls.
    const int generation = ++revealGeneration_;
    widgets::afterNextFrame(this, [this, id, generation] { revealBlockAtTop(id, generation); });
}

void PlayerQueuePane::revealBlockAtTop(const QString& id, int generation) {
    if (generation != revealGeneration_ || !pageShown_) return;
    const auto& queue = *model_->queue();
    for (int i = 0; i < static_cast<int>(queue.size()); ++i) {
        // Looks the block up again by id, since its index may have changed during the frame; a
        // block that has gone causes no scroll.
        if (queue[static_cast<std::size_t>(i)].id() != id) continue;
        const QRect rect = view_->visualRect(model_->blockIndex(i));
        if (!rect.isValid()) return;
        // The row's top is relative to the visible area, so the current scroll value is added: at
        // 300 with the row at 120 the target is 420, and with the row at -50 it is 250.
        view_->animateScrollTo(view_->verticalScrollBar()->value() + rect.top());
        return;
    }
}

// Scrolls to the active block even if its position was already pinned, which brings back a list
// the user has scrolled away.
void PlayerQueuePane::pinCurrentBlock() {
    if (!pageShown_) return;
    pinnedToken_.reset();
    keepActiveBlockAtTop();
}

void PlayerQueuePane::clearPinnedToken() { pinnedToken_.reset(); }

void PlayerQueuePane::setPageShown(bool shown) {
    if (pageShown_ == shown) return;
    pageShown_ = shown;
    // While the page is hidden no scrolling is scheduled, so showing it runs refresh() to catch up
    // with the position.
    if (shown) refresh();
}

void PlayerQueuePane::setLandscape(bool landscape) { landscape_ = landscape; }

void PlayerQueuePane::playAndPin(int block, std::optional<int> startTuneIndex) {
    // The pane may be gone by the time the player answers. Pinning waits for that answer so that
    // it works with the position after the start, not the one before.
    QPointer<PlayerQueuePane> self(this);
    state_.player()
        .playPlayerBlock(block, {.startProgress = 0.0, .startTuneIndex = startTuneIndex})
        .then(this, [self] {
            if (!self.isNull()) self->pinCurrentBlock();
        });
}

// A tune row plays its block from that tune, whether or not the queue is being edited. The row of
// a set only opens or closes it, and the row of any other block plays it outside edit mode.
void PlayerQueuePane::activate(const QModelIndex& index) {
    const PlayerQueueBlock* block = model_->blockAt(index);
    if (block == nullptr) return;
    const int blockRow = index.parent().isValid() ? index.parent().row() : index.row();
    if (index.parent().isValid()) {
        playAndPin(blockRow, index.row());
        return;
    }
    if (block->isSet()) {
        toggleExpanded(blockRow);
        return;
    }
    if (!editing_) playAndPin(blockRow, std::nullopt);
}

}  // namespace reelvane::player
