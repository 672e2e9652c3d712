// The theme brightness that colours are chosen by.
#pragma once

namespace reelvane::theme {

/// Anything that is not dark counts as light.
enum class Brightness { light, dark };

}  // namespace reelvane::theme
