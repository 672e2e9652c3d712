// The sheets of the collections feature that the library's tune actions open: the set picker,
// the set editor and the music export sheet. The library holds them as hooks that the wiring
// fills once those sheets exist; an unset hook leaves its action out of every menu.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

#include "features/set_builder/domain/set_edit_result.h"
#include "features/set_builder/domain/trad_set.h"

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::library {

struct CollectionSheets {
    /// The set picker's marker for "the set being edited".
    static constexpr QStringView kEditingSet = u"__editing__";
    /// The set picker's marker for "a new set".
    static constexpr QStringView kNewSet = u"__new__";

    /// Answers a saved set's identifier, one of the two markers, or none when dismissed.
    std::function<QFuture<std::optional<QString>>(QWidget* context, state::AppState& state)>
        pickSet;
    /// Opens the set editor on a new, unsaved set; answers its result, none when dismissed.
    std::function<QFuture<std::optional<set_builder::SetEditResult>>(
        QWidget* context, state::AppState& state, const set_builder::TradSet& set)>
        editSet;
    /// Opens the music export sheet for `set` (`isSet` false: a single tune's export).
    std::function<QFuture<void>(QWidget* context, state::AppState& state,
                                const set_builder::TradSet& set, bool isSet)>
        showMusicExport;
};

}  // namespace reelvane::library
