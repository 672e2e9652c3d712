// The score preview of a whole catalogue set, from which the set can be added.
#pragma once

#include <QFuture>

#include <optional>

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::library {

class TheSessionCatalogSet;

/// The set a catalogue set is previewed as: the new-session defaults for the first tune's
/// rhythm, named after the set's titles, one entry per library version with 1 repeat. None
/// when the library lacks a version of the set.
std::optional<set_builder::TradSet> catalogSetPreviewSet(state::AppState& state,
                                                         const TheSessionCatalogSet& set);

/// Shows the set score preview of `set` over `context`'s window with "加入组曲列表", which
/// adds the set to the collection. Answers, once the preview has closed, whether the set was
/// added from it; false at once when the library lacks a version of the set.
QFuture<bool> showCatalogSetPreview(QWidget* context, state::AppState& state,
                                    const TheSessionCatalogSet& set);

}  // namespace reelvane::library
