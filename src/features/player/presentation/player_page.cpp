/*
 * Lays out the player page and keeps it in step with the application state, the playback and the
 * window's shape. refresh rebuilds the body when the orientation turns, then schedules score
 * preparation and updates the card and the failure banner; state changes and showing the page lead
 * there, while playback changes update just the card and banner. The queue's header and list and
 * the banner are kept across rebuilds and moved between bodies, whereas the card belongs to the
 * body and is made anew. Transport presses go through one helper that pins the current block once
 * the operation has succeeded.
 */
#include "features/player/presentation/player_page.h"

#include "core/state/app_state.h"
#include "core/widgets/after_next_frame.h"
#include "core/widgets/notices/playback_failure_banner.h"
#include "features/player/presentation/now_playing_card.h"
#include "features/player/presentation/player_queue_pane.h"
#include "features/player/presentation/player_record_layout.h"

#include <QBoxLayout>
#include <QDebug>
#include <QFuture>

#include <algorithm>
#include <cmath>
#include <exception>

namespace reelvane::player {
namespace {

/// Between the failure banner and the queue list under it, shown with the banner.
QWidget* fixedBannerGap(QWidget* parent) {
    auto* gap = new QWidget(parent);
    gap->setObjectName(QStringLiteral("player-playback-failure-gap"));
    gap->setFixedHeight(8);
    gap->hide();
    return gap;
}

}  // namespace

PlayerPage::PlayerPage(state::AppState& state,
                       std::function<void(const library::Tune& tune)> onLocateTune,
                       QWidget* parent, PlayerAlbumCoverSelection::RandomBelow random)
    : home::PlayerTabPage(parent), state_(state), selection_(std::move(random)) {
    setObjectName(QStringLiteral("player-page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pane_ = new PlayerQueuePane(state, std::move(onLocateTune), this);
    // Header and list stay hidden until build has given them a place.
    pane_->header()->hide();
    pane_->list()->hide();
    // A failed or stopped take is told over the queue, where the list gives it room: no
    // control of the page moves when it comes or goes, so a press at the usual place lands.
    failureBanner_ = new widgets::PlaybackFailureBanner(
        QStringLiteral("player-playback-failure"), [this] { return state_.playbackFailure(); },
        [this] { state_.dismissPlaybackFailure(); }, this);
    connect(&state_, &state::AppState::changed, this, &PlayerPage::refresh);
    refresh();
}

// The playback listener refers to this page, so it is taken off before the page goes.
PlayerPage::~PlayerPage() { followPlayback(false); }

void PlayerPage::setLandscapeInset(int inset) {
    if (inset_ == inset) return;
    inset_ = inset;
    layoutPanes();
}

bool PlayerPage::windowIsLandscape() const {
    const QWidget* top = window();
    // The window's shape decides, not the page's own, which can differ from it. A square window
    // counts as portrait.
    return top->width() > top->height();
}

void PlayerPage::refresh() {
    const bool landscape = windowIsLandscape();
    // This must come before the card is used below, because build replaces the card.
    if (landscape_ != landscape) {
        // A turn brings the playing block to the top of the queue again.
        pane_->clearPinnedToken();
        ++pinnedTokenClears_;
        landscape_ = landscape;
        build(landscape);
    }
    schedulePreparation();
    card_->refresh();
    refreshBanner();
}

void PlayerPage::refreshBanner() {
    // The banner spans the column it stands in: at that width before it shows, so its wrapped
    // text asks for the height it will have, not the many lines of a narrow hidden widget
    // (which would lengthen the page past its window).
    // A column not laid out yet has the width the page will give it.
    if (QWidget* column = failureBanner_->parentWidget(); column != nullptr) {
        int across = column->width();
        // Qt sets this attribute once a widget has been given a size. Before that the column's
        // width is a mere default, so the width is worked out: on a page 1000 wide with a controls
        // pane of 400, the landscape banner gets 600.
        if (!column->testAttribute(Qt::WA_Resized)) {
            across = width();
            if (queuePaneHost_ != nullptr)
                across -= static_cast<int>(std::lround(playerControlsPaneWidth(width(), inset_)));
        }
        if (across > 0 && failureBanner_->width() != across)
            failureBanner_->resize(across, failureBanner_->height());
    }
    failureBanner_->refresh();
    // isHidden tells whether the banner itself was hidden, while isVisible would also be false
    // whenever the page is not shown and would lose the gap.
    if (bannerGap_ != nullptr) bannerGap_->setVisible(!failureBanner_->isHidden());
}

// Safe to repeat for either orientation only in this order: rescue the kept widgets, delete the
// old body, clear the pointers into it, then build the new one and show the kept widgets again.
void PlayerPage::build(bool landscape) {
    // The queue's widgets outlive the layouts that hold them.
    for (QWidget* kept : {pane_->header(), pane_->list(), static_cast<QWidget*>(failureBanner_)}) {
        kept->hide();
        // Moving them to the page takes them out of the old body, whose deletion would otherwise
        // destroy them as its children.
        kept->setParent(this);
    }
    if (body_ != nullptr) {
        layout()->removeWidget(body_);
        delete body_;
    }
    // These pointed into the deleted body. refreshBanner and layoutPanes also read null as the
    // sign of the portrait layout, so they must be cleared before the branch below.
    controlsPane_ = nullptr;
    queuePaneHost_ = nullptr;
    bannerGap_ = nullptr;
    pane_->setLandscape(landscape);

    NowPlayingCard::Actions actions;
    actions.onPrevious = [this] {
        transportAndPin([this] { return state_.player().previousPlayerBlock(); });
    };
    actions.onTogglePlay = [this] {
        transportAndPin([this] { return state_.player().togglePlayerPlayback(); });
    };
    actions.onNext = [this] {
        transportAndPin([this] { return state_.player().nextPlayerBlock(); });
    };

    body_ = new QWidget(this);
    if (landscape) {
        body_->setObjectName(QStringLiteral("player-landscape-layout"));
        auto* row = new QHBoxLayout(body_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        controlsPane_ = new QWidget(body_);
        controlsPane_->setObjectName(QStringLiteral("player-landscape-controls-pane"));
        auto* controls = new QVBoxLayout(controlsPane_);
        controls->setContentsMargins(0, 0, 8, 0);
        // In landscape the queue's header goes into the card, under the progress, and not above
        // the list as in portrait.
        card_ = new NowPlayingCard(state_, selection_, std::move(actions), true, pane_->header(),
                                   controlsPane_);
        controls->addWidget(card_);
        queuePaneHost_ = new QWidget(body_);
        queuePaneHost_->setObjectName(QStringLiteral("player-landscape-queue-pane"));
        auto* queue = new QVBoxLayout(queuePaneHost_);
        queue->setContentsMargins(0, 0, 0, 0);
        queue->setSpacing(0);
        failureBanner_->setParent(queuePaneHost_);
        queue->addWidget(failureBanner_);
        bannerGap_ = fixedBannerGap(queuePaneHost_);
        queue->addWidget(bannerGap_);
        pane_->list()->setParent(queuePaneHost_);
        queue->addWidget(pane_->list(), 1);
        row->addWidget(controlsPane_);
        row->addWidget(queuePaneHost_, 1);
    } else {
        body_->setObjectName(QStringLiteral("player-portrait-layout"));
        auto* column = new QVBoxLayout(body_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addSpacing(4);
        card_ = new NowPlayingCard(state_, selection_, std::move(actions), false, nullptr, body_);
        column->addWidget(card_);
        column->addSpacing(4);
        pane_->header()->setParent(body_);
        column->addWidget(pane_->header());
        // Under the queue's header and its menu, over the list, which gives up the room.
        failureBanner_->setParent(body_);
        column->addWidget(failureBanner_);
        bannerGap_ = fixedBannerGap(body_);
        column->addWidget(bannerGap_);
        pane_->list()->setParent(body_);
        column->addWidget(pane_->list(), 1);
    }
    // setParent hides a widget, so both have to be shown again after the move. The banner is left
    // to refreshBanner, which decides whether it is needed.
    pane_->header()->show();
    pane_->list()->show();
    layout()->addWidget(body_);
    refreshBanner();
    layoutPanes();
}

// Fixes the width of the controls pane, never wider than the page; the queue pane has the stretch
// and takes the rest. Portrait has no such pane and needs nothing here.
void PlayerPage::layoutPanes() {
    if (controlsPane_ == nullptr) return;
    const double width = playerControlsPaneWidth(this->width(), inset_);
    controlsPane_->setFixedWidth(static_cast<int>(std::lround(std::min<double>(width, this->width()))));
}

// True only while the player page is the current one, nothing is playing or previewing and the
// queue has a block. Callers dereference the queue after this without further checks.
bool PlayerPage::preparationConditions() const {
    state::AppState& state = state_;
    const player::PlayerState& player = state.player();
    return state.practice().mainMode == playback::MainMode::player &&
           state.settings().page == PlayerState::playbackPage && !player.playerActive &&
           !state.previews().previewing && player.playerQueue && !player.playerQueue->empty();
}

void PlayerPage::schedulePreparation() {
    if (!preparationConditions()) return;
    const PlayerState::Queue& queue = state_.player().playerQueue;
    // The stored index may lie outside the queue: with three blocks, 5 becomes 2. The clamp needs
    // at least one block, which the conditions above ensure.
    const int index =
        std::clamp(state_.player().playerBlockIndex, 0, static_cast<int>(queue->size()) - 1);
    // Noted before the pending test, so several calls within one frame lead to one preparation,
    // for the block current at the last of them.
    preparationBlockId_ = (*queue)[static_cast<std::size_t>(index)].id();
    if (preparationPending_) return;
    preparationPending_ = true;
    QPointer<PlayerPage> self(this);
    widgets::afterNextFrame(this, [self] {
        if (!self) return;
        self->preparationPending_ = false;
        // A frame has passed, so the page may be hidden, playback may have begun or the queue may
        // have been replaced; everything is read again.
        if (!self->isVisible() || !self->preparationConditions()) return;
        const PlayerState::Queue& now = self->state_.player().playerQueue;
        const int at =
            std::clamp(self->state_.player().playerBlockIndex, 0, static_cast<int>(now->size()) - 1);
        const PlayerQueueBlock& block = (*now)[static_cast<std::size_t>(at)];
        // If another block has become current without a new call here, nothing is prepared for it.
        if (block.id() != self->preparationBlockId_) return;
        // Preparation can fail while it starts or later through its future; both ways are logged
        // and leave the page as it is.
        try {
            self->state_.practice()
                .prepareScoreSet(block.set())
                .onFailed(self.data(), [](const std::exception& error) {
                    qWarning().noquote() << "ReelVane player score preparation failed:"
                                         << error.what();
                });
        } catch (const std::exception& error) {
            qWarning().noquote() << "ReelVane player score preparation failed:" << error.what();
        }
    });
}

// Pins only after the operation has finished, so that pinCurrentBlock sees the block it led to. An
// operation that throws at once or fails later is logged and pins nothing.
void PlayerPage::transportAndPin(const std::function<QFuture<void>()>& operation) {
    QFuture<void> future;
    try {
        future = operation();
    } catch (const std::exception& error) {
        qWarning().noquote() << "ReelVane player transport failed:" << error.what();
        return;
    }
    QPointer<PlayerPage> self(this);
    future
        .then(this,
              [self] {
                  if (!self) return;
                  ++self->transportPins_;
                  self->pane_->pinCurrentBlock();
              })
        .onFailed(this, [](const std::exception& error) {
            qWarning().noquote() << "ReelVane player transport failed:" << error.what();
        })
        .onFailed(this, [] { qWarning() << "ReelVane player transport failed"; });
}

// Calling it twice with the same value changes nothing, so there is at most one listener, and it
// is registered while the page is shown.
void PlayerPage::followPlayback(bool follow) {
    if (follow && !playbackListener_) {
        QPointer<PlayerPage> self(this);
        playbackListener_ = state_.playback().addListener([self] {
            if (!self) return;
            if (self->card_) self->card_->refresh();
            self->refreshBanner();
        });
    } else if (!follow && playbackListener_) {
        // A disposed state's playback is not touched; the handle is just forgotten.
        if (!state_.isDisposed()) state_.playback().removeListener(*playbackListener_);
        playbackListener_.reset();
    }
}

void PlayerPage::showEvent(QShowEvent* event) {
    home::PlayerTabPage::showEvent(event);
    pane_->setPageShown(true);
    followPlayback(true);
    // Playback is not followed while the page is hidden, so what changed meanwhile is caught up
    // here. The listener is added first, leaving no gap between the two.
    refresh();
}

void PlayerPage::hideEvent(QHideEvent* event) {
    home::PlayerTabPage::hideEvent(event);
    pane_->setPageShown(false);
    followPlayback(false);
}

void PlayerPage::resizeEvent(QResizeEvent* event) {
    home::PlayerTabPage::resizeEvent(event);
    // A resize that turns the window needs a rebuild, which lays out the panes itself; any other
    // resize only needs the pane width worked out again.
    if (landscape_ != windowIsLandscape()) {
        refresh();
    } else {
        layoutPanes();
    }
}

}  // namespace reelvane::player
