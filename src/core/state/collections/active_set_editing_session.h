// The set the set editor works on while the player picks tunes in the library.
#pragma once

#include <QString>

#include <optional>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

/// The editor's base, the set being edited and the id of the saved set it edits (none for a
/// new set). Immutable.
class ActiveSetEditingSession {
public:
    ActiveSetEditingSession(set_builder::TradSet initial, set_builder::TradSet draft,
                            std::optional<QString> identifier)
        : initial_(std::move(initial)), draft_(std::move(draft)),
          identifier_(std::move(identifier)) {}

    const set_builder::TradSet& initial() const { return initial_; }
    const set_builder::TradSet& draft() const { return draft_; }
    const std::optional<QString>& identifier() const { return identifier_; }

    /// The same session editing `draft`.
    ActiveSetEditingSession copyWith(set_builder::TradSet draft) const {
        return ActiveSetEditingSession(initial_, std::move(draft), identifier_);
    }

    /// {"initial": set, "draft": set, "identifier": text or null}.
    nlohmann::ordered_json toJson() const;
    /// Reads what `toJson` writes: "initial" and "draft" must be set objects and
    /// "identifier" a text or null. Throws TypeError otherwise, and what `TradSet::fromJson`
    /// throws.
    static ActiveSetEditingSession fromJson(const nlohmann::ordered_json& json,
                                            const set_builder::TradSet::TuneResolver& resolver);

private:
    set_builder::TradSet initial_;
    set_builder::TradSet draft_;
    std::optional<QString> identifier_;
};

}  // namespace reelvane::state
