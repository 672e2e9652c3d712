// The player tab: what the queue plays, on a turning record, with the transport, the modes,
// the progress and the queue below it (beside it in landscape).
#pragma once

#include "features/home/presentation/home_tab_pages.h"
#include "features/player/presentation/player_album_record.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace reelvane::widgets {
class PlaybackFailureBanner;
}

namespace reelvane::player {

class NowPlayingCard;
class PlayerQueuePane;

/// The page holds no playback logic: every control calls an operation of the state. It
/// refreshes in place on every notification of the state, the card also on the controller's
/// while the page is shown; its widgets are built again only when the window turns between
/// portrait and landscape.
class PlayerPage : public home::PlayerTabPage {
    Q_OBJECT

public:
    /// `onLocateTune` shows a queue tune in the library (may be empty). `random` draws the
    /// covers (null: the global generator).
    PlayerPage(state::AppState& state, std::function<void(const library::Tune& tune)> onLocateTune,
               QWidget* parent = nullptr, PlayerAlbumCoverSelection::RandomBelow random = nullptr);
    ~PlayerPage() override;

    void setLandscapeInset(int inset) override;
    int landscapeInset() const { return inset_; }

    /// Reads the state again.
    void refresh();

    bool isLandscape() const { return landscape_.value_or(false); }
    NowPlayingCard* card() const { return card_; }
    PlayerQueuePane* queuePane() const { return pane_; }
    /// The landscape controls pane; null in portrait.
    QWidget* controlsPane() const { return controlsPane_; }
    /// How often the page asked the queue to forget its pinned position.
    int pinnedTokenClears() const { return pinnedTokenClears_; }
    /// How often a finished transport action asked the queue to pin the playing block.
    int transportPins() const { return transportPins_; }
    PlayerAlbumCoverSelection& coverSelection() { return selection_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool windowIsLandscape() const;
    void build(bool landscape);
    void layoutPanes();
    void schedulePreparation();
    bool preparationConditions() const;
    /// Awaits `operation`, then pins the playing block; a failure is logged.
    void transportAndPin(const std::function<QFuture<void>()>& operation);
    void followPlayback(bool follow);
    /// Shows the held failure, or none, with the gap under it.
    void refreshBanner();

    state::AppState& state_;
    PlayerAlbumCoverSelection selection_;
    PlayerQueuePane* pane_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* controlsPane_ = nullptr;
    QWidget* queuePaneHost_ = nullptr;
    NowPlayingCard* card_ = nullptr;
    widgets::PlaybackFailureBanner* failureBanner_ = nullptr;
    QWidget* bannerGap_ = nullptr;
    std::optional<bool> landscape_;
    int inset_ = 0;
    int pinnedTokenClears_ = 0;
    int transportPins_ = 0;
    bool preparationPending_ = false;
    std::optional<QString> preparationBlockId_;
    std::optional<std::uint64_t> playbackListener_;
};

}  // namespace reelvane::player
