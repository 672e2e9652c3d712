/*
 * Shows the tune being played, with its record, transport, mode buttons and progress, and sends
 * the user's choices back to the player state. The constructor builds the widgets once for
 * portrait or landscape; refresh() then copies the current state into them, and has to run again
 * after a change for it to be seen. Geometry takes a separate path: a resize of the deck reaches
 * placeDeck() through the event filter, and the record size found there is kept for later
 * refreshes. The title measures and wraps its own text, so that the column can ask for its height
 * at a given width.
 */
#include "features/player/presentation/now_playing_card.h"

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "features/player/presentation/circle_mode_button.h"
#include "features/player/presentation/player_album_record.h"
#include "features/player/presentation/player_loading_progress.h"
#include "features/player/presentation/player_progress_slider.h"
#include "features/player/presentation/player_record_layout.h"
#include "features/player/presentation/vinyl_record.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace reelvane::player {
namespace {

using RepeatButton = widgets::AppPopupMenuButton<PlayerRepeatMode>;

// The deck's height less both margins, 244 − 2 × 6, leaves 232 px for its contents; the portrait
// record is 1.2 times that, 278.4.
constexpr int kDeckHeight = 244;
constexpr int kDeckMargin = 6;
constexpr double kPortraitRecord = 232.0 * 1.2;

PlayerGlyph repeatGlyph(PlayerRepeatMode mode) {
    switch (mode) {
        case PlayerRepeatMode::sequential: return PlayerGlyph::playList;
        case PlayerRepeatMode::repeatTrack: return PlayerGlyph::repeatOne;
        case PlayerRepeatMode::repeatSet: return PlayerGlyph::repeat;
        case PlayerRepeatMode::repeatQueue: return PlayerGlyph::repeatOn;
    }
    return PlayerGlyph::playList;
}

// These names go into the menu entries' object names, so they stay untranslated, unlike the
// labels.
QString repeatName(PlayerRepeatMode mode) {
    switch (mode) {
        case PlayerRepeatMode::sequential: return QStringLiteral("sequential");
        case PlayerRepeatMode::repeatTrack: return QStringLiteral("repeat-track");
        case PlayerRepeatMode::repeatSet: return QStringLiteral("repeat-set");
        case PlayerRepeatMode::repeatQueue: return QStringLiteral("repeat-queue");
    }
    return {};
}

/// One row of the repeat menu: the sign, a 10 px gap and the label.
class RepeatMenuRow : public QWidget {
public:
    RepeatMenuRow(PlayerRepeatMode mode, bool current) : mode_(mode), current_(current) {
        // Lets the mouse events through to the menu entry that holds the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        label_ = NowPlayingCard::repeatLabel(static_cast<int>(mode));
    }
    QSize sizeHint() const override {
        const QFont font = theme::AppTheme::of(this).text().labelLarge.font();
        // Rounded up so that a fraction of a pixel does not cut the label: an advance of 55.2
        // gives 56 and a row 20 + 10 + 56 + 4 = 90 px wide. The first two terms match the label's
        // start at x = 30 in paintEvent.
        const int text = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(label_)));
        return {20 + 10 + text + 4, 48};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        // The current mode is marked by the colour of its sign alone; the label keeps the normal
        // text colour.
        const QRgb ink = current_ ? theme.scheme().primary : theme.scheme().onSurface;
        const double top = (height() - 20) / 2.0;
        paintPlayerGlyph(painter, QRectF(0, top, 20, 20), repeatGlyph(mode_), QColor::fromRgba(ink));
        painter.setFont(theme.text().labelLarge.font());
        painter.setPen(QColor::fromRgba(theme.scheme().onSurface));
        painter.drawText(QRectF(30, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         label_);
    }

private:
    PlayerRepeatMode mode_;
    bool current_;
    QString label_;
};

}  // namespace

// ---- PlayerTuneTitle ----

PlayerTuneTitle::PlayerTuneTitle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("player-current-tune-title"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the layout ask heightForWidth(), without which a wrapped title would not get the
    // height its lines need.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Fills the cached font and lines, so that a paint before the first resize has something to
    // use.
    relayout();
}

void PlayerTuneTitle::setText(const QString& text) {
    // refresh() sets the title each time, and an unchanged one must not start a new layout.
    if (text_ == text) return;
    text_ = text;
    setAccessibleName(text);
    relayout();
    updateGeometry();
}

// Works out font, line height and lines for a width without touching the widget, so that it serves
// both the current layout and questions about other widths. A text that fits on one line keeps the
// title style; a wider one gets a font one unit smaller, tighter lines and a limit of four.
PlayerTuneTitle::Fit PlayerTuneTitle::fit(double width) const {
    theme::TextStyle style = theme::AppTheme::of(this).text().titleMedium;
    style.weight = 700;
    Fit result;
    const double scale = theme::TextScale::factor();
    result.font = style.font(scale);
    QFontMetricsF metrics(result.font);
    result.lineHeight = style.lineHeight(scale);
    // A widget not yet laid out can have no width, and the wrapping needs a positive one.
    width = std::max(1.0, width);
    if (metrics.horizontalAdvance(text_) > width) {
        // A style with no size counts as 15, giving 14; a size of 16 gives 15.
        style.size = (style.size > 0 ? style.size : 15.0) - 1.0;
        style.height = 1.08;
        result.font = style.font(scale);
        metrics = QFontMetricsF(result.font);
        result.lineHeight = style.lineHeight(scale);
        result.maxLines = 4;
    }
    // Wrapped at the width; the last line shown ends in an ellipsis when text remains.
    QTextLayout layout(text_, result.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last permitted line takes all the text from its start, not just the wrapped part,
        // because elidedText adds the ellipsis only when the text is too wide. With a limit of
        // four this happens once three lines are stored.
        if (static_cast<int>(result.lines.size()) == result.maxLines - 1) {
            const QString rest = text_.mid(line.textStart());
            result.lines.push_back(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Wrapping leaves the space at the end of a line, which would push the centred text off
        // the middle.
        result.lines.push_back(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one line remains, so an empty title still has a height.
    if (result.lines.isEmpty()) result.lines.push_back(QString());
    return result;
}

// Stores the fit for the current width, which paintEvent draws without measuring again. Every
// change of text, width or font has to come through here.
void PlayerTuneTitle::relayout() {
    Fit shown = fit(width());
    font_ = shown.font;
    lineHeight_ = shown.lineHeight;
    maxLines_ = shown.maxLines;
    lines_ = shown.lines;
    update();
}

int PlayerTuneTitle::heightForWidth(int width) const {
    // Measures afresh instead of using the cached lines, since a layout may ask about a width the
    // widget does not have. The height is rounded up: two lines of 16.2 give 33.
    const Fit shown = fit(width);
    return static_cast<int>(std::ceil(shown.lineHeight * shown.lines.size()));
}

QSize PlayerTuneTitle::sizeHint() const {
    // Until the widget has a real width, the hint assumes 200 px.
    return {200, heightForWidth(std::max(1, width() > 1 ? width() : 200))};
}

// The minimum width of zero lets a long title narrow and wrap instead of widening the card.
QSize PlayerTuneTitle::minimumSizeHint() const { return {0, heightForWidth(std::max(1, width()))}; }

void PlayerTuneTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font_);
    painter.setPen(QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurface));
    double y = 0.0;
    for (const QString& line : lines_) {
        painter.drawText(QRectF(0, y, width(), lineHeight_), Qt::AlignHCenter | Qt::AlignVCenter,
                         line);
        y += lineHeight_;
    }
}

void PlayerTuneTitle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int before = static_cast<int>(lines_.size());
    relayout();
    // A new height is announced only when the number of lines changes, so that other resizes do
    // not start a further layout pass.
    if (static_cast<int>(lines_.size()) != before) updateGeometry();
}

void PlayerTuneTitle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The title's font comes from the theme and is kept in font_, not set on the widget, so the
    // relayout does not itself raise another font change here.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::PaletteChange) {
        relayout();
        updateGeometry();
    }
}

// ---- NowPlayingCard ----

QString NowPlayingCard::repeatLabel(int mode) {
    // A number outside the enumeration falls through the switch and gives an empty label.
    switch (static_cast<PlayerRepeatMode>(mode)) {
        case PlayerRepeatMode::sequential: return l10n::tr(u"顺序播放");
        case PlayerRepeatMode::repeatTrack: return l10n::tr(u"单曲循环");
        case PlayerRepeatMode::repeatSet: return l10n::tr(u"组曲循环");
        case PlayerRepeatMode::repeatQueue: return l10n::tr(u"队列循环");
    }
    return {};
}

// The state is held by reference and captured by pointer in the handlers, so it must outlive the
// card. `trailing` is used only in landscape, where the card becomes its parent; in portrait it is
// left untouched.
NowPlayingCard::NowPlayingCard(state::AppState& state, PlayerAlbumCoverSelection& selection,
                               Actions actions, bool landscape, QWidget* trailing,
                               QWidget* parent)
    : QWidget(parent), state_(state), actions_(std::move(actions)), landscape_(landscape) {
    setObjectName(QStringLiteral("player-now-playing-card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    title_ = new PlayerTuneTitle(this);
    column->addWidget(title_);

    deck_ = new QWidget(this);
    deck_->setObjectName(landscape ? QStringLiteral("player-landscape-deck")
                                   : QStringLiteral("player-portrait-deck"));
    // The deck gets its size from the column, so its children can be placed only when its resize
    // event arrives.
    deck_->installEventFilter(this);
    record_ = new PlayerAlbumRecord(state, selection, nullptr, deck_);

    // The transport buttons start without a parent; the landscape and portrait branches below each
    // give them one.
    previous_ = new PlayerIconButton(PlayerGlyph::previous, 42, 24, false);
    previous_->setObjectName(QStringLiteral("player-previous"));
    previous_->setToolTip(l10n::tr(u"上一曲"));
    previous_->setAccessibleName(l10n::tr(u"上一曲"));
    play_ = new PlayerIconButton(PlayerGlyph::play, 72, 42, true);
    play_->setObjectName(QStringLiteral("player-play-pause"));
    next_ = new PlayerIconButton(PlayerGlyph::next, 42, 24, false);
    next_->setObjectName(QStringLiteral("player-next"));
    next_->setToolTip(l10n::tr(u"下一曲"));
    next_->setAccessibleName(l10n::tr(u"下一曲"));
    connect(previous_, &QAbstractButton::clicked, this, [this] {
        // An action left empty makes its button do nothing.
        if (actions_.onPrevious) actions_.onPrevious();
    });
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onTogglePlay) actions_.onTogglePlay();
    });
    connect(next_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onNext) actions_.onNext();
    });

    repeatFace_ = new CircleModeButton(PlayerGlyph::repeatOn);
    // The face only shows the mode. The menu button around it is the one in the keyboard order.
    repeatFace_->setFocusPolicy(Qt::NoFocus);
    widgets::PopupMenuOptions options;
    options.child = repeatFace_;
    options.padding = QMargins(0, 0, 0, 0);
    state::AppState* shared = &state_;
    auto* repeat = new RepeatButton(
        [shared] {
            // Read when the entries are built, so the marked row follows the state at that moment
            // and not the mode at construction.
            const PlayerRepeatMode current = shared->player().playerRepeatMode;
            std::vector<widgets::MenuEntry<PlayerRepeatMode>> entries;
            for (PlayerRepeatMode mode :
                 {PlayerRepeatMode::sequential, PlayerRepeatMode::repeatTrack,
                  PlayerRepeatMode::repeatSet, PlayerRepeatMode::repeatQueue}) {
                widgets::MenuEntry<PlayerRepeatMode> entry;
                entry.value = mode;
                entry.text = repeatLabel(static_cast<int>(mode));
                entry.height = 48;
                entry.objectName = QStringLiteral("player-repeat-") + repeatName(mode);
                const bool isCurrent = mode == current;
                // The row is made on demand, and both values are captured by copy because the loop
                // variables are gone by then.
                entry.widget = [mode, isCurrent]() -> QWidget* {
                    return new RepeatMenuRow(mode, isCurrent);
                };
                entries.push_back(std::move(entry));
            }
            return entries;
        },
        [shared](PlayerRepeatMode mode) { shared->player().setPlayerRepeatMode(mode); },
        std::move(options));
    repeat->setObjectName(QStringLiteral("player-repeat-mode"));
    repeat->setFixedSize(42, 42);
    repeat_ = repeat;

    order_ = new CircleModeButton(PlayerGlyph::shuffle);
    order_->setObjectName(QStringLiteral("player-order-mode"));
    connect(order_, &QAbstractButton::clicked, this, [shared] {
        player::PlayerState& player = shared->player();
        // Any mode other than shuffleSets switches to it. Only the state is written here; the
        // button's look follows in refresh().
        player.setPlayerOrderMode(player.playerOrderMode == PlayerOrderMode::shuffleSets
                                      ? PlayerOrderMode::normal
                                      : PlayerOrderMode::shuffleSets);
    });

    if (landscape) {
        buttonRow_ = new QWidget(deck_);
        buttonRow_->setObjectName(QStringLiteral("player-landscape-controls"));
        auto* row = new QHBoxLayout(buttonRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QWidget* controls[] = {repeat_, previous_, play_, next_, order_};
        // Equal stretches go between the controls and none at the ends. Their widths add up to 42
        // + 42 + 72 + 42 + 42 = 240, so a row of 300 px has four gaps of 15.
        for (int i = 0; i < 5; ++i) {
            if (i > 0) row->addStretch(1);
            controls[i]->setParent(buttonRow_);
            row->addWidget(controls[i], 0, Qt::AlignVCenter);
        }
        // In landscape the deck takes whatever height the other rows leave; in portrait it has a
        // fixed one.
        column->addWidget(deck_, 1);
        column->addSpacing(8);
    } else {
        deck_->setFixedHeight(kDeckHeight);
        for (QWidget* control : {static_cast<QWidget*>(repeat_), static_cast<QWidget*>(previous_),
                                 static_cast<QWidget*>(order_), static_cast<QWidget*>(next_)}) {
            control->setParent(deck_);
        }
        // The play button goes to the record as its centre control on the first refresh.
        play_->setParent(deck_);
        column->addWidget(deck_);
    }

    progress_ = new PlayerProgressSlider(
        landscape, [shared](double fraction) { shared->player().seekPlayer(fraction); }, this);
    loading_ = new PlayerLoadingProgress(state.playback(), this);
    // This and the slider share one place in the column, and refresh() shows exactly one of them.
    loading_->hide();
    column->addWidget(progress_);
    column->addWidget(loading_);
    if (landscape && trailing != nullptr) {
        column->addSpacing(4);
        trailing->setParent(this);
        column->addWidget(trailing);
        // setParent() hides a widget, so it has to be shown again.
        trailing->show();
    }

    // Keyboard order: repeat, previous, play, next, order, slider.
    QWidget::setTabOrder(repeat_, previous_);
    // Each call puts the second widget straight after the first, so the chain must be built from
    // front to back, and only once the controls have their parents and share a window.
    QWidget::setTabOrder(previous_, play_);
    QWidget::setTabOrder(play_, next_);
    QWidget::setTabOrder(next_, order_);
    QWidget::setTabOrder(order_, progress_->slider()->slider());

    refresh();
}

NowPlayingCard::~NowPlayingCard() = default;

// Reads everything from the state again, keeping only the record size from placeDeck(), so it can
// be called at any time and repeatedly.
void NowPlayingCard::refresh() {
    player::PlayerState& player = state_.player();
    state::PlaybackPort& port = state_.playback();
    const PlayerState::Queue& queue = player.playerQueue;
    const PlayerQueueBlock* block = nullptr;
    // The check for an empty queue must come first: the clamp below would otherwise have an upper
    // bound of −1, under its lower one.
    if (queue && !queue->empty()) {
        // An index past the end falls back to the last block: 5 in a queue of three gives 2. The
        // pointers to the block and its entry point into the queue, so it must not be replaced
        // while they are in use here.
        const int index =
            std::clamp(player.playerBlockIndex, 0, static_cast<int>(queue->size()) - 1);
        block = &(*queue)[static_cast<std::size_t>(index)];
    }
    const set_builder::SetEntry* entry = nullptr;
    if (block != nullptr) {
        const auto& entries = block->set().entries();
        // Unlike the block index, the tune index is not clamped. Out of range, it leaves no entry:
        // the title shows the placeholder, while previous and play stay enabled because there is a
        // block.
        if (player.playerTuneIndex >= 0 &&
            player.playerTuneIndex < static_cast<int>(entries.size()))
            entry = &entries[static_cast<std::size_t>(player.playerTuneIndex)];
    }
    title_->setText(entry != nullptr ? l10n::AppLocalizations::current().tuneTitle(entry->tune()) : l10n::tr(u"尚未添加播放内容"));

    const playback::PlaybackStatus status = port.status();
    // The port's status is not enough alone: while the player is inactive, the card shows the play
    // sign and the record stands still even if the port reports playing.
    const bool playing = player.playerActive && status == playback::PlaybackStatus::playing;
    play_->setGlyph(playing ? PlayerGlyph::pause : PlayerGlyph::play);
    const QString playText = playing ? l10n::tr(u"暂停") : l10n::tr(u"播放");
    play_->setToolTip(playText);
    play_->setAccessibleName(playText);
    previous_->setEnabled(block != nullptr);
    play_->setEnabled(block != nullptr);
    // Next needs more than a block, since there may be nothing further to advance to.
    next_->setEnabled(block != nullptr && player.canAdvancePlayer());

    const PlayerRepeatMode repeatMode = player.playerRepeatMode;
    repeatFace_->setGlyph(repeatGlyph(repeatMode));
    repeatFace_->setActive(repeatMode != PlayerRepeatMode::sequential);
    const QString repeatText = repeatLabel(static_cast<int>(repeatMode));
    repeat_->setToolTip(repeatText);
    repeat_->setAccessibleName(repeatText);
    // The cast holds because the constructor stores nothing but a RepeatButton in repeat_; a
    // different widget there would break it.
    static_cast<RepeatButton*>(repeat_)->setInitialValue(repeatMode);

    const bool shuffled = player.playerOrderMode == PlayerOrderMode::shuffleSets;
    order_->setActive(shuffled);
    const QString orderText = shuffled ? l10n::tr(u"随机项目") : l10n::tr(u"正常顺序");
    order_->setToolTip(orderText);
    order_->setAccessibleName(orderText);

    PlayerAlbumRecord::Inputs record;
    if (entry != nullptr) record.tune = entry->tune();
    // The key joins the play generation to the entry's id, so the same entry under a new
    // generation gives a different key. With no block the id is absent.
    record.coverKey = {player.playerPlayGeneration,
                       block != nullptr
                           ? std::optional<QString>(block->entryIdAt(player.playerTuneIndex))
                           : std::nullopt};
    record.spinning = playing;
    // In landscape the size is the one placeDeck() last worked out, so a refresh does not undo a
    // resize.
    record.size = landscape_ ? recordSize_ : kPortraitRecord;
    // Only the portrait record carries the play button; in landscape it stays in the row of
    // controls.
    record.centerControl = landscape_ ? nullptr : play_;
    record_->setInputs(record);

    const bool loading = player.playerActive && status == playback::PlaybackStatus::loading;
    // Brought up to date before it is shown, so that it does not appear with old values.
    if (loading) loading_->refresh();
    loading_->setVisible(loading);
    progress_->setVisible(!loading);
    const std::optional<PlayerTimelineSnapshot> timeline = player.playerTimeline();
    PlayerProgressSlider::Inputs progress;
    // Without a timeline the slider gets default inputs, which clears what the previous tune left
    // there.
    if (timeline) {
        // A timeline shorter than a millisecond has no length to seek in, so the slider is
        // disabled.
        progress.enabled = timeline->totalMilliseconds() >= 1;
        progress.progress = timeline->itemProgress();
        progress.totalMilliseconds = timeline->totalMilliseconds();
        progress.sectionMarks = timeline->sectionMarks();
    }
    progress_->setInputs(std::move(progress));
}

// Places the deck's children by hand, since the deck itself has no layout. Landscape stacks the
// record and the row of controls; portrait puts four buttons in the corners over the record.
void NowPlayingCard::placeDeck() {
    const QRect area = deck_->rect();
    if (landscape_) {
        const PlayerRecordLayout layout = PlayerRecordLayout::fit(QSizeF(area.size()));
        // Kept unrounded for the next refresh(), and passed to the record below at once, so that a
        // resize need not wait for one.
        recordSize_ = layout.recordSize;
        record_->setGeometry(0, static_cast<int>(std::lround(layout.recordTop)), area.width(),
                             static_cast<int>(std::lround(layout.recordSize)));
        record_->record()->setRecordSize(recordSize_);
        buttonRow_->setGeometry(0, static_cast<int>(std::lround(layout.controlsTop)), area.width(),
                                static_cast<int>(PlayerRecordLayout::kControlsHeight));
        return;
    }
    // A deck of 300 × 244 leaves an area of 288 × 232 starting at (6, 6).
    const QRect inner = area.adjusted(kDeckMargin, kDeckMargin, -kDeckMargin, -kDeckMargin);
    record_->setGeometry(inner);
    repeat_->move(inner.topLeft());
    // QRect's bottom() is the last row inside, hence the + 1. With the inner area from 6 to 237, a
    // 42 px button starts at 238 − 42 = 196 and ends flush with the area. The right edge works the
    // same way.
    previous_->move(inner.left(), inner.bottom() + 1 - previous_->height());
    order_->move(inner.right() + 1 - order_->width(), inner.top());
    next_->move(inner.right() + 1 - next_->width(), inner.bottom() + 1 - next_->height());
    for (QWidget* control : {static_cast<QWidget*>(repeat_), static_cast<QWidget*>(previous_),
                             static_cast<QWidget*>(order_), static_cast<QWidget*>(next_)}) {
        // The record covers the whole inner area, so the corner buttons must lie above it to be
        // seen and clicked.
        control->raise();
    }
}

bool NowPlayingCard::eventFilter(QObject* watched, QEvent* event) {
    // The deck already has its new size when this event arrives. The event is not consumed, so the
    // deck still handles it.
    if (watched == deck_ && event->type() == QEvent::Resize) placeDeck();
    return QWidget::eventFilter(watched, event);
}

}  // namespace reelvane::player
