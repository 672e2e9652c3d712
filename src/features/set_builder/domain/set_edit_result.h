// The set editor's answer: the edited set and what the user asked to do with it next.
#pragma once

#include "features/set_builder/domain/trad_set.h"

namespace reelvane::set_builder {

/// What the user asked for when closing the set editor.
struct SetEditChoices {
    bool browseLibrary = false;
    bool startPractice = false;
    bool addToPlayer = false;
};

/// What the set editor closes with when the user keeps the set. `browseLibrary`: the editor
/// started a set editing session in the library and the set is not saved yet;
/// `startPractice` and `addToPlayer`: after saving, practise the set or add it to the player.
class SetEditResult {
public:
    explicit SetEditResult(TradSet set, SetEditChoices choices = SetEditChoices());

    const TradSet& set() const { return set_; }
    bool browseLibrary() const { return flags_.browseLibrary; }
    bool startPractice() const { return flags_.startPractice; }
    bool addToPlayer() const { return flags_.addToPlayer; }

private:
    TradSet set_;
    SetEditChoices flags_;
};

}  // namespace reelvane::set_builder
