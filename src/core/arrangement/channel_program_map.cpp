// Assignment and look-ups of the channel-to-program map.
#include "core/arrangement/channel_program_map.h"

#include <algorithm>
#include <ostream>

namespace reelvane::arrangement {

ChannelProgramMap::ChannelProgramMap(std::vector<Entry> entries) {
    // Going through `assign` settles duplicates: {0, 24}, {1, 40}, {0, 25} becomes {0: 25, 1: 40},
    // the first position with the last program.
    for (const auto& [channel, program] : entries) assign(channel, program);
}

void ChannelProgramMap::assign(int channel, int program) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [channel](const Entry& entry) { return entry.first == channel; });
    if (it != entries_.end()) {
        // Overwritten in place, because erasing and appending would move the channel to the end
        // and could change which channel `firstChannelFor` finds.
        it->second = program;
    } else {
        entries_.emplace_back(channel, program);
    }
}

std::optional<int> ChannelProgramMap::programFor(int channel) const {
    for (const auto& [c, program] : entries_) {
        if (c == channel) return program;
    }
    return std::nullopt;
}

std::optional<int> ChannelProgramMap::firstChannelFor(int program) const {
    // When several channels play the program, the one assigned earliest wins, even if its number
    // is higher. With {5: 40, 2: 40} the answer for 40 is 5.
    for (const auto& [channel, p] : entries_) {
        if (p == program) return channel;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const ChannelProgramMap& map) {
    out << "{";
    bool first = true;
    for (const auto& [channel, program] : map) {
        out << (first ? "" : ", ") << channel << ": " << program;
        first = false;
    }
    return out << "}";
}

}  // namespace reelvane::arrangement
