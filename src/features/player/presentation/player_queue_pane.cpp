#include "features/player/presentation/player_queue_pane.h"

#include "features/library/domain/tune.h"

#include <QWidget>

#include <utility>

namespace reelvane::player {

PlayerQueuePane::PlayerQueuePane(state::AppState& state,
                                 std::function<void(const library::Tune& tune)> onLocateTune,
                                 QWidget* parent)
    : QObject(parent),
      state_(state),
      onLocateTune_(std::move(onLocateTune)),
      header_(new QWidget(parent)),
      list_(new QWidget(parent)) {
    header_->setObjectName(QStringLiteral("player-queue-header"));
    list_->setObjectName(QStringLiteral("player-queue-list"));
}

PlayerQueuePane::~PlayerQueuePane() = default;

QWidget* PlayerQueuePane::header() const { return header_; }

QWidget* PlayerQueuePane::list() const { return list_; }

void PlayerQueuePane::pinCurrentBlock() {}

void PlayerQueuePane::clearPinnedToken() {}

void PlayerQueuePane::setPageShown(bool shown) { pageShown_ = shown; }

void PlayerQueuePane::setLandscape(bool landscape) { landscape_ = landscape; }

}  // namespace reelvane::player
