// A failure of reading a member's pages on the session site.
#pragma once

#include <QString>

#include <optional>

#include "core/foundation/errors.h"

namespace reelvane::thesession_import {

/// The site's answer could not be used: its message and, when the site answered with a status
/// other than 200, that status.
class TheSessionException : public ReelVaneError {
public:
    explicit TheSessionException(const QString& message,
                                 std::optional<int> statusCode = std::nullopt)
        : ReelVaneError(message.toStdString()), message_(message), statusCode_(statusCode) {}

    const QString& message() const { return message_; }
    const std::optional<int>& statusCode() const { return statusCode_; }

private:
    QString message_;
    std::optional<int> statusCode_;
};

}  // namespace reelvane::thesession_import
