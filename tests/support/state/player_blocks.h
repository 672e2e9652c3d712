// Queue blocks for the tests of the player's state.
#pragma once

#include <QString>

#include <vector>

#include "features/player/domain/player_queue.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"
#include "library_tunes.h"

namespace reelvane::state::testing {

/// A set of the tunes, each played twice.
inline set_builder::TradSet playerSetOf(const std::vector<library::Tune>& tunes) {
    set_builder::TradSet::Fields fields;
    for (const library::Tune& tune : tunes) fields.entries.emplace_back(tune);
    return set_builder::TradSet(std::move(fields));
}

/// A block `id` of the tunes with the given entry ids (none: the ids follow from the block id).
inline player::PlayerQueueBlock playerBlock(const QString& id,
                                            const std::vector<library::Tune>& tunes,
                                            std::vector<QString> entryIds = {}) {
    return player::PlayerQueueBlock({.id = id,
                                     .sourceType = player::PlayerSourceType::set,
                                     .title = id,
                                     .set = playerSetOf(tunes),
                                     .entryIds = std::move(entryIds)});
}

/// A tune that cannot be played: its ABC text is blank.
inline library::Tune blankTune(const QString& title) {
    library::Tune::Fields fields = catalogueVersion(title, title, title).fields();
    fields.abc = QStringLiteral(" \n\t");
    return library::Tune(std::move(fields));
}

}  // namespace reelvane::state::testing
