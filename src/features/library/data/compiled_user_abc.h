// A user tune compiled from ABC: its tune record and its playback map.
#pragma once

#include "features/library/domain/tune.h"

#include <nlohmann/json.hpp>

namespace reelvane::library {

/// The result of `UserAbcImport::compile`.
class CompiledUserAbc {
public:
    CompiledUserAbc(Tune tune, nlohmann::ordered_json playback)
        : tune_(std::move(tune)), playback_(std::move(playback)) {}

    const Tune& tune() const { return tune_; }
    /// The playback map (schema 3) of the tune.
    const nlohmann::ordered_json& playback() const { return playback_; }
    /// The playback map moved out of a result that is no longer needed, so a compiled tree is
    /// never copied on its way into a shared score source.
    nlohmann::ordered_json takePlayback() && { return std::move(playback_); }

    bool operator==(const CompiledUserAbc&) const = default;

private:
    Tune tune_;
    nlohmann::ordered_json playback_;
};

}  // namespace reelvane::library
