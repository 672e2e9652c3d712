// What every fuzz target shares: the line between a reader's own clear refusal and a fault.
// Plain C++ (the channel layer's target has no Qt); fuzz_text.h reads the input as text.
#pragma once

#include "core/foundation/errors.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace reelvane::fuzz {

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) {
    return {data, size};
}

/// Runs `read`. The typed failures of the model code are each reader's clear answer to bad
/// input and end the run quietly; anything else (another exception, a crash, a sanitizer
/// report, a hang) escapes and is a finding.
template <class Read>
void refusedCleanly(Read&& read) {
    try {
        read();
    } catch (const ReelVaneError&) {
    }
}

}  // namespace reelvane::fuzz
