// How far the preparation of a take's score sources has come.
#pragma once

namespace reelvane::playback {

/// Sources loaded and sources in total while a take loads.
struct SourceProgress {
    int loaded = 0;
    int total = 0;

    friend bool operator==(const SourceProgress&, const SourceProgress&) = default;
};

}  // namespace reelvane::playback
