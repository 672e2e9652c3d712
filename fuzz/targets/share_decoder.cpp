// Fuzz target: the share file decoder over any bytes. A file either decodes into a package
// whose every entry names one of its tunes, or is refused with a FormatException, the only
// failure the decoder may raise; any other exception, a crash or a broken package is a finding.
// Every decoded set keeps to what the program plays and edits: a name of at most 256 code
// units, one to nine entries of 1 to 99 repeats, and rates and a scale the program can play; a
// package keeps to the sets of the longest play list and their tunes, and a refusal's message
// never carries the JSON parser's own account.
#include "features/sharing/data/share_decoder.h"
#include "core/audio/tempo_policy.h"
#include "core/foundation/errors.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using reelvane::sharing::ReelVaneSharePackage;
using reelvane::audio::TempoPolicy;
using reelvane::sharing::SharedSet;

void checkRate(const std::optional<double>& rate) {
    if (rate && !TempoPolicy::isPlayableBpm(*rate)) std::abort();
}

void checkSet(const ReelVaneSharePackage& package, const SharedSet& set) {
    if (set.name.size() > 256) std::abort();
    if (!TempoPolicy::isPlayableBpm(static_cast<double>(set.bpm))) std::abort();
    if (set.tempoScale && !TempoPolicy::isPlayableScale(*set.tempoScale)) std::abort();
    checkRate(set.sessionPulseBpm);
    checkRate(set.baseQuarterBpm);
    checkRate(set.masterPulseBpm);
    if (set.entries.empty() || set.entries.size() > 9) std::abort();
    for (const auto& entry : set.entries) {
        if (package.tune(entry.tuneRef) == nullptr) std::abort();
        if (entry.repeats < 1 || entry.repeats > 99) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const ReelVaneSharePackage package = reelvane::sharing::ReelVaneShareDecoder::decode(
            std::string_view(reinterpret_cast<const char*>(data), size));
        if (package.set()) checkSet(package, *package.set());
        for (const auto& [ref, set] : package.sets()) checkSet(package, set);
        using reelvane::sharing::ReelVaneShareDecoder;
        if (package.tunes().size() > ReelVaneShareDecoder::maxTunes ||
            package.sets().size() > ReelVaneShareDecoder::maxSets ||
            package.setRefs().size() > ReelVaneShareDecoder::maxSets) {
            std::abort();
        }
        if (package.name().size() > 256) std::abort();
    } catch (const reelvane::FormatException& refused) {
        // Stricter than fuzz::refusedCleanly: no other typed failure may leave the decoder.
        // The message is the user's to read: never the parser's own account.
        if (std::string_view(refused.what()).find("json.exception") != std::string_view::npos)
            std::abort();
    }
    return 0;
}
