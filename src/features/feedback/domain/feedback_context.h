// The tune that was playing when feedback was opened, and its form for the web site.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/foundation/json.h"

namespace reelvane::feedback {

class FeedbackContext {
public:
    FeedbackContext() = default;
    FeedbackContext(QString tuneTitle, std::optional<QString> tuneId,
                    std::optional<QString> settingId, std::optional<std::int64_t> bar)
        : tuneTitle_(std::move(tuneTitle)),
          tuneId_(std::move(tuneId)),
          settingId_(std::move(settingId)),
          bar_(bar) {}

    /// Never absent; may be empty.
    const QString& tuneTitle() const { return tuneTitle_; }
    /// The tune's number on The Session.
    const std::optional<QString>& tuneId() const { return tuneId_; }
    /// The number of the tune's setting on The Session.
    const std::optional<QString>& settingId() const { return settingId_; }
    /// The score bar where playback stood.
    std::optional<std::int64_t> bar() const { return bar_; }

    /// The present values in the order "tune_title" (when not empty), "tune_id",
    /// "setting_id", "bar".
    json::Json toJson() const;
    /// The title trimmed and cut to 100 code points, identifiers kept only when they are
    /// decimal digits of a value in 0…2147483647, the bar only in that range; none when
    /// nothing survives.
    std::optional<FeedbackContext> forWebsite() const;

    bool operator==(const FeedbackContext&) const = default;

private:
    QString tuneTitle_;
    std::optional<QString> tuneId_;
    std::optional<QString> settingId_;
    std::optional<std::int64_t> bar_;
};

/// The compact JSON of `toJson`, or "null" without a context: how contexts are compared.
std::string compactContextJson(const std::optional<FeedbackContext>& context);

}  // namespace reelvane::feedback
