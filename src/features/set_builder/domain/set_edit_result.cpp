/*
 * Joins the edited set, which is moved in, with the user's choices.
 */
#include "features/set_builder/domain/set_edit_result.h"

#include <utility>

namespace reelvane::set_builder {

SetEditResult::SetEditResult(TradSet set, SetEditChoices choices)
    : set_(std::move(set)), flags_(choices) {}

}  // namespace reelvane::set_builder
