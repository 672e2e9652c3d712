/*
 * Makes one pass over the tunes and keeps the best candidate for each table slot as a pointer into
 * the caller's vector, then copies the winners out in table order.
 */
#include "features/library/domain/default_popular_favorites.h"

#include <optional>

namespace reelvane::library {

std::vector<Tune> DefaultPopularFavorites::select(const std::vector<Tune>& tunes) {
    std::array<const Tune*, sourceTuneIds.size()> chosen{};
    std::array<QString, sourceTuneIds.size()> chosenIds;
    for (const Tune& tune : tunes) {
        if (!tune.sourceTuneId() || !tune.playbackPath() || tune.sourceVersionId()) continue;
        for (std::size_t slot = 0; slot < sourceTuneIds.size(); ++slot) {
            if (*tune.sourceTuneId() != QLatin1String(sourceTuneIds[slot])) continue;
            const Tune* current = chosen[slot];
            const QString id = tune.id();
            // With equal indexes the smaller id wins, so the choice does not follow from input
            // order.
            if (current == nullptr || tune.abcIndex() < current->abcIndex() ||
                (tune.abcIndex() == current->abcIndex() && id < chosenIds[slot])) {
                chosen[slot] = &tune;
                chosenIds[slot] = id;
            }
            break;
        }
    }
    std::vector<Tune> result;
    for (const Tune* tune : chosen) {
        // One empty slot drops the whole result; a partial list is never returned.
        if (tune == nullptr) return {};
        result.push_back(*tune);
    }
    return result;
}

}  // namespace reelvane::library
