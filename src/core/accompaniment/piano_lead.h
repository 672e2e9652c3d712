// The piano as the melody's guide: the tune's melody in the right hand with chord tones under
// strong and phrase-closing notes, and the piano's share of the set's final chord.
#pragma once

#include "core/arrangement/runtime_note.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::accompaniment {

class EndingSonority;

/// Whether the piano plays the melody: it sounds in the set and either leads it or has the
/// guide role.
bool pianoLeadsMelody(const set_builder::TradSet& set);

/// What the piano lead of one pass reads. The referenced values must outlive the call.
struct PianoLeadInputs {
    std::int64_t serialStart = 0;
    /// Note maps of the whistle part "78" of the style block (empty when absent).
    std::span<const nlohmann::ordered_json> melody = {};
    /// 1-based pass number.
    int repeat = 1;
    /// The effective accompaniment richness.
    set_builder::AccompanimentRichness richness = set_builder::AccompanimentRichness::session;
    std::int64_t seed = 0;
    /// The tune's rhythm is a reel: short same-pitch triplets become duplets first.
    bool reel = false;
    /// Arrangement quarter minus tune quarter for this pass.
    double offset = 0.0;
    /// The tune's playback map (its harmony block and "duration"); required.
    const nlohmann::ordered_json* tuneMap = nullptr;
    /// The pass's texture plan; required.
    const arrangement::TexturePlan* texturePlan = nullptr;
    /// 0-based index of the set entry.
    int entryIndex = 0;
};

struct PianoLeadResult {
    /// The next free serial: the serial start plus one per melody element and per companion.
    std::int64_t nextSerial = 0;
    std::vector<arrangement::RuntimeNote> notes;
};

/// The companion keys under a melody key: chord tones from an octave below up to a minor third
/// below, nearest to the last companions (to the fourth below without them), the higher key on
/// a tie, at most `count`, never within 2 semitones of each other.
std::vector<int> pianoLeadCompanionKeys(int melody, const std::vector<int>& classes,
                                        const std::vector<int>& previous, int count);

/// The lead's notes of one pass on program 100: every melody note, and chord-tone companions
/// under strong or phrase-closing notes as richness and a seeded draw allow. TypeError for a
/// malformed note map or harmony block.
PianoLeadResult makePianoLead(const PianoLeadInputs& inputs);

/// The piano's keys in the final chord: the left-hand pair, the final melody key raised to at
/// least 48, and 0, 1 or 2 companions by richness (kept below the top key when `leads`).
std::vector<int> pianoEndingVoicingFor(const EndingSonority& sonority,
                                       set_builder::AccompanimentRichness richness, bool leads);
/// As above with the set's effective richness and whether the piano leads.
std::vector<int> pianoEndingVoicing(const EndingSonority& sonority,
                                    const set_builder::TradSet& set);

}  // namespace reelvane::accompaniment
