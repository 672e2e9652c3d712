/*
 * Takes over the name and the set ids as given, without checking their number.
 */
#include "features/set_builder/domain/list_edit_result.h"

#include <utility>

namespace reelvane::set_builder {

ListEditResult::ListEditResult(QString name, QStringList setIds)
    : name_(std::move(name)), setIds_(std::move(setIds)) {}

}  // namespace reelvane::set_builder
