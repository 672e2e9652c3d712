// The lower part of the player page: the queue header (summary line and queue menu) and the
// queue list, with the list's own state (expanded blocks, pinned token, reveal generation).
// The player page places the two widgets by orientation and tells the pane when the playing
// block should be brought to the top again.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace reelvane::library {
class Tune;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::player {

/// Owns nothing but its two widgets' state; the widgets themselves are parented by the page,
/// which moves them between its portrait and landscape layouts (they may be reparented).
/// Both widgets are made in the constructor and live as long as the pane's parent page.
class PlayerQueuePane : public QObject {
    Q_OBJECT

public:
    /// `onLocateTune` shows a queue tune in the library (the home shell's hook; may be empty).
    /// `parent` becomes the parent of both widgets and of the pane.
    PlayerQueuePane(state::AppState& state,
                    std::function<void(const library::Tune& tune)> onLocateTune,
                    QWidget* parent);
    ~PlayerQueuePane() override;

    PlayerQueuePane(const PlayerQueuePane&) = delete;
    PlayerQueuePane& operator=(const PlayerQueuePane&) = delete;

    /// The queue header: the summary line and the queue menu.
    QWidget* header() const;
    /// The queue list, filling whatever height its layout gives it.
    QWidget* list() const;

    /// Forgets the pinned position and scrolls the playing block to the top again (when the
    /// page is shown and the player is active). Called after every transport action.
    void pinCurrentBlock();
    /// Forgets the pinned position without scrolling now; the next refresh brings the playing
    /// block to the top. Called when the window turns between portrait and landscape.
    void clearPinnedToken();
    /// Whether the player page is the shown page; pins and reveals do nothing while hidden.
    void setPageShown(bool shown);
    /// Whether the page shows its landscape layout (the header then sits in the card).
    void setLandscape(bool landscape);

private:
    state::AppState& state_;
    std::function<void(const library::Tune& tune)> onLocateTune_;
    QPointer<QWidget> header_;
    QPointer<QWidget> list_;
    bool pageShown_ = false;
    bool landscape_ = false;
};

}  // namespace reelvane::player
