/*
 * Presents the player's queue as a two-level tree and turns changes of the player into model
 * signals. The model keeps its own handle on the queue list and a snapshot of the position, and
 * its rows are answered from these two, not from the live player. Calling refresh() brings both up
 * to date, resetting the model for another list and otherwise signalling only the blocks the
 * position left or reached. Tune rows find their block through the internal id of their index.
 */
#include "features/player/presentation/player_queue_model.h"

#include "features/library/domain/tune.h"

namespace reelvane::player {

PlayerQueueModel::PlayerQueueModel(PlayerState& player,
                                   std::function<playback::PlaybackStatus()> status,
                                   QObject* parent)
    : QAbstractItemModel(parent),
      player_(player),
      status_(std::move(status)),
      loc_(l10n::AppLocalizations::current()) {
    // A player without a list is shown as an empty queue, so the other methods can dereference
    // queue_ without a check.
    queue_ = player_.playerQueue ? player_.playerQueue : sharedPlayerList<PlayerQueueBlock>();
    readPosition();
}

// Takes the whole snapshot in one go; without a status callback the playback counts as idle.
void PlayerQueueModel::readPosition() {
    context_.playerActive = player_.playerActive;
    context_.blockIndex = player_.playerBlockIndex;
    context_.tuneIndex = player_.playerTuneIndex;
    context_.timeline = player_.playerTimeline();
    context_.status = status_ ? status_() : playback::PlaybackStatus::idle;
}

void PlayerQueueModel::refresh() {
    const PlayerState::Queue next =
        player_.playerQueue ? player_.playerQueue : sharedPlayerList<PlayerQueueBlock>();
    if (next != queue_) {
        // The list and the position are swapped together inside the reset, so views never combine
        // the new rows with the old position.
        beginResetModel();
        queue_ = next;
        readPosition();
        endResetModel();
        return;
    }
    const QueueTextContext before = context_;
    readPosition();
    // Only the repeat numbers of the timeline are compared, so other differences in it cause no
    // repaint. The dereferences hold because the first test has already settled that both
    // timelines exist or neither does.
    const bool timelineMoved =
        before.timeline.has_value() != context_.timeline.has_value() ||
        (before.timeline && (before.timeline->repeat() != context_.timeline->repeat() ||
                             before.timeline->entryRepeats() != context_.timeline->entryRepeats()));
    if (before.playerActive == context_.playerActive && before.blockIndex == context_.blockIndex &&
        before.tuneIndex == context_.tuneIndex && before.heard() == context_.heard() &&
        before.paused() == context_.paused() && !timelineMoved) {
        return;
    }
    // The old block has to lose its marks and the new one gain them; when the position moved
    // within one block, a single signal covers both.
    touchBlock(before.blockIndex);
    if (context_.blockIndex != before.blockIndex) touchBlock(context_.blockIndex);
}

void PlayerQueueModel::touchBlock(int block) {
    // The position may lie outside the queue, and such a block has no rows to signal.
    if (block < 0 || block >= rowCount()) return;
    const QModelIndex row = index(block, 0);
    emit dataChanged(row, row);
    const int tunes = rowCount(row);
    // The tunes need a signal of their own, because one dataChanged range must lie under a single
    // parent.
    if (tunes > 0) emit dataChanged(index(0, 0, row), index(tunes - 1, 0, row));
}

void PlayerQueueModel::setDragging(bool dragging) {
    if (dragging_ == dragging) return;
    dragging_ = dragging;
    // Only the current block's rows read the dragging flag with any effect, so the others need no
    // signal.
    touchBlock(context_.blockIndex);
}

void PlayerQueueModel::setLocalizations(const l10n::AppLocalizations& loc) {
    if (loc == loc_) return;
    beginResetModel();
    loc_ = loc;
    endResetModel();
}

const PlayerQueueBlock* PlayerQueueModel::blockAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    // Undoes the encoding made in index(): a tune with internal id 3 belongs to block 2.
    const int block = isTune(index) ? static_cast<int>(index.internalId()) - 1 : index.row();
    if (block < 0 || block >= static_cast<int>(queue_->size())) return nullptr;
    return &(*queue_)[static_cast<std::size_t>(block)];
}

QModelIndex PlayerQueueModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(queue_->size())) return {};
        return createIndex(row, 0, quintptr(0));
    }
    // The tree ends at the tunes: they have no children. Under block 2 the child gets internal id
    // 3, which keeps 0 free to mark block rows.
    if (isTune(parent) || row >= rowCount(parent)) return {};
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex PlayerQueueModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || !isTune(child)) return {};
    return createIndex(static_cast<int>(child.internalId()) - 1, 0, quintptr(0));
}

int PlayerQueueModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(queue_->size());
    if (isTune(parent) || parent.column() != 0) return 0;
    const PlayerQueueBlock* block = blockAt(parent);
    if (block == nullptr || !block->isSet()) return 0;
    return static_cast<int>(block->set().entries().size());
}

int PlayerQueueModel::columnCount(const QModelIndex&) const { return 1; }

Qt::ItemFlags PlayerQueueModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // A tune that cannot be played gets no flags at all, so its row is neither enabled nor
    // selectable.
    if (!data(index, AvailableRole).toBool()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant PlayerQueueModel::data(const QModelIndex& index, int role) const {
    const PlayerQueueBlock* block = blockAt(index);
    if (block == nullptr) return {};
    const bool tune = isTune(index);
    const int blockRow = tune ? static_cast<int>(index.internalId()) - 1 : index.row();
    // For a block row this is -1 and must not index the entries; the roles below that read an
    // entry first return for block rows.
    const int entry = tune ? index.row() : -1;
    const bool currentBlock = blockRow == context_.blockIndex;
    const auto& entries = block->set().entries();
    switch (role) {
        case Qt::DisplayRole:
            if (!tune) return block->title();
            return loc_.tuneTitle(entries[static_cast<std::size_t>(entry)].tune());
        case IdentifierRole:
            if (!tune) return QStringLiteral("player-queue-block-") + block->id();
            return QStringLiteral("player-queue-tune-%1-%2").arg(block->id()).arg(entry);
        case IsTuneRole:
            return tune;
        case BlockIdRole:
            return block->id();
        case BlockIndexRole:
            return blockRow;
        case EntryIndexRole:
            return entry;
        case IsSetRole:
            return block->isSet();
        case SourceTypeRole:
            return playerSourceTypeName(block->sourceType());
        case SubtitleRole:
            if (!tune) return queueSubtitle(*block, blockRow, context_, loc_);
            // The third argument tells whether the set mixes more than one rhythm, the fourth
            // whether this very tune is the current one.
            return queueTuneMetadata(*block, entry, queueRhythms(block->set()).size() > 1,
                                     currentBlock && entry == context_.tuneIndex, context_, loc_);
        case SelectedRole:
            if (!tune) return currentBlock && !dragging_;
            return currentBlock && !dragging_ && entry == context_.tuneIndex;
        case BoldRole:
            if (tune) return currentBlock && !dragging_ && entry == context_.tuneIndex;
            if (!currentBlock || dragging_) return false;
            // A current set is not bold until the player is active, though SelectedRole already
            // holds for it; a current block that is no set is bold either way.
            return !(block->isSet() && !context_.playerActive);
        case AvailableRole:
            if (!tune) return true;
            return !isQueueTuneUnavailable(entries[static_cast<std::size_t>(entry)].tune());
        case TransposedKeyRole: {
            if (!tune) return {};
            const library::Tune& t = entries[static_cast<std::size_t>(entry)].tune();
            // Only a tune with a source version id counts as a transposed copy; the others yield
            // an invalid value, so no key is marked.
            if (!t.sourceVersionId().has_value()) return {};
            return library::compactTuneKey(t.key());
        }
        default:
            return {};
    }
}

}  // namespace reelvane::player
