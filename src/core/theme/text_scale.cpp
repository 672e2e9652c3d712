/*
 * Holds the one process-wide multiplier for text sizes in a function-local static.
 */
#include "core/theme/text_scale.h"

#include "core/foundation/errors.h"

#include <cmath>

namespace reelvane::theme {
namespace {

double& currentFactor() {
    static double value = TextScale::defaultFactor;
    return value;
}

}  // namespace

double TextScale::factor() { return currentFactor(); }

void TextScale::set(double factor) {
    // NaN compares false with `<= 0.0`, so the isfinite test is what refuses it.
    if (!std::isfinite(factor) || factor <= 0.0) {
        throw StateError("A text scale must be a positive number");
    }
    currentFactor() = factor;
}

double TextScale::scaled(double size) { return size * currentFactor(); }

}  // namespace reelvane::theme
