// Bad input told in the program's words, with the reader's own account kept for the log.
#pragma once

#include <string>
#include <utility>

#include "core/foundation/errors.h"

namespace reelvane {

/// Bad input told in the program's own words, with the reader's own account of the fault
/// (a parser's message, say) kept apart for the log: users read `what()`, never `detail()`.
class FormatExceptionWithDetail : public FormatException {
public:
    FormatExceptionWithDetail(const std::string& message, std::string detail)
        : FormatException(message), detail_(std::move(detail)) {}
    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

}  // namespace reelvane
