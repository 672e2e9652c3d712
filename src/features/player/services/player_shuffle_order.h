// The player's shuffled play orders: drawn afresh, or brought in line with a changed queue.
#pragma once

#include <QString>

#include <optional>
#include <random>
#include <vector>

namespace reelvane::concurrency {
class Clock;
}

namespace reelvane::player {

/// The generator of the shuffles.
using PlayerShuffleGenerator = std::mt19937_64;

/// A generator seeded from `clock`'s current time in microseconds.
PlayerShuffleGenerator playerShuffleGenerator(const concurrency::Clock& clock);

/// Every distinct id of `queueIds` except `currentId`, in queue order, shuffled uniformly by
/// `generator`; `currentId` goes first when the queue holds it.
std::vector<QString> newPlayerShuffleOrder(const std::vector<QString>& queueIds,
                                           const std::optional<QString>& currentId,
                                           PlayerShuffleGenerator& generator);

/// `order` brought in line with the queue: an empty order is replaced by a new one; otherwise
/// the ids of `order` that the queue still holds stay in their order (each once), and the ids
/// the order lacked follow in queue order, shuffled among themselves by `generator`.
std::vector<QString> reconcilePlayerShuffleOrder(const std::vector<QString>& order,
                                                 const std::vector<QString>& queueIds,
                                                 const std::optional<QString>& currentId,
                                                 PlayerShuffleGenerator& generator);

}  // namespace reelvane::player
