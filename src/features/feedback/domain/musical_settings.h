// The tempo and instrumentation that may go with a piece of feedback.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/foundation/json.h"

namespace reelvane::feedback {

/// The current tempo in BPM and the name of the accompaniment preset in use, each optional.
struct MusicalSettings {
    std::optional<std::int64_t> bpm;
    std::optional<QString> instrumentation;

    bool operator==(const MusicalSettings&) const = default;

    /// {"bpm": integer or null, "instrumentation": string or null}.
    json::Json toJson() const;
    /// Reads that object; other kinds raise TypeError.
    static MusicalSettings fromJson(const json::Json& object);
};

}  // namespace reelvane::feedback
