// The shape check of untrusted JSON text: syntax, nesting and width, before any tree is built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reelvane::json {

/// What `checkShape` found wrong with a text.
enum class ShapeFault { none, syntax, tooDeep, tooWide };

/// The outcome of `checkShape`: the fault and, unless none, a message naming it.
struct ShapeCheck {
    ShapeFault fault = ShapeFault::none;
    std::string message;
};

/// Walks the text once through the parser's event interface, building no tree, and stops at
/// the first syntax error, at nesting deeper than `maxDepth` or at an object or array with
/// more than `maxMembers` members (an object counts its keys), so that a hostile document is
/// refused before it costs the time and memory of a tree.
ShapeCheck checkShape(std::string_view utf8, int maxDepth, std::size_t maxMembers);

}  // namespace reelvane::json
