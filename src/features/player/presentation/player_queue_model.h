// The player queue as an item model: one top-level row per queue block, the entries of its set
// as its children. It reads the state's shared queue and is reset when that list is replaced;
// a move of the position only changes the rows it concerns.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <functional>

#include "core/l10n/app_localizations.h"
#include "features/player/presentation/player_queue_texts.h"
#include "features/player/services/player_state.h"

namespace reelvane::player {

class PlayerQueueModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        /// "player-queue-block-<id>" or "player-queue-tune-<id>-<j>".
        IdentifierRole = Qt::UserRole + 1,
        /// True for a tune row (a child), false for a block row.
        IsTuneRole,
        /// The block's id.
        BlockIdRole,
        /// The block's index in the queue.
        BlockIndexRole,
        /// The entry's index (tune rows; -1 for block rows).
        EntryIndexRole,
        /// A block of a set (`PlayerQueueBlock::isSet`).
        IsSetRole,
        /// The source type's name (block rows).
        SourceTypeRole,
        /// The block subtitle or the tune's metadata line.
        SubtitleRole,
        /// The block is current and no block is dragged; a tune row is current.
        SelectedRole,
        /// The title is drawn bold.
        BoldRole,
        /// False for a tune that cannot be played.
        AvailableRole,
        /// Tune rows of a set-local transposed copy: the compact key to mark.
        TransposedKeyRole,
    };

    /// `status` answers what the playback does with the player's take (none: idle).
    explicit PlayerQueueModel(PlayerState& player,
                              std::function<playback::PlaybackStatus()> status = {},
                              QObject* parent = nullptr);

    /// Reads the player again: a new queue list resets the model, else the rows whose texts or
    /// selection depend on the position change.
    void refresh();
    /// While a block is dragged no row is selected.
    void setDragging(bool dragging);
    bool dragging() const { return dragging_; }
    /// The locale of the texts; a change rewrites every row.
    void setLocalizations(const l10n::AppLocalizations& loc);

    const PlayerState::Queue& queue() const { return queue_; }
    const QueueTextContext& context() const { return context_; }
    /// The block of a row (its own or its parent's); null for an invalid index.
    const PlayerQueueBlock* blockAt(const QModelIndex& index) const;
    QModelIndex blockIndex(int block) const { return index(block, 0); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    /// Children carry their block's row + 1 as internal id; blocks carry 0.
    static bool isTune(const QModelIndex& index) { return index.internalId() != 0; }
    void readPosition();
    /// Every row of block `block` and its tunes changed.
    void touchBlock(int block);

    PlayerState& player_;
    std::function<playback::PlaybackStatus()> status_;
    l10n::AppLocalizations loc_;
    PlayerState::Queue queue_;
    QueueTextContext context_;
    bool dragging_ = false;
};

}  // namespace reelvane::player
