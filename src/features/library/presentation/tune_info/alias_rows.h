// The aliases page of the tune information sheet: the tune's other titles, each leading to the
// tune it names when that is another tune of the library.
#pragma once

#include "features/library/data/catalogue/library_browse_index.h"

#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::library {

/// An alias and the group it names, when it names one.
using AliasTarget = std::pair<QString, std::optional<TuneGroup>>;

/// "no aliases", or one compact row per alias with a divider of height 1 between rows; a row
/// with a target is in the primary colour with a chevron ("alias-target-" + alias) and calls
/// `follow` with its target; a row without one is plain and inert. The scroll area is
/// "tune-info-alias-scroll".
class AliasRows : public QScrollArea {
    Q_OBJECT

public:
    AliasRows(const std::vector<AliasTarget>& aliases, std::function<void(TuneGroup)> follow,
              QWidget* parent = nullptr);
};

}  // namespace reelvane::library
