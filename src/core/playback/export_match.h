// Whether a set asks for the performance a playing set already gives.
#pragma once

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::playback {

/// True when `requested` would be performed as `playing` is: false without a playing set or
/// when a performance setting differs (human feel, dynamic range, fiddle comparison, mono bows,
/// bow expression, guitar chord mode, melody-based chord timing, phrase strumming, correlated
/// timing, and outside chord mode A the effective chord richness); otherwise whether both sets
/// write the same JSON once their guitar B options are taken out.
bool exportMatchesPlayingSet(const set_builder::TradSet& requested,
                             const set_builder::TradSet* playing);

}  // namespace reelvane::playback
