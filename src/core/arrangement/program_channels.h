// Where each instrument of a set sounds, and the role it plays beside the lead.
#pragma once

#include "core/arrangement/channel_program_map.h"

#include <QString>

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::arrangement {

/// The channel map of one arrangement of the set. The lead plays on channel 0; accompaniment
/// programs on their own channels (guitar 1, fiddle 2, accordion 3, piano 4, bodhrán 9); the
/// piano's right hand on the first free of 0, 14, 11, 12, 13; and, with the built-in SoundFont
/// (`builtInSoundFont`: the set's SoundFont name lower-cased is "reelvane.sf2"), the extra
/// guitar, whistle, flute and fiddle voices on their channels.
ChannelProgramMap programChannels(const set_builder::TradSet& set, bool builtInSoundFont);

/// The role text of a program under the set's lead program (-2 without a lead): "lead",
/// "percussion" (the bodhrán), "melody_accompaniment" (melody instruments) or "harmony".
QString roleFor(int program, int leadProgram);

}  // namespace reelvane::arrangement
