// The lower part of the player page: the queue header (summary line and queue menu) and the
// queue list, with the list's own state (expanded blocks, pinned token, reveal generation).
// The player page places the two widgets by orientation and tells the pane when the playing
// block should be brought to the top again.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QLabel;
class QPushButton;
class QStackedLayout;
class QWidget;

namespace reelvane::library {
class Tune;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::widgets {
class PopupMenuButtonBase;
}

namespace reelvane::player {

class PlayerItemMenu;
class PlayerQueueModel;
class PlayerQueueView;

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

    // What the queue's tests and benchmark reach.
    PlayerQueueView* view() const { return view_; }
    PlayerQueueModel* model() const { return model_; }
    bool editing() const { return editing_; }
    void setEditing(bool editing);
    const std::set<QString>& expandedBlockIds() const { return expandedBlockIds_; }
    int revealGeneration() const { return revealGeneration_; }
    /// Reads the state again: the list, the summary, the header and the pinned block.
    void refresh();

protected:
    /// A language change rewrites the header's and the rows' texts.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Adds or removes the set block's id from the expanded ones; an expansion scrolls its
    /// last tune into view after the frame.
    void toggleExpanded(int block);
    /// Expands exactly the set blocks the user opened and the playing set block.
    void syncExpanded();
    void keepActiveBlockAtTop();
    void revealBlockAtTop(const QString& id, int generation);
    void playAndPin(int block, std::optional<int> startTuneIndex);
    void activate(const QModelIndex& index);
    void buildHeader();
    void buildList();


    state::AppState& state_;
    std::function<void(const library::Tune& tune)> onLocateTune_;
    QPointer<QWidget> header_;
    QPointer<QWidget> list_;
    bool pageShown_ = false;
    bool landscape_ = false;
    PlayerQueueModel* model_ = nullptr;
    PlayerQueueView* view_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* summary_ = nullptr;
    QPushButton* finish_ = nullptr;
    widgets::PopupMenuButtonBase* more_ = nullptr;
    /// The menu of the row whose menu is open, with the block value it was built for.
    std::shared_ptr<PlayerItemMenu> openMenu_;
    std::set<QString> expandedBlockIds_;
    bool editing_ = false;
    std::optional<QString> pinnedToken_;
    int revealGeneration_ = 0;
};

}  // namespace reelvane::player
