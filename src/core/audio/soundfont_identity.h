// What the built-in SoundFont's logical programs are, and in which banks its fiddle sits.
#pragma once

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::audio {

class SoundfontIdentity {
public:
    SoundfontIdentity() = delete;

    /// True for the fiddle's voices: 110, its connected-bow voice 410 and its up-bow lanes
    /// 411 and 412.
    static bool isFiddleVoice(int program);

    /// The built-in SoundFont's fiddle bank (program 110) for a set: 19 when the fiddle leads
    /// or plays a guide role, 25 when it supports (the lead is not the fiddle and its role is
    /// support); the alternate voice is the next bank of the pair (24, 26).
    static int bundledFiddleBank(const set_builder::TradSet& set, bool alternateVoice);

    /// `bundledFiddleBank` under the full-attack comparison, else that bank minus 16.
    static int rr2BankFor(const set_builder::TradSet& set, bool alternateVoice);

    /// The bank of a bow voice (410 to 412): the `rr2BankFor` bank (410 and 412 the alternate
    /// voice); with mono bows under the full-attack comparison the calibrated pair of that bank
    /// (19 -> 32, 24 -> 34, 25 -> 36, 26 -> 38), its second bank for the second voice (411 and
    /// 412) unless the bow sources are swapped, and the other way round when they are. Raises
    /// StateError "Unknown calibrated fiddle bank N" for a bank without a pair.
    static int bowBankFor(const set_builder::TradSet& set, int program);
};

}  // namespace reelvane::audio
