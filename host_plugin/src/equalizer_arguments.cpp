/*
 * Turns three parallel number lists from a call's arguments into the filter sections of one mixer
 * group. Bands are gathered first, sections are built from them, and the mixer state is touched
 * only at the end, so a caller can finish the building ahead of the swap.
 */
#include "equalizer_arguments.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "channel_arguments.h"
#include "mixer_state.h"

namespace reelvane::host {

std::vector<EqualizerBand> EqualizerBandsFromArguments(const channels::EncodableMap& arguments) {
    const std::optional<NumberList> frequencies = NumberListArgument(arguments, "frequencies");
    const std::optional<NumberList> gains = NumberListArgument(arguments, "gains");
    const std::optional<NumberList> bandwidths = NumberListArgument(arguments, "bandwidths");
    std::vector<EqualizerBand> bands;
    if (!frequencies || !gains || !bandwidths) return bands;
    // Stopping at the shortest list keeps the index valid in all three: lengths 5, 5 and 3 give
    // three bands.
    const std::size_t count = std::min({frequencies->size(), gains->size(), bandwidths->size()});
    // NaN counts as a non-number: it would pass the band limits and silence the group.
    const auto number = [](const NumberList& list, std::size_t i) {
        const double read = list.Number(i);
        return std::isnan(read) ? 0.0 : read;
    };
    bands.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        bands.push_back({number(*frequencies, i), number(*gains, i), number(*bandwidths, i)});
    }
    return bands;
}

GroupEqualizer EqualizerFromArguments(const channels::EncodableMap& arguments) {
    return BuildGroupEqualizer(EqualizerBandsFromArguments(arguments));
}

void SetGroupEqualizer(MixerState& state, int channel, const channels::EncodableMap& arguments) {
    if (!IsGroupChannel(channel)) return;
    // With a list missing this builds from no bands, so the group's earlier equaliser is still
    // replaced.
    GroupEqualizer equalizer = EqualizerFromArguments(arguments);
    SwapGroupEqualizer(state, channel, equalizer);
}

}  // namespace reelvane::host
