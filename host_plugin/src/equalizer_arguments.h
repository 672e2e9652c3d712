// Equaliser bands as a channel map carries them ("frequencies", "gains", "bandwidths") turned
// into the filter sections of one mixer group.
#pragma once

#include <vector>

#include "biquad.h"
#include "channels/encodable_value.h"

namespace reelvane::host {

struct MixerState;

/// The bands of `arguments`: when "frequencies", "gains" and "bandwidths" are all lists of
/// numbers (in any form, `NumberList`), one band per index up to the shortest of the three, a
/// non-number element (NaN too) counting as 0; otherwise none (a flat response). Limits are applied when the sections are built.
std::vector<EqualizerBand> EqualizerBandsFromArguments(const channels::EncodableMap& arguments);

/// The sections of `arguments`' bands. Allocates: build them before taking the mixer's lock.
GroupEqualizer EqualizerFromArguments(const channels::EncodableMap& arguments);

/// Replaces the equaliser of `channel` in `state` with the bands of `arguments`; a channel
/// outside 0..16 changes nothing. For a state no other thread uses (the offline export);
/// the live mixer builds with `EqualizerFromArguments` first and swaps under its lock.
void SetGroupEqualizer(MixerState& state, int channel, const channels::EncodableMap& arguments);

}  // namespace reelvane::host
