/*
 * The JSON parser drives the check by calling a `ShapeWalker` handler for each token, and a
 * handler that returns false ends the parse at once. Values, keys and container starts update a
 * stack with one entry for each open container, which is where width and depth are measured. The
 * first fault goes into `result_`, and `checkShape` returns that after the parse.
 */
#include "core/foundation/json_shape.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace reelvane::json {
namespace {

// The event handler of `checkShape`: counts the members of every open container and the
// depth, and records the first fault.
class ShapeWalker {
public:
    ShapeWalker(int maxDepth, std::size_t maxMembers)
        : maxDepth_(static_cast<std::size_t>(maxDepth)), maxMembers_(maxMembers) {}

    // A scalar's content is ignored; only its place in the enclosing container matters.
    bool null() { return countValue(); }
    bool boolean(bool) { return countValue(); }
    bool number_integer(nlohmann::json::number_integer_t) { return countValue(); }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return countValue(); }
    bool number_float(nlohmann::json::number_float_t, const std::string&) { return countValue(); }
    bool string(std::string&) { return countValue(); }
    bool binary(nlohmann::json::binary_t&) { return countValue(); }
    // The new container is counted in its parent before `open` pushes its own level; the other
    // order would count it as its own first member. The size argument is unused because JSON text
    // does not announce one.
    bool start_object(std::size_t) { return countValue() && open(false); }
    // Keys are counted as they come, so a repeated key counts again: `{"a":1,"a":2}` has two
    // members.
    bool key(std::string&) { return count(); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return countValue() && open(true); }
    bool end_array() { return close(); }
    // Also receives numbers too large for a double, such as 1e999, which are therefore reported as
    // syntax faults.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
        result_ = {ShapeFault::syntax, std::string("Invalid JSON: ") + error.what()};
        return false;
    }

    const ShapeCheck& result() const { return result_; }

private:
    struct Level {
        bool isArray;
        std::size_t members;
    };

    // An array counts its values, an object its keys.
    bool countValue() { return levels_.empty() || !levels_.back().isArray || count(); }

    bool count() {
        // Needs an open level, which `countValue` checks and a key implies. With a limit of 2, the
        // third value of `[1,2,3]` raises the count to 3 and stops the parse.
        if (++levels_.back().members <= maxMembers_) return true;
        result_ = {ShapeFault::tooWide, "Invalid JSON: more than " + std::to_string(maxMembers_) +
                                            " members in one object or array"};
        return false;
    }

    bool open(bool isArray) {
        // Tested before the push, so exactly `maxDepth_` levels may be open: with 2, `[[1]]`
        // passes and the third bracket of `[[[` is refused. With 0 only a bare scalar passes.
        if (levels_.size() >= maxDepth_) {
            result_ = {ShapeFault::tooDeep, "Invalid JSON: nesting deeper than " +
                                                std::to_string(maxDepth_) + " levels"};
            return false;
        }
        levels_.push_back({isArray, 0});
        return true;
    }

    bool close() {
        // The parser reports an end only for a container whose start was accepted, so the stack is
        // not empty here.
        levels_.pop_back();
        return true;
    }

    std::size_t maxDepth_;
    std::size_t maxMembers_;
    std::vector<Level> levels_;
    ShapeCheck result_;
};

}  // namespace

ShapeCheck checkShape(std::string_view utf8, int maxDepth, std::size_t maxMembers) {
    ShapeWalker walker(maxDepth, maxMembers);
    try {
        // The returned bool is not needed, since a handler that stops the parse has already stored
        // the fault.
        nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &walker);
    } catch (const nlohmann::json::exception& e) {
        return {ShapeFault::syntax, std::string("Invalid JSON: ") + e.what()};
    }
    return walker.result();
}

}  // namespace reelvane::json
