/*
 * Draws play orders as lists of block ids and repairs them after the queue has changed. The
 * functions keep no state: the caller passes in the ids and a generator, and stores the result
 * itself. Repeated ids are reduced to one, so a block has a single place in an order.
 */
#include "features/player/services/player_shuffle_order.h"

#include <QSet>

#include <algorithm>
#include <cstdint>

#include "core/concurrency/clock.h"

namespace reelvane::player {

PlayerShuffleGenerator playerShuffleGenerator(const concurrency::Clock& clock) {
    // The clock is read in whole milliseconds, so two generators made within the same one give the
    // same sequence.
    const std::int64_t microseconds = clock.currentDateTimeUtc().toMSecsSinceEpoch() * 1000;
    return PlayerShuffleGenerator(static_cast<std::uint64_t>(microseconds));
}

std::vector<QString> newPlayerShuffleOrder(const std::vector<QString>& queueIds,
                                           const std::optional<QString>& currentId,
                                           PlayerShuffleGenerator& generator) {
    std::vector<QString> others;
    QSet<QString> seen;
    bool holdsCurrent = false;
    for (const QString& id : queueIds) {
        // The current id is set aside before the shuffle, so that it can be put first without
        // being mixed in.
        if (currentId && id == *currentId) {
            holdsCurrent = true;
            continue;
        }
        if (seen.contains(id)) continue;
        seen.insert(id);
        others.push_back(id);
    }
    std::shuffle(others.begin(), others.end(), generator);
    if (!holdsCurrent) return others;
    std::vector<QString> order;
    order.reserve(others.size() + 1);
    order.push_back(*currentId);
    order.insert(order.end(), others.begin(), others.end());
    return order;
}

std::vector<QString> reconcilePlayerShuffleOrder(const std::vector<QString>& order,
                                                 const std::vector<QString>& queueIds,
                                                 const std::optional<QString>& currentId,
                                                 PlayerShuffleGenerator& generator) {
    if (order.empty()) return newPlayerShuffleOrder(queueIds, currentId, generator);
    const QSet<QString> inQueue(queueIds.begin(), queueIds.end());
    std::vector<QString> kept;
    QSet<QString> placed;
    // With the order C A X and the queue A B C D, C and A stay in front, X is dropped, and B and D
    // follow shuffled. The current id gets no special place here.
    for (const QString& id : order) {
        if (!inQueue.contains(id) || placed.contains(id)) continue;
        placed.insert(id);
        kept.push_back(id);
    }
    std::vector<QString> lacking;
    for (const QString& id : queueIds) {
        if (placed.contains(id)) continue;
        placed.insert(id);
        lacking.push_back(id);
    }
    std::shuffle(lacking.begin(), lacking.end(), generator);
    kept.insert(kept.end(), lacking.begin(), lacking.end());
    return kept;
}

}  // namespace reelvane::player
