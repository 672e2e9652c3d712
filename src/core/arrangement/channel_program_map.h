// Which logical program each synthesizer channel of an arrangement plays.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::arrangement {

/// An insertion-ordered map from channel (0..16) to logical program: the General MIDI programs
/// of the set plus the built-in SoundFont's own voices (100 piano right hand; 25, 26, 126
/// guitar; 173 flute; 178, 278, 378 whistle; 410, 411, 412 fiddle). The order matters: a note
/// takes the first channel, in map order, whose program matches its output program.
class ChannelProgramMap {
public:
    using Entry = std::pair<int, int>;  ///< channel, program

    ChannelProgramMap() = default;
    explicit ChannelProgramMap(std::vector<Entry> entries);

    /// Sets the channel's program: a channel already present keeps its first position.
    void assign(int channel, int program);

    /// The channel's program, or none.
    std::optional<int> programFor(int channel) const;
    bool containsChannel(int channel) const { return programFor(channel).has_value(); }
    /// The first channel in map order that plays the program, or none.
    std::optional<int> firstChannelFor(int program) const;

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const ChannelProgramMap&) const = default;

private:
    std::vector<Entry> entries_;
};

std::ostream& operator<<(std::ostream& out, const ChannelProgramMap& map);

}  // namespace reelvane::arrangement
