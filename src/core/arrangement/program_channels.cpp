// The channel map of a set and the role of a program.
#include "core/arrangement/program_channels.h"

#include "core/foundation/containers.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace reelvane::arrangement {

namespace {

using set_builder::FiddleComparison;
namespace programs = set_builder::programs;

constexpr int kPianoRightHand = 100;

// Fixed channels for accompanying programs. A program without an entry gets none and is left out
// of the channel map by programChannels.
std::optional<int> defaultAccompanimentChannel(int program) {
    switch (program) {
        case programs::guitar:
            return 1;
        case programs::fiddle:
            return 2;
        case programs::buttonAccordion:
            return 3;
        case programs::piano:
            return 4;
        case programs::bodhran:
            return 9;
        default:
            return std::nullopt;
    }
}

// Tells whether channel 8 carries program 410. The answer is false for both original and rr2A, but
// only original gets fiddle channels instead; rr2A gets no extra channel.
bool usesConnectedBowVoice(FiddleComparison comparison) {
    switch (comparison) {
        case FiddleComparison::rr2B:
        case FiddleComparison::rr2Smooth:
        case FiddleComparison::rr2Soft:
        case FiddleComparison::rr2Softest:
        case FiddleComparison::rr2LongBlend:
        case FiddleComparison::rr2FullAttack:
            return true;
        case FiddleComparison::original:
        case FiddleComparison::rr2A:
            return false;
    }
    return false;
}

// Takes the first channel in the list's order that is not in the map yet. When all are occupied
// the map stays as it is, without an error.
void assignFirstFree(ChannelProgramMap& map, std::initializer_list<int> channels, int program) {
    for (const int channel : channels) {
        if (!map.containsChannel(channel)) {
            map.assign(channel, program);
            return;
        }
    }
}

}  // namespace

// The steps build on each other: lead, accompaniment and extra voices claim fixed channels first,
// and the first-free searches then see what is left. Moving a search forward could give away a
// channel that a later fixed assignment needs.
ChannelProgramMap programChannels(const set_builder::TradSet& set, bool builtInSoundFont) {
    const std::vector<int> enabled = set.enabledMusicalPrograms();
    const int lead = set.leadInstrumentProgram();
    ChannelProgramMap map;
    if (lead != programs::noLead && contains(enabled, lead)) map.assign(0, lead);

    std::vector<int> seen;
    for (const int program : set.accompanimentPrograms()) {
        if (contains(seen, program)) continue;
        seen.push_back(program);
        // The lead already sits on channel 0, so naming it again as accompaniment must not give it
        // a second channel.
        if (!contains(enabled, program) || program == lead) continue;
        if (const auto channel = defaultAccompanimentChannel(program))
            map.assign(*channel, program);
    }

    const bool fiddle = contains(enabled, programs::fiddle);
    if (builtInSoundFont) {
        if (contains(enabled, programs::guitar) &&
            contains(set.accompanimentPrograms(), programs::guitar)) {
            map.assign(5, 25);
            map.assign(6, 26);
            map.assign(7, 126);
        }
        if (fiddle) {
            if (usesConnectedBowVoice(set.fiddleComparison())) {
                map.assign(8, 410);
            } else if (set.fiddleComparison() == FiddleComparison::original) {
                map.assign(8, programs::fiddle);
                map.assign(10, programs::fiddle);
            }
        }
        if (lead == programs::flute) {
            map.assign(14, 173);
        } else if (lead == programs::tinWhistle) {
            map.assign(11, 178);
            map.assign(12, 278);
            map.assign(13, 378);
        }
    }

    // Channel 0 is free only without an enabled lead. With an enabled flute lead on the built-in
    // sound font, 0 and 14 are occupied and the right hand lands on 11; with the tin whistle it
    // gets 14.
    if (contains(enabled, programs::piano))
        assignFirstFree(map, {0, 14, 11, 12, 13}, kPianoRightHand);
    if (!builtInSoundFont) return map;

    if (fiddle && set.fiddleMonoBows() &&
        set.fiddleComparison() == FiddleComparison::rr2FullAttack) {
        map.assign(10, 411);
        // Runs after the piano so as not to take its channel. A leading fiddle leaves 2 free,
        // which 412 then gets; an accompanying fiddle holds 2, and the search goes on to 11.
        // Channels 8 and 10 are not candidates, as 410 and 411 are there.
        assignFirstFree(map, {2, 11, 12, 13, 14, 0, 1, 3, 4, 5, 6, 7, 16}, 412);
    }
    return map;
}

// The lead test comes first, so a leading program is "lead" whatever its kind: 21 leading is
// "lead", 21 under another lead is "melody_accompaniment", and 24 in accompaniment is "harmony".
// The check against noLead keeps a program equal to that marker from passing as the lead.
QString roleFor(int program, int leadProgram) {
    static constexpr std::array<int, 11> kMelodyPrograms{21, 22, 23,  40,  72, 73,
                                                         74, 78, 105, 109, 110};
    if (leadProgram != programs::noLead && program == leadProgram) return QStringLiteral("lead");
    if (program == programs::bodhran) return QStringLiteral("percussion");
    if (std::find(kMelodyPrograms.begin(), kMelodyPrograms.end(), program) !=
        kMelodyPrograms.end()) {
        return QStringLiteral("melody_accompaniment");
    }
    return QStringLiteral("harmony");
}

}  // namespace reelvane::arrangement
