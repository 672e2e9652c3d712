// The library's tunes as the state holds them; App state II adds the indexes and the search.
#pragma once

#include <QStringList>

#include <vector>

#include "features/library/data/catalogue/title_aliases.h"
#include "features/library/domain/tune.h"

namespace reelvane::state {

/// Every tune of the library (catalogue, imported, placeholders), the alias table and the
/// SoundFont names found at start-up.
class LibraryState {
public:
    std::vector<library::Tune> tunes;
    library::TitleAliases tuneAliases;
    QStringList soundfonts{QStringLiteral("reelvane.sf2")};
};

}  // namespace reelvane::state
